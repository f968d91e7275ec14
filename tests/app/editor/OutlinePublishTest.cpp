/*
 * Checks what the outline publisher hands to an EditorController: rows with y positions, a tree,
 * counts, page figures and the row the caret is in. Each test attaches a controller to a new
 * engine, adds a fake view and pagination where positions matter, loads a text and then calls the
 * publisher directly. A publication fills the controller first; after later edits refreshOutlineY
 * brings the rows up to date by a path that the perf recorder sees as fast or slow. The fake view
 * gives each short paragraph a height of 12 and the page breaks lie 684 apart, so the expected
 * numbers can be worked out by hand.
 */
#include "EditorTestSupport.h"

#include "editor/engine/CompletionListSink.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/OutlineTreeBuilder.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Makes one childless node for each row, in row order, so an index into the tree is also an index
// into the outline. The publication test relies on this when it compares entry 3 of both.
class FlatTree final : public OutlineTreeBuilder {
  public:
    std::vector<OutlineNode> build(const std::vector<OutlineEntry>& from) const override {
        std::vector<OutlineNode> nodes;
        for (const OutlineEntry& e : from) {
            // The node holds its own copy of the row as it was when the tree was built; a y
            // position written into the published rows later does not reach it.
            nodes.push_back(OutlineNode{e.id, e, {}});
        }
        return nodes;
    }
};

class Lists final : public CompletionListSink {
  public:
    // Each call replaces the list kept before, so a test sees what the latest publication sent.
    void setCharacterCues(const std::vector<QString>& names) override { cues = names; }
    void setLocations(const std::vector<QString>& names) override { locations = names; }
    std::vector<QString> cues;
    std::vector<QString> locations;
};

// A view whose paragraph tops are given per location.
class FixedTopView final : public EditorViewHooks {
  public:
    void ensureLayout(TextRange) override {}
    // The range is ignored: every glyph reports the same top, so setting top is enough to place
    // the caret at a chosen y, wherever it is in the text.
    QRectF glyphBoundingRect(TextRange) override { return QRectF(0, top, 10, 12); }
    double containerWidth() const override { return 400; }
    void scheduleSpellcheck() override {}
    double top = 0;
};

OutlineEntry row(OutlineEntry::Kind kind, std::int64_t location) {
    OutlineEntry e;
    e.kind = kind;
    e.paragraphLocation = location;
    return e;
}

// In storage the synopsis reads "= Eggs" and every paragraph ends with a newline, so the
// paragraphs start at 0, 21, 32, 39, 43, 60 and 76. The outline has four rows: the heading at 0,
// the synopsis at 32, the note in the dialogue and the heading at 60. Tests below use these
// offsets as bare numbers, so a change of wording here shifts them.
std::vector<ScriptElement> publishedScript() {
    return {element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
            element(ElementType::action, "Bob cooks."),
            element(ElementType::synopsis, "Eggs"),
            element(ElementType::character, "BOB"),
            element(ElementType::dialogue, "Ready [[check]]."),
            element(ElementType::sceneHeading, "EXT. YARD - DAY"),
            element(ElementType::action, "Rain.")};
}

}  // namespace

class OutlinePublishTest : public QObject {
    Q_OBJECT

  private slots:
    void publishOutline() {
        EditorEngine engine;
        EditorController controller;
        FakeView view(engine.textStorage());
        FakePagination pagination;
        FlatTree tree;
        Lists lists;
        pagination.breaks = {PageBreak{684, 2, {}}};
        pagination.endY = 900;
        engine.attachments().setController(&controller);
        engine.attachments().attachView(&view);
        // QCOMPARE and QVERIFY return from the test when they fail, so a plain call at the end
        // could be skipped. The guard is declared after the view and therefore runs before the
        // view is destroyed, while the engine still exists.
        const auto detachView = qScopeGuard([&] { engine.attachments().detachView(&view); });
        engine.attachments().setPagination(&pagination);
        engine.outlinePublisher().setTreeBuilder(&tree);
        engine.outlinePublisher().setCompletionSink(&lists);
        engine.loadElements(publishedScript());
        // 59 is the end of the dialogue, one position before the second heading at 60, so the
        // first scene must still be the current one.
        engine.selection().select(59, 59);
        engine.outlinePublisher().publishOutline();
        const std::vector<OutlineEntry>& outline = controller.outline();
        QCOMPARE(outline.size(), std::size_t(4));
        // Paragraphs are stacked 12 apart: the synopsis has two above it (24), the dialogue with
        // the note has four (48) and the second heading has five (60).
        QCOMPARE(outline[0].yPosition, 0.0);
        QCOMPARE(outline[1].yPosition, 24.0);  // the synopsis is the third paragraph
        QCOMPARE(outline[2].yPosition, 48.0);  // the note's paragraph
        QCOMPARE(outline[3].yPosition, 60.0);
        QCOMPARE(controller.outlineTree().size(), std::size_t(4));
        QCOMPARE(controller.outlineTree()[3].entry.id, outline[3].id);
        QCOMPARE(controller.outlineTree()[3].entry.yPosition, 0.0);  // the digest's row
        QCOMPARE(controller.sceneCount(), 2);
        QCOMPARE(controller.characterCount(), 1);
        // "Bob cooks.", "Ready [[check]]." and "Rain." are counted; headings, the synopsis and the
        // cue add nothing, while the bracketed note counts as a word of its dialogue.
        QCOMPARE(controller.wordCount(), 2 + 2 + 1);
        QCOMPARE(controller.pageBreaks(), pagination.breaks);
        QCOMPARE(controller.documentEndY(), 900.0);
        QCOMPARE(controller.currentOutlineIndex(),
                 std::optional<qint64>(0));  // synopsis and note are never current
        QCOMPARE(lists.cues, std::vector<QString>{QStringLiteral("BOB")});
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(lists.locations,
                 (std::vector<QString>{QStringLiteral("KITCHEN"), QStringLiteral("YARD")}));
    }

    void currentOutlineIndex_data() {
        QTest::addColumn<std::vector<OutlineEntry>>("rows");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("expected");  // -1: none
        const std::vector<OutlineEntry> rows = {row(OutlineEntry::Kind::sceneHeading, 0),
                                                row(OutlineEntry::Kind::synopsis, 40),
                                                row(OutlineEntry::Kind::sceneHeading, 500)};
        QTest::newRow("inside the first scene") << rows << 200 << 0;
        QTest::newRow("at the second heading") << rows << 500 << 2;
        QTest::newRow("synopsis is never current") << rows << 45 << 0;
        // With no heading at or before the caret the index falls back to 0, even though row 0 is a
        // note here. An empty outline is the case that gives no index.
        QTest::newRow("before any heading")
            << std::vector<OutlineEntry>{row(OutlineEntry::Kind::note, 10),
                                         row(OutlineEntry::Kind::sceneHeading, 300)}
            << 5 << 0;
        QTest::newRow("empty outline") << std::vector<OutlineEntry>{} << 5 << -1;
    }

    void currentOutlineIndex() {
        QFETCH(std::vector<OutlineEntry>, rows);
        QFETCH(int, caret);
        QFETCH(int, expected);
        EditorEngine engine;
        EditorController controller;
        engine.attachments().setController(&controller);
        // The rows are set by hand and describe nothing in this text; its 600 characters only make
        // sure that a caret as far along as 500 lies inside it.
        engine.loadElements({element(ElementType::action, QString(600, QLatin1Char('x')))});
        controller.setOutline(rows);
        engine.selection().select(caret, caret);
        engine.outlinePublisher().updateCurrentOutlineIndex();
        QCOMPARE(controller.currentOutlineIndex(),
                 expected < 0 ? std::optional<qint64>() : std::optional<qint64>(expected));
    }

    void pageInfo_data() {
        QTest::addColumn<std::vector<PageBreak>>("breaks");
        QTest::addColumn<double>("endY");
        QTest::addColumn<double>("caretTop");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<double>("pages");
        QTest::addColumn<int>("page");
        // The page count is the number of breaks plus one. The fractional length is the number of
        // breaks plus the rest below the last one: an end at 1500 leaves 1500 - 1368 = 132, so 2 +
        // 132 / 684 pages. The literals are written as 1500.0 or 0.0 because QTest wants each
        // value to have exactly its column's type.
        const std::vector<PageBreak> two = {PageBreak{684, 2, {}}, PageBreak{1368, 3, {}}};
        QTest::newRow("second page") << two << 1500.0 << 700.0 << 3 << 2 + 132.0 / 684.0 << 2;
        // A break belongs to the page it opens: a caret top of 683 is still on page 1, while 1368,
        // exactly on the second break, is on page 3.
        QTest::newRow("just above a break")
            << two << 1500.0 << 683.0 << 3 << 2 + 132.0 / 684.0 << 1;
        QTest::newRow("on a break") << two << 1500.0 << 1368.0 << 3 << 2 + 132.0 / 684.0 << 3;
        // A text that ends on the last break fills exactly 2.0 pages, yet the count is 3, since
        // the page after that break is counted as well.
        QTest::newRow("end on the last break") << two << 1368.0 << 0.0 << 3 << 2.0 << 1;
        QTest::newRow("no breaks")
            << std::vector<PageBreak>{} << 300.0 << 0.0 << 1 << 300.0 / 684.0 << 1;
        QTest::newRow("nothing laid out")
            << std::vector<PageBreak>{} << 0.0 << 0.0 << 1 << 0.0 << 1;
    }

    void pageInfo() {
        QFETCH(std::vector<PageBreak>, breaks);
        QFETCH(double, endY);
        QFETCH(double, caretTop);
        QFETCH(int, pageCount);
        QFETCH(double, pages);
        QFETCH(int, page);
        EditorEngine engine;
        EditorController controller;
        FixedTopView view;
        FakePagination pagination;
        view.top = caretTop;
        pagination.breaks = breaks;
        pagination.endY = endY;
        engine.attachments().setController(&controller);
        engine.attachments().attachView(&view);
        const auto detachView = qScopeGuard([&] { engine.attachments().detachView(&view); });
        engine.attachments().setPagination(&pagination);
        engine.loadElements({element(ElementType::action, "x")});
        engine.outlinePublisher().publishPageInfo();
        QCOMPARE(controller.pageCount(), pageCount);
        // An absolute tolerance is used because the expected value can be 0.0, where the relative
        // comparison that QCOMPARE makes for doubles is of little use.
        QVERIFY(qAbs(controller.documentPages() - pages) < 1e-9);
        QCOMPARE(controller.currentPage(), page);
        QCOMPARE(controller.documentEndY(), endY);
    }

    // One new in-paragraph edit of a paragraph whose height is known: rows after it move by the
    // change of its height and by the change in length, in one fast refresh.
    void fastRefresh() {
        EditorEngine engine;
        EditorController controller;
        FakeView view(engine.textStorage());
        RecordingPerf perf;
        engine.attachments().setController(&controller);
        engine.attachments().attachView(&view);
        const auto detachView = qScopeGuard([&] { engine.attachments().detachView(&view); });
        engine.attachments().addPerfRecorder(&perf);
        engine.loadElements(publishedScript());
        engine.outlinePublisher().publishOutline();
        // A copy, because the refreshes below change the controller's rows, and both the old
        // positions and the old ids are needed for comparison.
        const std::vector<OutlineEntry> before = controller.outline();
        // A slow refresh after a first edit fills the height cache around it.
        engine.selection().select(30, 30);  // in "Bob cooks."
        typeText(engine, QStringLiteral(" "));
        engine.outlinePublisher().refreshOutlineY();
        QVERIFY(perf.labels.contains(QStringLiteral("refreshOutlineY.slow")));
        perf.labels.clear();
        // Now make the paragraph wrap onto a second line.
        const QString long60 = QString(60, QLatin1Char('w'));
        // One replaceText call makes the 60 characters a single edit, which the fast path needs.
        // They go in at 31, after the space typed at 30, and 91 is 31 + 60, the end of the new
        // text.
        engine.replaceText(TextRange{31, 0},
                           AttributedString(long60, engine.elementTypes().typingAttributes(31)),
                           QStringLiteral("Type"), 91);
        engine.outlinePublisher().refreshOutlineY();
        QCOMPARE(perf.labels, QStringList{QStringLiteral("refreshOutlineY.fast")});
        const std::vector<OutlineEntry>& after = controller.outline();
        QCOMPARE(after[0].yPosition, before[0].yPosition);
        QCOMPARE(after[0].paragraphLocation, before[0].paragraphLocation);
        // Row 0 lies above the edit and stays. The later rows move by 61 characters, the space
        // plus the 60 letters, and by 12, the one extra line. Their ids survive because they are
        // moved and not digested again.
        for (std::size_t i = 1; i < after.size(); ++i) {
            QCOMPARE(after[i].paragraphLocation, before[i].paragraphLocation + 61);
            QCOMPARE(after[i].yPosition, before[i].yPosition + 12);
            QCOMPARE(after[i].id, before[i].id);
        }
        // Two new records since the last refresh take the slow path.
        perf.labels.clear();
        typeText(engine, QStringLiteral("ab"));
        engine.outlinePublisher().refreshOutlineY();
        QCOMPARE(perf.labels.filter(QRegularExpression(QStringLiteral("^refreshOutlineY"))),
                 QStringList{QStringLiteral("refreshOutlineY.slow")});
        // After a publication the rows are measured afresh.
        engine.outlinePublisher().publishOutline();
        QCOMPARE(controller.outline()[1].paragraphLocation,
                 engine.textStorage().string().indexOf(QStringLiteral("= Eggs")));
    }

    void containerWidthChanges() {
        EditorEngine engine;
        EditorController controller;
        FakeView view(engine.textStorage());
        RecordingPerf perf;
        engine.attachments().setController(&controller);
        engine.attachments().attachView(&view);
        const auto detachView = qScopeGuard([&] { engine.attachments().detachView(&view); });
        engine.attachments().addPerfRecorder(&perf);
        engine.loadElements(publishedScript());
        engine.outlinePublisher().publishOutline();
        engine.selection().select(30, 30);
        typeText(engine, QStringLiteral("a"));
        engine.outlinePublisher().refreshOutlineY();  // slow: fills the cache
        // Each refresh here follows exactly one typed character, so only the width can decide the
        // path. A change of 0.4 since the cache was filled still allows the fast path; the further
        // 0.6, making 1.0 in all, forces the slow one.
        view.width += 0.4;
        typeText(engine, QStringLiteral("b"));
        perf.labels.clear();
        engine.outlinePublisher().refreshOutlineY();
        QCOMPARE(perf.labels.filter(QRegularExpression(QStringLiteral("^refreshOutlineY"))),
                 QStringList{QStringLiteral("refreshOutlineY.fast")});
        view.width += 0.6;
        typeText(engine, QStringLiteral("c"));
        perf.labels.clear();
        engine.outlinePublisher().refreshOutlineY();
        QCOMPARE(perf.labels.filter(QRegularExpression(QStringLiteral("^refreshOutlineY"))),
                 QStringList{QStringLiteral("refreshOutlineY.slow")});
    }

    // The rows follow edits that a digest update consumed without publishing them.
    void rowsFollowEditsAcrossADigestUpdate() {
        EditorEngine engine;
        EditorController controller;
        engine.attachments().setController(&controller);
        engine.loadElements(publishedScript());
        engine.outlinePublisher().publishOutline();
        const std::int64_t second = controller.outline()[3].paragraphLocation;
        engine.selection().select(0, 0);
        typeText(engine, QStringLiteral("abc"));
        // The digest update empties the queue of pending edits that holds "abc". Rows moved only
        // by what is still queued would shift by 1 for the "d"; the expected shift is 3 + 1 = 4.
        engine.digests().updateParagraphDigests();  // as the completion refresh may do
        typeText(engine, QStringLiteral("d"));
        engine.outlinePublisher().refreshOutlineY();
        QCOMPARE(controller.outline()[3].paragraphLocation, second + 4);
    }

    void nothingWithoutAController() {
        EditorEngine engine;
        // Held by pointer so that it can be destroyed while still attached. The engine must then
        // report no controller, and each of the four publisher calls must do nothing.
        auto controller = std::make_unique<EditorController>();
        engine.attachments().setController(controller.get());
        engine.loadElements(publishedScript());
        controller.reset();
        engine.outlinePublisher().publishOutline();
        engine.outlinePublisher().publishPageInfo();
        engine.outlinePublisher().refreshOutlineY();
        engine.outlinePublisher().updateCurrentOutlineIndex();
        QCOMPARE(engine.attachments().controller(), nullptr);
    }
};

VIVEVOD_REGISTER_TEST(OutlinePublishTest);
#include "OutlinePublishTest.moc"
