#pragma once

#include <QPointer>

class QMessageBox;
class QWidget;

namespace vivevod {

class DocumentRecovery;

// The question at launch about the unsaved edits an earlier run left behind (their recovery
// copies): "Reopen" brings each back in a document window, an untitled script as an untitled
// script with its text, a script with a file as that file with the edits over it, unsaved (in
// the window that holds the file already when that one has no edits of its own), or beside it as
// a new untitled script in a window of its own when the file has changed or moved since, or its
// window has edits of its own (DocumentRecovery::restore()); "Not Now" leaves the copies for the
// next launch. Nothing is deleted because the file was written meanwhile.
//
// Main thread only.
struct RecoveryOffer {
    RecoveryOffer() = delete;

    // Shows the question when copies are waiting and returns it (it answers on its own, and
    // goes when answered); none when there is nothing to recover.
    static QPointer<QMessageBox> present(DocumentRecovery& recovery);
    // Brings every waiting copy back; how many came back.
    static int reopenAll(DocumentRecovery& recovery);
};

}  // namespace vivevod
