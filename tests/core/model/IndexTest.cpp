/*
 * Checks how a flat list of script elements becomes scenes, speakers and dialogue spans, and how
 * differently written cues end up at one speaker. Tests build a list with small helpers, construct
 * an index from it together with character records and a folding flag, and read the results back.
 * A cue is first cleaned of case, extensions and markup, then mapped through the aliases, then
 * through the folds; the later tests take these steps apart. Expected positions are indices into
 * the element list, so inserting an element into a fixture shifts them.
 */
#include "model/CharacterResolver.h"
#include "model/ScriptIndex.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using Elements = std::vector<ScriptElement>;
using Records = std::map<QString, CharacterInfo>;

// The other builders go through here. Passing std::nullopt gives an element with no content, which
// is a different input from one holding an empty string.
ScriptElement element(ElementType type, std::optional<QString> content) {
    ScriptElement e;
    e.type = type;
    e.content = std::move(content);
    return e;
}

ScriptElement heading(const QString& text) {
    return element(ElementType::sceneHeading, text);
}
// The name is stored as written; cleaning it up is the job of the code under test.
ScriptElement cue(const QString& name) {
    return element(ElementType::character, name);
}
ScriptElement line(const QString& text) {
    return element(ElementType::dialogue, text);
}
ScriptElement action(const QString& text) {
    return element(ElementType::action, text);
}

// A speech of `lines` lines under one cue.
void speech(Elements& elements, const QString& name, int lines) {
    // With zero lines the cue still goes in, which gives a speaker who is cued but says nothing.
    // The sorting and folding tests rely on that.
    elements.push_back(cue(name));
    for (int i = 0; i < lines; ++i) {
        elements.push_back(line(QStringLiteral("Line %1.").arg(i)));
    }
}

// Leaves all other fields of the record at their defaults, as the tests look at nothing but the
// aliases.
CharacterInfo withAliases(std::vector<QString> aliases) {
    CharacterInfo info;
    info.aliases = std::move(aliases);
    return info;
}

// Keeps the order of the index, so a comparison with this list checks the sorting as well as which
// speakers exist.
QStringList names(const ScriptIndex& index) {
    QStringList result;
    for (const ScriptIndex::Speaker& speaker : index.characters) {
        result << speaker.name;
    }
    return result;
}

// Turns the index's vectors into a type whose elements QCOMPARE can print when a comparison fails.
QStringList toList(const std::vector<QString>& values) {
    return QStringList(values.begin(), values.end());
}

}  // namespace

// The slots share no state: each builds its own elements and records, so a fixture can be changed
// without touching another test.
class IndexTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyList() {
        // Folding is switched on to show that it copes with having no speakers at all.
        const ScriptIndex index(Elements{}, Records{}, true);
        QVERIFY(index.scenes.empty());
        QVERIFY(index.characters.empty());
        QVERIFY(index.dialogue.empty());
        QCOMPARE(index.leadingElementRange, (ScriptIndex::ElementRange{0, 0}));
        // Position 0 is already outside an empty list, and the lookup answers that with no scene.
        QCOMPARE(index.scene(0), std::nullopt);
    }

    // Without a heading the whole list is the leading range. Ranges are half-open, so two elements
    // give {0, 2}, and -1 stands for the scene of whatever lies there.
    void speechWithoutScenes() {
        const ScriptIndex index(Elements{cue(QStringLiteral("BOB")), line(QStringLiteral("Hi."))},
                                Records{}, false);
        QVERIFY(index.scenes.empty());
        QCOMPARE(index.leadingElementRange, (ScriptIndex::ElementRange{0, 2}));
        QCOMPARE(index.characters.size(), std::size_t(1));
        const ScriptIndex::Speaker& bob = index.characters.front();
        QCOMPARE(bob.name, QStringLiteral("BOB"));
        QCOMPARE(toList(bob.cueNames), QStringList{QStringLiteral("BOB")});
        QCOMPARE(bob.cueCount, 1);
        QCOMPARE(bob.lineCount, 1);
        QCOMPARE(bob.spokenCharacterCount, 3);
        QCOMPARE(bob.sceneIndices, (std::set<qsizetype>{-1}));
        // The leading range counts as a scene here: the set holds nothing but -1, and its size is
        // still 1.
        QCOMPARE(bob.sceneCount(), 1);
        QCOMPARE(index.dialogue.size(), std::size_t(1));
        // The numbers are the line's own position 1, its cue's position 0 and the scene index -1.
        // The fields are filled by position, so their order in DialogueSpan matters.
        const ScriptIndex::DialogueSpan expected{
            1,     0,    -1, QStringLiteral("BOB"), QStringLiteral("BOB"), QStringLiteral("Hi."),
            false, false};
        QCOMPARE(index.dialogue.front(), expected);
    }

    void scenesAndRanges() {
        // The whitespace around the heading is trimmed away while the scene number keeps its
        // blanks, as the expected first scene shows.
        ScriptElement numbered = heading(QStringLiteral("  INT. ATTIC - NIGHT \n"));
        numbered.sceneNumber = QStringLiteral(" 4A ");
        const Elements elements{
            action(QStringLiteral("Before.")),     // 0
            numbered,                              // 1
            cue(QStringLiteral("BOB")),            // 2
            line(QStringLiteral("Up here.")),      // 3
            heading(QStringLiteral("EXT. ROOF")),  // 4
            action(QStringLiteral("Wind.")),       // 5
        };
        const ScriptIndex index(elements, Records{}, false);
        // The leading range stops at the first heading, so it holds just the action at position 0.
        QCOMPARE(index.leadingElementRange, (ScriptIndex::ElementRange{0, 1}));
        QCOMPARE(index.scenes.size(), std::size_t(2));
        // A scene's range begins with its own heading and ends before the next one, here [1, 4).
        // The last scene runs to the end of the list, 6.
        const ScriptIndex::Scene first{0, 1, QStringLiteral("INT. ATTIC - NIGHT"),
                                       QStringLiteral(" 4A "), ScriptIndex::ElementRange{1, 4}};
        const ScriptIndex::Scene second{1, 4, QStringLiteral("EXT. ROOF"), std::nullopt,
                                        ScriptIndex::ElementRange{4, 6}};
        QCOMPARE(index.scenes[0], first);
        QCOMPARE(index.scenes[1], second);

        // A heading belongs to the scene it opens, hence 4 gives scene 1 and not 0. Positions
        // before the first heading, negative ones and those at or past the end give no scene.
        const std::vector<std::pair<qsizetype, std::optional<qsizetype>>> lookups = {
            {-1, std::nullopt}, {0, std::nullopt},    {1, 0}, {3, 0}, {4, 1}, {5, 1},
            {6, std::nullopt},  {1000, std::nullopt},
        };
        for (const auto& [elementIndex, sceneIndex] : lookups) {
            const std::optional<ScriptIndex::Scene> scene = index.scene(elementIndex);
            QCOMPARE(scene ? std::optional<qsizetype>(scene->index) : std::nullopt, sceneIndex);
        }

        // The first scene has one span, the line at position 3. The second holds only a heading
        // and an action, neither of which is dialogue.
        QCOMPARE(index.dialogueIn(first).size(), std::size_t(1));
        QVERIFY(index.dialogueIn(second).empty());
    }

    // The same speaker talks before the first heading and in both scenes, so the set must hold -1
    // next to 0 and 1.
    void leadingSpansStayOutOfScenes() {
        const Elements elements{
            cue(QStringLiteral("BOB")),        line(QStringLiteral("Early.")),
            heading(QStringLiteral("INT. A")), cue(QStringLiteral("BOB")),
            line(QStringLiteral("Later.")),    heading(QStringLiteral("INT. B")),
            cue(QStringLiteral("BOB")),        line(QStringLiteral("Last.")),
        };
        const ScriptIndex index(elements, Records{}, false);
        QCOMPARE(index.characters.front().sceneIndices, (std::set<qsizetype>{-1, 0, 1}));
        QCOMPARE(index.characters.front().sceneCount(), 3);
        // Asking for scene 0 must return neither the leading line nor the one of the next scene,
        // even though the speaker is the same.
        const auto firstScene = index.dialogueIn(index.scenes[0]);
        QCOMPARE(firstScene.size(), std::size_t(1));
        QCOMPARE(firstScene.front().text, QStringLiteral("Later."));
        // Spans of the leading range belong to no scene but still to their speaker.
        QCOMPARE(index.dialogueFor(QStringLiteral("BOB")).size(), std::size_t(3));
    }

    void cueSpellingsMeetInOneSpeaker() {
        Elements elements;
        // The spellings differ in case, a parenthesised extension, emphasis marks and the caret.
        // All four clean up to BOB, so the name is listed once while the cues and lines add up to
        // 4.
        for (const char* spelling : {"BOB", "Bob (V.O.)", "BOB (CONT'D)", "*BOB* ^"}) {
            speech(elements, QString::fromUtf8(spelling), 1);
        }
        const ScriptIndex index(elements, Records{}, false);
        QCOMPARE(names(index), QStringList{QStringLiteral("BOB")});
        QCOMPARE(toList(index.characters.front().cueNames), QStringList{QStringLiteral("BOB")});
        QCOMPARE(index.characters.front().cueCount, 4);
        QCOMPARE(index.characters.front().lineCount, 4);
    }

    // These cues have nothing left after cleaning, or no content to begin with. A null QString
    // stands for the latter, because a data column holds plain strings.
    void emptyCueEndsSpeech_data() {
        QTest::addColumn<QString>("emptyCue");
        QTest::newRow("extension only") << QStringLiteral("(V.O.)");
        QTest::newRow("caret only") << QStringLiteral("^");
        QTest::newRow("emphasis only") << QStringLiteral("**");
        QTest::newRow("absent content") << QString();
    }

    // A nameless cue still closes the speech before it. "Two." must not fall to BOB, and as it has
    // no speaker it gets no span.
    void emptyCueEndsSpeech() {
        QFETCH(QString, emptyCue);
        Elements elements{cue(QStringLiteral("BOB")), line(QStringLiteral("One."))};
        // The test is isNull() and not isEmpty(), so that an empty but present string would still
        // be passed on as content.
        elements.push_back(element(ElementType::character, emptyCue.isNull()
                                                               ? std::nullopt
                                                               : std::optional<QString>(emptyCue)));
        elements.push_back(line(QStringLiteral("Two.")));
        const ScriptIndex index(elements, Records{}, true);
        QCOMPARE(names(index), QStringList{QStringLiteral("BOB")});
        QCOMPARE(index.dialogue.size(), std::size_t(1));
        QCOMPARE(index.dialogue.front().text, QStringLiteral("One."));
    }

    // One cue at position 0 covers everything up to the end. The page break at 3, the blank line
    // at 5 and the contentless line at 6 give no span but do not interrupt the speech either,
    // which leaves spans for 1, 2, 4 and 7.
    void speechRunsThroughParentheticalsAndPageBreaks() {
        const Elements elements{
            cue(QStringLiteral("BOB")),
            element(ElementType::parenthetical, QStringLiteral("(quietly)")),
            line(QStringLiteral("Go.")),
            element(ElementType::pageBreak, QStringLiteral("===")),
            line(QStringLiteral(" Now.\n")),
            line(QStringLiteral("   ")),
            element(ElementType::dialogue, std::nullopt),
            line(QStringLiteral("Yes.")),
        };
        const ScriptIndex index(elements, Records{}, false);
        QCOMPARE(index.dialogue.size(), std::size_t(4));
        for (const ScriptIndex::DialogueSpan& span : index.dialogue) {
            QCOMPARE(span.cueElementIndex, 0);
        }
        QVERIFY(index.dialogue[0].isParenthetical);
        QCOMPARE(index.dialogue[0].text, QStringLiteral("(quietly)"));
        QVERIFY(!index.dialogue[1].isParenthetical);
        QCOMPARE(index.dialogue[2].text, QStringLiteral("Now."));
        QCOMPARE(index.dialogue[3].elementIndex, 7);
        // The parenthetical has a span but is not a spoken line, so 3 of the 4 spans count. Their
        // trimmed texts "Go.", "Now." and "Yes." have 3 + 4 + 4 = 11 characters.
        QCOMPARE(index.characters.front().lineCount, 3);
        QCOMPARE(index.characters.front().spokenCharacterCount, 11);
    }

    // The span count tells what the element in between did. With 1 it ended the speech and "Two."
    // has no speaker; with 2 it was passed over; with 3 it became a span itself.
    void speechEnders_data() {
        QTest::addColumn<ElementType>("between");
        QTest::addColumn<int>("spans");
        QTest::newRow("action") << ElementType::action << 1;
        QTest::newRow("transition") << ElementType::transition << 1;
        QTest::newRow("synopsis") << ElementType::synopsis << 1;
        QTest::newRow("section") << ElementType::section << 1;
        QTest::newRow("scene heading") << ElementType::sceneHeading << 1;
        QTest::newRow("none") << ElementType::none << 1;
        QTest::newRow("page break") << ElementType::pageBreak << 2;
        QTest::newRow("parenthetical") << ElementType::parenthetical << 3;
        QTest::newRow("lyric") << ElementType::lyric << 3;
    }

    void speechEnders() {
        QFETCH(ElementType, between);
        QFETCH(int, spans);
        // The element in between has real text, so its type decides the outcome and not blankness.
        const Elements elements{cue(QStringLiteral("BOB")), line(QStringLiteral("One.")),
                                element(between, QStringLiteral("x")),
                                line(QStringLiteral("Two."))};
        const ScriptIndex index(elements, Records{}, false);
        QCOMPARE(qsizetype(index.dialogue.size()), spans);
    }

    void spokenCharactersAreGraphemes() {
        // A thumbs-up with a skin tone, a space and an e with a combining acute: 3 characters.
        const Elements elements{cue(QStringLiteral("ANA")),
                                line(QStringLiteral("\U0001F44D\U0001F3FD e\u0301"))};
        // The same line is 5 code points and 7 UTF-16 units long, so counting either of those
        // would give a different result. The space counts like any other character.
        const ScriptIndex index(elements, Records{}, false);
        QCOMPARE(index.characters.front().spokenCharacterCount, 3);
    }

    // A dual cue starts a speech of its own, and what follows belongs to its position 2. The flag
    // marks only the right-hand side: BOB's line stays unflagged although a dual speech comes
    // after it.
    void dualDialogueFlags() {
        const Elements elements{
            cue(QStringLiteral("BOB")),
            line(QStringLiteral("Left.")),
            element(ElementType::dualDialogueCharacter, QStringLiteral("ALICE")),
            element(ElementType::dualDialogueParenthetical, QStringLiteral("(aside)")),
            element(ElementType::dualDialogue, QStringLiteral("Right.")),
        };
        const ScriptIndex index(elements, Records{}, false);
        QCOMPARE(index.dialogue.size(), std::size_t(3));
        QCOMPARE(index.dialogue[0].character, QStringLiteral("BOB"));
        QVERIFY(!index.dialogue[0].isDualRight);
        QCOMPARE(index.dialogue[1].character, QStringLiteral("ALICE"));
        QVERIFY(index.dialogue[1].isParenthetical);
        QVERIFY(index.dialogue[1].isDualRight);
        QCOMPARE(index.dialogue[2].cueElementIndex, 2);
        QVERIFY(!index.dialogue[2].isParenthetical);
        QVERIFY(index.dialogue[2].isDualRight);
    }

    // Speakers are sorted by line count, highest first, and by name where counts are equal. The
    // fixture adds them in another order so that insertion order cannot pass for the right result.
    void speakersByLinesThenName() {
        Elements elements;
        speech(elements, QStringLiteral("C"), 3);
        speech(elements, QStringLiteral("A"), 3);
        speech(elements, QStringLiteral("B"), 5);
        speech(elements, QStringLiteral("D"), 0);
        // Name order is by code point: U+FF21 sorts before U+1F600 although its UTF-16 code
        // unit is larger than the emoji's lead surrogate.
        speech(elements, QStringLiteral("\U0001F600"), 0);
        speech(elements, QStringLiteral("\uFF21"), 0);
        const ScriptIndex index(elements, Records{}, false);
        // B leads with 5 lines, A and C tie at 3, and the three silent speakers are ordered by
        // name alone. Having no lines does not remove a speaker from the list.
        QCOMPARE(names(index), (QStringList{"B", "A", "C", "D", "\uFF21", "\U0001F600"}));
    }

    // character() expects a name that is already resolved: it neither changes case nor strips
    // extensions. Raw cue text has to go through resolveCue first, as the last check does.
    void characterLookup() {
        const Elements elements{cue(QStringLiteral("BOB")), line(QStringLiteral("Hi.")),
                                cue(QStringLiteral("Jos\u00E9")), line(QStringLiteral("Hola."))};
        const ScriptIndex index(elements, Records{}, false);
        QVERIFY(index.character(QStringLiteral("BOB")).has_value());
        QVERIFY(!index.character(QStringLiteral("bob")).has_value());
        QVERIFY(!index.character(QStringLiteral("BOB (V.O.)")).has_value());
        // Canonically equivalent spellings are the same name.
        const auto jose = index.character(QStringLiteral("JOSE\u0301"));
        QVERIFY(jose.has_value());
        // The cue was typed with a lower-case accented letter; the stored name is upper case and
        // uses the single-character form of it.
        QCOMPARE(jose->name, QStringLiteral("JOS\u00C9"));
        QCOMPARE(index.dialogueFor(QStringLiteral("JOSE\u0301")).size(), std::size_t(1));
        QCOMPARE(index.character(index.resolver.resolveCue(QStringLiteral("bob (o.s.)")))->name,
                 QStringLiteral("BOB"));
    }

    // Record names and aliases are cleaned the same way as cues, so "bobby (v.o.)" is stored as
    // BOBBY.
    void aliases() {
        const Records records{
            {QStringLiteral("Bob"),
             withAliases({QStringLiteral("Robert"), QStringLiteral("bobby (v.o.)")})},
            {QStringLiteral("(V.O.)"), withAliases({QStringLiteral("Nobody")})},
            {QStringLiteral("Eve"), withAliases({QStringLiteral("(cont'd)")})},
        };
        // No elements are given, which shows that the alias index depends on the records alone.
        const CharacterResolver resolver(Elements{}, records, false);
        // Each usable record name maps to itself as well, so that a name can compete with an alias
        // for the same key.
        const CharacterResolver::NameMap expected{
            {QStringLiteral("BOB"), QStringLiteral("BOB")},
            {QStringLiteral("ROBERT"), QStringLiteral("BOB")},
            {QStringLiteral("BOBBY"), QStringLiteral("BOB")},
            {QStringLiteral("EVE"), QStringLiteral("EVE")},
        };
        QCOMPARE(resolver.aliasIndex, expected);
        QVERIFY(resolver.foldIndex.empty());
        QCOMPARE(resolver.resolveCue(QStringLiteral("ROBERT")), QStringLiteral("BOB"));
        QCOMPARE(resolver.resolveCue(QStringLiteral("*Bobby* ^")), QStringLiteral("BOB"));
        // A name without an entry resolves to its own cleaned form, here in upper case.
        QCOMPARE(resolver.resolveCue(QStringLiteral("Nobody")), QStringLiteral("NOBODY"));
        QCOMPARE(resolver.resolveCue(QStringLiteral("(V.O.)")), QString());

        const Elements elements{cue(QStringLiteral("BOB")), line(QStringLiteral("Hi.")),
                                cue(QStringLiteral("ROBERT")), line(QStringLiteral("Yo."))};
        // Both cues lead to one speaker, but the name under which each line was cued stays
        // available in cueNames and in the span.
        const ScriptIndex index(elements, records, false);
        QCOMPARE(names(index), QStringList{QStringLiteral("BOB")});
        QCOMPARE(toList(index.characters.front().cueNames),
                 (QStringList{QStringLiteral("BOB"), QStringLiteral("ROBERT")}));
        QCOMPARE(index.dialogue[1].cueName, QStringLiteral("ROBERT"));
        QCOMPARE(index.dialogue[1].character, QStringLiteral("BOB"));
    }

    // Records are applied in ascending order of their names (by code point), each name before
    // its aliases; the last write to a key wins. The outcome never depends on anything else.
    void aliasCollisionsResolveInNameOrder_data() {
        QTest::addColumn<QStringList>("recordNames");
        QTest::addColumn<QStringList>("recordAliases");  // one comma-separated list per record
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("expected");
        // ANN is applied first and claims ANN and ANNIE. ZED follows and overwrites ANN with its
        // alias, so the cue ANN now means ZED.
        QTest::newRow("later record's alias takes a name")
            << QStringList{"ANN", "ZED"} << QStringList{"ANNIE", "ANN"} << "ANN"
            << "ZED";
        // ANNIE was stored as ANN before ZED took that key over. The lookup takes a single step
        // and does not go on from ANN to ZED.
        QTest::newRow("aliases are not chained")
            << QStringList{"ANN", "ZED"} << QStringList{"ANNIE", "ANN"} << "ANNIE"
            << "ANN";
        // ALICE stores SAM as her alias, then the record SAM writes its own name to the same key
        // and wins.
        QTest::newRow("later record's name beats an earlier alias")
            << QStringList{"ALICE", "SAM"} << QStringList{"SAM", ""} << "SAM"
            << "SAM";
        // MARY is listed first but BETH sorts before her, so MARY is the last to write MOM.
        QTest::newRow("two records share an alias")
            << QStringList{"MARY", "BETH"} << QStringList{"MOM", "MOM"} << "MOM"
            << "MARY";
        QTest::newRow("names differing only in case")
            << QStringList{"bob", "BOB"} << QStringList{"", ""} << "Bob"
            << "BOB";
        // U+FF21 is applied first and the emoji overwrites X. In UTF-16 order the emoji's lead
        // surrogate would come first and the result would be the other way round.
        QTest::newRow("code point order, not UTF-16 order")
            << QStringList{"\U0001F600", "\uFF21"} << QStringList{"X", "X"} << "X"
            << "\U0001F600";
        // The map holds two records because the spellings differ, but both names normalise to the
        // composed form. The alias of the second therefore leads to that form too.
        QTest::newRow("canonically equivalent names are one name")
            << QStringList{"JOS\u00C9", "JOSE\u0301"} << QStringList{"PEPE", "PEPITO"} << "pepito"
            << "JOS\u00C9";
    }

    // The records go into a map sorted by QString, whose order is that of UTF-16 units. The
    // resolver therefore cannot rely on the map's own order for the emoji row.
    void aliasCollisionsResolveInNameOrder() {
        QFETCH(QStringList, recordNames);
        QFETCH(QStringList, recordAliases);
        QFETCH(QString, cue);
        QFETCH(QString, expected);
        Records records;
        for (qsizetype i = 0; i < recordNames.size(); ++i) {
            // Skipping empty parts turns an empty entry into a record without aliases; otherwise
            // it would have a single empty one.
            const QStringList aliases = recordAliases.at(i).split(u',', Qt::SkipEmptyParts);
            records.emplace(recordNames.at(i),
                            withAliases(std::vector<QString>(aliases.begin(), aliases.end())));
        }
        const CharacterResolver resolver(Elements{}, records, false);
        QCOMPARE(resolver.resolveCue(cue), expected);
    }

    // The same elements are indexed with folding off and on, so the flag alone accounts for the
    // difference. Folding adds YOUNG JOHN's 2 lines to JOHN's 4.
    void folding() {
        Elements elements;
        speech(elements, QStringLiteral("JOHN"), 4);
        speech(elements, QStringLiteral("YOUNG JOHN"), 2);

        const ScriptIndex unfolded(elements, Records{}, false);
        QCOMPARE(names(unfolded), (QStringList{"JOHN", "YOUNG JOHN"}));

        const ScriptIndex folded(elements, Records{}, true);
        QCOMPARE(names(folded), QStringList{QStringLiteral("JOHN")});
        const ScriptIndex::Speaker& john = folded.characters.front();
        QCOMPARE(john.lineCount, 6);
        QCOMPARE(john.cueCount, 2);
        // Folding changes who a line belongs to, not how it was cued: both cue names are kept, and
        // the last span still says YOUNG JOHN.
        QCOMPARE(toList(john.cueNames), (QStringList{"JOHN", "YOUNG JOHN"}));
        const ScriptIndex::DialogueSpan& young = folded.dialogue.back();
        QCOMPARE(young.character, QStringLiteral("JOHN"));
        QCOMPARE(young.cueName, QStringLiteral("YOUNG JOHN"));
        // The fold index lists just the names that were replaced. Unlike in the alias index, the
        // winner has no entry pointing to itself.
        QCOMPARE(
            folded.resolver.foldIndex,
            (CharacterResolver::NameMap{{QStringLiteral("YOUNG JOHN"), QStringLiteral("JOHN")}}));
    }

    // Names that are equal once their prefixes are removed form a group. Its winner is the one
    // with the most lines, then the shortest name, then the first in name order.
    void foldWinners_data() {
        QTest::addColumn<QStringList>("speakers");  // "NAME:lines"
        QTest::addColumn<QStringList>("expected");  // resulting speaker names, in index order
        QTest::newRow("most lines wins")
            << QStringList{"JOHN:4", "YOUNG JOHN:2"} << QStringList{"JOHN"};
        // The bare name has no advantage of its own: with 3 lines against 1 the prefixed form
        // wins.
        QTest::newRow("prefixed winner")
            << QStringList{"JOHN:1", "YOUNG JOHN:3"} << QStringList{"YOUNG JOHN"};
        QTest::newRow("tie: shorter name")
            << QStringList{"DR. SMITH:3", "SMITH:3"} << QStringList{"SMITH"};
        // Two prefixed forms fold together even though a bare LEE does not occur. Lines and length
        // are equal, so the order of the names decides, and MR. comes before MS.
        QTest::newRow("tie: first in order")
            << QStringList{"MS. LEE:2", "MR. LEE:2"} << QStringList{"MR. LEE"};
        // Removing the prefix here would leave no name, so the word is taken as the name itself.
        QTest::newRow("prefix alone keeps its name")
            << QStringList{"NURSE:2"} << QStringList{"NURSE"};
        QTest::newRow("nurse folds with her name")
            << QStringList{"NURSE JOY:1", "JOY:2"} << QStringList{"JOY"};
        // With nobody to fold into, NURSE JOY keeps her full name and the prefix is not simply cut
        // off. ANN stands first for having more lines.
        QTest::newRow("variant without base stays")
            << QStringList{"NURSE JOY:1", "ANN:2"} << QStringList{"ANN", "NURSE JOY"};
        // Membership in a group depends on the cue and not on having lines: OLD TOM speaks none
        // and is folded all the same.
        QTest::newRow("cue without lines takes part")
            << QStringList{"OLD TOM:0", "TOM:1"} << QStringList{"TOM"};
        // Prefixes can be stacked, and all of them are removed to find the group. With one line
        // each, the shortest name wins.
        QTest::newRow("three variants")
            << QStringList{"DR. GRAY:1", "MRS. DR. GRAY:1", "GRAY:1"} << QStringList{"GRAY"};
    }

    void foldWinners() {
        QFETCH(QStringList, speakers);
        QFETCH(QStringList, expected);
        Elements elements;
        for (const QString& entry : speakers) {
            // Splits at the last colon, so a name could itself contain one. A number that does not
            // parse becomes 0 through toInt().
            const qsizetype colon = entry.lastIndexOf(u':');
            speech(elements, entry.left(colon), entry.mid(colon + 1).toInt());
        }
        const ScriptIndex index(elements, Records{}, true);
        QCOMPARE(names(index), expected);
    }

    // Folding works on alias-resolved names; a character record with no cue takes no part.
    void foldingAfterAliases() {
        // JOHNNY turns into JOHN before folding, and that is what YOUNG JOHN then meets. Folding
        // on the raw cue names would find no partner for it.
        const Records records{
            {QStringLiteral("JOHN"), withAliases({QStringLiteral("JOHNNY")})},
            {QStringLiteral("YOUNG ANN"), CharacterInfo{}},
        };
        Elements elements;
        speech(elements, QStringLiteral("JOHNNY"), 2);
        speech(elements, QStringLiteral("YOUNG JOHN"), 1);
        // ANN is cued but YOUNG ANN has just a record, so no group of two arises and no fold for
        // ANN appears in the expected index.
        speech(elements, QStringLiteral("ANN"), 1);
        const CharacterResolver resolver(elements, records, true);
        QCOMPARE(
            resolver.foldIndex,
            (CharacterResolver::NameMap{{QStringLiteral("YOUNG JOHN"), QStringLiteral("JOHN")}}));
        // Here a cue goes through the alias step and stops, since JOHN is the winner of its group.
        QCOMPARE(resolver.resolveCue(QStringLiteral("Johnny")), QStringLiteral("JOHN"));
        QCOMPARE(resolver.resolveCue(QStringLiteral("YOUNG ANN")), QStringLiteral("YOUNG ANN"));
    }

    // The id and title are filled in to show that they leave no trace: the index built from the
    // script must equal the one built from its elements alone.
    void scriptOverloadReadsOnlyElements() {
        Script script;
        script.id = QStringLiteral("S");
        script.metadata.title = QStringLiteral("Title");
        speech(script.elements, QStringLiteral("JOHN"), 2);
        speech(script.elements, QStringLiteral("OLD JOHN"), 1);
        const ScriptIndex fromScript(script, Records{}, true);
        const ScriptIndex fromElements(script.elements, Records{}, true);
        QCOMPARE(fromScript.characters, fromElements.characters);
        QCOMPARE(fromScript.dialogue, fromElements.dialogue);
        // The resolver's own script constructor has to agree as well, folds included.
        QCOMPARE(fromScript.resolver, CharacterResolver(script, Records{}, true));
    }

    // Walks through allElementTypes, so a type added there is checked too and counts as neither
    // spoken nor transparent until the expectations are extended. Parentheticals are not in the
    // spoken group, which is why they do not add to a speaker's lines.
    void elementGroups() {
        for (const ElementType type : allElementTypes) {
            const bool spoken = type == ElementType::dialogue ||
                                type == ElementType::dualDialogue || type == ElementType::lyric;
            QCOMPARE(ScriptIndex::isSpokenBody(type), spoken);
            QCOMPARE(ScriptIndex::isTransparent(type), type == ElementType::pageBreak);
        }
    }

    // An element is blank if its type never shows text or if its content is absent or whitespace
    // only.
    void isBlank_data() {
        QTest::addColumn<ElementType>("type");
        QTest::addColumn<QString>("content");  // a null QString stands for absent content
        QTest::addColumn<bool>("blank");
        // A page break is blank whatever text it carries.
        QTest::newRow("page break with text") << ElementType::pageBreak << "x" << true;
        QTest::newRow("action of a line break") << ElementType::action << "\n" << true;
        QTest::newRow("absent content") << ElementType::dialogue << QString() << true;
        // A line separator, a no-break space and a next-line control all count as whitespace, so
        // trimming ASCII blanks alone would not be enough.
        QTest::newRow("separators") << ElementType::dialogue << "\u2028\u00A0\u0085" << true;
        QTest::newRow("text") << ElementType::dialogue << " a " << false;
        // U+200B is not whitespace in Unicode despite its name, so a line holding only that
        // character is kept as text.
        QTest::newRow("zero-width space is text") << ElementType::dialogue << "\u200B" << false;
    }

    void isBlank() {
        QFETCH(ElementType, type);
        QFETCH(QString, content);
        QFETCH(bool, blank);
        // Turns the null string of the data row back into truly absent content before the check.
        const ScriptElement e =
            element(type, content.isNull() ? std::nullopt : std::optional<QString>(content));
        QCOMPARE(ScriptIndex::isBlank(e), blank);
    }
};

VIVEVOD_REGISTER_TEST(IndexTest);
#include "IndexTest.moc"
