#pragma once

#include "editor/engine/EditorController.h"

#include <QObject>
#include <QString>

namespace vivevod {

// What the documents' editing models announce to the rest of the application: a document's
// script metadata or dirty state changed, the writer asked to see a cited passage of a document
// or to edit its title page. Each signal names the editing model of the document it concerns; the
// editor views, the menus, the sync chip and the assistant's citations follow them.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly unless an observer
// asks for a queued connection. Observers compare the controller; they never keep it.
class EditorSignals : public QObject {
    Q_OBJECT
  public:
    // The process-wide object, made on first use.
    static EditorSignals& shared();

  signals:
    // The script metadata of `controller`'s document changed (its title page fields or their
    // visibility); null when every document's views should re-read their own.
    void scriptMetadataDidChange(EditorController* controller);
    // `controller`'s document became dirty, or was saved and is clean again.
    void dirtyStateDidChange(EditorController* controller);
    // The writer chose a citation of `controller`'s document: its editor shows `citedText`.
    void jumpToCitation(EditorController* controller, const QString& citedText);
    // The writer clicked the title page shown above `controller`'s document: its window opens
    // the title-page editor.
    void editTitlePageRequested(EditorController* controller);

  private:
    EditorSignals() = default;
};

}  // namespace vivevod
