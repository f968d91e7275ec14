/*
 * Checks the notices a writer sees when syncing saves a conflict copy, fails to save one, stops
 * for a script or skips remote changes. Wording is checked on notice values built without a
 * window; display is checked by finding the message boxes that are really on screen. The tests
 * that open boxes first force the notice switch on, and cleanup() puts the shared switch and
 * blockade probe back. Since a notice is given once per run, each test uses paths and ids of its
 * own: one already announced elsewhere would show nothing.
 */
#include "docsync/SyncNotices.h"

#include "support/TestRegistry.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>

using namespace vivevod;

namespace {

// Looks through the application's top-level widgets, so tests need no handle from the alert
// classes. A closed box that still exists is left out by the visibility check. Qt promises no
// order for these widgets, so index 0 identifies a box only when exactly one is open.
std::vector<QMessageBox*> openBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Walks a list gathered beforehand, so closing a box can't disturb the iteration. The event pass
// afterwards lets work queued by the closing run before the caller counts boxes again.
void closeAll() {
    for (QMessageBox* box : openBoxes()) {
        box->close();
    }
    QApplication::processEvents();
}

// Builds the report of a copy that was saved, with the other device's version arriving as the
// cause. A test that needs the other cause overwrites origin afterwards; docId and reason keep
// their defaults.
SyncConflictCopyReport written(const QString& path, WrittenConflictCopy::Placement placement) {
    SyncConflictCopyReport report;
    report.written = true;
    report.copy.url = path;
    report.copy.placement = placement;
    report.origin = SyncConflictCopyReport::Origin::remoteVersionArrived;
    return report;
}

}  // namespace

// The modal sync notices: their texts, once per copy, document or file and run, opened without a
// nested event loop, waiting out a bounded main-thread wait, and off under test unless a test
// turns them on.
class SyncNoticesTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this after each test function, even one that stopped at a failed check, so no
    // open box or setting is carried into the next.
    void cleanup() {
        closeAll();
        // An empty optional removes the forced value rather than forcing "off", which leaves the
        // default that offUnderTestUnlessTurnedOn() checks in its first line.
        SyncNoticeSwitch::overrideForTesting(std::nullopt);
        SyncNoticeSwitch::setBlockadeProbe({});
    }

    void texts() {
        const QString name =
            QStringLiteral("Pilot (conflicted copy from Studio Mac, 3 Mar 2025 at 10.15.00).fol");
        const auto beside = SyncConflictCopyAlert::successNotice(
            written(QStringLiteral("/w/") + name, WrittenConflictCopy::Placement::besideOriginal));
        QCOMPARE(beside->title, QStringLiteral("A conflict copy was saved"));
        // The whole message is compared, so a change of wording must be made here too. The copy is
        // named by its file name alone: the "/w/" of its path does not appear.
        QCOMPARE(
            beside->message,
            QStringLiteral("Another device had also changed this script. So that no version "
                           "is lost, Vivevod saved a separate copy, \u201C") +
                name +
                QStringLiteral("\u201D, in the same folder as the original. Your original "
                               "file is untouched \u2014 both versions are kept. Open the copy "
                               "whenever you like to compare."));
        // A copy of this computer's text, its script having taken the other device's version:
        // the notice says where the writer's text now is.
        SyncConflictCopyReport lost =
            written(QStringLiteral("/w/") + name, WrittenConflictCopy::Placement::besideOriginal);
        lost.origin = SyncConflictCopyReport::Origin::localVersionLostTheRace;
        QCOMPARE(SyncConflictCopyAlert::successNotice(lost)->message,
                 QStringLiteral("Another device had also changed this script. So that no version "
                                "is lost, Vivevod saved your version as a separate copy, \u201C") +
                     name +
                     QStringLiteral("\u201D, in the same folder as the original. The script now "
                                    "holds the other device's version, and your text is in the "
                                    "copy \u2014 both versions are kept. Open the copy whenever "
                                    "you like to compare."));
        const auto library = SyncConflictCopyAlert::successNotice(
            written(QStringLiteral("/w/Pilot.fol"), WrittenConflictCopy::Placement::library));
        QVERIFY(library->message.contains(QStringLiteral(
            "in your Vivevod folder, because the original couldn't be found where it used to be")));

        // The path is built from the real home folder so that the test holds for any account: the
        // home part must come out as "~", and the script's name must lose its ".fol".
        const QString home = QDir::homePath();
        const auto notice =
            StoppedSyncingAlert::notice({SyncRemoteUnbindApplier::Outcome::Kind::unbound,
                                         home + QStringLiteral("/Documents/Vivevod/Pilot.fol"),
                                         {}});
        QCOMPARE(notice->message, QStringLiteral("Stopped syncing \u201CPilot\u201D. The file is "
                                                 "still at ~/Documents/Vivevod/Pilot.fol."));
        // A path outside the home folder is shown in full.
        const auto outside = StoppedSyncingAlert::notice(
            {SyncRemoteUnbindApplier::Outcome::Kind::handedOffPendingSave,
             QStringLiteral("/srv/Pilot.fol"),
             {}});
        QVERIFY(outside->message.contains(QStringLiteral("still at /srv/Pilot.fol.")));
        // With no file found there is no location to tell, so no notice is made at all.
        QVERIFY(!StoppedSyncingAlert::notice(
            {SyncRemoteUnbindApplier::Outcome::Kind::fileNotFound, {}, QStringLiteral("d")}));
    }

    void offUnderTestUnlessTurnedOn() {
        QVERIFY(!SyncNoticeSwitch::isOn());
        StoppedSyncingAlert::show(
            {SyncRemoteUnbindApplier::Outcome::Kind::unbound, QStringLiteral("/srv/Off.fol"), {}});
        QVERIFY(openBoxes().empty());
        // Nothing was recorded while off: turned on, the same file is announced.
        SyncNoticeSwitch::overrideForTesting(true);
        StoppedSyncingAlert::show(
            {SyncRemoteUnbindApplier::Outcome::Kind::unbound, QStringLiteral("/srv/Off.fol"), {}});
        // Counted without waiting, because show() opens its box before it returns; present(), used
        // further down, needs a wait.
        QCOMPARE(openBoxes().size(), std::size_t(1));
        QCOMPARE(openBoxes()[0]->text(), QStringLiteral("This script stopped syncing"));
        QVERIFY(openBoxes()[0]->isModal() || openBoxes()[0]->windowModality() != Qt::NonModal);
        closeAll();
        // Closing the box does not make the file new again: a third call with the same path stays
        // silent.
        StoppedSyncingAlert::show(
            {SyncRemoteUnbindApplier::Outcome::Kind::unbound, QStringLiteral("/srv/Off.fol"), {}});
        QVERIFY(openBoxes().empty());
    }

    void oncePerCopyAndPerFailingDocument() {
        SyncNoticeSwitch::overrideForTesting(true);
        const auto report =
            written(QStringLiteral("/w/Once.fol"), WrittenConflictCopy::Placement::besideOriginal);
        SyncConflictCopyAlert::present(report);
        SyncConflictCopyAlert::present(report);
        QTRY_COMPARE(openBoxes().size(), std::size_t(1));
        // The wait above ends as soon as one box is up. Another event pass gives a wrongly queued
        // second box its chance to appear before the count is repeated.
        QApplication::processEvents();
        QCOMPARE(openBoxes().size(), std::size_t(1));
        closeAll();

        // A failed report has no copy path to tell repeats by, so the document id is set. The box
        // from the first half must be closed by now, or the count below would be two.
        SyncConflictCopyReport failed;
        failed.docId = QStringLiteral("doc-f");
        failed.reason = QStringLiteral(
            "Couldn't write a conflict copy into /w: the folder "
            "containing the original is not writable");
        failed.origin = SyncConflictCopyReport::Origin::localVersionLostTheRace;
        SyncConflictCopyAlert::present(failed);
        SyncConflictCopyAlert::present(failed);
        QTRY_COMPARE(openBoxes().size(), std::size_t(1));
        // Only the two ends of the text are pinned: the opening depends on origin, and the reason
        // is passed on word for word at the close.
        QVERIFY(openBoxes()[0]->informativeText().endsWith(failed.reason));
        QVERIFY(openBoxes()[0]->informativeText().startsWith(
            QStringLiteral("Another device wrote to this document first")));
    }

    // A report made during a bounded main-thread wait is shown once the wait is over.
    void queuedThroughABlockade() {
        SyncNoticeSwitch::overrideForTesting(true);
        bool blocked = true;
        // The flag is captured by reference, so clearing it below changes what the probe answers
        // next, without installing a new one.
        SyncNoticeSwitch::setBlockadeProbe([&blocked] { return blocked; });
        SyncConflictCopyAlert::present(
            written(QStringLiteral("/w/Blocked.fol"), WrittenConflictCopy::Placement::library));
        // qWait keeps the event loop running, so a box that was merely queued would have opened in
        // this time. Its absence shows that the probe held it back.
        QTest::qWait(250);
        QVERIFY(openBoxes().empty());
        blocked = false;
        // present() is not called again, so this box can only come from the report made while
        // blocked.
        QTRY_COMPARE(openBoxes().size(), std::size_t(1));
    }

    void skippedChangesAreShown() {
        SyncNoticeSwitch::overrideForTesting(true);
        SkippedRemoteChangesAlert::show({QStringLiteral("s-1"), QStringLiteral("s-2")});
        QCOMPARE(openBoxes().size(), std::size_t(1));
        QVERIFY(openBoxes()[0]->informativeText().startsWith(QStringLiteral("2 changes")));
        closeAll();
        // Announced documents are not announced again; a new one is.
        SkippedRemoteChangesAlert::show({QStringLiteral("s-1")});
        QVERIFY(openBoxes().empty());
        // Only the new id counts towards the wording: of s-1 and s-3 the first was already
        // announced, so the text speaks of one change, not two.
        SkippedRemoteChangesAlert::show({QStringLiteral("s-1"), QStringLiteral("s-3")});
        QVERIFY(openBoxes()[0]->informativeText().startsWith(QStringLiteral("A change to one")));
    }
};

VIVEVOD_REGISTER_TEST(SyncNoticesTest);
#include "SyncNoticesTest.moc"
