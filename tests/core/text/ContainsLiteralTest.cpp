/*
 * Tests a search that tells whether a text contains a given literal, with case taken into account.
 * Fixed rows cover the ends of the text and false starts, and a random comparison with
 * QString::contains covers combinations nobody listed.
 */
#include "text/ScreenplayText.h"

#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

using namespace vivevod;

class ContainsLiteralTest : public QObject {
    Q_OBJECT

  private slots:
    void cases_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty text") << QString() << QStringLiteral("[[") << false;
        QTest::newRow("whole text") << QStringLiteral("[[") << QStringLiteral("[[") << true;
        QTest::newRow("at the end") << QStringLiteral("ab[[") << QStringLiteral("[[") << true;
        QTest::newRow("cut by the end") << QStringLiteral("ab[") << QStringLiteral("[[") << false;
        // The first brace matches and the x breaks the match, so the search has to start afresh at
        // index 2.
        QTest::newRow("after a false start")
            << QStringLiteral("{x{{r") << QStringLiteral("{{r") << true;
        // A match begun at index 0 fails on the third brace, while the real one starts at index 1.
        // A search that skipped the characters already matched would miss it.
        QTest::newRow("overlapping starts")
            << QStringLiteral("{{{r") << QStringLiteral("{{r") << true;
        QTest::newRow("case counts") << QStringLiteral("{{R") << QStringLiteral("{{r") << false;
        QTest::newRow("split") << QStringLiteral("[ [") << QStringLiteral("[[") << false;
    }

    void cases() {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QFETCH(bool, expected);
        QCOMPARE(text::containsLiteral(text, literal), expected);
    }

    // Agrees with Qt's substring search on random texts over a small alphabet.
    void agreesWithQt() {
        // A fixed seed gives the same texts on every run, so a failure can be repeated.
        QRandomGenerator random(20261216);
        // Contains every character of the literals below, so that hits and near misses come up
        // often.
        const QString alphabet = QStringLiteral("[]{}r x");
        const QString literals[] = {QStringLiteral("[["), QStringLiteral("{{r"),
                                    QStringLiteral("]]"), QStringLiteral("r")};
        for (int round = 0; round < 5000; ++round) {
            QString text;
            // Lengths run from 0 to 11, which includes the empty text and texts shorter than the
            // literal.
            const int length = random.bounded(12);
            for (int i = 0; i < length; ++i) {
                text.append(alphabet.at(random.bounded(alphabet.size())));
            }
            for (const QString& literal : literals) {
                QVERIFY2(text::containsLiteral(text, literal) == text.contains(literal),
                         qPrintable(text + QStringLiteral(" / ") + literal));
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(ContainsLiteralTest);
#include "ContainsLiteralTest.moc"
