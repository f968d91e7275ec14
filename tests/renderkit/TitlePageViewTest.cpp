/*
 * Checks when a screenplay's title page is shown, which lines of text it yields, where they sit
 * and in which colours they are painted. The two table-driven tests hold a function per row that
 * fills a fresh ScriptMetadata, so no row sees another's values. Text and geometry are read from
 * TitlePageView::Layout without creating a widget. Only the painting test renders a real view, and
 * it uses a Layout of the same metadata, theme and width to find the text in the image.
 */
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/widgets/TitlePageView.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QTest>

#include <functional>

using namespace vivevod;

// Lets a QTest data column and QFETCH carry the function type. The macro has to stand outside any
// namespace, so the type is spelled out in full here.
Q_DECLARE_METATYPE(std::function<void(vivevod::ScriptMetadata&)>)

namespace {

using Fill = std::function<void(ScriptMetadata&)>;

QStringList texts(const TitlePageView::Layout& layout) {
    QStringList out;
    for (const auto& item : layout.items()) {
        out << item.text;
    }
    return out;
}

}  // namespace

class TitlePageViewTest : public QObject {
    Q_OBJECT

  private slots:
    void shouldDisplay_data() {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<bool>("expected");
        // The row functions capture this by value because they run in shouldDisplay(), after this
        // function has returned; a reference would dangle by then.
        const QString x = QStringLiteral("x");
        QTest::newRow("nothing") << Fill([](ScriptMetadata&) {}) << false;
        // Unlike the row above, this assigns the fields: draftDate, which can be reset(), becomes
        // present but empty, and that must count the same as absent.
        QTest::newRow("all seven empty") << Fill([](ScriptMetadata& m) {
            m.title = m.credit = m.author = m.source = m.storyBy = m.draftDate = m.contact =
                QString();
        }) << false;
        QTest::newRow("rights only") << Fill([x](ScriptMetadata& m) { m.rights = x; }) << false;
        QTest::newRow("others only") << Fill([x](ScriptMetadata& m) {
            m.notes = m.logline = m.copyright = m.version = x;
            m.customFields = std::map<QString, QString>{{x, x}};
            m.showTitlePageInEditor = true;
        }) << false;
        // The decision to show the page does not trim, but the layout does: the same three spaces
        // yield no line in lines_data().
        QTest::newRow("spaces count")
            << Fill([](ScriptMetadata& m) { m.title = QStringLiteral("   "); }) << true;
        QTest::newRow("title") << Fill([x](ScriptMetadata& m) { m.title = x; }) << true;
        QTest::newRow("credit") << Fill([x](ScriptMetadata& m) { m.credit = x; }) << true;
        QTest::newRow("author") << Fill([x](ScriptMetadata& m) { m.author = x; }) << true;
        QTest::newRow("source") << Fill([x](ScriptMetadata& m) { m.source = x; }) << true;
        QTest::newRow("story by") << Fill([x](ScriptMetadata& m) { m.storyBy = x; }) << true;
        QTest::newRow("draft date") << Fill([x](ScriptMetadata& m) { m.draftDate = x; }) << true;
        QTest::newRow("contact") << Fill([x](ScriptMetadata& m) { m.contact = x; }) << true;
    }
    void shouldDisplay() {
        QFETCH(Fill, fill);
        QFETCH(bool, expected);
        ScriptMetadata metadata;
        fill(metadata);
        QCOMPARE(TitlePageView::shouldDisplay(metadata), expected);
    }

    void lines_data() {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("trimmed upper-cased title")
            << Fill([](ScriptMetadata& m) { m.title = QStringLiteral("  red dawn\t"); })
            << QStringList{QStringLiteral("RED DAWN")};
        QTest::newRow("blank title shows no line")
            << Fill([](ScriptMetadata& m) { m.title = QStringLiteral("   "); }) << QStringList{};
        // Trimming takes the spaces and the tab of the first row but leaves a line break, so this
        // title still makes an item.
        QTest::newRow("line break is not trimmed")
            << Fill([](ScriptMetadata& m) { m.title = QStringLiteral("\n"); })
            << QStringList{QStringLiteral("\n")};
        QTest::newRow("empty credit, filled author") << Fill([](ScriptMetadata& m) {
            m.credit = QString();
            m.author = QStringLiteral("Ann Lee");
        }) << QStringList{QStringLiteral("Ann Lee")};
        // The expected order puts the story credit before the source, whatever order the fields
        // are set in. Only the title is upper-cased, and a contact of two lines stays one item
        // with its break inside.
        QTest::newRow("all groups in order") << Fill([](ScriptMetadata& m) {
            m.title = QStringLiteral("Tides");
            m.credit = QStringLiteral("Written by");
            m.author = QStringLiteral("Ann Lee");
            m.storyBy = QStringLiteral("Bo Kim");
            m.source = QStringLiteral("the novel");
            m.draftDate = QStringLiteral("May 2025");
            m.contact = QStringLiteral("ann@example.com\n555 0100");
            m.rights = QStringLiteral("not shown");
        }) << QStringList{QStringLiteral("TIDES"),    QStringLiteral("Written by"),
                          QStringLiteral("Ann Lee"),  QStringLiteral("Story by"),
                          QStringLiteral("Bo Kim"),   QStringLiteral("Based on the novel"),
                          QStringLiteral("May 2025"), QStringLiteral("ann@example.com\n555 0100")};
    }
    void lines() {
        QFETCH(Fill, fill);
        QFETCH(QStringList, expected);
        ScriptMetadata metadata;
        fill(metadata);
        const TitlePageView::Layout layout(metadata, Theme::light(), 432);
        QCOMPARE(texts(layout), expected);
    }

    void geometryAndColours() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("Tides");
        metadata.author = QStringLiteral("Ann Lee");
        metadata.draftDate = QStringLiteral("May 2025");
        const Theme& theme = Theme::sepia();
        const TitlePageView::Layout layout(metadata, theme, 500);
        const auto& items = layout.items();
        // QCOMPARE wants both sides of the same type, hence the std::size_t.
        QCOMPARE(items.size(), std::size_t(3));
        QCOMPARE(items[0].rect.top(), 80.0);
        QCOMPARE(items[1].rect.top(), items[0].rect.bottom() + 18);
        QCOMPARE(items[2].rect.top(), items[1].rect.bottom() + 18);
        // With item heights a, b and c the page is 80 + a + 18 + b + 18 + c + 80 high, that is a +
        // b + c + 196.
        QCOMPARE(layout.height(), items[2].rect.bottom() + 80);
        for (const auto& item : items) {
            QVERIFY(qAbs(item.rect.center().x() - 250) < 0.5);  // centred in the width
        }
        QCOMPARE(items[0].color, theme.bodyText);
        QCOMPARE(items[1].color, theme.bodyText);
        QCOMPARE(items[2].color, theme.secondaryText);
        QVERIFY(items[0].font.bold());
        QCOMPARE(items[1].font.family(), QStringLiteral("Vivevod Courier Prime"));
        QCOMPARE(items[1].font.pointSizeF(), 12.0);

        // Without date and contact the last group is present and empty: its spacing remains.
        metadata.draftDate.reset();
        const TitlePageView::Layout shorter(metadata, theme, 500);
        QCOMPARE(shorter.items().size(), std::size_t(2));
        // The height is now a + b + 196: dropping the date saves its own height but not the 18
        // before it.
        QCOMPARE(shorter.height(), shorter.items()[1].rect.bottom() + 18 + 80);
    }

    void paintsInTheThemeColours() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("Tides");
        metadata.contact = QStringLiteral("ann@example.com");
        const Theme& theme = Theme::midnight();
        TitlePageView view(metadata, theme);
        // Gives the widget its full height for this width, so the layout's rectangles fall on the
        // same pixels of the image.
        view.resize(432, view.heightForWidth(432));
        QImage image(view.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and DrawChildren alone leaves out the window
        // background, so the paper colour has to be laid down first.
        image.fill(theme.paperBackground.resolve(Appearance::light));
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // the page has no fill
        const TitlePageView::Layout layout(metadata, theme, 432);
        // Smoothed glyph edges blend into the paper, so on dark paper the brightest pixel of an
        // area comes closest to the pure text colour.
        const auto brightest = [&](const QRectF& area) {
            int best = 0;
            for (int y = int(area.top()); y < int(area.bottom()); ++y) {
                for (int x = int(area.left()); x < int(area.right()); ++x) {
                    best = std::max(best, qGray(image.pixel(x, y)));
                }
            }
            return best;
        };
        // The title in bodyText (#FAF9F5), the contact in the dimmer secondaryText (#B4B4B4).
        QVERIFY(brightest(layout.items()[0].rect) > 0xE8);
        // qGray gives 248 for the title colour and 180 for the contact's. The lower bound of 144
        // proves that something was drawn, and the upper bound of 200 that it was not drawn in the
        // title's colour.
        const int contact = brightest(layout.items()[1].rect);
        QVERIFY2(contact > 0x90 && contact < 0xC8, qPrintable(QString::number(contact)));
    }
};

// The main() in TestMain.cpp runs just the classes in its registry. The moc include below is
// needed because a Q_OBJECT class is defined in this source file, and it must follow the class.
VIVEVOD_REGISTER_TEST(TitlePageViewTest);
#include "TitlePageViewTest.moc"
