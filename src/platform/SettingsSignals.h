#pragma once

#include <QObject>

namespace vivevod {

// The editor's view settings announce here that a writer changed one of them, so every open
// editor view re-reads it and redraws what depends on it. The writers (the menus' toggles and
// their setters) emit after the new value is stored, also when it did not change; the value
// itself stays in the user defaults. The script's own display settings are announced here too:
// the title page (its visibility or its fields) and the characters' highlight colours, emitted
// after the document's editing model holds the new values.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly.
class SettingsSignals : public QObject {
    Q_OBJECT
  public:
    // One of the signals below, for writers that are told which setting they change.
    using Signal = void (SettingsSignals::*)();

    // The process-wide object, made on first use.
    static SettingsSignals& shared();
    // The signal's name ("focusModeChanged"), which the menus keep on their items.
    static QString signalName(Signal signal);

  signals:
    void focusModeChanged();
    void focusScopeChanged();
    void typewriterScrollingChanged();
    void authorshipVisibilityChanged();
    void voiceDriftHintsChanged();
    void productionHighlightChanged();
    void styleCheckChanged();
    void scrollmapChanged();
    void titlePageChanged();
    void characterColorsChanged();

  private:
    SettingsSignals() = default;
};

}  // namespace vivevod
