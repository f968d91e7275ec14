/*
 * Checks the two things that matching rests on: the tokens made from a line and the lexicon they
 * are looked up in. The token tests cover the comparison key, the mapping from tagger classes to
 * lexical classes, the letter-case flags, and ranges that count UTF-16 units from the start of the
 * untouched line. A scripted tagger fixes classes and lemmas where they matter, and the default
 * one is used for blank lines and for real punctuation. The lexicon tests cover how raw terms are
 * cleaned and split into words and phrases, the order phrases are offered in, and the contents of
 * the built-in lists.
 */
#include "analysis/ProductionCategory.h"
#include "analysis/ProductionLexicon.h"
#include "analysis/ProductionTokenizer.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::analysistest;

// Lets QMetaType handle the optional, which addColumn and QFETCH need for a column of this type.
// The macro specializes a template, so it stands outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<vivevod::WordClass>)

class ProductionTokenizerTest : public QObject {
    Q_OBJECT

  private slots:
    // The key is what names are compared by: upper case, a straight apostrophe, and just letters,
    // marks and numbers besides. Spaces go too, so a text of several words runs together into one
    // key.
    void tokenKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("typographic apostrophe")
            << QStringLiteral("O\u2019Brien") << QStringLiteral("O'BRIEN");
        QTest::newRow("straight apostrophe, mixed case")
            << QStringLiteral("o'bRien") << QStringLiteral("O'BRIEN");
        QTest::newRow("punctuation and spaces go")
            << QStringLiteral(" Jean-Luc, (jr.)!") << QStringLiteral("JEANLUCJR");
        // The superscript two is a number but not a decimal digit, and it is kept like the plain
        // digits.
        QTest::newRow("digits and other numbers stay")
            << QStringLiteral("r2-d2 x\u00B2") << QStringLiteral("R2D2X\u00B2");
        // Upper-casing can lengthen the text, here from six letters to seven, so a position in the
        // key is not a position in the line.
        QTest::newRow("full upper-case mapping")
            << QStringLiteral("stra\u00DFe") << QStringLiteral("STRASSE");
        // The accent is a separate code point and not a letter; it is kept, and not merged with
        // the E.
        QTest::newRow("combining mark stays")
            << QStringLiteral("e\u0301") << QStringLiteral("E\u0301");
        QTest::newRow("symbols only") << QStringLiteral("\U0001F600 $ *") << QString();
    }

    void tokenKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        // The slot hides the function of the same name, so the call has to be qualified.
        QCOMPARE(vivevod::tokenKey(text), key);
    }

    void blankLinesHaveNoTokens_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces and breaks") << QStringLiteral("  \t\n\u2028 ");
    }

    // The text is handed back unchanged even when there is nothing in it to split, so a caller can
    // still rely on it.
    void blankLinesHaveNoTokens() {
        QFETCH(QString, line);
        ProductionTokenizer tokenizer;
        const ProductionTokenizedLine tokenized = tokenizer.tokenize(line);
        QCOMPARE(tokenized.text, line);
        QCOMPARE(tokenized.tokenCount(), 0);
    }

    // A missing class and otherWord both become unknown, while an interjection becomes other. The
    // difference matters to the classifier, which treats an unknown word like a noun and looks it
    // up. The expected class travels as an int, so this enum needs no metatype of its own.
    void wordClassesMapToLexicalClasses_data() {
        QTest::addColumn<std::optional<WordClass>>("wordClass");
        QTest::addColumn<int>("lexical");
        using L = ProductionLexical;
        QTest::newRow("none") << std::optional<WordClass>() << int(L::unknown);
        QTest::newRow("other word")
            << std::optional<WordClass>(WordClass::otherWord) << int(L::unknown);
        QTest::newRow("interjection")
            << std::optional<WordClass>(WordClass::interjection) << int(L::other);
        QTest::newRow("noun") << std::optional<WordClass>(WordClass::noun) << int(L::noun);
        QTest::newRow("verb") << std::optional<WordClass>(WordClass::verb) << int(L::verb);
        QTest::newRow("adjective")
            << std::optional<WordClass>(WordClass::adjective) << int(L::adjective);
        QTest::newRow("adverb") << std::optional<WordClass>(WordClass::adverb) << int(L::adverb);
        QTest::newRow("pronoun") << std::optional<WordClass>(WordClass::pronoun) << int(L::pronoun);
        QTest::newRow("determiner")
            << std::optional<WordClass>(WordClass::determiner) << int(L::determiner);
        QTest::newRow("preposition")
            << std::optional<WordClass>(WordClass::preposition) << int(L::preposition);
        QTest::newRow("particle") << std::optional<WordClass>(WordClass::particle)
                                  << int(L::particle);
        QTest::newRow("conjunction")
            << std::optional<WordClass>(WordClass::conjunction) << int(L::conjunction);
        QTest::newRow("number") << std::optional<WordClass>(WordClass::number) << int(L::number);
    }

    void wordClassesMapToLexicalClasses() {
        QFETCH(std::optional<WordClass>, wordClass);
        QFETCH(int, lexical);
        QHash<QString, ScriptedWordTagger::Tag> tags;
        // The lemma is given in capitals and expected back as "word", since lexicon lookups are
        // made in lower case.
        tags.insert(QStringLiteral("Word"), {wordClass, QStringLiteral("WORD")});
        ProductionTokenizer tokenizer(std::make_unique<ScriptedWordTagger>(tags));
        const auto line = tokenizer.tokenize(QStringLiteral("  Word "));
        QCOMPARE(line.tokenCount(), 1);
        QCOMPARE(int(line.tokens[0].lexical), lexical);
        QCOMPARE(line.tokens[0].lemma, std::optional<QString>(QStringLiteral("word")));
        // A range is a start and a length: "Word" begins after two spaces and is four units long.
        // The spaces around it stay in the line text, or the start would no longer fit.
        QCOMPARE(line.tokens[0].range, (Utf16Range{2, 4}));
        QCOMPARE(line.text, QStringLiteral("  Word "));
    }

    // All capitals takes at least two letters, each a capital, so "A" is merely capitalized;
    // otherwise the article opening a sentence would be looked up like a shouted word. Apostrophes
    // and digits are skipped in both tests, so "3RD" counts as capitalized through its R.
    void tokenFields_data() {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<bool>("allCaps");
        QTest::addColumn<bool>("capitalized");
        QTest::newRow("one capital letter") << QStringLiteral("A") << false << true;
        QTest::newRow("two capitals") << QStringLiteral("AB") << true << true;
        QTest::newRow("capitals later") << QStringLiteral("iPhone") << false << false;
        QTest::newRow("capitalised") << QStringLiteral("McDonald") << false << true;
        QTest::newRow("apostrophe is no letter") << QStringLiteral("O'NEIL") << true << true;
        QTest::newRow("digits are no letters") << QStringLiteral("3RD") << true << true;
        QTest::newRow("accented capital") << QStringLiteral("\u00C9lan") << false << true;
        // This single character is a title-case letter, a class apart from upper case, and it
        // counts as a capital at the start.
        QTest::newRow("title-case letter") << QStringLiteral("\u01C5a") << false << true;
        QTest::newRow("no letters") << QStringLiteral("42") << false << false;
        QTest::newRow("lower case") << QStringLiteral("dog") << false << false;
    }

    void tokenFields() {
        QFETCH(QString, surface);
        QFETCH(bool, allCaps);
        QFETCH(bool, capitalized);
        const auto line = annotatedLine(surface + QStringLiteral(":n"));
        QCOMPARE(line.tokenCount(), 1);
        const ProductionToken& token = line.tokens[0];
        QCOMPARE(token.surface, surface);
        QCOMPARE(token.lower, surface.toLower());
        QCOMPARE(token.key, vivevod::tokenKey(surface));
        QCOMPARE(token.isAllCaps, allCaps);
        QCOMPARE(token.isCapitalized, capitalized);
        // The annotation names a class but no lemma, and the field stays unset; it is not filled
        // with the surface form.
        QCOMPARE(token.lemma, std::optional<QString>());
    }

    // Dropped units still take up room: "***" and a space come first, so "dog" starts at 4.
    void unitsWithoutAlphanumericsAreDropped() {
        const auto line = annotatedLine(QStringLiteral("*** dog:n -- \u2026"));
        QCOMPARE(line.tokenCount(), 1);
        QCOMPARE(line.tokens[0].surface, QStringLiteral("dog"));
        QCOMPARE(line.tokens[0].range, (Utf16Range{4, 3}));
    }

    // The emoji takes two UTF-16 units, so "dog" starts at 3 and "owl" at 19; counting code points
    // would give 2 and 18. Unlike the scripted tagger, this one leaves the punctuation out of the
    // tokens.
    void realTaggerRangesAreUtf16() {
        ProductionTokenizer tokenizer;
        const auto line = tokenizer.tokenize(QStringLiteral("\U0001F600 dog, cat... and owl!"));
        QCOMPARE(line.tokenCount(), 4);
        QCOMPARE(line.tokens[0].range, (Utf16Range{3, 3}));
        QCOMPARE(line.tokens[1].surface, QStringLiteral("cat"));
        QCOMPARE(line.tokens[3].range, (Utf16Range{19, 3}));
    }

    void categoryRawValues() {
        QCOMPARE(rawValue(ProductionCategory::prop), QStringLiteral("prop"));
        QCOMPARE(displayName(ProductionCategory::character),
                 QStringLiteral("Characters in Action"));
        QCOMPARE(displayName(ProductionCategory::sound), QStringLiteral("Sounds"));
        for (ProductionCategory category : allProductionCategories) {
            QCOMPARE(productionCategoryFromRawValue(rawValue(category)),
                     std::optional<ProductionCategory>(category));
            // Display names must not be read back as raw values, which is why "Sounds" and "sound"
            // are not interchangeable.
            QCOMPARE(productionCategoryFromRawValue(displayName(category)),
                     std::optional<ProductionCategory>());
        }
        QCOMPARE(productionCategoryFromRawValue(u"props"), std::optional<ProductionCategory>());
    }

    // Terms are trimmed, lower-cased and split at spaces and hyphens, and a blank one is dropped.
    // Two or more words make a phrase; one word stays a single term. "hook-" splits into just one
    // word, so it is kept as written, with its hyphen.
    void lexiconBuildsTermsAndPhrases() {
        const ProductionLexicon lexicon({
            {ProductionCategory::prop,
             {QStringLiteral("  Walkie-Talkie \n"), QStringLiteral("Lamp"), QStringLiteral("   "),
              QStringLiteral("hook-"), QStringLiteral("first  aid kit")}},
        });
        QVERIFY(lexicon.containsWord(ProductionCategory::prop, QStringLiteral("lamp")));
        // The lookup does not change the case of its argument, so callers have to pass the
        // lower-case form.
        QVERIFY(!lexicon.containsWord(ProductionCategory::prop, QStringLiteral("Lamp")));
        QVERIFY(lexicon.containsWord(ProductionCategory::prop, QStringLiteral("hook-")));
        const std::vector<ProductionLexicon::Phrase> phrases = {
            {{QStringLiteral("first"), QStringLiteral("aid"), QStringLiteral("kit")},
             ProductionCategory::prop},
            {{QStringLiteral("walkie"), QStringLiteral("talkie")}, ProductionCategory::prop},
        };
        // The three-word phrase comes before the two-word one although it was given last; the
        // classifier depends on this order to try long phrases first.
        QCOMPARE(lexicon.phrases(), phrases);
        // Terms come back sorted and in cleaned form, with one space between words, so the hyphen
        // and the double space are gone.
        const std::vector<QString> terms = {QStringLiteral("first aid kit"),
                                            QStringLiteral("hook-"), QStringLiteral("lamp"),
                                            QStringLiteral("walkie talkie")};
        QCOMPARE(lexicon.terms(ProductionCategory::prop), terms);
        QVERIFY(lexicon.terms(ProductionCategory::sound).empty());
    }

    // Phrases of one length from several categories come in category order, whatever order the
    // terms were given in.
    void equalLengthPhrasesHaveOneOrder() {
        const ProductionLexicon lexicon({
            {ProductionCategory::sound, {QStringLiteral("car alarm"), QStringLiteral("a b c")}},
            {ProductionCategory::vehicle, {QStringLiteral("car alarm")}},
            {ProductionCategory::prop, {QStringLiteral("alarm clock")}},
        });
        std::vector<ProductionCategory> order;
        for (const auto& phrase : lexicon.phrases()) {
            order.push_back(phrase.category);
        }
        // Length goes before category: the first sound is the three-word "a b c". The two-word
        // phrases follow as prop, vehicle and sound, so the last sound is "car alarm".
        QCOMPARE(order, (std::vector<ProductionCategory>{
                            ProductionCategory::sound, ProductionCategory::prop,
                            ProductionCategory::vehicle, ProductionCategory::sound}));
    }

    void standardLexicon() {
        const ProductionLexicon& standard = ProductionLexicon::standard();
        // The built-in lists hold no names; character matches come from the cues of the script.
        QVERIFY(!ProductionLexicon::standardTerms().contains(ProductionCategory::character));
        const std::vector<QString> vehicles = standard.terms(ProductionCategory::vehicle);
        QVERIFY(std::is_sorted(vehicles.begin(), vehicles.end()));
        QVERIFY(std::find(vehicles.begin(), vehicles.end(), QStringLiteral("eighteen wheeler")) !=
                vehicles.end());
        QVERIFY(std::find(vehicles.begin(), vehicles.end(), QStringLiteral("semi truck")) !=
                vehicles.end());
        QCOMPARE(standard.category(QStringLiteral("dog")),
                 std::optional<ProductionCategory>(ProductionCategory::animal));
        QCOMPARE(standard.category(QStringLiteral("Dog")), std::optional<ProductionCategory>());
        // category answers for single words. "police car" is a built-in phrase, so it is reached
        // through phrases and not from here.
        QCOMPARE(standard.category(QStringLiteral("police car")),
                 std::optional<ProductionCategory>());
        QCOMPARE(standard.category(QStringLiteral("gunshot")),
                 std::optional<ProductionCategory>(ProductionCategory::sound));

        // The built-in lists as transcribed: 536 terms, 34 of them phrases, no term twice.
        std::size_t total = 0;
        std::map<ProductionCategory, std::size_t> phrases;
        QSet<QString> seen;
        for (const auto& [category, list] : ProductionLexicon::standardTerms()) {
            total += list.size();
            for (const QString& term : list) {
                // The set spans the categories, so a term listed under two of them fails as well.
                // A single word can have just one category in a lookup, and its second listing
                // would have no effect.
                QVERIFY2(!seen.contains(term), qPrintable(term));
                seen.insert(term);
            }
        }
        // The total above counts the raw lists, while this counts the phrases the lexicon built
        // from them: 17 + 12 + 5 = 34. Adding or removing a built-in term means changing these
        // numbers too.
        for (const auto& phrase : standard.phrases()) {
            ++phrases[phrase.category];
        }
        QCOMPARE(total, std::size_t(536));
        QCOMPARE(phrases[ProductionCategory::prop], std::size_t(17));
        QCOMPARE(phrases[ProductionCategory::vehicle], std::size_t(12));
        QCOMPARE(phrases[ProductionCategory::sound], std::size_t(5));
        // Longest phrases come first, so the front one shows that no built-in phrase has more than
        // three words.
        QCOMPARE(standard.phrases().front().words.size(), std::size_t(3));
    }
};

VIVEVOD_REGISTER_TEST(ProductionTokenizerTest);
#include "ProductionTokenizerTest.moc"
