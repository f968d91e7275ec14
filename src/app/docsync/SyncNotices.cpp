/*
 * Tells the writer about conflict copies, scripts that stopped syncing and skipped changes, in
 * message boxes that open without blocking the caller. The wording is made by functions without
 * side effects, and separate ones show it. Showing checks the switch and then a set of what was
 * already announced in this run, so a repeated report stays quiet. Conflict copy reports are
 * queued to the main thread; the other alerts open straight from the calling thread, which has to
 * be the main one, as Qt requires for widgets.
 */
#include "SyncNotices.h"

#include "DocSyncLogging.h"

#include "SyncDecisionPolicy.h"
#include "documents/FileManagerReveal.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <dlfcn.h>

#include <mutex>
#include <set>

namespace vivevod {

namespace {

std::optional<bool> g_override;
std::mutex g_probeMutex;
std::function<bool()> g_blockadeProbe;

// RTLD_NOLOAD loads nothing and gives a handle only when the library is already in the process.
// That handle raises the library's use count, hence the dlclose().
bool computeSwitch() {
    // A test process has the Qt test library loaded.
    if (void* test = ::dlopen("libQt6Test.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(test);
        return false;
    }
    return !QCoreApplication::arguments().contains(QStringLiteral("--sync-probe"));
}

// Runs `show` on the main thread once no bounded main-thread wait holds it.
void whenMainThreadFree(std::function<void()> show) {
    // Queued even when the caller is already on the main thread, so `show` never runs inside the
    // caller's own work.
    QMetaObject::invokeMethod(
        qApp,
        [show = std::move(show)]() mutable {
            if (SyncNoticeSwitch::isMainThreadBlocked()) {
                // Asks again about every 100 ms: a wait that ends after 250 ms lets the alert open
                // at about 300 ms.
                QTimer::singleShot(100, qApp, [show = std::move(show)]() mutable {
                    whenMainThreadFree(std::move(show));
                });
                return;
            }
            show();
        },
        Qt::QueuedConnection);
}

// An alert with "Show in File Manager" (default) and "OK", opened without a nested loop.
void openRevealAlert(QMessageBox::Icon icon, const QString& text, const QString& informative,
                     const QString& revealPath) {
    auto* box =
        new QMessageBox(icon, QString(), text, QMessageBox::NoButton, QApplication::activeWindow());
    // Nothing here keeps a pointer to the box, so it has to delete itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(informative);
    QPushButton* reveal =
        box->addButton(QStringLiteral("Show in File Manager"), QMessageBox::AcceptRole);
    // As the only button with the reject role, OK is also what Escape presses.
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(reveal);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [reveal, revealPath](auto* button) {
        if (button == reveal) {
            FileManagerReveal::showItem(revealPath);
        }
    });
    box->open();
}

QString tildePath(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) {
        return QStringLiteral("~");
    }
    // The slash keeps similar names apart: with the home /home/me, /home/me/a.fol becomes ~/a.fol,
    // while /home/me2/a.fol stays as it is.
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

}  // namespace

// ---- switch

namespace SyncNoticeSwitch {

bool isOn() {
    // The override comes before the cached answer, so it still works after that answer is settled.
    // The first call to reach the computed answer fixes it for the run, and it reads the
    // application's arguments, so the application object has to exist by then.
    if (g_override) {
        return *g_override;
    }
    static const bool on = computeSwitch();
    return on;
}

void overrideForTesting(std::optional<bool> on) {
    g_override = on;
}

void setBlockadeProbe(std::function<bool()> isBlocked) {
    std::lock_guard lock(g_probeMutex);
    g_blockadeProbe = std::move(isBlocked);
}

bool isMainThreadBlocked() {
    // The probe is copied under the lock and called outside it, so a slow probe does not hold up
    // setBlockadeProbe(), and one that calls back into this namespace does not deadlock on the
    // mutex.
    std::function<bool()> probe;
    {
        std::lock_guard lock(g_probeMutex);
        probe = g_blockadeProbe;
    }
    return probe && probe();
}

}  // namespace SyncNoticeSwitch

// ---- conflict copies

namespace SyncConflictCopyAlert {

namespace {
// Holds document ids, while shownCopies() holds the paths of the copies: a document's failures are
// told once a run, but each new copy is told.
std::set<QString>& shownFailures() {
    static std::set<QString> set;
    return set;
}
std::set<QString>& shownCopies() {
    static std::set<QString> set;
    return set;
}
}  // namespace

void present(const SyncConflictCopyReport& report) {
    // Never dropped: a report made during a bounded main-thread wait waits for its end.
    if (!report.written) {
        whenMainThreadFree([report] { showFailure(report.docId, report.reason, report.origin); });
        return;
    }
    // The wording is made at once, on the caller's thread; only the showing waits.
    if (const auto notice = successNotice(report)) {
        whenMainThreadFree([notice = *notice] { showSuccess(notice); });
    }
}

std::optional<SuccessNotice> successNotice(const SyncConflictCopyReport& report) {
    if (!report.written) {
        return std::nullopt;
    }
    const QString name = QFileInfo(report.copy.url).fileName();
    const QString placement =
        report.copy.placement == WrittenConflictCopy::Placement::besideOriginal
            ? QStringLiteral("in the same folder as the original")
            : QStringLiteral(
                  "in your Vivevod folder, because the original couldn't be found "
                  "where it used to be");
    // Where the copy holds this computer's text, the script goes on from the other device's.
    const bool ownTextInCopy =
        report.origin == SyncConflictCopyReport::Origin::localVersionLostTheRace;
    return SuccessNotice{
        QStringLiteral("A conflict copy was saved"),
        QStringLiteral("Another device had also changed this script. So that no version is lost, "
                       "Vivevod saved ") +
            (ownTextInCopy ? QStringLiteral("your version as a separate copy, \u201C")
                           : QStringLiteral("a separate copy, \u201C")) +
            name + QStringLiteral("\u201D, ") + placement +
            (ownTextInCopy ? QStringLiteral(". The script now holds the other device's version, "
                                            "and your text is in the copy")
                           : QStringLiteral(". Your original file is untouched")) +
            QStringLiteral(" \u2014 both versions are kept. Open the copy whenever you like to "
                           "compare."),
        report.copy.url};
}

QString failureExplanation(SyncConflictCopyReport::Origin origin) {
    // Any other origin falls through to the second text, which tells the writer to save a copy by
    // hand. An origin added later needs its own branch if that advice does not fit it.
    if (origin == SyncConflictCopyReport::Origin::remoteVersionArrived) {
        return QStringLiteral(
            "A newer version of this document arrived from another device. Vivevod didn't apply "
            "it, because you have unsaved changes open here \u2014 and it then tried to save that "
            "other version alongside yours so both were kept. Writing that second file didn't "
            "work.\n\nNothing of yours was touched. The other device's version is still safely "
            "stored, and Vivevod will try again shortly.");
    }
    return QStringLiteral(
        "Another device wrote to this document first, and Vivevod tried to save your version "
        "alongside the original so both were kept. Writing that second file didn't work.\n\nYour "
        "version is still in the file on this computer right now. Save a copy of it somewhere "
        "else before this document syncs again.");
}

void showSuccess(const SuccessNotice& notice) {
    // The switch is asked before the path is recorded, so a copy reported while notices are off
    // can still be announced later.
    if (!SyncNoticeSwitch::isOn() || !shownCopies().insert(notice.revealURL).second) {
        return;
    }
    openRevealAlert(QMessageBox::Information, notice.title, notice.message, notice.revealURL);
}

void showFailure(const QString& docId, const QString& reason,
                 SyncConflictCopyReport::Origin origin) {
    // A second failure for the same document stays quiet even if its reason or origin differs.
    if (!SyncNoticeSwitch::isOn() || !shownFailures().insert(docId).second) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                QStringLiteral("Vivevod couldn't save a conflict copy"),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(failureExplanation(origin) + QStringLiteral("\n\n") + reason);
    box->open();
}

}  // namespace SyncConflictCopyAlert

// ---- stopped syncing

namespace StoppedSyncingAlert {

namespace {
std::set<QString>& shownFiles() {
    static std::set<QString> set;
    return set;
}
}  // namespace

std::optional<Notice> notice(const SyncRemoteUnbindApplier::Outcome& outcome) {
    using Kind = SyncRemoteUnbindApplier::Outcome::Kind;
    // Every other outcome gives no notice, so show() can be called with any outcome and sorts them
    // out itself.
    if (outcome.kind != Kind::unbound && outcome.kind != Kind::handedOffPendingSave) {
        return std::nullopt;
    }
    // completeBaseName() drops only the last extension: a file "Act 1.v2.fol" is named "Act 1.v2"
    // in the message.
    const QFileInfo info(outcome.url);
    return Notice{sync::DocumentPlacementPolicy::stoppedSyncingMessage(info.completeBaseName(),
                                                                       tildePath(outcome.url)),
                  outcome.url};
}

void show(const SyncRemoteUnbindApplier::Outcome& outcome) {
    const auto made = notice(outcome);
    // The insertion stands last because it has an effect: an outcome without a notice, or one held
    // back by the switch, must not mark the file as told.
    if (!made || !SyncNoticeSwitch::isOn() || !shownFiles().insert(made->revealURL).second) {
        return;
    }
    openRevealAlert(QMessageBox::Information, QStringLiteral("This script stopped syncing"),
                    made->message, made->revealURL);
}

}  // namespace StoppedSyncingAlert

// ---- skipped remote changes

namespace SkippedRemoteChangesAlert {

namespace {
std::set<QString>& announced() {
    static std::set<QString> set;
    return set;
}
}  // namespace

std::optional<QString> message(int count) {
    // No text means no alert, which is how show() stays silent when every id was announced before.
    if (count <= 0) {
        return std::nullopt;
    }
    if (count == 1) {
        return QStringLiteral(
            "A change to one script made on another device couldn't be read, so Vivevod skipped "
            "it and won't try again. Your scripts on this computer are unchanged; save the script "
            "again on the other device to send it once more.");
    }
    return QString::number(count) +
           QStringLiteral(
               " changes to scripts made on another device couldn't be read, so "
               "Vivevod skipped them and won't try again. Your scripts on this "
               "computer are unchanged; save those scripts again on the other device "
               "to send them once more.");
}

void show(const std::vector<QString>& docIds) {
    if (!SyncNoticeSwitch::isOn()) {
        return;
    }
    int fresh = 0;
    for (const QString& docId : docIds) {
        // Only ids new to this run count, and a duplicate counts once: {a, b, a} gives 2, and a
        // later {b, c} gives 1 and so the singular text.
        if (announced().insert(docId).second) {
            ++fresh;
        }
    }
    const auto text = message(fresh);
    if (!text) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QString(),
                                QStringLiteral("Some changes from your other devices were skipped"),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(*text);
    box->open();
}

}  // namespace SkippedRemoteChangesAlert

}  // namespace vivevod
