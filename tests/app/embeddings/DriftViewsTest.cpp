/*
 * Builds a short script in a shown editor, hands hand-made drift flags to the markers view, and
 * reads the result back as block numbers, dot frames, label texts and counts of coloured pixels in
 * a rendered image. The script and the flags have to agree, because a flag is tied to its
 * paragraph by element index and text together. The pill test works without an editor: it gives
 * both embedding stores a coroutine in place of the network call, one slow and one failing, and
 * follows the pill through its states. Settings live in a temporary folder that is replaced before
 * each test.
 */
#include "EmbeddingsTestSupport.h"
#include "app/editor/ViewTestSupport.h"
#include "embeddings/BackgroundTaskStatusPill.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "embeddings/VoiceDriftMarkersView.h"
#include "embeddings/VoiceDriftPopoverView.h"
#include "embeddings/VoiceDriftStore.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"
#include "window/EditorDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <QCoro/QCoroTimer>

using namespace vivevod;
using namespace vivevod::embedtest;
using namespace std::chrono_literals;

namespace {

// Renders land in VIVEVOD_RENDER_DIR when it is set, for a person to look at.
void keep(const QImage& image, const QString& name) {
    // With the variable unset nothing is written, so an ordinary run leaves no images behind, and
    // the checks do not depend on the files.
    const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
}

// Element indexes matter here and are used as bare numbers below: 2 and 4 hold the same words for
// different speakers, and 6 is the longer line that several tests fetch with script()[6].
// Inserting or reordering elements means changing those numbers too.
std::vector<ScriptElement> script() {
    return {element(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - NIGHT")),
            element(ElementType::character, QStringLiteral("ANA")),
            element(ElementType::dialogue, QStringLiteral("Same words.")),
            element(ElementType::character, QStringLiteral("BO")),
            element(ElementType::dialogue, QStringLiteral("Same words.")),
            element(ElementType::character, QStringLiteral("ANA")),
            element(ElementType::dialogue,
                    QStringLiteral("You're joking, right? Why'd you even go there?"))};
}

VoiceDriftFlag flag(qsizetype elementIndex, const QString& text, VoiceDriftSeverity severity,
                    std::optional<QString> nearest = QStringLiteral("BO")) {
    VoiceDriftFlag f;
    f.elementIndex = elementIndex;
    f.character = QStringLiteral("ANA");
    f.sceneNumber = 1;
    f.text = text;
    f.textPreview = text;
    // Hashed with the store's own function, so that the hash recorded when a line is ignored can
    // be matched against this flag.
    f.contentHash = DialogueEmbeddingsStore::contentHash(text);
    f.severity = severity;
    f.zStyl = 3.2;
    f.zEmb = 1.0;
    f.zAdjStyl = 2.1;
    f.zAdjEmb = -1.0;
    f.maxScore = 3.2;
    f.sumScore = 5.3;
    f.nearestOtherCharacter = std::move(nearest);
    return f;
}

// Counts the pixels within the tolerance of the colour, because antialiased edges do not hit it
// exactly. For a rectangle wholly outside the image the intersection is empty and the count is 0.
int countColour(const QImage& image, const QRectF& around, const QColor& colour, int tolerance) {
    int count = 0;
    // The rectangle is rounded outwards to whole pixels and then clipped, which keeps
    // image.pixel() inside the image. QRect's right() and bottom() are the last pixels inside,
    // hence the <= in both loops.
    const QRect r = around.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (edtest::distance(image.pixel(x, y), colour) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// A severity's colour as it shows over the page.
QColor onPaper(VoiceDriftSeverity severity) {
    // The severity colour may be translucent, so the rendered pixel is a mix: colour * a + paper *
    // (1 - a) per channel. With a at 0.5, a channel of 1.0 over paper at 0.0 shows as 0.5.
    // Comparing the render with the unmixed colour would miss such dots.
    const QColor colour = VoiceDriftMarkersView::severityColor(severity);
    const QColor paper = edtest::currentTheme().paperBackground;
    const double a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + paper.redF() * (1 - a)),
                            float(colour.greenF() * a + paper.greenF() * (1 - a)),
                            float(colour.blueF() * a + paper.blueF() * (1 - a)));
}

// Stands in for the embedding request and answers with one two-number vector per text, matching
// the dim of 2 it reports.
QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> slowAnswer(
    std::vector<QString> texts, QString) {
    // The delay keeps a run open long enough for the pill to be seen while it is indexing; an
    // immediate answer could finish between two polls of QTRY_COMPARE.
    co_await QCoro::sleepFor(400ms);
    JSONValue::Array vectors;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        vectors.push_back(JSONValue(JSONValue::Array{JSONValue(1.0), JSONValue(0.0)}));
    }
    JSONValue::Object answer;
    answer[QStringLiteral("embeddings")] = JSONValue(std::move(vectors));
    answer[QStringLiteral("model")] = JSONValue(QStringLiteral("m"));
    answer[QStringLiteral("dim")] = JSONValue(std::int64_t(2));
    co_return std::optional<JSONValue>(JSONValue(std::move(answer)));
}

// Fails without waiting. The message is repeated word for word in the tooltip check of
// pillFollowsTheStores, so the two must change together.
QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>> refusal(std::vector<QString>,
                                                                           QString) {
    co_return std::unexpected(BackendError::make(
        BackendError::cloudFunctionsDomain, 503,
        QStringLiteral("POST /v1/me/ai/embeddings/scenes failed: HTTP 503 busy")));
}

}  // namespace

// The voice-drift markers over a shown editor, their popover, and the embeddings pill.
class DriftViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the folder, so it is destroyed before the folder that holds its file is
    // removed.
    std::unique_ptr<UserDefaults> m_defaults;

  private slots:
    // Qt Test calls this before each test function. A setting changed by one test, such as the
    // hints switched off in hintsFollowTheSetting, therefore does not reach the next one, and each
    // starts with hints on.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_dir->filePath(QStringLiteral("d.json")));
        m_defaults->setBool(QString::fromLatin1(VoiceDriftMarkersView::hintsEnabledKey), true);
    }

    // A flag marks the paragraph of its element index only when that paragraph holds its text:
    // the other speaker's identical line stays unmarked, and a stale index marks nothing.
    void markersSitOnTheirOwnLine() {
        edtest::CanvasFixture fx(script());
        VoiceDriftStore store(nullptr, *m_defaults);
        VoiceDriftMarkersView markers(partsOf(*fx.view), store, *m_defaults);
        const VoiceDriftFlag same =
            flag(4, QStringLiteral("Same words."), VoiceDriftSeverity::strong);
        // Element 4 maps to block 4: here element indexes and block numbers coincide, which the
        // lookup of block 2 further down also relies on.
        QCOMPARE(VoiceDriftMarkersView::paragraphBlock(*partsOf(*fx.view).document, same),
                 std::optional<int>(4));
        // Element 2 exists but holds "Same words.", so the text comparison turns the flag away.
        // The next check uses index 40, past the last element at 6, and must give no block instead
        // of reading beyond the document.
        QCOMPARE(VoiceDriftMarkersView::paragraphBlock(
                     *partsOf(*fx.view).document,
                     flag(2, QStringLiteral("Other words."), VoiceDriftSeverity::strong)),
                 std::optional<int>());
        QCOMPARE(VoiceDriftMarkersView::paragraphBlock(
                     *partsOf(*fx.view).document,
                     flag(40, QStringLiteral("Same words."), VoiceDriftSeverity::strong)),
                 std::optional<int>());

        // The flags go straight into the view here, without a provider, and the dots come back in
        // the order the flags were given: strong first, subtle second.
        markers.updateMarkers(
            {same, flag(6, script()[6].content.value(), VoiceDriftSeverity::subtle)});
        QCOMPARE(markers.dots().size(), std::size_t(2));
        const QImage image = fx.image();
        keep(image, QStringLiteral("drift-markers"));
        const QColor red = onPaper(VoiceDriftSeverity::strong);
        const QColor yellow = onPaper(VoiceDriftSeverity::subtle);
        const QRectF strongDot = *markers.dotFrame(markers.dots()[0]);
        const QRectF subtleDot = *markers.dotFrame(markers.dots()[1]);
        // A handful of matching pixels is enough, since the size and edge of the drawn dot vary
        // with rendering. The two colours are counted in their own frames, so a dot drawn in the
        // wrong severity fails.
        QVERIFY(countColour(image, strongDot, red, 30) > 10);
        QVERIFY(countColour(image, subtleDot, yellow, 30) > 10);
        QVERIFY(strongDot.left() >= 8 - 4.5);
        // ANA's line with the same words, two paragraphs up, has neither dot nor underline.
        const QTextBlock anaBlock =
            partsOf(*fx.view).document->textStorage().document()->findBlockByNumber(2);
        // No dot exists for this line, so one is put together by hand just to ask dotFrame where
        // it would sit. It is not added to the view and draws nothing.
        const VoiceDriftMarkersView::Dot probe{same, QTextCursor(anaBlock),
                                               QStringLiteral("Same words.")};
        const QRectF anaLine = *markers.dotFrame(probe);
        // The area is widened by 4 pixels on the left, above and below, and by 400 to the right,
        // so that it takes in the text as well as the place of the dot.
        QCOMPARE(countColour(image, anaLine.adjusted(-4, -4, 400, 4), red, 30), 0);
        // The dot's row carries the dotted underline under the text.
        QVERIFY(countColour(image, QRectF(strongDot.right() + 8, strongDot.top(), 300, 20), red,
                            60) > 5);
    }

    // Clicking a dot opens its popover beside it; "Ignore this line" dismisses the flag and the
    // markers follow at once. Clicks elsewhere reach the text.
    void aDotOpensItsPopoverAndIgnoringHidesTheLine() {
        edtest::CanvasFixture fx(script());
        VoiceDriftStore store(nullptr, *m_defaults);
        VoiceDriftMarkersView markers(partsOf(*fx.view), store, *m_defaults);
        const VoiceDriftFlag off = flag(6, script()[6].content.value(), VoiceDriftSeverity::strong);
        std::vector<VoiceDriftFlag> published{off};
        // The provider reads the dismissed hashes anew on each call, so a flag drops out as soon
        // as its hash is stored. It holds published and store by reference; both are declared
        // before it is set and last until the test ends.
        markers.setFlagsProvider([&] {
            std::vector<VoiceDriftFlag> visible;
            for (const VoiceDriftFlag& f : published) {
                if (!store.dismissedHashes().contains(f.contentHash)) {
                    visible.push_back(f);
                }
            }
            return visible;
        });
        markers.refreshMarkers();
        QCOMPARE(markers.dots().size(), std::size_t(1));
        // Copied out now, because the list of dots is empty by the time this place is checked for
        // leftover colour at the end.
        const QRectF dot = *markers.dotFrame(markers.dots().front());

        // The click away from the dot comes first, while no popover is open, so a null result
        // shows that this click opened none.
        QTest::mouseClick(fx.view->viewport(), Qt::LeftButton, {}, QPoint(400, 30));
        QVERIFY(markers.activePopover() == nullptr);
        QTest::mouseClick(fx.view->viewport(), Qt::LeftButton, {}, dot.center().toPoint());
        QVERIFY(markers.activePopover() != nullptr);
        VoiceDriftPopoverView* popover = markers.activePopover();
        QTRY_VERIFY(popover->isVisible());
        QCOMPARE(popover->width(), VoiceDriftPopoverView::popoverWidth);
        // The popover's geometry is in screen coordinates and the dot's frame in those of the
        // viewport, so the dot's corner is mapped to the screen before the two are compared.
        QVERIFY(popover->geometry().left() >=
                fx.view->viewport()->mapToGlobal(dot.topRight().toPoint()).x());
        keep(popover->grab().toImage(), QStringLiteral("drift-popover"));
        // The speaker's name sits in a label of its own, apart from "Sounds more like ", whose
        // trailing space is part of the expected text.
        QStringList texts;
        for (const QLabel* label : popover->findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY(texts.contains(QStringLiteral("Scene 1 · ANA")));
        QVERIFY(texts.contains(QStringLiteral("Sounds more like ")));
        QVERIFY(texts.contains(QStringLiteral("BO")));

        QTest::mouseClick(popover->ignoreButton(), Qt::LeftButton);
        // The dismissal must be stored by the time the click returns, while the dots and the
        // popover are given time to go. The last checks ask the view for its popover and leave the
        // pointer taken earlier alone.
        QVERIFY(store.dismissedHashes().contains(off.contentHash));
        QTRY_VERIFY(markers.dots().empty());
        QTRY_VERIFY(markers.activePopover() == nullptr);
        QCOMPARE(countColour(fx.image(), dot, onPaper(VoiceDriftSeverity::strong), 30), 0);
    }

    // Hints off: nothing is marked; turning them on through the menus' writer brings the markers
    // back.
    void hintsFollowTheSetting() {
        edtest::CanvasFixture fx(script());
        VoiceDriftStore store(nullptr, *m_defaults);
        VoiceDriftMarkersView markers(partsOf(*fx.view), store, *m_defaults);
        const VoiceDriftFlag off =
            flag(6, script()[6].content.value(), VoiceDriftSeverity::moderate);
        markers.setFlagsProvider([&] { return std::vector<VoiceDriftFlag>{off}; });
        // The provider goes on returning the flag, so an empty list of dots after the refresh can
        // only come from the setting.
        m_defaults->setBool(QString::fromLatin1(VoiceDriftMarkersView::hintsEnabledKey), false);
        markers.refreshMarkers();
        QVERIFY(markers.dots().empty());
        // There is deliberately no refreshMarkers here: the dot has to return through the change
        // that setFlag announces, and before setFlag returns, as the next check does not wait.
        EditorDefaults::setFlag(true, QString::fromLatin1(VoiceDriftMarkersView::hintsEnabledKey),
                                &SettingsSignals::voiceDriftHintsChanged, *m_defaults);
        QCOMPARE(markers.dots().size(), std::size_t(1));
    }

    // The popover without a nearest speaker has no "Sounds more like" row; the bars fill to a
    // third of the value, clamped.
    void popoverAxes() {
        VoiceDriftPopoverView popover(
            flag(6, QStringLiteral("x"), VoiceDriftSeverity::subtle, std::nullopt), [] {});
        for (const QLabel* label : popover.findChildren<QLabel*>()) {
            QVERIFY(!label->text().startsWith(QLatin1String("Sounds more like")));
        }
        // The fraction is the value over 3, held between 0 and 1: 1.0 gives 1/3, 3.2 would give
        // about 1.07 and is cut to 1.0, and -1.0 is raised to 0.0.
        QCOMPARE(VoiceDriftPopoverView::axisFraction(1.0), 1.0 / 3);
        QCOMPARE(VoiceDriftPopoverView::axisFraction(3.2), 1.0);
        QCOMPARE(VoiceDriftPopoverView::axisFraction(-1.0), 0.0);
        // One value for each colour, from red at 3.2 down to yellow at 1.5. At 1.0 the colour is
        // invalid, which is how axisColor says that the value has no warning colour.
        QCOMPARE(VoiceDriftPopoverView::axisColor(3.2), QColor(255, 59, 48));
        QCOMPARE(VoiceDriftPopoverView::axisColor(2.0), QColor(255, 149, 0));
        QCOMPARE(VoiceDriftPopoverView::axisColor(1.5), QColor(255, 204, 0));
        QVERIFY(!VoiceDriftPopoverView::axisColor(1.0).isValid());
        popover.show();
        keep(popover.grab().toImage(), QStringLiteral("drift-popover-subtle"));
    }

    // The pill tells the stores' state: not indexed, indexing with the number left, up to date
    // with the counts over every project, failed with the scene store's description.
    void pillFollowsTheStores() {
        SceneEmbeddingsStore sceneStore(std::nullopt);
        DialogueEmbeddingsStore dialogue(std::nullopt);
        // Both pointers are cast to the shared base because a braced list in a range-for needs one
        // element type.
        for (EmbeddingIndexer* store : {static_cast<EmbeddingIndexer*>(&sceneStore),
                                        static_cast<EmbeddingIndexer*>(&dialogue)}) {
            store->setSignedIn([] { return true; });
            store->setEmbedCall(&slowAnswer);
        }
        BackgroundTaskStatusPill pill(sceneStore, dialogue, ThemeStore::shared());
        // The label's length changes with the state, so the pill is resized to its new hint before
        // each later picture as well.
        pill.resize(pill.sizeHint());
        pill.show();
        QCOMPARE(pill.state(), BackgroundTaskStatusPill::State::notIndexed);
        QCOMPARE(pill.label(), QStringLiteral("Not indexed"));
        keep(pill.grab().toImage(), QStringLiteral("pill-not-indexed"));

        // One scene in project "a" and two lines in project "b" give 1 + 2 = 3 left, which shows
        // that the pill adds up both stores and does not look at a single project.
        sceneStore.scheduleIndexing(QStringLiteral("a"), SceneDigest::digests(scenes(1)), 0ms);
        dialogue.scheduleIndexing(QStringLiteral("b"),
                                  {line(QStringLiteral("ANA"), QStringLiteral("Hi."), 1),
                                   line(QStringLiteral("BO"), QStringLiteral("Yo."), 3)},
                                  0ms);
        QTRY_COMPARE(pill.label(), QStringLiteral("Indexing — 3 left"));
        pill.resize(pill.sizeHint());
        keep(pill.grab().toImage(), QStringLiteral("pill-indexing"));
        QTRY_COMPARE(pill.state(), BackgroundTaskStatusPill::State::upToDate);
        // The counts are put in without a singular form, so one scene reads "1 scenes".
        QCOMPARE(pill.label(), QStringLiteral("1 scenes · 2 lines"));
        QVERIFY(pill.toolTip().startsWith(QLatin1String("Scene + dialogue embeddings are up")));
        pill.resize(pill.sizeHint());
        keep(pill.grab().toImage(), QStringLiteral("pill-up-to-date"));

        dialogue.setEmbedCall(&refusal);
        sceneStore.setEmbedCall(&refusal);
        // Only the dialogue store gets a new run, so one failing store is enough to turn the pill
        // to failed, even though vectors from the earlier runs are still cached.
        dialogue.scheduleIndexing(QStringLiteral("c"),
                                  {line(QStringLiteral("ANA"), QStringLiteral("New."), 1)}, 0ms);
        QTRY_COMPARE(pill.state(), BackgroundTaskStatusPill::State::failed);
        QCOMPARE(pill.label(), QStringLiteral("Indexing failed"));
        QCOMPARE(pill.toolTip(),
                 QStringLiteral("Couldn't compute embeddings: POST /v1/me/ai/embeddings/scenes "
                                "failed: HTTP 503 busy"));
        pill.resize(pill.sizeHint());
        keep(pill.grab().toImage(), QStringLiteral("pill-failed"));
        // Resetting both stores clears the failure along with the counts, and the pill must show
        // it at once, since the check that follows does not wait.
        dialogue.reset();
        sceneStore.reset();
        QCOMPARE(pill.state(), BackgroundTaskStatusPill::State::notIndexed);
    }
};

// The class is defined in a .cpp file, so its moc output has to be included below, after the
// class, for Q_OBJECT to link.
VIVEVOD_REGISTER_TEST(DriftViewsTest);
#include "DriftViewsTest.moc"
