#include "PaginationTestSupport.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "support/TestRegistry.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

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

    // The published breaks reach the controller through the document.
    void publishesToTheEditor() {
        EditorFixture fixture(oneLineActions(130));
        fixture.paginator->recomputeNow();
        QTRY_COMPARE(fixture.controller.pageCount(), 3);
        QCOMPARE(fixture.controller.pageBreaks().size(), std::size_t(2));
    }

    void burstsAreDebounced() {
        EditorFixture fixture(oneLineActions(10));
        // The publication of the first pass.
        QTest::qWait(300);
        int updates = 0;
        bool lastChanged = true;
        fixture.paginator->onUpdate = [&](bool changed) {
            ++updates;
            lastChanged = changed;
        };
        for (int i = 0; i < 10; ++i) {
            fixture.paginator->scheduleRecompute();
        }
        QTest::qWait(300);
        QCOMPARE(updates, 1);
        QVERIFY(!lastChanged);  // the same (empty) breaks
    }

    // A keystroke's frame is painted first and the recompute it scheduled runs right after it,
    // as soon as the events posted before it are delivered: no delay of its own.
    void aKeystrokeIsRecomputedRightAfterItsFrame() {
        EditorFixture fixture(oneLineActions(20));
        fixture.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.view));
        QTest::qWait(300);  // the window's first frames and the first pass
        EditorEngine& engine = *partsOf(fixture.view).document;
        const TextRange third = engine.textStorage().paragraphRange(qsizetype(20));
        partsOf(fixture.view).select(third.location + 2, third.location + 2);
        QCoreApplication::sendPostedEvents();
        // The paginator's reading count at each paint of the view.
        struct PaintWatch : QObject {
            const LivePaginator* paginator = nullptr;
            std::vector<quint64> measured;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    measured.push_back(paginator->measuredParagraphCount());
                }
                return false;
            }
        } watch;
        watch.paginator = fixture.paginator.get();
        fixture.view.viewport()->installEventFilter(&watch);
        const quint64 before = fixture.paginator->measuredParagraphCount();
        QTest::keyClicks(&fixture.view, QStringLiteral("x"));
        QCOMPARE(
            engine.textStorage().substring(engine.textStorage().paragraphRange(third.location)),
            QStringLiteral("Lixne 3\n"));
        QCOMPARE(fixture.paginator->measuredParagraphCount(), before);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!watch.measured.empty());
        QCOMPARE(watch.measured.front(), before);
        QCOMPARE(fixture.paginator->measuredParagraphCount() - before, quint64(1));
    }

    // A pass of the text from before a load, still on its way when the load replaces the text,
    // is not published: the page count goes straight to the loaded text's.
    void aPassFromBeforeALoadIsNotPublished() {
        EditorFixture fixture(oneLineActions(10));
        EditorEngine& engine = *partsOf(fixture.view).document;
        std::vector<qint64> published;
        connect(&engine, &EditorEngine::pagesPublished, this,
                [&] { published.push_back(fixture.controller.pageCount()); });
        fixture.paginator->recomputeNow();  // one page, on its way
        engine.loadAttributedString(
            EditorBuffer::attributedString(oneLineActions(130), engine.style().source()));
        QTRY_COMPARE(fixture.controller.pageCount(), 3);
        QCOMPARE(published.front(), 3);
    }

    // A load lays the first screen out at once and the rest a few milliseconds a turn. The
    // paginator's pass of the loaded text waits for the last of those slices rather than have
    // the rest laid out at once on the GUI thread, then publishes the whole text's count.
    void theFirstPassOfALoadWaitsForTheLayoutsSlices() {
        EditorFixture fixture(oneLineActions(10));
        EditorEngine& engine = *partsOf(fixture.view).document;
        auto* layout = qobject_cast<ScreenplayDocumentLayout*>(
            engine.textStorage().document()->documentLayout());
        QVERIFY(layout);
        std::vector<qint64> published;
        connect(&engine, &EditorEngine::pagesPublished, this,
                [&] { published.push_back(fixture.controller.pageCount()); });
        engine.loadAttributedString(
            EditorBuffer::attributedString(oneLineActions(2000), engine.style().source()));
        QVERIFY(layout->hasPendingLayout());
        fixture.paginator->recomputeNow();
        QVERIFY(layout->hasPendingLayout());
        QTRY_COMPARE(fixture.controller.pageCount(), 36);  // 35 pages of 57 lines and 5 lines
        QVERIFY(!layout->hasPendingLayout());
        QCOMPARE(published.front(), 36);
        QCOMPARE(fixture.paginator->pageBreaks(), fixture.paginator->computeBreaksSync());
    }

    // Work still pending when the paginator goes (its debounce timer and a computation on its
    // worker) finds it gone and publishes nothing.
    void goneBeforeItsTimerFires() {
        auto fixture = std::make_unique<EditorFixture>(oneLineActions(10));
        QTest::qWait(300);  // the first pass is published
        int published = 0;
        fixture->paginator->onUpdate = [&published](bool) { ++published; };
        fixture->paginator->scheduleRecompute();
        fixture->paginator->recomputeNow();
        const QPointer<LivePaginator> paginator = fixture->paginator.get();
        fixture->paginator.reset();
        QVERIFY(paginator.isNull());
        QTest::qWait(300);
        QCOMPARE(published, 0);
    }

    // Typing in the third paragraph reads that paragraph again and no other: the ones above
    // keep their measurements and the ones below only move.
    void editsReadOnlyTheEditedParagraph() {
        EditorFixture fixture(oneLineActions(20));
        const quint64 before = fixture.paginator->measuredParagraphCount();
        EditorEngine& engine = *partsOf(fixture.view).document;
        const TextRange third = engine.textStorage().paragraphRange(qsizetype(20));
        QCOMPARE(engine.textStorage().substring(third), QStringLiteral("Line 3\n"));
        QTextCursor cursor(engine.textStorage().document());
        cursor.setPosition(int(third.location + 2));
        cursor.insertText(QStringLiteral("x"));
        fixture.paginator->computeBreaksSync();
        QCOMPARE(fixture.paginator->measuredParagraphCount() - before, quint64(1));
    }

    // The passes on the worker publish the breaks of the text each was started on, one pass at a
    // time and two at once, as the text shrinks and grows (each pass's copy of the records
    // reuses memory an earlier pass held, which must carry nothing of that pass over).
    void workerPassesPublishTheTextTheyWereStartedOn() {
        EditorFixture fixture(oneLineActions(150));
        EditorEngine& engine = *partsOf(fixture.view).document;
        int publications = 0;
        fixture.paginator->onUpdate = [&](bool) { ++publications; };
        QVERIFY(QTest::qWaitFor([&] { return publications == 1; }));  // the attaching pass
        // Starts `passes` passes, each after an edit, and waits for their publications; then
        // the published breaks must be those of the text read afresh.
        const auto check = [&](const std::vector<std::function<void(QTextCursor&)>>& edits) {
            const int expected = publications + int(edits.size());
            for (const auto& edit : edits) {
                QTextCursor cursor(engine.textStorage().document());
                edit(cursor);
                fixture.paginator->recomputeNow();
            }
            if (!QTest::qWaitFor([&] { return publications == expected; })) {
                return false;
            }
            LivePaginator fresh(engine);
            const std::vector<PageBreak> breaks = fresh.computeBreaksSync();
            return fixture.paginator->pageBreaks() == breaks &&
                   fixture.paginator->documentEndY() == fresh.documentEndY();
        };
        const auto removeLines = [&](int from, int count) {
            return [&engine, from, count](QTextCursor& cursor) {
                const TextStorage& storage = engine.textStorage();
                const QTextDocument& document = *storage.document();
                cursor.setPosition(document.findBlockByNumber(from).position());
                cursor.setPosition(document.findBlockByNumber(from + count).position(),
                                   QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            };
        };
        const auto addLines = [](int count) {
            return [count](QTextCursor& cursor) {
                cursor.setPosition(0);
                cursor.insertText(QStringLiteral("Added.\n").repeated(count));
            };
        };
        QVERIFY(check({removeLines(10, 80)}));
        QCOMPARE(fixture.paginator->pageBreaks().size(), std::size_t(1));
        QVERIFY(check({addLines(100)}));
        QCOMPARE(fixture.paginator->pageBreaks().size(), std::size_t(2));
        QVERIFY(check({addLines(60), removeLines(0, 150)}));
        QVERIFY(check({removeLines(0, 30), addLines(90)}));
        QCOMPARE(fixture.paginator->pageBreaks().size(), std::size_t(2));
        QVERIFY(check({addLines(5)}));
    }

    // After any sequence of edits, the paginator that kept its records across them measures and
    // breaks exactly as one that reads the whole text afresh. Each step is an edit; 0 recomputes
    // in between (so that several edits reach one recompute).
    void incrementalEqualsFresh_data() {
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("typing") << QList<int>{1, 0, 1, 1, 0};
        QTest::newRow("split and join paragraphs") << QList<int>{2, 0, 3, 0, 2, 3};
        QTest::newRow("delete and paste several paragraphs") << QList<int>{4, 0, 5, 0, 4, 5};
        QTest::newRow("element types and dual dialogue") << QList<int>{6, 0, 7, 0, 1, 0, 7};
        QTest::newRow("proposal shown in the text") << QList<int>{8, 0, 1};
        QTest::newRow("edits at the end") << QList<int>{9, 0, 9, 2};
        QTest::newRow("edits far apart before one recompute") << QList<int>{1, 5, 2, 9, 6};
        QTest::newRow("everything deleted, then typed") << QList<int>{10, 0, 5, 0, 1};
    }

    void incrementalEqualsFresh() {
        QFETCH(QList<int>, steps);
        std::vector<ScriptElement> elements;
        for (int scene = 0; scene < 12; ++scene) {
            elements.push_back(element(ElementType::sceneHeading,
                                       QStringLiteral("INT. ROOM %1 - DAY").arg(scene)));
            elements.push_back(element(ElementType::action,
                                       QStringLiteral("Someone waits a while. ").repeated(5)));
            elements.push_back(element(ElementType::character, QStringLiteral("ANN")));
            elements.push_back(element(ElementType::dialogue, QStringLiteral("Yes. ").repeated(9)));
            elements.push_back(element(ElementType::character, QStringLiteral("BOB")));
            elements.push_back(element(ElementType::parenthetical, QStringLiteral("(quietly)")));
            elements.push_back(
                element(ElementType::dialogue, QStringLiteral("No, no, no. ").repeated(4)));
        }
        elements.push_back(element(ElementType::dualDialogueCharacter, QStringLiteral("CAL")));
        elements.push_back(
            element(ElementType::dualDialogue, QStringLiteral("Both. ").repeated(8)));
        EditorFixture fixture(elements);
        EditorEngine& engine = *partsOf(fixture.view).document;
        TextStorage& storage = engine.textStorage();
        // The start of the paragraph that holds `fraction` of the text.
        const auto paragraphAt = [&](double fraction) {
            return storage.paragraphRange(qsizetype(double(storage.length() - 1) * fraction));
        };
        for (const int step : steps) {
            QTextCursor cursor(engine.textStorage().document());
            switch (step) {
                case 0:
                    fixture.paginator->computeBreaksSync();
                    break;
                case 1:  // a letter inside a paragraph
                    cursor.setPosition(int(paragraphAt(0.4).location + 3));
                    cursor.insertText(QStringLiteral("Lorem ipsum dolor sit amet "));
                    break;
                case 2:  // Return inside a paragraph
                    cursor.setPosition(int(paragraphAt(0.5).location + 4));
                    cursor.insertText(QStringLiteral("\n"));
                    break;
                case 3:  // the line feed between two paragraphs deleted
                    cursor.setPosition(int(paragraphAt(0.3).end() - 1));
                    cursor.deleteChar();
                    break;
                case 4: {  // several paragraphs deleted
                    const TextRange from = paragraphAt(0.2);
                    const TextRange to = paragraphAt(0.35);
                    cursor.setPosition(int(from.location + 2));
                    cursor.setPosition(int(to.location + 1), QTextCursor::KeepAnchor);
                    cursor.removeSelectedText();
                    break;
                }
                case 5:  // several paragraphs pasted
                    cursor.setPosition(int(paragraphAt(0.6).location + 1));
                    cursor.insertText(
                        QStringLiteral("Pasted one.\nPasted two, a longer line "
                                       "that wraps around the page width once.\n"
                                       "Pasted three.\n"));
                    break;
                case 6: {  // a paragraph's element type changed
                    const TextRange paragraph = paragraphAt(0.45);
                    storage.addAttribute(TextAttributeKey::elementType,
                                         rawValue(ElementType::sceneHeading), paragraph);
                    break;
                }
                case 7: {  // a second cue becomes a dual-dialogue cue: a new pair
                    const QString text = storage.string();
                    const qsizetype bob = text.indexOf(QStringLiteral("BOB\n"), text.size() / 3);
                    QVERIFY(bob >= 0);
                    storage.addAttribute(TextAttributeKey::elementType,
                                         rawValue(ElementType::dualDialogueCharacter),
                                         storage.paragraphRange(bob));
                    break;
                }
                case 8:  // an assistant proposal shown in the text
                    storage.addAttribute(TextAttributeKey::proposedEdit, QStringLiteral("p1"),
                                         paragraphAt(0.55));
                    break;
                case 9:  // typing at the very end
                    cursor.movePosition(QTextCursor::End);
                    cursor.insertText(QStringLiteral(" And the end."));
                    break;
                case 10:  // everything deleted
                    cursor.select(QTextCursor::Document);
                    cursor.removeSelectedText();
                    break;
            }
        }
        const std::vector<ParagraphMeasurement> kept = fixture.paginator->measureParagraphs();
        const std::vector<PageBreak> keptBreaks = fixture.paginator->computeBreaksSync();
        LivePaginator fresh(engine);
        const std::vector<ParagraphMeasurement> afresh = fresh.measureParagraphs();
        QCOMPARE(kept.size(), afresh.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept[i].yStart, afresh[i].yStart);
            QCOMPARE(kept[i].height, afresh[i].height);
            QCOMPARE(kept[i].elementType, afresh[i].elementType);
            QCOMPARE(kept[i].characterName, afresh[i].characterName);
            QCOMPARE(kept[i].lineBottoms, afresh[i].lineBottoms);
        }
        QVERIFY(keptBreaks == fresh.computeBreaksSync());
    }

    void cueNamesAndProposals() {
        std::vector<ScriptElement> elements = oneLineActions(50);
        elements.push_back(element(ElementType::character, QStringLiteral("@mara")));
        elements.push_back(element(ElementType::dialogue, QStringLiteral("Hello. ").repeated(40)));
        EditorFixture fixture(elements);
        TextStorage& storage = partsOf(fixture.view).document->textStorage();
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

    // A dual-dialogue pair counts as one unit as tall as its taller column, whichever it is.
    void dualDialogueIsOneUnit_data() {
        QTest::addColumn<int>("leftRepeats");
        QTest::addColumn<int>("rightRepeats");
        QTest::newRow("right column taller") << 1 << 6;
        QTest::newRow("left column taller") << 6 << 1;
    }

    void dualDialogueIsOneUnit() {
        QFETCH(int, leftRepeats);
        QFETCH(int, rightRepeats);
        std::vector<ScriptElement> elements;
        elements.push_back(element(ElementType::character, QStringLiteral("ANN")));
        elements.push_back(
            element(ElementType::dialogue,
                    QStringLiteral("Yes, yes and yes again. ").repeated(leftRepeats)));
        elements.push_back(element(ElementType::dualDialogueCharacter, QStringLiteral("BOB")));
        elements.push_back(element(ElementType::dualDialogue,
                                   QStringLiteral("No, no and no again. ").repeated(rightRepeats)));
        elements.push_back(element(ElementType::action, QStringLiteral("They stop.")));
        EditorFixture fixture(elements);
        const std::vector<ParagraphMeasurement> measured = fixture.paginator->measureParagraphs();
        QCOMPARE(measured.size(), std::size_t(2));
        QCOMPARE(measured[0].yStart, 0.0);
        QVERIFY(measured[0].height > 5 * 12.0);  // the taller column wraps in 216 points
        QCOMPARE(measured[1].elementType, ElementType::action);
    }
};

VIVEVOD_REGISTER_TEST(LivePaginatorTest);
#include "LivePaginatorTest.moc"
