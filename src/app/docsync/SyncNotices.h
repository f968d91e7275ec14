#pragma once

#include "SyncConflictCopies.h"
#include "SyncRemoteAppliers.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// Whether modal sync notices are shown in this run: not in a test process (the Qt test library
// is loaded) and not when launched with "--sync-probe". Logs and telemetry go on either way.
namespace SyncNoticeSwitch {
bool isOn();
// Tests that look at what would be shown turn the notices on for themselves.
void overrideForTesting(std::optional<bool> on);
// Whether a bounded main-thread wait is running: notices wait for it to end. Installed by
// coordination; none reads as never.
void setBlockadeProbe(std::function<bool()> isBlocked);
bool isMainThreadBlocked();
}  // namespace SyncNoticeSwitch

// The notices of conflict copies: "A conflict copy was saved" with the copy's name and place
// and a button that reveals it, or a warning that one could not be saved. Each copy and each
// failing document is announced once per run. The alerts are window-modal boxes opened without
// a nested event loop.
namespace SyncConflictCopyAlert {

struct SuccessNotice {
    QString title;
    QString message;
    QString revealURL;
    friend bool operator==(const SuccessNotice&, const SuccessNotice&) = default;
};

// Any thread. A report made while the main thread is held by a bounded wait is shown after the
// wait.
void present(const SyncConflictCopyReport& report);
std::optional<SuccessNotice> successNotice(const SyncConflictCopyReport& report);
QString failureExplanation(SyncConflictCopyReport::Origin origin);
// Main thread; they return at once, with the alert open.
void showSuccess(const SuccessNotice& notice);
void showFailure(const QString& docId, const QString& reason,
                 SyncConflictCopyReport::Origin origin);

}  // namespace SyncConflictCopyAlert

// "This script stopped syncing", once per file and run, with a button that reveals the file.
namespace StoppedSyncingAlert {

struct Notice {
    QString message;
    QString revealURL;
    friend bool operator==(const Notice&, const Notice&) = default;
};

std::optional<Notice> notice(const SyncRemoteUnbindApplier::Outcome& outcome);
// Main thread; returns at once, with the alert open.
void show(const SyncRemoteUnbindApplier::Outcome& outcome);

}  // namespace StoppedSyncingAlert

// Remote changes the engine could not read are skipped for good; the writer is told once per
// document and run, and the scripts on this machine stay as they are.
namespace SkippedRemoteChangesAlert {

// The informative text for the documents not announced yet; none when all were.
std::optional<QString> message(int count);
// Main thread; returns at once, with the alert open.
void show(const std::vector<QString>& docIds);

}  // namespace SkippedRemoteChangesAlert

}  // namespace vivevod
