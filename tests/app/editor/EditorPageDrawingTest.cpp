#include "ViewTestSupport.h"

#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/EditorPainter.h"
#include "editor/view/PageColumnControls.h"
#include "editor/view/PageNumberPill.h"
#include "editor/view/PageOverlayPainter.h"
#include "editor/view/SceneNumberCache.h"
#include "renderkit/TitlePageText.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

std::vector<ScriptElement> threeScenes() {
    std::vector<ScriptElement> elements;
    for (const char* heading :
         {"INT. KITCHEN - NIGHT", "EXT. DOCK - DAY #7A#", "INT. HALL - DAY"}) {
        const std::vector<ScriptElement> s = scene(QString::fromLatin1(heading));
        elements.insert(elements.end(), s.begin(), s.end());
    }
    return elements;
}

// The horizontal extent of the pixels in `area` that differ from `background`.
std::optional<std::pair<int, int>> inkColumns(const QImage& image, const QRect& area,
                                              QColor background, int threshold = 40) {
    std::optional<std::pair<int, int>> extent;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right());
             ++x) {
            if (distance(image.pixel(x, y), background) > threshold) {
                extent = extent ? std::pair(std::min(extent->first, x), std::max(extent->second, x))
                                : std::pair(x, x);
            }
        }
    }
    return extent;
}

// The vertical extent of the same.
std::optional<std::pair<int, int>> inkRows(const QImage& image, const QRect& area,
                                           QColor background) {
    std::optional<std::pair<int, int>> extent;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right());
             ++x) {
            if (distance(image.pixel(x, y), background) > 40) {
                extent = extent ? std::pair(std::min(extent->first, y), std::max(extent->second, y))
                                : std::pair(y, y);
            }
        }
    }
    return extent;
}

}  // namespace

class EditorPageDrawingTest : public QObject {
    Q_OBJECT

  private slots:
    // One pill per page break, its right edge 8 points inside the column and centred on the
    // dashed rule; pills of pages that no longer start at a break go, a pass without new breaks
    // changes nothing, and an unchanged label is not measured again.
    void pillsAndRulesFollowThePageBreaks() {
        CanvasFixture f(threeScenes(), QSize(800, 1000));
        f.pagination.breaks = {PageBreak{200, 2, std::nullopt}, PageBreak{400, 3, std::nullopt}};
        partsOf(*f.view).document->outlinePublisher().paginationDidUpdate(true);
        const auto& pills = partsOf(*f.view).pages->pageNumberPills().pills();
        QCOMPARE(pills.size(), std::size_t(2));
        const PageNumberPill& second = pills.at(2);
        QCOMPARE(second.label(), QStringLiteral("2"));
        const QFontMetricsF metrics(PageNumberPill::labelFont());
        QCOMPARE(second.frame().width(),
                 std::ceil(metrics.horizontalAdvance(QStringLiteral("2"))) + 18);
        QCOMPARE(second.frame().height(), std::ceil(metrics.height()) + 6);
        QCOMPARE(second.frame().right(), 496.0);
        QCOMPARE(second.frame().center().y(), 200 + 92.0);

        const Theme& theme = currentTheme();
        const QImage image = f.image();
        // The rule: dashes of 4 points and gaps of 3 along the page-break line.
        int ink = 0;
        int paper = 0;
        for (double x = 40; x < 440; x += 1) {
            const QPoint p = f.pixel(QPointF(x, 292));
            if (distance(image.pixel(p), theme.paperBackground) < 8) {
                ++paper;
            } else {
                ++ink;
            }
        }
        QVERIFY2(ink > 150 && paper > 100, qPrintable(QStringLiteral("%1 %2").arg(ink).arg(paper)));
        // The pill covers the rule at its place.
        const QPoint inPill =
            f.pixel(second.frame().center() + QPointF(-second.frame().width() / 2 + 3, 0));
        QVERIFY(distance(image.pixel(inPill), theme.paperBackground) > 4);

        f.pagination.breaks = {PageBreak{220, 2, std::nullopt}};
        partsOf(*f.view).document->outlinePublisher().paginationDidUpdate(false);
        QCOMPARE(pills.size(), std::size_t(2));  // no new breaks: nothing moves
        partsOf(*f.view).document->outlinePublisher().paginationDidUpdate(true);
        QCOMPARE(pills.size(), std::size_t(1));
        QCOMPARE(pills.at(2).frame().center().y(), 220 + 92.0);
        QCOMPARE(pills.at(2).measurements(), 1);
    }

    // A pill with a long label stays out of the text column: a transition opening the page,
    // set flush right, shows its last letters beside it.
    void pillLeavesTheColumnFree() {
        CanvasFixture f({element(ElementType::action, "The lights go down."),
                         element(ElementType::transition, "FADE OUT.")},
                        QSize(800, 1000));
        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        const qsizetype at = f.text().indexOf(QStringLiteral("FADE OUT."));
        const QRectF first = TextLayoutQueries::characterRect(document, at);
        // The line's last letters, below the rule drawn along its top.
        const QRectF letters =
            TextLayoutQueries::characterRect(document, at + 7)
                .united(TextLayoutQueries::characterRect(document, at + 8))
                .translated(partsOf(*f.view).viewport->geometry().containerOrigin());
        const QRect box(f.pixel(letters.topLeft() + QPointF(0, 2)),
                        f.pixel(letters.bottomRight() - QPointF(1, 0)));
        const QImage without = f.image();
        f.pagination.breaks = {PageBreak{first.top(), 1120, std::nullopt}};
        partsOf(*f.view).document->outlinePublisher().paginationDidUpdate(true);
        const QImage with = f.image();
        int changed = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                changed += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
            }
        }
        const PageNumberPill& pill = partsOf(*f.view).pages->pageNumberPills().pills().at(1120);
        QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 pixels changed; pill from x %2")
                                              .arg(changed)
                                              .arg(pill.frame().left())));
        QVERIFY(pill.frame().left() >= letters.right() - 0.01);
    }

    void pillLabels() {
        PageNumberPill pill;
        QCOMPARE(pill.label(), QStringLiteral("1"));
        QVERIFY(pill.frame().isEmpty());
        pill.setPageNumber(12);
        QCOMPARE(pill.label(), QStringLiteral("12"));
        pill.setCustomText(QStringLiteral("Title"));
        pill.setPageNumber(13);
        QCOMPARE(pill.label(), QStringLiteral("Title"));
        pill.setCustomText(QString());
        QCOMPARE(pill.label(), QStringLiteral("13"));
        pill.sizeToFitContents();
        QCOMPARE(pill.cornerRadius(), pill.frame().height() / 2);
    }

    // Scene numbers: a stored number of blanks falls back to the number forced in the heading's
    // text, and to an automatic number without one; "7A" does not move the automatic count. They
    // are computed once per change that can alter them, and drawn in both margins.
    void sceneNumbersInBothMargins() {
        CanvasFixture f(threeScenes(), QSize(800, 1000));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        const qsizetype third = f.text().indexOf(QStringLiteral("INT. HALL"));
        storage.addAttribute(TextAttributeKey::sceneNumber, QStringLiteral("   "),
                             storage.paragraphRange(third));
        SceneNumberCache cache(storage);
        const SceneNumberCache::Numbering& numbering = cache.numbering();
        QCOMPARE(numbering.labels, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("7A"),
                                                         QStringLiteral("2")}));
        QCOMPARE(numbering.ranges.at(2).location, third);

        // Typing in dialogue moves the later headings; typing in a heading reads that heading
        // again. Neither reads the whole text.
        QObject::connect(storage.document(), &QTextDocument::contentsChange,
                         [&](int p, int r, int a) { cache.contentsChanged(p, r, a); });
        const qsizetype dialogue = f.text().indexOf(QStringLiteral("If he calls"));
        partsOf(*f.view).select(dialogue, dialogue);
        QTest::keyClicks(f.view.get(), QStringLiteral("So "));
        cache.numbering();
        QCOMPARE(cache.computations(), 1);
        QCOMPARE(cache.numbering().ranges.at(2).location, third + 3);
        const qsizetype night = f.text().indexOf(QStringLiteral("NIGHT")) + 5;
        partsOf(*f.view).select(night, night);
        QTest::keyClicks(f.view.get(), QStringLiteral(" #4#"));
        QCOMPARE(
            cache.numbering().labels,
            (std::vector<QString>{QStringLiteral("4"), QStringLiteral("7A"), QStringLiteral("5")}));
        QCOMPARE(cache.computations(), 1);

        const Theme& theme = currentTheme();
        const QImage image = f.image();
        if (const QString folder = qEnvironmentVariable("VIVEVOD_EDITOR_PNG"); !folder.isEmpty()) {
            image.save(folder + QStringLiteral("/scene-numbers.png"));
        }
        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        const double y = TextLayoutQueries::caretRect(document, 0, false).y() + 92 + 1;
        const QPoint rightTop = f.pixel(QPointF(PageOverlayPainter::rightLabelX, y));
        const QPoint leftTop = f.pixel(QPointF(0, y));
        const auto right = inkColumns(image, QRect(rightTop, QSize(20, 10)), theme.paperBackground);
        const auto left =
            inkColumns(image, QRect(leftTop, QSize(int(PageOverlayPainter::leftLabelEnd), 10)),
                       theme.paperBackground);
        QVERIFY(right.has_value());
        QVERIFY(left.has_value());
        QVERIFY(left->second <= f.pixel(QPointF(PageOverlayPainter::leftLabelEnd, y)).x());
    }

    // Loading a script into a shown view reads each heading once, for the next paint, however
    // many changes of the whole text the load makes (the text, then the theme's colours on every
    // character); the numbers are then the new script's. The cache is wired as the view wires
    // its own.
    void sceneNumbersAreReadOnceAfterALoad() {
        CanvasFixture f(threeScenes(), QSize(800, 1000));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        SceneNumberCache cache(storage);
        QObject::connect(storage.document(), &QTextDocument::contentsChange,
                         [&](int p, int r, int a) { cache.contentsChanged(p, r, a); });
        std::vector<std::optional<qsizetype>> answers;
        QObject::connect(storage.document(), &QTextDocument::contentsChanged,
                         [&] { answers.push_back(cache.firstChangedLabel()); });
        QCOMPARE(cache.numbering().labels.size(), std::size_t(3));
        std::vector<ScriptElement> script = threeScenes();
        for (const char* heading : {"EXT. FIELD - DAY #9#", "INT. BARN - NIGHT"}) {
            const std::vector<ScriptElement> s = scene(QString::fromLatin1(heading));
            script.insert(script.end(), s.begin(), s.end());
        }
        const int before = cache.headingsRead();
        partsOf(*f.view).document->loadElements(script);
        QVERIFY(answers.size() >= 2);  // the text and the theme's colours
        QCOMPARE(cache.headingsRead(), before);
        QCOMPARE(
            cache.numbering().labels,
            (std::vector<QString>{QStringLiteral("1"), QStringLiteral("7A"), QStringLiteral("2"),
                                  QStringLiteral("9"), QStringLiteral("10")}));
        QCOMPARE(cache.headingsRead() - before, 5);
    }

    // A heading inserted above the others takes the first label and moves every label below
    // it on by one heading, even where the labels read as before: all of them repaint.
    void sceneNumbersRepaintFromAnInsertedHeading() {
        CanvasFixture f(threeScenes(), QSize(800, 1000));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        SceneNumberCache cache(storage);
        QObject::connect(storage.document(), &QTextDocument::contentsChange,
                         [&](int p, int r, int a) { cache.contentsChanged(p, r, a); });
        const std::vector<QString> before = cache.numbering().labels;
        storage.replace(TextRange{0, 0}, AttributedString(QStringLiteral("INT. ROOF - DAY\n"),
                                                          storage.attributes(0)));
        QCOMPARE(cache.firstChangedLabel(), std::optional<qsizetype>(0));
        // The new heading reads as the first did.
        QCOMPARE(cache.numbering().labels.size(), before.size() + 1);
        QCOMPARE(cache.numbering().labels.front(), before.front());
    }

    // Random edits, undo and stored numbers: the numbers kept across changes equal the numbers
    // of the whole text read afresh, and the first changed label is at or above where they first
    // differ. Only a change that brings in the whole text has it read whole again (once for
    // any number of them before the next request).
    void sceneNumbersFollowEdits() {
        CanvasFixture f(threeScenes(), QSize(800, 1000));
        EditorEngine& engine = *partsOf(*f.view).document;
        TextStorage& storage = engine.textStorage();
        SceneNumberCache cache(storage);
        int wholeTextChanges = 0;
        QObject::connect(storage.document(), &QTextDocument::contentsChange,
                         [&](int p, int r, int a) {
                             wholeTextChanges += p == 0 && a >= storage.length();
                             cache.contentsChanged(p, r, a);
                         });
        std::vector<QString> shown = cache.numbering().labels;
        QRandomGenerator random(4242);
        const QStringList typed = {QStringLiteral("x"),     QStringLiteral("INT. ROOF - DAY"),
                                   QStringLiteral(" #3#"),  QStringLiteral("#"),
                                   QStringLiteral("EXT. "), QStringLiteral("\n")};
        for (int step = 0; step < 300; ++step) {
            const qsizetype length = storage.length();
            const qsizetype at = random.bounded(int(length) + 1);
            partsOf(*f.view).select(at, at);
            switch (random.bounded(6)) {
                case 0:
                case 1: {
                    const QString text = typed.at(random.bounded(int(typed.size())));
                    if (text == QStringLiteral("\n")) {
                        QTest::keyClick(f.view.get(), Qt::Key_Return);
                    } else {
                        QTest::keyClicks(f.view.get(), text);
                    }
                    break;
                }
                case 2:
                    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
                    break;
                case 3: {
                    const qsizetype span =
                        random.bounded(int(std::min<qsizetype>(60, length - at)) + 1);
                    partsOf(*f.view).select(at, at + span);
                    QTest::keyClick(f.view.get(), Qt::Key_Delete);
                    break;
                }
                case 4:
                    storage.addAttribute(
                        TextAttributeKey::sceneNumber,
                        random.bounded(2) ? QStringLiteral(" 12B ") : QStringLiteral(" "),
                        storage.paragraphRange(std::min(at, std::max<qsizetype>(0, length - 1))));
                    break;
                default:
                    engine.undo();
                    break;
            }
            const std::vector<QString> before = shown;
            const std::optional<qsizetype> from = cache.firstChangedLabel();
            SceneNumberCache fresh(storage);
            const SceneNumberCache::Numbering& expected = fresh.numbering();
            QCOMPARE(cache.numbering().labels, expected.labels);
            QCOMPARE(cache.numbering().ranges.size(), expected.ranges.size());
            for (std::size_t i = 0; i < expected.ranges.size(); ++i) {
                QCOMPARE(cache.numbering().ranges[i].location, expected.ranges[i].location);
                QCOMPARE(cache.numbering().ranges[i].length, expected.ranges[i].length);
            }
            shown = expected.labels;
            const auto [was, now] =
                std::mismatch(before.begin(), before.end(), shown.begin(), shown.end());
            const auto startOf = [&](std::size_t index) {
                return index < shown.size()      ? expected.ranges[index].location
                       : expected.ranges.empty() ? 0
                                                 : expected.ranges.back().end();
            };
            // Where headings came or went, labels that read as before may stand beside other
            // headings now: those repaint too.
            if (was != before.end() || now != shown.end()) {
                QVERIFY(from.has_value());
                QVERIFY(*from <= startOf(std::size_t(now - shown.begin())));
            }
        }
        QVERIFY(cache.computations() <= 1 + wholeTextChanges);
    }

    // The margin passes, drawn on their own over a band of the page: a heading up to 200 points
    // above the band still gets its labels (they do not pop in while scrolling), one further up
    // does not; a long number grows leftwards and keeps its right end 14 points before the
    // page margin; an empty text draws nothing in either pass.
    void marginLabelsAroundTheBandDrawn() {
        std::vector<ScriptElement> elements = scene(QStringLiteral("INT. KITCHEN - NIGHT"));
        for (int i = 0; i < 30; ++i) {
            elements.push_back(element(ElementType::action, "The clock ticks on."));
        }
        CanvasFixture f(elements, QSize(800, 1000));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        storage.addAttribute(TextAttributeKey::sceneNumber, QStringLiteral("1234ABC"),
                             storage.paragraphRange(0));
        SceneNumberCache cache(storage);
        PageOverlayPainter overlays(storage, cache);
        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        constexpr double inset = 92;
        constexpr int shift = 60;  // room left of the page for a label that outgrows the margin
        const double labelTop = TextLayoutQueries::caretRect(document, 0, false).y() + inset + 1;
        const QColor ground(Qt::white);
        const auto paint = [&](const PageOverlayPainter& painter, double bandTop) {
            QImage image(620, 1600, QImage::Format_RGB32);
            image.fill(ground);
            QPainter p(&image);
            p.translate(shift, 0);
            PageOverlayPainter::Overlays band;
            band.theme = &currentTheme();
            band.viewClip = QRectF(0, bandTop, 504, 200);
            band.verticalInset = inset;
            painter.paintSceneNumbers(p, band);
            painter.paintRevisionMarkers(p, band);
            return image;
        };
        const int leftEnd = shift + int(PageOverlayPainter::leftLabelEnd);
        const QRect leftMargin(0, int(labelTop), leftEnd + 6, 12);
        const QRect rightMargin(shift + int(PageOverlayPainter::rightLabelX), int(labelTop), 60,
                                12);

        const QImage near = paint(overlays, labelTop + 180);
        const auto left = inkColumns(near, leftMargin, ground);
        QVERIFY(left.has_value());
        QVERIFY(inkColumns(near, rightMargin, ground).has_value());
        QFont labelFont;
        labelFont.setPixelSize(9);
        labelFont.setWeight(QFont::Medium);
        const double width = QFontMetricsF(labelFont).horizontalAdvance(QStringLiteral("1234ABC"));
        QVERIFY2(left->second <= leftEnd, qPrintable(QString::number(left->second)));
        QVERIFY2(left->second >= leftEnd - 3, qPrintable(QString::number(left->second)));
        QVERIFY2(std::abs(left->first - (leftEnd - width)) <= 2,
                 qPrintable(QString::number(left->first)));

        const QImage far = paint(overlays, labelTop + 600);
        QVERIFY(!inkColumns(far, leftMargin, ground));
        QVERIFY(!inkColumns(far, rightMargin, ground));

        // The editor with both kinds of label, light and dark, for a person to look at.
        if (const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !folder.isEmpty()) {
            const qsizetype action = f.text().indexOf(QStringLiteral("Rain"));
            storage.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(2),
                                 TextRange{action, 4});
            const QString before = ThemeStore::shared().current().id;
            for (const QString& id : {QStringLiteral("light"), QStringLiteral("midnight")}) {
                ThemeStore::shared().set(Theme::byID(id));
                QCoreApplication::processEvents();
                QDir().mkpath(folder);
                f.image().save(
                    QDir(folder).filePath(QStringLiteral("margin-labels-%1.png").arg(id)));
            }
            ThemeStore::shared().set(Theme::byID(before));
        }

        CanvasFixture empty({}, QSize(800, 1000));
        SceneNumberCache none(partsOf(*empty.view).document->textStorage());
        PageOverlayPainter nothing(partsOf(*empty.view).document->textStorage(), none);
        const QImage blank = paint(nothing, 0);
        QVERIFY(!inkColumns(blank, blank.rect(), ground));
    }

    // A forced page break is a solid rule with a gap of at least 40 points around its marker; a
    // line of revision levels 1 and 3 shows "***" in the right margin.
    void forcedPageBreaksAndRevisionMarkers() {
        std::vector<ScriptElement> elements = scene(QStringLiteral("INT. KITCHEN - NIGHT"));
        elements.push_back(element(ElementType::pageBreak, "==="));
        elements.push_back(element(ElementType::action, "After the break."));
        CanvasFixture f(elements, QSize(800, 1000));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        const qsizetype action = f.text().indexOf(QStringLiteral("Rain"));
        storage.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(1),
                             TextRange{action, 4});
        storage.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(3),
                             TextRange{action + 5, 7});
        const Theme& theme = currentTheme();
        const QImage image = f.image();
        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        const qsizetype marker = f.text().indexOf(QStringLiteral("==="));
        const QRectF block =
            document.documentLayout()->blockBoundingRect(document.findBlock(int(marker)));
        const double y = block.center().y() + 92;
        const auto at = [&](double x) { return image.pixel(f.pixel(QPointF(x, y))); };
        QVERIFY(distance(at(10), theme.paperBackground) > 10);
        QVERIFY(distance(at(494), theme.paperBackground) > 10);
        QVERIFY(distance(at(230), theme.paperBackground) < 8);  // inside the gap, beside "==="
        QVERIFY(distance(at(275), theme.paperBackground) < 8);

        const double lineTop = TextLayoutQueries::caretRect(document, action, false).y() + 92;
        const QPoint from = f.pixel(QPointF(PageOverlayPainter::rightLabelX, lineTop));
        const auto stars = inkColumns(image, QRect(from, QSize(29, 12)), theme.paperBackground);
        QVERIFY(stars.has_value());
        const double starsWidth =
            (stars->second - stars->first) / partsOf(*f.view).viewport->geometry().zoom();
        QVERIFY2(starsWidth > 14, qPrintable(QString::number(starsWidth)));  // three of them
        const double nextLine = TextLayoutQueries::caretRect(
                                    document, f.text().indexOf(QStringLiteral("MARA\n")), false)
                                    .y() +
                                92;
        QVERIFY(!inkColumns(
            image,
            QRect(f.pixel(QPointF(PageOverlayPainter::rightLabelX, nextLine)), QSize(29, 10)),
            theme.paperBackground));
    }

    // A revised scene heading's asterisks go beyond its right-hand scene number: the number's
    // pixels stay as they are on the heading unrevised, and the asterisks stand after it.
    void revisionMarkersGoBeyondTheSceneNumber() {
        CanvasFixture f(scene(QStringLiteral("INT. KITCHEN - NIGHT")), QSize(800, 1000));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        const QColor paper = currentTheme().paperBackground;
        const double lineTop = TextLayoutQueries::caretRect(*storage.document(), 0, false).y() + 92;
        const QRect margin(f.pixel(QPointF(PageOverlayPainter::rightLabelX - 2, lineTop)),
                           f.pixel(QPointF(EditorPageGeometry::viewWidth - 1, lineTop + 12)));
        const QImage plain = f.image();
        const auto number = inkColumns(plain, margin, paper);
        QVERIFY(number.has_value());

        storage.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(2),
                             TextRange{0, 4});
        const QImage revised = f.image();
        for (int y = margin.top(); y <= margin.bottom(); ++y) {
            for (int x = number->first; x <= number->second; ++x) {
                QVERIFY2(revised.pixel(x, y) == plain.pixel(x, y),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        const auto stars = inkColumns(
            revised, QRect(QPoint(number->second + 1, margin.top()), margin.bottomRight()), paper);
        QVERIFY(stars.has_value());
        QVERIFY(stars->first > number->second + 1);
        if (const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            revised.save(QDir(folder).filePath(QStringLiteral("revised-heading.png")));
        }
    }

    // The title page as the layout rules place it, on the page (width 504) and on the PDF page
    // (width 612).
    void titlePageLayout() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("Harbour\n\nLights");
        metadata.author = QStringLiteral("Mara Lind");
        metadata.contact = QStringLiteral("mara@example.org\n555 0100");
        metadata.draftDate = QStringLiteral("1 May");
        metadata.copyright = QStringLiteral("(c) 2024\nMara Lind");
        const double body = TitlePageText::lineHeight(TitlePageText::bodyFont());
        const double title = TitlePageText::lineHeight(TitlePageText::titleFont());
        const std::vector<TitlePageText::Line> lines = TitlePageText::layout(metadata, 504);
        QCOMPARE(lines.size(), std::size_t(3 + 1 + 4 + 2));
        QCOMPARE(lines[0].topLeft.y(), 264.0);
        QCOMPARE(lines[2].topLeft.y(), 264 + 2 * title);  // an empty line keeps its height
        QVERIFY(lines[0].font.bold() && lines[0].font.underline());
        QCOMPARE(lines[0].font.pixelSize(), 12);
        QCOMPARE(lines[0].topLeft.x(), (504 - lines[0].width) / 2);
        QCOMPARE(lines[3].topLeft.y(), 264 + 3 * title + 2 * body);  // the author
        // Bottom right, from the bottom up: the draft date on 720, an empty line, the contact.
        const auto find = [&](const QString& text) {
            return *std::find_if(lines.begin(), lines.end(),
                                 [&](const TitlePageText::Line& l) { return l.text == text; });
        };
        const TitlePageText::Line date = find(QStringLiteral("1 May"));
        QCOMPARE(date.topLeft.y() + date.height, 720.0);
        QCOMPARE(date.topLeft.x() + date.width, 504 - 72.0);
        QCOMPARE(find(QStringLiteral("555 0100")).topLeft.y() + body, 720 - 2 * body);
        QCOMPARE(find(QStringLiteral("mara@example.org")).topLeft.y() + body, 720 - 3 * body);
        QCOMPARE(find(QStringLiteral("Mara Lind")).topLeft.x(), (504 - lines[3].width) / 2);
        const std::vector<TitlePageText::Line> copyright = [&] {
            std::vector<TitlePageText::Line> out;
            for (const auto& l : lines) {
                if (l.topLeft.x() == 72) {
                    out.push_back(l);
                }
            }
            return out;
        }();
        QCOMPARE(copyright.size(), std::size_t(2));
        QCOMPARE(copyright[0].topLeft.y() + body, 720.0);  // "Mara Lind", the last line
        QCOMPARE(copyright[1].topLeft.y() + body, 720 - body);

        ScriptMetadata dateOnly;
        dateOnly.draftDate = QStringLiteral("1 May");
        const auto only = TitlePageText::layout(dateOnly, 612);
        QCOMPARE(only.size(), std::size_t(1));
        QCOMPARE(only[0].topLeft.x() + only[0].width, 612 - 72.0);
    }

    // The editor's title page at 100%: measured on the rendered image, the title's letters sit in
    // the first line box from 20 + 264 points down, centred on the column, in the bold screenplay
    // face and underlined; the draft date ends 72 points in from the right and rests on 720.
    void titlePageRendersWhereTheLayoutPlacesIt() {
        CanvasFixture f({element(ElementType::action, "Script.")}, QSize(800, 900));
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("HARBOUR LIGHTS");
        metadata.author = QStringLiteral("Mara Lind");
        metadata.draftDate = QStringLiteral("First Draft");
        f.controller.setScriptMetadata(metadata);
        partsOf(*f.view).pages->updateTitlePageInset();
        QVERIFY(partsOf(*f.view).viewport->showsTitlePage());
        f.scrollTo(0);
        const Theme& theme = currentTheme();
        const QImage image = f.image();
        if (const QString folder = qEnvironmentVariable("VIVEVOD_EDITOR_PNG"); !folder.isEmpty()) {
            image.save(folder + QStringLiteral("/title-page-100.png"));
        }
        const double top = EditorPageGeometry::paperTopOffset + TitlePageText::firstLineTop;
        const double titleLine = TitlePageText::lineHeight(TitlePageText::titleFont());
        const QRect titleBox(f.pixel(QPointF(36, top - 4)),
                             f.pixel(QPointF(468, top + titleLine + 4)));
        const auto rows = inkRows(image, titleBox, theme.paperBackground);
        const auto columns = inkColumns(image, titleBox, theme.paperBackground);
        QVERIFY(rows && columns);
        QVERIFY2(rows->first >= f.pixel(QPointF(0, top)).y() - 1,
                 qPrintable(QString::number(rows->first)));
        QVERIFY(rows->second <= f.pixel(QPointF(0, top + titleLine)).y() + 1);
        const double centre = (columns->first + columns->second) / 2.0;
        QVERIFY(std::abs(centre - f.pixel(QPointF(252, 0)).x()) <= 2);
        const QFontMetricsF metrics(TitlePageText::titleFont());
        const double width =
            (columns->second - columns->first + 1) / partsOf(*f.view).viewport->geometry().zoom();
        QVERIFY(std::abs(width - metrics.horizontalAdvance(*metadata.title)) < 4);

        const double foot = EditorPageGeometry::paperTopOffset + TitlePageText::bottomBlockEnd;
        const QRect dateBox(f.pixel(QPointF(300, foot - 20)), f.pixel(QPointF(503, foot + 6)));
        const auto dateColumns = inkColumns(image, dateBox, theme.paperBackground);
        const auto dateRows = inkRows(image, dateBox, theme.paperBackground);
        QVERIFY(dateColumns && dateRows);
        QVERIFY(std::abs(dateColumns->second - f.pixel(QPointF(504 - 72, 0)).x()) <= 2);
        QVERIFY(dateRows->second <= f.pixel(QPointF(0, foot)).y());
    }

    // A paint covers every pixel of its area, whatever was there before (the workspace is left
    // out only where the sheet is filled over it), at zooms that put the sheet's edges between
    // pixels, at the top of the column, in the middle and at its foot.
    void paintCoversItsWholeArea_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("place");
        for (const double zoom : {0.5, 0.83, 1.0, 1.37, 2.5}) {
            for (const double place : {0.0, 0.5, 1.0}) {
                QTest::addRow("zoom %.2f at %.1f", zoom, place) << zoom << place;
            }
        }
    }
    void paintCoversItsWholeArea() {
        QFETCH(double, zoom);
        QFETCH(double, place);
        CanvasFixture f(threeScenes(), QSize(917, 613));
        partsOf(*f.view).pages->setZoom(zoom);
        QScrollBar* scroller = f.view->verticalScrollBar();
        scroller->setValue(int(place * scroller->maximum()));
        QCoreApplication::processEvents();
        const auto paintedOver = [&](QColor before) {
            QImage image(f.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(before);
            f.view->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        QCOMPARE(paintedOver(Qt::magenta), paintedOver(Qt::green));
    }

    // The sheet's shadow fades evenly: no notch at the top corners and no hard-edged strip above
    // the sheet; it shows on both sides and below the foot.
    void paperShadowIsSoftAllRound() {
        CanvasFixture f({element(ElementType::action, "Short.")}, QSize(900, 1000));
        partsOf(*f.view).pages->setZoom(1.0);
        f.scrollTo(0);
        const QImage image = f.image();
        const QRectF paper = EditorPageGeometry::paperRect(partsOf(*f.view).viewport->viewHeight());
        const QColor workspace = image.pixel(5, 500);  // far from the sheet
        const auto darkness = [&](QPointF viewPoint) {
            return distance(image.pixel(f.pixel(viewPoint)), workspace);
        };
        // Above the sheet, along its top edge and past its corners: a smooth fade.
        int previous = darkness(QPointF(paper.left() - 30, paper.top() - 2));
        for (double x = paper.left() - 29; x <= paper.left() + 60; x += 1) {
            const int d = darkness(QPointF(x, paper.top() - 2));
            QVERIFY2(std::abs(d - previous) <= 3,
                     qPrintable(QStringLiteral("x %1: %2 after %3").arg(x).arg(d).arg(previous)));
            previous = d;
        }
        QVERIFY(darkness(QPointF(paper.left() - 2, paper.top() - 2)) > 0);  // the corner
        QVERIFY(darkness(QPointF(paper.left() + 100, paper.top() - 2)) > 3);
        QVERIFY(darkness(QPointF(paper.left() - 3, paper.center().y())) > 10);
        QVERIFY(darkness(QPointF(paper.right() + 3, paper.center().y())) > 10);
        QVERIFY(darkness(QPointF(paper.center().x(), paper.bottom() + 3)) > 10);
        QCOMPARE(darkness(QPointF(paper.left() - EditorPainter::shadowReach - 2, 300)), 0);
    }

    // Beside the sheet the shadow darkens column by column up to the sheet's edge, on both
    // sides and at zooms that put the edges between pixels: no column of the gutter's colour or
    // of a lighter shadow lies against the sheet.
    void shadowReachesTheSheetsEdges_data() {
        QTest::addColumn<double>("zoom");
        for (const double zoom : {0.77, 1.0, 1.37, 2.0}) {
            QTest::addRow("zoom %.2f", zoom) << zoom;
        }
    }
    void shadowReachesTheSheetsEdges() {
        QFETCH(double, zoom);
        CanvasFixture f({element(ElementType::action, "Short.")}, QSize(1300, 900));
        partsOf(*f.view).pages->setZoom(zoom);
        f.scrollTo(200);
        const QImage image = f.image();
        const QRectF paper = EditorPageGeometry::paperRect(partsOf(*f.view).viewport->viewHeight());
        const QColor workspace = image.pixel(2, 450);
        const QColor paperColour(currentTheme().paperBackground);
        const int row = f.pixel(QPointF(paper.left(), 400)).y();
        const int reach = int(EditorPainter::shadowRadius * zoom);
        for (const int side : {-1, 1}) {
            const int paperEdge = f.pixel(QPointF(side < 0 ? paper.left() : paper.right(), 0)).x();
            // The first column outside the sheet: the sheet's own pixels end at its edge.
            int x = paperEdge;
            while (distance(image.pixel(x, row), paperColour) == 0) {
                x += side;
            }
            int previous = 255;
            for (int step = 0; step < reach; ++step, x += side) {
                const int darkness = distance(image.pixel(x, row), workspace);
                QVERIFY2(darkness <= previous && (step > 0 || darkness > 10),
                         qPrintable(QStringLiteral("side %1, %2 columns out: %3 after %4")
                                        .arg(side)
                                        .arg(step)
                                        .arg(darkness)
                                        .arg(previous)));
                previous = darkness;
            }
        }
    }

    // The gutter of the light and sepia themes is the workspace colour with the gutter's tint
    // laid over it, to the last bit of every channel.
    void gutterIsTheTintOverTheWorkspace_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<double>("alpha");
        QTest::newRow("light") << "light" << 0.1;
        QTest::newRow("sepia") << "sepia" << 0.15;
    }
    void gutterIsTheTintOverTheWorkspace() {
        QFETCH(QString, theme);
        QFETCH(double, alpha);
        const QString before = ThemeStore::shared().current().id;
        ThemeStore::shared().set(Theme::byID(theme));
        CanvasFixture f({element(ElementType::action, "Short.")}, QSize(1300, 900));
        QImage expected(1, 1, QImage::Format_RGB32);
        {
            QColor tint = currentTheme().paperAlt;
            tint.setAlphaF(float(tint.alphaF() * alpha));
            QPainter painter(&expected);
            painter.fillRect(expected.rect(), QColor(currentTheme().workspaceBackground));
            painter.fillRect(expected.rect(), tint);
        }
        const QImage image = f.image();
        ThemeStore::shared().set(Theme::byID(before));
        QCOMPARE(QColor(image.pixel(2, 450)), QColor(expected.pixel(0, 0)));
        QCOMPARE(QColor(image.pixel(image.width() - 30, 20)), QColor(expected.pixel(0, 0)));
    }
};

VIVEVOD_REGISTER_TEST(EditorPageDrawingTest);
#include "EditorPageDrawingTest.moc"
