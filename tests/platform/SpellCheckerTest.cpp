#include "platform/SpellChecker.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class SpellCheckerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<SpellChecker> checker() {
        return std::make_unique<SpellChecker>(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                              QStringLiteral("/usr/share/hunspell/en_US.dic"),
                                              m_dir.filePath(QStringLiteral("personal.txt")));
    }

  private slots:
    void initTestCase() {
        if (!QFileInfo::exists(QStringLiteral("/usr/share/hunspell/en_US.dic"))) {
            QSKIP("hunspell-en-us is not installed (scripts/setup installs it)");
        }
    }

    void findsMisspellingsAsUtf16Ranges() {
        auto spell = checker();
        QVERIFY(spell->isAvailable());
        // An emoji before the words shifts them by two UTF-16 units; numbers are not checked.
        const QString text = QStringLiteral(
            "\U0001F3AC Thee quikc fox doesn’t jumpp over 3rd "
            "INT. HOUSE.");
        const std::vector<Utf16Range> ranges = spell->findMisspellings(text);
        QStringList words;
        for (const Utf16Range& r : ranges) {
            words.append(text.mid(r.location, r.length));
        }
        QCOMPARE(words, (QStringList{QStringLiteral("quikc"), QStringLiteral("jumpp")}));
        QCOMPARE(ranges.front().location, 8);
        QVERIFY(spell->findMisspellings(QString()).empty());
        QVERIFY(spell->suggestions(QStringLiteral("quikc")).contains(QStringLiteral("quick")));
    }

    void ignoreLastsForTheProcessAndLearnPersists() {
        auto spell = checker();
        QVERIFY(!spell->isCorrect(QStringLiteral("Vevoz")));
        spell->ignoreWord(QStringLiteral("Vevoz"));
        QVERIFY(spell->isCorrect(QStringLiteral("Vevoz")));
        QVERIFY(spell->learnWord(QStringLiteral("Zorblat")));
        QVERIFY(spell->isCorrect(QStringLiteral("Zorblat")));
        auto again = checker();
        QVERIFY(!again->isCorrect(QStringLiteral("Vevoz")));   // ignoring was not kept
        QVERIFY(again->isCorrect(QStringLiteral("Zorblat")));  // learning was
    }

    void withoutADictionaryNothingIsReported() {
        SpellChecker spell(m_dir.filePath(QStringLiteral("none.aff")),
                           m_dir.filePath(QStringLiteral("none.dic")),
                           m_dir.filePath(QStringLiteral("p.txt")));
        QVERIFY(!spell.isAvailable());
        QVERIFY(spell.findMisspellings(QStringLiteral("quikc")).empty());
        QVERIFY(spell.suggestions(QStringLiteral("quikc")).isEmpty());
    }
};

VIVEVOD_REGISTER_TEST(SpellCheckerTest);
#include "SpellCheckerTest.moc"
