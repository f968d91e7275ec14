/*
 * Checks ScreenplayDocumentView from outside: first its static helpers on plain data, then live
 * widgets, mostly built by a Fixture with its own ThemeStore pinned to the light appearance. The
 * usual path is to give the view a script, show it, let the event loop run, then compare row ids,
 * frames, scroll bar values or grabbed pixels. Scrolling happens after the call that asks for it,
 * so those tests wait with QTRY_COMPARE. The scripts store no ids, so rows are addressed by
 * position as el-0, el-1 and so on.
 */
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ScreenplayDocumentView.h"
#include "renderkit/widgets/ScreenplayElementRow.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace vivevod;

// Needed to put a ScriptElement in a test data column, which stores its cells as QVariant. The
// macro must stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(vivevod::ScriptElement)

namespace {

// Pins the appearance, so colours resolved for Appearance::light in the tests match the painted
// ones whatever the desktop is set to.
class FixedAppearance : public SystemAppearance {
  public:
    Appearance appearance() const override { return Appearance::light; }
};

// Without an id the element gets its row id from its position in the script.
ScriptElement element(ElementType type, const QString& content,
                      std::optional<QString> id = std::nullopt) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    e.id = std::move(id);
    return e;
}

// A script of `scenes` scenes: heading, action, cue, dialogue; with a title page.
Script longScript(int scenes) {
    Script script;
    script.metadata.title = QStringLiteral("Tides");
    // Four elements a scene, so scene i starts at element 4 * i: el-80 is the heading of scene 20,
    // and el-101 the action of scene 25.
    for (int i = 0; i < scenes; ++i) {
        script.elements.push_back(
            element(ElementType::sceneHeading, QStringLiteral("INT. ROOM %1 - DAY").arg(i)));
        script.elements.push_back(
            element(ElementType::action, QStringLiteral("The tide comes in and goes out again.")));
        script.elements.push_back(element(ElementType::character, QStringLiteral("MARA")));
        script.elements.push_back(element(ElementType::dialogue, QStringLiteral("Not yet.")));
    }
    return script;
}

// Handling one event may post another, so a few passes are made. This does not wait for time to go
// by; anything delayed needs qWait or a QTRY macro.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
// Alpha is ignored.
int distance(QRgb pixel, const QColor& color) {
    return qAbs(qRed(pixel) - color.red()) + qAbs(qGreen(pixel) - color.green()) +
           qAbs(qBlue(pixel) - color.blue());
}

// The pixel of `area` that differs most from `background`.
QRgb inkOf(const QImage& image, const QRect& area, const QColor& background) {
    QRgb best = background.rgb();
    // Below any real distance, so the first pixel visited is taken even if it equals the
    // background. If the area misses the image altogether, the background itself is returned.
    int bestDistance = -1;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. Clamping keeps
    // pixel() within the image.
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1);
             ++x) {
            const int d = distance(image.pixel(x, y), background);
            if (d > bestDistance) {
                bestDistance = d;
                best = image.pixel(x, y);
            }
        }
    }
    return best;
}

// Declaration order matters: members are destroyed in reverse, so the view goes before the store
// it was built on, and the store before the appearance.
struct Fixture {
    Fixture() {
        store = std::make_unique<ThemeStore>(nullptr, appearance);
        view = std::make_unique<ScreenplayDocumentView>(*store);
    }
    void show(int width, int height) {
        view->resize(width, height);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Exposure alone does not mean that queued layout work is done, so the loop runs before
        // frames are read.
        settle();
    }
    FixedAppearance appearance;
    std::unique_ptr<ThemeStore> store;
    std::unique_ptr<ScreenplayDocumentView> view;
};

}  // namespace

class ScreenplayDocumentViewTest : public QObject {
    Q_OBJECT

  private slots:
    void rowIDs_data() {
        QTest::addColumn<ScriptElement>("element");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no id") << element(ElementType::action, QString()) << 0
                               << QStringLiteral("el-0");
        // An id that is present but empty counts as missing, so the position is used here too.
        QTest::newRow("empty id") << element(ElementType::action, QString(), QString()) << 12
                                  << QStringLiteral("el-12");
        // A stored id wins; position 7 leaves no trace in the result.
        QTest::newRow("stored id") << element(ElementType::action, QString(), QStringLiteral("A1"))
                                   << 7 << QStringLiteral("A1");
    }
    void rowIDs() {
        QFETCH(ScriptElement, element);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QCOMPARE(ScreenplayDocumentView::rowID(element, position), expected);
    }

    void topVisibleRow() {
        using Frames = std::vector<std::pair<QString, QRectF>>;
        // Frames are relative to the viewport's top at 0: a ends at -10 and is out of sight, b
        // spans -5 to 40 across the edge, c starts at 40. The row crossing the edge is the top
        // one.
        const Frames frames{{QStringLiteral("a"), QRectF(0, -50, 10, 40)},
                            {QStringLiteral("b"), QRectF(0, -5, 10, 45)},
                            {QStringLiteral("c"), QRectF(0, 40, 10, 40)}};
        QCOMPARE(ScreenplayDocumentView::topVisibleRowID(frames), QStringLiteral("b"));
        // z ends exactly at 0, and a row that merely touches the edge is not visible.
        QCOMPARE(ScreenplayDocumentView::topVisibleRowID(
                     Frames{{QStringLiteral("a"), QRectF(0, -50, 10, 40)},
                            {QStringLiteral("z"), QRectF(0, -20, 10, 20)}}),
                 std::nullopt);
        QCOMPARE(ScreenplayDocumentView::topVisibleRowID(Frames{}), std::nullopt);
        // Equal ranks: the first met wins; rows below are not excluded.
        QCOMPARE(ScreenplayDocumentView::topVisibleRowID(
                     Frames{{QStringLiteral("x"), QRectF(0, -3, 10, 20)},
                            {QStringLiteral("y"), QRectF(0, -1, 10, 20)}}),
                 QStringLiteral("x"));
        QCOMPARE(ScreenplayDocumentView::topVisibleRowID(
                     Frames{{QStringLiteral("low"), QRectF(0, 500, 10, 20)}}),
                 QStringLiteral("low"));
    }

    // With height 100 and fraction 0.8 the zone is the centred band from 10 to 90. The first frame
    // fills it exactly, so both ends are inclusive; the next two each cross one end, at 5 and at
    // 95. A zero height or fraction leaves no zone at all.
    void safeZone_data() {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<bool>("expected");
        QTest::newRow("inside") << QRectF(0, 10, 10, 80) << 100.0 << 0.8 << true;
        QTest::newRow("too high") << QRectF(0, 5, 10, 85) << 100.0 << 0.8 << false;
        QTest::newRow("too low") << QRectF(0, 20, 10, 75) << 100.0 << 0.8 << false;
        QTest::newRow("no height") << QRectF(0, 10, 10, 80) << 0.0 << 0.8 << false;
        QTest::newRow("no fraction") << QRectF(0, 10, 10, 80) << 100.0 << 0.0 << false;
    }
    void safeZone() {
        QFETCH(QRectF, frame);
        QFETCH(qreal, height);
        QFETCH(qreal, fraction);
        QFETCH(bool, expected);
        QCOMPARE(ScreenplayDocumentView::rowIsInSafeZone(frame, height, fraction), expected);
    }

    void includedElementsOnly() {
        Fixture f;
        Script script;
        for (int i = 0; i < 3; ++i) {
            script.elements.push_back(
                element(ElementType::action, QStringLiteral("Line %1").arg(i)));
        }
        f.view->setScript(script);
        // The set holds positions in the full script. Leaving out element 1 does not renumber the
        // rest, so the last row stays el-2.
        f.view->setIncludedElementIndices(std::set<qsizetype>{0, 2});
        f.show(700, 600);
        QVERIFY(f.view->rowForElement(0));
        QVERIFY(!f.view->rowForElement(1));
        QVERIFY(f.view->rowForElement(2));
        QStringList ids;
        for (const auto& [id, frame] : f.view->rowFramesInViewport()) {
            ids << id;
        }
        QCOMPARE(ids, (QStringList{QStringLiteral("el-0"), QStringLiteral("el-2")}));
        // An empty set and no set are opposites: the empty set hides all rows, while nullopt lifts
        // the filter. Either change shows in the rows at once, without running the event loop.
        f.view->setIncludedElementIndices(std::set<qsizetype>{});
        QVERIFY(!f.view->rowForElement(0));
        QVERIFY(f.view->rowFramesInViewport().empty());
        f.view->setIncludedElementIndices(std::nullopt);
        QVERIFY(f.view->rowForElement(1));
    }

    void marginsFollowTheWidth() {
        Fixture f;
        f.view->setScript(longScript(1));
        f.show(800, 600);
        // Measured on the viewport, not taken as 800, because a scroll bar may use part of the
        // width.
        const qreal wide = f.view->viewport()->width();
        QVERIFY(wide >= 612);
        QCOMPARE(f.view->metrics(), (ResponsiveMetrics{108, 1}));
        QCOMPARE(f.view->rowFrameInDocument(QStringLiteral("el-0"))->left(), 108.0);
        // The column is what remains between two margins of 108.
        QCOMPARE(f.view->rowFrameInDocument(QStringLiteral("el-0"))->width(), wide - 216);

        f.view->resize(400, 600);
        settle();
        const qreal narrow = f.view->viewport()->width();
        QCOMPARE(f.view->metrics().outerMargin, 16.0);
        // In a narrow view the margins shrink to 16 a side and the indents scale with the column
        // left over. A viewport 400 wide gives (400 - 32) / 432, about 0.852, which moves the
        // dialogue indent from 72 to about 61.3.
        QVERIFY(qAbs(f.view->metrics().indentScale - (narrow - 32) / 432) < 1e-9);
        // The dialogue's indent follows the scale.
        QVERIFY(qAbs(f.view->rowForElement(3)->textRect().left() - 72 * (narrow - 32) / 432) <
                1e-9);
    }

    void scrollTargetScrollsAndIsConsumed() {
        Fixture f;
        f.view->setScript(longScript(40));
        f.show(700, 500);
        QSignalSpy targets(f.view.get(), &ScreenplayDocumentView::scrollTargetChanged);
        QSignalSpy visible(f.view.get(), &ScreenplayDocumentView::visibleRowChanged);

        // Read before scrolling; the document frame is the reference for the bar's expected value.
        const QRectF frame = *f.view->rowFrameInDocument(QStringLiteral("el-80"));
        f.view->setScrollTarget(QStringLiteral("el-80"));
        // The target can be read back until the event loop has run; the scroll and the reset to
        // nullopt come later.
        QCOMPARE(f.view->scrollTarget(), QStringLiteral("el-80"));
        QTRY_COMPARE(f.view->scrollTarget(), std::nullopt);
        // The row's top is brought to the viewport's top, rounded to the bar's whole units.
        QTRY_COMPARE(f.view->verticalScrollBar()->value(), int(std::lround(frame.top())));
        // Exact only because the wait above has already seen the reset.
        QCOMPARE(targets.count(), 2);  // the request and its reset
        QTRY_COMPARE(f.view->topVisibleID(), QStringLiteral("el-80"));
        // The signal carries the optional id itself, so the last emission must agree with
        // topVisibleID().
        QCOMPARE(visible.last().first().value<std::optional<QString>>(), QStringLiteral("el-80"));

        // The title page can be reached although it never reports a frame.
        f.view->setScrollTarget(ScreenplayDocumentView::titlePageID);
        QTRY_COMPARE(f.view->verticalScrollBar()->value(), 108);
        QTRY_COMPARE(f.view->scrollTarget(), std::nullopt);
        // With the title page as target, the top row reported is the first script element.
        QCOMPARE(f.view->topVisibleID(), QStringLiteral("el-0"));

        // No matching row: no scrolling, but the request is still consumed.
        f.view->setScrollTarget(QStringLiteral("nowhere"));
        // Waiting for the reset first shows that the request was handled, so the unchanged bar
        // value below means no scroll took place.
        QTRY_COMPARE(f.view->scrollTarget(), std::nullopt);
        QCOMPARE(f.view->verticalScrollBar()->value(), 108);

        // The empty string is no request: it stays.
        f.view->setScrollTarget(QString());
        // There is no change to wait for here, so the loop is run a few times and the target must
        // still be there.
        settle();
        QCOMPARE(f.view->scrollTarget(), QString());
        QCOMPARE(f.view->verticalScrollBar()->value(), 108);
    }

    void findRowScrollsUnlessInTheMiddle() {
        Fixture f;
        f.view->setScript(longScript(40));
        f.show(700, 500);
        const qreal height = f.view->viewport()->height();
        // A row already in the middle band: no scrolling.
        QString middle;
        for (const auto& [id, frame] : f.view->rowFramesInViewport()) {
            // The same test and fraction as in the safe zone cases: the row must lie wholly within
            // the middle 80 % of the viewport.
            if (ScreenplayDocumentView::rowIsInSafeZone(frame, height, 0.8)) {
                middle = id;
                break;
            }
        }
        QVERIFY(!middle.isEmpty());
        f.view->setCurrentFindRowID(middle);
        settle();
        // Nothing signals that a scroll did not happen, so a late or gradual one gets 300 ms to
        // show itself.
        QTest::qWait(300);
        QCOMPARE(f.view->verticalScrollBar()->value(), 0);

        // A row far below: its point 40 % down sits 40 % down the visible area.
        const QRectF frame = *f.view->rowFrameInDocument(QStringLiteral("el-101"));
        f.view->setCurrentFindRowID(QStringLiteral("el-101"));
        // Solves value + 0.4 * height = top + 0.4 * row height for the bar. A row 40 high at 2000
        // in a viewport of 500 gives 2000 + 16 - 200 = 1816. The script must go on well below the
        // row, or the bar's maximum would cap the value.
        const int expected = int(std::lround(frame.top() + 0.4 * frame.height() - 0.4 * height));
        QTRY_COMPARE(f.view->verticalScrollBar()->value(), expected);
    }

    void highlightedCuesOnly() {
        Fixture f;
        Script script;
        script.elements = {element(ElementType::character, QStringLiteral("BOB (V.O.)")),
                           element(ElementType::action, QStringLiteral("BOB")),
                           element(ElementType::dualDialogueCharacter, QStringLiteral("bob ^")),
                           element(ElementType::character, QStringLiteral("ANN"))};
        f.view->setScript(script);
        // The text's top reveals the highlight: 8 for a plain cue, 12 with a box around it. Rows
        // have their layout without the view being shown.
        const auto cueTop = [&](qsizetype position) {
            return f.view->rowForElement(position)->textRect().top();
        };
        // The name matches the first cue although that cue also carries (V.O.). The action with
        // the very same text is not a cue and gets no box.
        f.view->setHighlightedCharacters({QStringLiteral("BOB")});
        QCOMPARE(cueTop(0), 12.0);  // 8 above the box, 4 inside it
        QVERIFY(!f.view->rowForElement(1)->cueHighlightRect());
        QCOMPARE(cueTop(3), 8.0);
        f.view->setHighlightedCharacters({});
        QCOMPARE(cueTop(0), 8.0);
    }

    void followsTheSharedStoreByDefault() {
        ScreenplayDocumentView view;
        // Compares addresses: the view must use the shared store's own theme object, not an equal
        // copy.
        QCOMPARE(&view.theme(), &ThemeStore::shared().current());
        view.setScript(longScript(2));
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.topVisibleID());
    }

    void themesSwitchLive_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("sepia") << QStringLiteral("sepia");
        QTest::newRow("focus") << QStringLiteral("focus");
        QTest::newRow("midnight") << QStringLiteral("midnight");
    }
    void themesSwitchLive() {
        QFETCH(QString, id);
        Fixture f;
        Script script;
        script.elements = {element(ElementType::sceneHeading, QStringLiteral("INT. HUT - NIGHT")),
                           element(ElementType::action, QStringLiteral("Wind. Rain. A lamp."))};
        f.view->setScript(script);
        // Set before the theme changes, so the marks already exist and have to be recoloured by
        // the switch.
        f.view->setFindQuery(QStringLiteral("lamp"));
        f.show(700, 600);
        // Start from another theme so that the switch is a change.
        f.store->set(id == u"light" ? Theme::midnight() : Theme::light());
        settle();
        f.store->set(Theme::byID(id));
        settle();
        const Theme& theme = Theme::byID(id);
        QCOMPARE(f.view->theme().id, id);

        const QImage image = f.view->viewport()->grab().toImage();
        const QColor paper = theme.paperBackground.resolve(Appearance::light);
        const QColor workspace = theme.workspaceBackground.resolve(Appearance::light);
        // The script is short and the view unscrolled, so document coordinates serve as image
        // coordinates below.
        const QRectF action = *f.view->rowFrameInDocument(QStringLiteral("el-1"));
        // Paper under the column and its margins, workspace below the end of the script.
        QCOMPARE(distance(image.pixel(10, int(action.center().y())), paper), 0);
        QCOMPARE(distance(image.pixel(350, image.height() - 5), workspace), 0);
        // Text in the body colour.
        const QRgb ink = inkOf(image, action.toAlignedRect(), paper);
        // Smoothed glyph edges blend into the paper, so the strongest pixel may fall a little
        // short of the pure colour.
        QVERIFY2(distance(ink, theme.bodyText.resolve(Appearance::light)) < 60,
                 qPrintable(QColor(ink).name()));
        // Find marks were painted again in the new theme's colour.
        const QColor match = theme.findMatch.resolve(Appearance::light);
        const qreal a = match.alphaF();
        // The match colour may be translucent, so what appears is its blend with the paper. At
        // alpha 0.5, a channel of 1.0 over paper of 0.8 shows as 0.9.
        const QColor mark = QColor::fromRgbF(match.redF() * a + paper.redF() * (1 - a),
                                             match.greenF() * a + paper.greenF() * (1 - a),
                                             match.blueF() * a + paper.blueF() * (1 - a));
        int marked = 0;
        const QRect area = action.toAlignedRect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The tolerance of 6 is for all three channels together and absorbs rounding in
                // the blend.
                marked += distance(image.pixel(x, y), mark) <= 6 ? 1 : 0;
            }
        }
        // Glyphs cover part of the mark, so a minimum count is asked for instead of a full
        // rectangle.
        QVERIFY2(marked > 20, qPrintable(QString::number(marked)));
    }
};

VIVEVOD_REGISTER_TEST(ScreenplayDocumentViewTest);
#include "ScreenplayDocumentViewTest.moc"
