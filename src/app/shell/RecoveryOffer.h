#pragma once

#include <QPointer>

class QMessageBox;
class QWidget;

namespace vivevod {

class UntitledRecovery;

// The question at launch about the untitled scripts an earlier run left unsaved (their recovery
// copies): "Reopen" opens each in a new document window as an untitled script with its text;
// "Not Now" leaves the copies for the next launch.
//
// Main thread only.
struct RecoveryOffer {
    RecoveryOffer() = delete;

    // Shows the question when copies are waiting and returns it (it answers on its own, and
    // goes when answered); none when there is nothing to recover.
    static QPointer<QMessageBox> present(UntitledRecovery& recovery);
    // Opens every waiting copy in a window of its own; how many were reopened.
    static int reopenAll(UntitledRecovery& recovery);
};

}  // namespace vivevod
