/*
 * Loads a short scene into a real editor canvas and drives the read display on top of it: ranges
 * and words go in, then the band, word box, dots and tips are read back. Clicks are sent to the
 * canvas viewport, so they pass through the editor's own mouse handling and show whether a dot or
 * the text took them. Frames come in view coordinates and must be mapped to the viewport before a
 * click. Each case builds a fresh view, while the motion override is shared and therefore reset
 * after each case.
 */
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/MarkerHover.h"
#include "editor/view/PageViewport.h"
#include "support/ElementTestSupport.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadDisplay.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

using namespace vivevod;
using namespace vivevod::elementtest;
using LineKind = TableReadSession::LineState::Kind;
using State = TableReadSession::LineState;

namespace {

// Element indexes and paragraph numbers agree here, 0 to 6: paragraph 3 is Maria's dialogue.
// "Maria waits." stands at both 1 and 4, which forces the markers to choose between equal texts.
std::vector<ScriptElement> scene() {
    return {heading(QStringLiteral("INT. KITCHEN - NIGHT")),
            el(ElementType::action, QStringLiteral("Maria waits.")),
            el(ElementType::character, QStringLiteral("MARIA")),
            el(ElementType::dialogue, QStringLiteral("Is anyone there?")),
            el(ElementType::action, QStringLiteral("Maria waits.")),
            el(ElementType::character, QStringLiteral("BEN")),
            el(ElementType::dialogue, QStringLiteral("Only me."))};
}

// The element is an index into scene(), but neither it nor the text has to match the script; the
// marker test uses that for a line that is gone.
TableReadSession::Line line(qsizetype element, LineSegmenter::Kind kind, const char* character,
                            const char* text, State state) {
    return {LineSegmenter::Segment(0, element, kind, QString::fromUtf8(character), {},
                                   QString::fromUtf8(text), {}),
            std::move(state), TableReadSession::Role::app, std::nullopt};
}

}  // namespace

// The read display of an editor view: band, word box and margin dots with their texts and
// clicks, drawn into the real view on the offscreen platform.
class TableReadDisplayTest : public QObject {
    Q_OBJECT

    struct View {
        // The canvas is built on the document and pointed at the controller, so both are declared
        // first and outlive it.
        EditorController controller;
        EditorEngine document;
        EditorCanvas canvas{document};
        View() {
            canvas.setController(&controller);
            canvas.resize(800, 600);
            partsOf(canvas).document->loadAttributedString(EditorBuffer::attributedString(
                scene(), partsOf(canvas).document->style().source()));
            canvas.show();
            // Positions are read from the laid out view, so the constructor waits for the window
            // to be exposed; a timeout only warns.
            if (!QTest::qWaitForWindowExposed(&canvas)) {
                qWarning("the editor view was not exposed");
            }
        }
        // The length counts the block's separator: "Is anyone there?" has 16 characters and gives
        // 17.
        TextRange paragraph(int number) {
            const QTextBlock block =
                partsOf(canvas).document->textStorage().document()->findBlockByNumber(number);
            return {block.position(), block.length()};
        }
        // Dot frames are in view coordinates, mouse events in viewport pixels; without the mapping
        // a click could miss its dot.
        QPoint viewportPoint(QPointF viewPoint) {
            return partsOf(canvas).viewport->viewToViewport().map(viewPoint).toPoint();
        }
    };

  private slots:
    // The override is static and outlives a case, so cleanup empties it again, also after the case
    // that sets it to false.
    void init() { TableReadDisplay::reduceMotionOverride() = true; }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }

    void readRangeLeavesOutTheLineFeed() {
        View view;
        TableReadDisplay& display = TableReadDisplay::of(partsOf(view.canvas));
        // Asking twice for the same editor gives the same display, so state set through one
        // reference is seen through the other.
        QCOMPARE(&TableReadDisplay::of(partsOf(view.canvas)), &display);
        const TextRange withFeed = view.paragraph(3);  // "Is anyone there?" and its line feed
        display.setReadRange(withFeed);
        QCOMPARE(display.readRange(),
                 std::optional(TextRange{withFeed.location, withFeed.length - 1}));
        // Just the line feed of the paragraph: taking it off leaves length 0, which counts as no
        // range.
        display.setReadRange(TextRange{withFeed.end() - 1, 1});
        QCOMPARE(display.readRange(), std::nullopt);
        // 1 << 20 is 1,048,576 characters, far past the end of the scene. Such a range is dropped
        // as a whole, not cut to fit.
        display.setReadRange(TextRange{0, 1 << 20});
        QCOMPARE(display.readRange(), std::nullopt);
    }

    // With motion reduced the box stands on the word at once and the band dims at once; setting
    // the same word again changes nothing.
    void wordBoxJumpsWhenMotionIsReduced() {
        View view;
        TableReadDisplay& display = TableReadDisplay::of(partsOf(view.canvas));
        // Offset 3 steps over "Is " and length 6 covers the word without the space after it.
        const TextRange word{view.paragraph(3).location + 3, 6};  // "anyone"
        display.setReadRange(view.paragraph(3));
        display.setWord(word);
        QVERIFY(!display.isAnimating());
        QCOMPARE(display.bandDim(), 1.0);
        const std::optional<QRectF> box = display.wordBox().sanitizedRect();
        QVERIFY(box.has_value());
        display.setWord(word);
        QCOMPARE(display.wordBox().sanitizedRect(), box);
        // Taking the word away also lifts the dimming, although the read range is still set.
        display.setWord(std::nullopt);
        QCOMPARE(display.wordBox().sanitizedRect(), std::nullopt);
        QCOMPARE(display.bandDim(), 0.0);
    }

    // The first check runs straight after setWord, before the event loop can advance the
    // animation; the polling one then lets it finish. The end state is the one reduced motion
    // reaches at once, a dim of 1.0 and a box on the word.
    void wordBoxGlidesWithMotion() {
        TableReadDisplay::reduceMotionOverride() = false;
        View view;
        TableReadDisplay& display = TableReadDisplay::of(partsOf(view.canvas));
        display.setWord(TextRange{view.paragraph(3).location, 2});
        QVERIFY(display.isAnimating());
        QTRY_VERIFY(!display.isAnimating());
        QCOMPARE(display.bandDim(), 1.0);
        QVERIFY(display.wordBox().sanitizedRect().has_value());
    }

    // Dots: one per line whose text still stands in the script (the occurrence nearest its
    // element index); only lines that need something show a mark, explain it and take clicks.
    void markersExplainAndTakeClicks() {
        View view;
        TableReadDisplay& display = TableReadDisplay::of(partsOf(view.canvas));
        std::vector<TableReadMarkersView::Dot> clicked;
        display.onClick = [&](const TableReadMarkersView::Dot& dot) { clicked.push_back(dot); };
        // Four lines but three dots: the last text is not in the scene. The third line names index
        // 5, where BEN stands; of the two "Maria waits." at 1 and 4 the nearer is 4, so it lands
        // below the first dot.
        const std::vector<TableReadSession::Line> lines = {
            line(1, LineSegmenter::Kind::action, "NARRATOR", "Maria waits.",
                 State::of(LineKind::ready)),
            line(3, LineSegmenter::Kind::line, "MARIA", "Is anyone there?",
                 State::needsVoice(QStringLiteral("MARIA"))),
            line(5, LineSegmenter::Kind::action, "NARRATOR", "Maria waits.",
                 State::failed(QStringLiteral("The service is busy"))),
            line(6, LineSegmenter::Kind::line, "BEN", "Gone from the script.",
                 State::of(LineKind::stale))};
        display.updateMarkers(lines);
        const auto& dots = display.markersView()->dots();
        QCOMPARE(dots.size(), std::size_t(3));
        // "Maria waits." stands twice: each line takes the paragraph at its own index.
        QVERIFY(dots[0].frame.top() < dots[2].frame.top());
        // In view coordinates the dot spans 9 to 15 across, so the centre used for tips and clicks
        // lies at 12.
        QCOMPARE(dots[0].frame.left(), 9.0);
        QCOMPARE(dots[0].frame.width(), 6.0);

        // A ready line has nothing to explain, so its dot gives no tip at all.
        QCOMPARE(display.toolTip(dots[0].frame.center()), std::nullopt);
        // The tip turns the state's MARIA into Maria and adds a second line saying what a click
        // does.
        const std::optional<MarkerHit> needs = display.toolTip(dots[1].frame.center());
        QVERIFY(needs.has_value());
        QCOMPARE(needs->text, QStringLiteral("Maria needs a voice\nClick to cast"));
        QVERIFY(needs->clickable);
        QCOMPARE(display.toolTip(dots[2].frame.center())->text,
                 QStringLiteral("Couldn't generate: The service is busy\nClick to retry"));

        // Kept to show that the dot takes the press before the text does; otherwise the caret
        // would move to the clicked line.
        const TextRange caretBefore = partsOf(view.canvas).selection->range();
        QTest::mouseClick(view.canvas.viewport(), Qt::LeftButton, {},
                          view.viewportPoint(dots[1].frame.center()));
        QCOMPARE(clicked.size(), std::size_t(1));
        QCOMPARE(clicked[0].state, State::needsVoice(QStringLiteral("MARIA")));
        QCOMPARE(partsOf(view.canvas).selection->range(), caretBefore);
        // A ready line's dot takes no click: it reaches the text.
        QTest::mouseClick(view.canvas.viewport(), Qt::LeftButton, {},
                          view.viewportPoint(dots[0].frame.center()));
        QCOMPARE(clicked.size(), std::size_t(1));

        // One line changes state in place.
        display.updateMarker(0, line(1, LineSegmenter::Kind::action, "NARRATOR", "Maria waits.",
                                     State::of(LineKind::generating)));
        QCOMPARE(display.markersView()->dots()[0].state.kind, LineKind::generating);
        QCOMPARE(display.toolTip(dots[0].frame.center())->text,
                 QStringLiteral("Making the audio…"));
        // With motion reduced nothing pulses.
        QVERIFY(!display.markersView()->isPulsing());

        // Band and word box are set so that the picture holds them together with the dots.
        display.setReadRange(view.paragraph(3));
        display.setWord(TextRange{view.paragraph(3).location + 3, 6});
        const QImage image = view.canvas.grab().toImage();
        // Saved for a look when a folder is named.
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            image.save(dir + QStringLiteral("/tableread-markers.png"));
        }
        QVERIFY(!image.isNull());

        // Clearing drops the remembered lines as well as the dots drawn for them.
        display.clearMarkers();
        QVERIFY(display.markersView()->dots().empty());
        QVERIFY(display.markerLines().empty());
    }

    // A click on any dot stops there: the caret stays, a double click selects nothing, and
    // only a line that failed or needs a voice reaches the click handler.
    void everyDotStopsTheClick_data() {
        // The kind travels as an int, which the test data can hold without registering the enum,
        // and is cast back in the test. Ready is not among the rows: its dot lets the click
        // through to the text.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("handled");
        QTest::newRow("generating") << int(LineKind::generating) << false;
        QTest::newRow("stale") << int(LineKind::stale) << false;
        QTest::newRow("needs a voice") << int(LineKind::needsVoice) << true;
        QTest::newRow("failed") << int(LineKind::failed) << true;
    }
    void everyDotStopsTheClick() {
        QFETCH(int, kind);
        QFETCH(bool, handled);
        // The text is the same in each row, so a difference in the outcome comes from the kind
        // alone.
        const State state{LineKind(kind), QStringLiteral("MARIA")};
        View view;
        TableReadDisplay& display = TableReadDisplay::of(partsOf(view.canvas));
        int clicks = 0;
        display.onClick = [&](const TableReadMarkersView::Dot&) { ++clicks; };
        display.updateMarkers(
            {line(3, LineSegmenter::Kind::line, "MARIA", "Is anyone there?", state)});
        // The text stands in the scene, so even the stale line has a dot here; a missing text, not
        // the stale state, is what leaves a dot out.
        QCOMPARE(display.markersView()->dots().size(), std::size_t(1));
        const QPoint dot = view.viewportPoint(display.markersView()->dots()[0].frame.center());
        const TextRange caretBefore = partsOf(view.canvas).selection->range();

        QTest::mouseClick(view.canvas.viewport(), Qt::LeftButton, {}, dot);
        QCOMPARE(clicks, handled ? 1 : 0);
        QCOMPARE(partsOf(view.canvas).selection->range(), caretBefore);
        // In the text a double click would select a word; the unchanged range shows that it did
        // not get there.
        QTest::mouseDClick(view.canvas.viewport(), Qt::LeftButton, {}, dot);
        QCOMPARE(partsOf(view.canvas).selection->range(), caretBefore);
        // Beside the dot the click reaches the text again.
        const double dotY = display.markersView()->dots()[0].frame.center().y();
        // Same height as the dot but at 300 across, so the horizontal position alone decides who
        // gets the click.
        QTest::mouseClick(view.canvas.viewport(), Qt::LeftButton, {},
                          view.viewportPoint(QPointF(300, dotY)));
        QVERIFY(partsOf(view.canvas).selection->range() != caretBefore);
    }

    // With the title page shown and read dots in the view, a single click on the title page
    // opens its editor and leaves the caret; a double click there is a click in the text.
    void titlePageClickGoesFirst() {
        View view;
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("Night Shift");
        metadata.showTitlePageInEditor = true;
        view.controller.setScriptMetadata(metadata);
        // The canvas hears of the new metadata through the shared signal, which names the
        // controller it belongs to; the next check confirms that the title page is shown.
        emit EditorSignals::shared().scriptMetadataDidChange(&view.controller);
        QVERIFY(partsOf(view.canvas).viewport->showsTitlePage());
        TableReadDisplay& display = TableReadDisplay::of(partsOf(view.canvas));
        display.updateMarkers({line(3, LineSegmenter::Kind::line, "MARIA", "Is anyone there?",
                                    State::of(LineKind::generating))});
        // The dot has to lie below the title page area, so that the clicks at height 300 test the
        // title page and cannot hit a dot.
        QVERIFY(display.markersView()->dots()[0].frame.top() >
                EditorPageGeometry::titlePageAreaHeight);
        QSignalSpy opened(&EditorSignals::shared(), &EditorSignals::editTitlePageRequested);
        // select takes two ends while TextRange holds a start and a length, so this caret reads
        // back as {10, 0}.
        partsOf(view.canvas).select(10, 10);
        const QPoint titleArea = view.viewportPoint(QPointF(200, 300));

        QTest::mouseClick(view.canvas.viewport(), Qt::LeftButton, Qt::AltModifier, titleArea);
        QCOMPARE(opened.size(), 1);
        // The request carries the controller, which tells a listener whose title page to edit.
        QCOMPARE(opened[0][0].value<EditorController*>(), &view.controller);
        QCOMPARE(partsOf(view.canvas).selection->range(), (TextRange{10, 0}));
        // With Shift held, the same spot asks for no editor: the count stays at the 1 left by the
        // Alt click.
        QTest::mouseClick(view.canvas.viewport(), Qt::LeftButton, Qt::ShiftModifier, titleArea);
        QCOMPARE(opened.size(), 1);
    }
};

VIVEVOD_REGISTER_TEST(TableReadDisplayTest);
#include "TableReadDisplayTest.moc"
