#include "assistant/CitationChipsRow.h"
#include "assistant/FlowLayout.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <climits>

using namespace vivevod;

Q_DECLARE_METATYPE(std::vector<QSize>)
Q_DECLARE_METATYPE(std::vector<QRect>)

// The chips under an assistant reply: where the flow puts them, what their labels keep of the
// cited text, and how a chip is drawn.
class CitationChipsTest : public QObject {
    Q_OBJECT

  private slots:
    void arrangement_data() {
        QTest::addColumn<std::vector<QSize>>("sizes");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<std::vector<QRect>>("frames");
        QTest::addColumn<QSize>("size");
        const QSize chip(40, 18);
        QTest::newRow("no limit: one line")
            << std::vector<QSize>{chip, chip, chip} << INT_MAX
            << std::vector<QRect>{{0, 0, 40, 18}, {46, 0, 40, 18}, {92, 0, 40, 18}}
            << QSize(132, 18);
        QTest::newRow("third wraps")
            << std::vector<QSize>{chip, chip, chip} << 100
            << std::vector<QRect>{{0, 0, 40, 18}, {46, 0, 40, 18}, {0, 24, 40, 18}}
            << QSize(86, 42);
        QTest::newRow("a line is as tall as its tallest")
            << std::vector<QSize>{chip, QSize(40, 30), chip} << 100
            << std::vector<QRect>{{0, 0, 40, 18}, {46, 0, 40, 30}, {0, 36, 40, 18}}
            << QSize(86, 54);
        QTest::newRow("too wide stays first")
            << std::vector<QSize>{QSize(150, 18), chip} << 100
            << std::vector<QRect>{{0, 0, 150, 18}, {0, 24, 40, 18}} << QSize(150, 42);
        QTest::newRow("empty") << std::vector<QSize>{} << 100 << std::vector<QRect>{}
                               << QSize(0, 0);
    }
    void arrangement() {
        QFETCH(std::vector<QSize>, sizes);
        QFETCH(int, maxWidth);
        QFETCH(std::vector<QRect>, frames);
        QFETCH(QSize, size);
        const FlowLayout::Arrangement placed = FlowLayout::arrange(sizes, maxWidth, 6, 6);
        QCOMPARE(placed.frames, frames);
        QCOMPARE(QSize(placed.width, placed.height), size);
    }

    // Labels count user-perceived characters: an emoji, a flag or a letter with its marks is one
    // character and is never cut in two.
    void labels_data() {
        QTest::addColumn<QString>("cited");
        QTest::addColumn<QString>("label");
        const QString letters32(32, QLatin1Char('a'));
        const QString accented = QStringLiteral("e\u0301");  // e and a combining acute
        const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
        const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // with a skin tone
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
        const QString more = QStringLiteral("\u2026");
        QTest::newRow("32 kept whole") << letters32 << letters32;
        QTest::newRow("33 cut") << letters32 + QLatin1Char('b') << letters32 + more;
        QTest::newRow("ends trimmed first")
            << QStringLiteral(" \n\t") + letters32 + QStringLiteral("\u2028 \n") << letters32;
        QTest::newRow("combining marks") << accented.repeated(33) << accented.repeated(32) + more;
        QTest::newRow("32 marked letters kept") << accented.repeated(32) << accented.repeated(32);
        QTest::newRow("emoji under the limit") << QStringLiteral("\U0001F600").repeated(20)
                                               << QStringLiteral("\U0001F600").repeated(20);
        QTest::newRow("families") << family.repeated(40) << family.repeated(32) + more;
        QTest::newRow("flags") << flag.repeated(32) << flag.repeated(32);
        QTest::newRow("emoji at the cut")
            << QString(31, QLatin1Char('x')) + thumb + QStringLiteral("tail")
            << QString(31, QLatin1Char('x')) + thumb + more;
    }
    void labels() {
        QFETCH(QString, cited);
        QFETCH(QString, label);
        QCOMPARE(CitationChip::label(cited), label);
        // The chip shows that label and keeps the whole text as its tooltip.
        const CitationChip chip(AICitation{QUuid::createUuid(), 4, cited, std::nullopt});
        QCOMPARE(chip.text(), QStringLiteral("4 ") + label);
        QCOMPARE(chip.toolTip(), cited);
    }

    // The number sits on a badge filled with the theme's accent; the chip around it is only
    // tinted with it, and the label follows the badge.
    void badgeIsFilledWithTheAccent() {
        const Theme& theme = ThemeStore::shared().current();
        CitationChip chip(
            AICitation{QUuid::createUuid(), -7, QStringLiteral("Mara stirs."), std::nullopt});
        chip.resize(chip.sizeHint());
        const QImage image = chip.grab().toImage();
        const QRect badge = chip.badgeRect();
        QVERIFY(badge.width() >= 14 && badge.height() >= 14);
        QVERIFY(chip.labelRect().left() > badge.right());
        QCOMPARE(image.pixelColor(badge.left() + 2, badge.center().y()).rgb(),
                 QColor(theme.accent).rgb());
        QVERIFY(image.pixelColor(chip.width() - 4, badge.center().y()).rgb() !=
                QColor(theme.accent).rgb());
        // The number, in the paper colour, stands on the badge between its insets.
        bool numberDrawn = false;
        for (int y = badge.top() + 2; y < badge.bottom() - 1; ++y) {
            for (int x = badge.left() + 3; x <= badge.right() - 3; ++x) {
                numberDrawn =
                    numberDrawn || image.pixelColor(x, y).rgb() != QColor(theme.accent).rgb();
            }
        }
        QVERIFY(numberDrawn);
    }
};

VIVEVOD_REGISTER_TEST(CitationChipsTest);
#include "CitationChipsTest.moc"
