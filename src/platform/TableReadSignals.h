#pragma once

#include <QObject>
#include <QString>

namespace vivevod {

// The table read's commands: the Play menu's items, the editor's "Read Scene Aloud" and "Read
// From Here", and the read's own controls that ask for the casting sheet. Whoever asks emits;
// the active document window's table read (or its prompter, for togglePrompter()) acts.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly.
class TableReadSignals : public QObject {
    Q_OBJECT
  public:
    // The process-wide object, made on first use.
    static TableReadSignals& shared();

  signals:
    void readScene();
    void readSelection();
    void readFromHere();
    void readWholeScript();
    // Rehearsing: the casting sheet, which lets the writer pick their parts; `character` is the
    // part it opens at (empty: the whole cast).
    void rehearse(const QString& character);
    void togglePrompter();
    void togglePlay();
    void stop();
    // The casting sheet at `character` (empty: the whole cast).
    void castVoices(const QString& character);
    void exportRead();

  private:
    TableReadSignals() = default;
};

}  // namespace vivevod
