#include "PaginationTestSupport.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::pgtest;

class LivePaginatorTest : public QObject {
    Q_OBJECT

  private slots:
    // Six lines to the inch: a 684-point page body holds 57 one-line actions.
    void aPageHoldsFiftySevenLines() {
        EditorFixture fixture(oneLineActions(150));
        const std::vector<PageBreak> breaks = fixture.paginator->pageBreaks();
        QCOMPARE(breaks.size(), std::size_t(2));
        QCOMPARE(breaks[0].yPosition, 57 * 12.0);
        QCOMPARE(breaks[0].pageNumber, 2);
        QCOMPARE(breaks[1].yPosition, 114 * 12.0);
        QCOMPARE(fixture.paginator->documentEndY(), 150 * 12.0);
    }

    // The published breaks reach the controller through the view.
    void publishesToTheEditor() {
        EditorFixture fixture(oneLineActions(130));
        fixture.paginator->recomputeNow();
        QTRY_COMPARE(fixture.controller.pageCount(), 3);
        QCOMPARE(fixture.controller.pageBreaks().size(), std::size_t(2));
    }

    void burstsAreDebounced() {
        EditorFixture fixture(oneLineActions(10));
        // The publication of the first pass.
        QTest::qWait(LivePaginator::debounceMilliseconds + 300);
        int updates = 0;
        bool lastChanged = true;
        fixture.paginator->onUpdate = [&](bool changed) {
            ++updates;
            lastChanged = changed;
        };
        for (int i = 0; i < 10; ++i) {
            fixture.paginator->scheduleRecompute();
            QCoreApplication::processEvents();
        }
        QTest::qWait(LivePaginator::debounceMilliseconds + 300);
        QCOMPARE(updates, 1);
        QVERIFY(!lastChanged);  // the same (empty) breaks
    }

    void goneBeforeItsTimerFires() {
        auto fixture = std::make_unique<EditorFixture>(oneLineActions(10));
        fixture->paginator->scheduleRecompute();
        fixture->paginator->recomputeNow();
        fixture->view.setPagination(nullptr);
        fixture->paginator.reset();
        QTest::qWait(LivePaginator::debounceMilliseconds + 100);  // nothing runs, nothing crashes
    }

    // Typing in the third paragraph measures again from the third paragraph on only.
    void editsKeepTheMeasurementsAbove() {
        EditorFixture fixture(oneLineActions(20));
        const quint64 before = fixture.paginator->measuredParagraphCount();
        EditorEngine& engine = fixture.view.engine();
        const TextRange third = engine.textStorage().paragraphRange(qsizetype(20));
        QCOMPARE(engine.textStorage().substring(third), QStringLiteral("Line 3\n"));
        QTextCursor cursor(engine.document());
        cursor.setPosition(int(third.location + 2));
        cursor.insertText(QStringLiteral("x"));
        fixture.paginator->computeBreaksSync();
        QCOMPARE(fixture.paginator->measuredParagraphCount() - before, quint64(18));
    }

    void cueNamesAndProposals() {
        std::vector<ScriptElement> elements = oneLineActions(50);
        elements.push_back(element(ElementType::character, QStringLiteral("@mara")));
        elements.push_back(element(ElementType::dialogue, QStringLiteral("Hello. ").repeated(40)));
        EditorFixture fixture(elements);
        TextStorage& storage = fixture.view.engine().textStorage();
        const TextRange cue = storage.paragraphRange(storage.string().indexOf(u'@'));
        storage.addAttribute(TextAttributeKey::forceMarkerChar, true, TextRange{cue.location, 1});
        std::vector<ParagraphMeasurement> measured = fixture.paginator->measureParagraphs();
        QCOMPARE(measured.size(), std::size_t(52));
        QCOMPARE(measured[50].characterName, QStringLiteral("mara"));
        // An assistant proposal shown in the text adds nothing to the page fill.
        storage.addAttribute(TextAttributeKey::proposedEdit, QStringLiteral("p1"),
                             storage.paragraphRange(qsizetype(0)));
        measured = fixture.paginator->measureParagraphs();
        QCOMPARE(measured.size(), std::size_t(51));
        QCOMPARE(measured[0].yStart, 12.0);
    }

    // A dual-dialogue pair counts as one unit as tall as its taller column.
    void dualDialogueIsOneUnit() {
        std::vector<ScriptElement> elements;
        elements.push_back(element(ElementType::character, QStringLiteral("ANN")));
        elements.push_back(element(ElementType::dialogue, QStringLiteral("Yes.")));
        elements.push_back(element(ElementType::dualDialogueCharacter, QStringLiteral("BOB")));
        elements.push_back(element(ElementType::dualDialogue,
                                   QStringLiteral("No, no and no again. ").repeated(6)));
        elements.push_back(element(ElementType::action, QStringLiteral("They stop.")));
        EditorFixture fixture(elements);
        const std::vector<ParagraphMeasurement> measured = fixture.paginator->measureParagraphs();
        QCOMPARE(measured.size(), std::size_t(2));
        QCOMPARE(measured[0].yStart, 0.0);
        QVERIFY(measured[0].height > 5 * 12.0);  // the right column wraps in 216 points
        QCOMPARE(measured[1].elementType, ElementType::action);
    }
};

VIVEVOD_REGISTER_TEST(LivePaginatorTest);
#include "LivePaginatorTest.moc"
