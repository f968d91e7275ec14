/*
 * Checks the spell checker against the installed US English dictionary, and the choice of a
 * dictionary against small ones written into a temporary folder. The first group builds checkers
 * that share one personal word file, which is how a learnt word can be seen to outlast its
 * checker. The second group passes locales and folders directly, or sets them in the environment,
 * and compares the name or path of the dictionary found. The skip at the start of the class covers
 * both groups.
 */
#include "platform/SpellChecker.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class SpellCheckerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A folder of small Hunspell dictionaries, each knowing its own words only.
    QString dictionaries(const QString& folder, const QStringList& names) {
        // Each caller passes its own folder name, so dictionaries made for one case are not found
        // by another.
        const QString path = m_dir.filePath(folder);
        QDir().mkpath(path);
        for (const QString& name : names) {
            QFile affix(path + QLatin1Char('/') + name + QStringLiteral(".aff"));
            QFile words(path + QLatin1Char('/') + name + QStringLiteral(".dic"));
            // An empty path tells the caller that the files could not be made.
            if (!affix.open(QIODevice::WriteOnly) || !words.open(QIODevice::WriteOnly)) {
                return {};
            }
            affix.write("SET UTF-8\n");
            // A .dic file opens with its word count, here 2, followed by one word a line.
            // "bonjour" is in every dictionary made here, so only the second word tells them
            // apart.
            words.write("2\nbonjour\n" + ownWord(name).toUtf8() + "\n");
        }
        return path;
    }

    // The word only the dictionary `name` knows: "ptao" for "pt_AO".
    static QString ownWord(const QString& name) {
        // remove() edits in place, so it works on a copy of the name.
        return QString(name).remove(QLatin1Char('_')).toLower();
    }

    static QString chosen(const std::optional<SpellChecker::Dictionary>& dictionary) {
        // Gives a missing dictionary a printable name, so that a table row can expect it and a
        // failed comparison shows it.
        return dictionary ? dictionary->name : QStringLiteral("(none)");
    }

    std::unique_ptr<SpellChecker> checker() {
        // Every call names the same personal file inside m_dir, so a second checker reads what the
        // first one learnt.
        return std::make_unique<SpellChecker>(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                              QStringLiteral("/usr/share/hunspell/en_US.dic"),
                                              m_dir.filePath(QStringLiteral("personal.txt")));
    }

  private slots:
    void initTestCase() {
        // checker() needs these files. Skipping here skips the whole class, not just one test.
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
        // The emoji takes 2 units, the space 1, "Thee" 4 and the next space 1, so "quikc" starts
        // at 8. Counting code points would give 7.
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
        // A new checker over the same personal file stands for the next start of the program.
        auto again = checker();
        QVERIFY(!again->isCorrect(QStringLiteral("Vevoz")));   // ignoring was not kept
        QVERIFY(again->isCorrect(QStringLiteral("Zorblat")));  // learning was
    }

    // The writer's language picks the dictionary; US English stands in when none of it is
    // installed.
    void theWritersLanguagePicksTheDictionary_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("expected");
        // No plain "fr" and no "de_DE" are here, so the rows below must fall back from a region to
        // another region or to the bare language.
        const QStringList some{"en_US", "fr_FR", "de", "pt_PT", "pt_AO"};
        QTest::newRow("language and region") << some << QStringList{"fr_FR.UTF-8"} << "fr_FR";
        QTest::newRow("another region") << some << QStringList{"fr_CA"} << "fr_FR";
        QTest::newRow("the bare language") << some << QStringList{"de_AT.UTF-8@euro"} << "de";
        // Neither pt_BR nor pt is installed. pt_PT comes first in the list, yet pt_AO is expected:
        // the order in which the files were made does not decide.
        QTest::newRow("written as a tag") << some << QStringList{"pt-BR"} << "pt_AO";
        // A later locale with a dictionary goes before the US English fallback.
        QTest::newRow("the next locale") << some << QStringList{"ja_JP.UTF-8", "de_DE"} << "de";
        QTest::newRow("no such language") << some << QStringList{"ja_JP.UTF-8"} << "en_US";
        QTest::newRow("the C locale") << some << QStringList{"C.UTF-8", "POSIX", "C"} << "en_US";
        // The fallback needs en_US to be installed as well; with French alone there is nothing to
        // return.
        QTest::newRow("nothing at all") << QStringList{"fr_FR"} << QStringList{"ja_JP"} << "(none)";
    }

    void theWritersLanguagePicksTheDictionary() {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, locales);
        QFETCH(QString, expected);
        // The row's name serves as the folder's name, which keeps the rows' dictionaries apart
        // within the one m_dir.
        const QString folder =
            dictionaries(QString::fromLatin1(QTest::currentDataTag()), installed);
        QVERIFY(!folder.isEmpty());
        const auto dictionary = SpellChecker::findDictionary(locales, {folder});
        QCOMPARE(chosen(dictionary), expected);
        if (dictionary) {
            QCOMPARE(dictionary->dictionaryPath, folder + QLatin1Char('/') + expected + ".dic");
            // Loads the pair of files that was found, to show that both paths belong to the
            // expected dictionary and not just its name.
            SpellChecker spell(dictionary->affixPath, dictionary->dictionaryPath,
                               m_dir.filePath(QStringLiteral("p.txt")));
            QVERIFY(spell.isCorrect(ownWord(expected)));
            // "hello" is in none of the small dictionaries, so accepting it would mean that some
            // other word list had been loaded.
            QVERIFY(!spell.isCorrect(QStringLiteral("hello")));
        }
    }

    // The locale comes from LC_ALL, LC_MESSAGES and LANG, in that order; the dictionaries from
    // the folders of DICPATH before the system's, the first folder holding a name winning.
    void theWritersDictionaryFollowsTheEnvironment() {
        const QString first = dictionaries(QStringLiteral("first"), {"fr_FR"});
        const QString second = dictionaries(QStringLiteral("second"), {"fr_FR", "de_DE", "en_US"});
        // Read before any change. A null array marks a variable that was not set, as opposed to
        // one set to an empty text.
        const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG"),
                                    qgetenv("DICPATH")};
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "DICPATH"};
        // A failed QCOMPARE returns from the function at once; the guard still puts the
        // environment back for the tests that follow in this process.
        const auto restore = qScopeGuard([&] {
            for (int i = 0; i < 4; ++i) {
                saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
            }
        });
        qputenv("DICPATH", (first + QLatin1Char(':') + second).toUtf8());
        qunsetenv("LC_ALL");
        qputenv("LC_MESSAGES", "de_DE.UTF-8");
        qputenv("LANG", "fr_FR.UTF-8");
        // LC_MESSAGES asks for German and goes before the French of LANG; de_DE is in the second
        // folder only, so the search must go past the first.
        QCOMPARE(chosen(SpellChecker::writerDictionary()), QStringLiteral("de_DE"));
        qunsetenv("LC_MESSAGES");
        // Both folders hold fr_FR, so the full path is compared: the name alone would not show
        // which folder won.
        QCOMPARE(SpellChecker::writerDictionary()->dictionaryPath,
                 first + QStringLiteral("/fr_FR.dic"));
        // LC_ALL overrides the LANG still set to French. There is no de_CH, so the other German
        // region is taken.
        qputenv("LC_ALL", "de_CH.UTF-8");
        QCOMPARE(chosen(SpellChecker::writerDictionary()), QStringLiteral("de_DE"));
    }

    void withoutADictionaryNothingIsReported() {
        // With neither file present, no word may be flagged: treating every word as unknown would
        // underline the whole script.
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
