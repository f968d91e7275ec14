/*
 * Checks how emphasis markup is split into runs of text with bold, italic and underline marks, and
 * how it reduces to plain text. Each run is flattened to a string such as "house|u", so a whole
 * result compares as a list; the plain text expected is derived from that same list.
 */
#include "text/EmphasisMarkup.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Each run as its text with its marks: "b" bold, "i" italic, "u" underlined.
QStringList describe(const std::vector<emphasis::Run>& runs) {
    // Marks follow the bar in the fixed order b, i, u. The bar is there even without marks, so
    // plain text reads "Brick|".
    QStringList out;
    for (const emphasis::Run& run : runs) {
        QString marks;
        marks += run.bold ? QStringLiteral("b") : QString();
        marks += run.italic ? QStringLiteral("i") : QString();
        marks += run.underline ? QStringLiteral("u") : QString();
        out << run.text + u'|' + marks;
    }
    return out;
}

}  // namespace

class EmphasisMarkupTest : public QObject {
    Q_OBJECT

  private slots:
    void runs_data() {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << QStringLiteral("Brick") << QStringList{"Brick|"};
        QTest::newRow("bold inside underline")
            << QStringLiteral("_**BRICK & STEEL**_") << QStringList{"BRICK & STEEL|bu"};
        // Three stars switch bold and italic together. The space between the two marked words
        // forms an unmarked run of its own.
        QTest::newRow("bold italic and italic")
            << QStringLiteral("***A*** *b* c") << QStringList{"A|bi", " |", "b|i", " c|"};
        QTest::newRow("escaped marks are text")
            << QStringLiteral("\\*not\\* \\_this\\_ \\\\") << QStringList{"*not* _this_ \\|"};
        QTest::newRow("an open mark runs to the end")
            << QStringLiteral("Tom's _house") << QStringList{"Tom's |", "house|u"};
        // Marks with no text between them leave no run at all, not an empty one.
        QTest::newRow("only marks") << QStringLiteral("**__**") << QStringList{};
        // A star that a combining mark joins is no mark.
        QTest::newRow("star with a combining mark")
            << QStringLiteral("*\u0301x") << QStringList{"*\u0301x|"};
    }
    void runs() {
        QFETCH(QString, markup);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(emphasis::runs(markup)), expected);
        QString plain;
        for (const QString& run : expected) {
            // Takes what stands before the first bar, so no expected run text may itself contain a
            // bar.
            plain += run.section(u'|', 0, 0);
        }
        QCOMPARE(emphasis::plainText(markup), plain);
    }
};

VIVEVOD_REGISTER_TEST(EmphasisMarkupTest);
#include "EmphasisMarkupTest.moc"
