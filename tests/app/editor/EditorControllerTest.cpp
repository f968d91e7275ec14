/*
 * Drives a controller with no view attached and checks its starting values, its dirty and saved
 * bookkeeping, and the scene lengths and screen times it derives from an outline, page breaks and
 * page counts. Each test builds its own controller, but dirty announcements go out through one
 * shared signals object, so a listener has to filter by controller. markDirty only takes effect
 * when posted events are delivered, so the tests call runQueued between marking and checking.
 */
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/ScreenTimeEstimate.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace vivevod;

namespace {

// How often EditorSignals announced a change of one controller's dirty state.
class DirtyAnnouncements {
  public:
    // The controller pointer is only compared, never dereferenced, so a counter may outlive the
    // controller it watches; releasedBeforeTheQueuedBlockRuns relies on that. The lambda writes
    // through this, which is why the connection is tied to m_context.
    explicit DirtyAnnouncements(const EditorController* controller) {
        QObject::connect(&EditorSignals::shared(), &EditorSignals::dirtyStateDidChange, &m_context,
                         [this, controller](EditorController* changed) {
                             if (changed == controller) {
                                 ++count;
                             }
                         });
    }
    int count = 0;

  private:
    QObject m_context;  // ends the connection with the counter
};

// Delivers the posted events, queued calls among them, then handles whatever else is ready. It
// does not wait, so a timer that is not yet due stays unfired.
void runQueued() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Scene lengths are worked out from kind and position alone here; the other fields keep their
// defaults.
OutlineEntry row(OutlineEntry::Kind kind, double y) {
    OutlineEntry e;
    e.kind = kind;
    e.yPosition = y;
    return e;
}

}  // namespace

// QtTest runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. Because Q_OBJECT stands in a .cpp file, the generated moc file has to be included at the
// end.
class EditorControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void initialState() {
        EditorController controller;
        QCOMPARE(controller.pageCount(), 1);
        QCOMPARE(controller.currentPage(), 1);
        QCOMPARE(controller.sceneCount(), 0);
        QCOMPARE(controller.wordCount(), 0);
        QCOMPARE(controller.dirtyTick(), 0);
        QVERIFY(controller.outline().empty());
        QVERIFY(!controller.currentOutlineIndex());
        QVERIFY(!controller.isDirty());
        QVERIFY(!controller.lastSaved());
        QVERIFY(!controller.elementTypeToast());
        QCOMPARE(controller.currentRevisionGeneration(),
                 (RevisionGeneration{1, QStringLiteral("blue")}));
        QVERIFY(controller.currentElements().empty());
        EditorController fourth(4);
        QCOMPARE(fourth.currentRevisionGeneration(),
                 (RevisionGeneration{4, QStringLiteral("green")}));
        // A level that is not accepted falls back to 1 instead of being clamped to the nearest
        // one: 4 is kept, 12 gives 1.
        EditorController outOfRange(12);
        QCOMPARE(outOfRange.currentRevisionGeneration().level, 1);
    }

    // Two marks in one turn change nothing until the queue runs. Then the tick has counted both
    // calls (2), while the flag went from clean to dirty once, giving one announcement and one
    // isDirtyChanged.
    void markDirtyIsDeferred() {
        EditorController controller;
        DirtyAnnouncements announced(&controller);
        QSignalSpy dirty(&controller, &EditorController::isDirtyChanged);
        controller.markDirty();
        controller.markDirty();
        QVERIFY(!controller.isDirty());
        QCOMPARE(controller.dirtyTick(), 0);
        runQueued();
        QVERIFY(controller.isDirty());
        QCOMPARE(controller.dirtyTick(), 2);
        QCOMPARE(announced.count, 1);
        QCOMPARE(dirty.count(), 1);  // only the real change notifies
    }

    // A save acts at once and a mark acts later, so a mark made before a save still lands after
    // it. The save clears the flag (announcement 1), then the queued mark sets it again
    // (announcement 2, tick 1), and the document ends dirty.
    void savedAndDirtyInOneTurn() {
        EditorController controller;
        DirtyAnnouncements announced(&controller);
        controller.setIsDirty(true);  // as a load does: no tick, no notification
        QCOMPARE(controller.dirtyTick(), 0);
        QCOMPARE(announced.count, 0);
        controller.markDirty();
        controller.markSaved();
        QVERIFY(!controller.isDirty());
        QVERIFY(controller.lastSaved());
        QCOMPARE(announced.count, 1);
        runQueued();
        QVERIFY(controller.isDirty());
        QCOMPARE(announced.count, 2);
        QCOMPARE(controller.dirtyTick(), 1);
    }

    // Saving a clean document still records the time, but with no flag to clear there is nothing
    // to announce.
    void markSavedWhenClean() {
        EditorController controller;
        DirtyAnnouncements announced(&controller);
        controller.markSaved();
        QVERIFY(controller.lastSaved());
        QCOMPARE(announced.count, 0);
    }

    void releasedBeforeTheQueuedBlockRuns() {
        auto controller = std::make_unique<EditorController>();
        DirtyAnnouncements announced(controller.get());
        controller->markDirty();
        controller->showElementTypeToast(ElementType::dialogue);
        // The controller goes while its mark and toast are still queued; neither may run on the
        // destroyed object when the queue is drained.
        controller.reset();
        runQueued();
        QCOMPARE(announced.count, 0);
    }

    void toastsAreNumbered() {
        EditorController controller;
        QSignalSpy spy(&controller, &EditorController::elementTypeToastChanged);
        controller.showElementTypeToast(ElementType::dialogue);
        controller.showElementTypeToast(ElementType::dialogue);
        runQueued();
        // The same type shown twice still notifies twice, because the toasts differ in their id:
        // the second one carries 2.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(controller.elementTypeToast()->id, 2);
        QCOMPARE(controller.elementTypeToast()->type, ElementType::dialogue);
        controller.bumpCaretTick();
        runQueued();
        QCOMPARE(controller.caretTick(), 1);
    }

    void propertiesNotifyOnlyOnChange() {
        EditorController controller;
        QSignalSpy spy(&controller, &EditorController::wordCountChanged);
        controller.setWordCount(3);
        controller.setWordCount(3);
        QCOMPARE(spy.count(), 1);
        // Reads through the meta-object by name. An undeclared property would give an invalid
        // QVariant and so 0, not 3.
        QCOMPARE(controller.property("wordCount").toLongLong(), 3);
    }

    void sceneLength_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("expected");  // negative: nothing
        QTest::newRow("negative") << -1 << -1.0;
        QTest::newRow("past the end") << 5 << -1.0;
        QTest::newRow("synopsis") << 1 << -1.0;
        QTest::newRow("section") << 3 << -1.0;
        // The scene starts at 0 and ends at the section at 342; the synopsis at 100 and the note
        // at 200 do not end it. That is 342 / 684, half a page.
        QTest::newRow("to the section, over synopsis and note") << 0 << 342.0 / 684.0;
        QTest::newRow("last scene to document end") << 4 << (1500.0 - 1368.0) / 684.0 + 0.0;
    }

    // The index counts outline entries, not scenes, so 1 and 3 name entries that have no length.
    // The breaks at 684 and 1368 put the page tops 684 apart, which is the divisor in the expected
    // values.
    void sceneLength() {
        QFETCH(int, index);
        QFETCH(double, expected);
        EditorController controller;
        controller.setOutline(
            {row(OutlineEntry::Kind::sceneHeading, 0), row(OutlineEntry::Kind::synopsis, 100),
             row(OutlineEntry::Kind::note, 200), row(OutlineEntry::Kind::section, 342),
             row(OutlineEntry::Kind::sceneHeading, 1368)});
        controller.setPageBreaks({PageBreak{684, 2, {}}, PageBreak{1368, 3, {}}});
        controller.setDocumentEndY(1500);
        const std::optional<double> length = controller.sceneLengthPages(index);
        if (expected < 0) {
            QVERIFY(!length);
        } else {
            QVERIFY(length);
            // qFuzzyCompare is relative and unsuited to comparing with 0, so a row expecting
            // exactly 0 would need another check.
            QVERIFY(qFuzzyCompare(*length, expected));
        }
    }

    // The heading sits at the document's end, 400 to 400, and a scene without height has no length
    // instead of a length of 0.
    void lastSceneWithoutRoom() {
        EditorController controller;
        controller.setOutline({row(OutlineEntry::Kind::sceneHeading, 400)});
        controller.setDocumentEndY(400);
        QVERIFY(!controller.sceneLengthPages(0));
    }

    void sceneLengthLabel_data() {
        QTest::addColumn<double>("pages");
        QTest::addColumn<QString>("label");
        QTest::newRow("0.04 gives nothing") << 0.04 << QString();
        // 0.05 pages is 0.4 eighths, which plain rounding would turn into 0; past the cut-off a
        // scene shows at least 1/8.
        QTest::newRow("0.05") << 0.05 << "1/8";
        QTest::newRow("half") << 0.5 << "4/8";
        // Lengths are eighths throughout, whole pages in front: never "8/8" beside "1.5".
        QTest::newRow("7.5 eighths") << 0.9375 << "1";
        QTest::newRow("0.94") << 0.94 << "1";
        // 1.26 pages is 10.08 eighths, rounded to 10: one whole page and 2/8. The fraction is not
        // reduced.
        QTest::newRow("1.26") << 1.26 << "1 2/8";
        QTest::newRow("1.5") << 1.5 << "1 4/8";
        QTest::newRow("two pages") << 2.0 << "2";
    }

    void sceneLengthLabel() {
        QFETCH(double, pages);
        QFETCH(QString, label);
        EditorController controller;
        controller.setOutline({row(OutlineEntry::Kind::sceneHeading, 0)});
        // One scene runs from 0 to the document's end, so the end alone sets its length: 1.5 pages
        // puts it at 1026.
        controller.setDocumentEndY(pages * 684.0);
        controller.setPageBreaks({PageBreak{684, 2, {}}});
        const std::optional<QString> actual = controller.sceneLengthLabel(0);
        QCOMPARE(actual.value_or(QString()), label);
    }

    void screenTime() {
        // A page counts as one minute, so 1.5 pages are 90 seconds; negative and NaN lengths count
        // as 0.
        QCOMPARE(ScreenTimeEstimate::seconds(1.5), 90);
        QCOMPARE(ScreenTimeEstimate::seconds(-1), 0);
        QCOMPARE(ScreenTimeEstimate::seconds(std::numeric_limits<double>::quiet_NaN()), 0);
        QCOMPARE(ScreenTimeEstimate::format(65), QStringLiteral("1:05"));
        // 3725 seconds are 1 h, 2 min and 5 s. Hours appear only when there are some, and the
        // minutes are then padded to two digits.
        QCOMPARE(ScreenTimeEstimate::format(3725), QStringLiteral("1:02:05"));
        QCOMPARE(ScreenTimeEstimate::format(-5), QStringLiteral("0:00"));
        EditorController controller;
        controller.setDocumentPages(2.5);
        QCOMPARE(controller.totalScreenTime(), QStringLiteral("2:30"));
    }
};

VIVEVOD_REGISTER_TEST(EditorControllerTest);
#include "EditorControllerTest.moc"
