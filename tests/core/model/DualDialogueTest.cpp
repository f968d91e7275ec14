/*
 * Pins the repair that turns a cue ending in a caret into the right-hand side of a dual dialogue.
 * The repair removes the caret and surrounding blanks, gives the cue and its speech dual kinds,
 * and walks back to flag the cue of the left-hand speech. Revision and authorship marks are
 * character ranges, so they must shift and shrink with the content. The last test covers a
 * separate in-place step that settles the kinds of speech lines after a cue that is already dual.
 * Helpers build short element lists and reduce results to kinds or flagged indices.
 */
#include "model/ScriptElement.h"

#include "support/TestRegistry.h"

#include <QTest>

// The type must be known to Qt's meta-type system to travel through a test data column and QFETCH.
// The macro belongs outside any namespace, hence its place above the using directive.
Q_DECLARE_METATYPE(vivevod::ScriptElement)

using namespace vivevod;

namespace {

using T = ElementType;

// Leaving out the content gives an element with none at all, which is a different case from
// present but empty content.
ScriptElement el(ElementType type, std::optional<QString> content = std::nullopt) {
    ScriptElement e;
    e.type = type;
    e.content = std::move(content);
    return e;
}

// With this overload u"" gives present, empty content, so el(T::action, u"") and el(T::action)
// build different elements.
ScriptElement el(ElementType type, const char16_t* content) {
    return el(type, QString::fromUtf16(content));
}

std::vector<ElementType> kinds(const std::vector<ScriptElement>& list) {
    std::vector<ElementType> out;
    for (const auto& e : list) {
        out.push_back(e.type);
    }
    return out;
}

// Indices of elements whose nextElementIsDualDialogue is set.
std::vector<std::size_t> flagged(const std::vector<ScriptElement>& list) {
    // Tests for presence and not for true, so a flag set to false would be listed as well.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].nextElementIsDualDialogue.has_value()) {
            out.push_back(i);
        }
    }
    return out;
}

// Returns the cue's content whether or not a repair took place, so callers that expect unchanged
// text must check the type separately. Taking front() relies on the repair keeping the element in
// the list.
std::optional<QString> repairedCue(const char16_t* content) {
    return migratedToDualDialogue({el(T::character, content)}).front().content;
}

}  // namespace

class DualDialogueTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyAndCaretFreeListsComeBackEqual() {
        QVERIFY(migratedToDualDialogue({}).empty());
        // Each caret here is a near miss: in a dialogue, before a line break, or in an action. The
        // dual cue has no caret, so its presence alone must not make the repair flag a left-hand
        // cue.
        const std::vector<ScriptElement> plain{
            el(T::sceneHeading, u"INT. ROOM - DAY"),
            el(T::character, u"ANNA"),
            el(T::dialogue, u"Hi^"),
            el(T::character, u"BEN ^\n"),
            el(T::dualDialogueCharacter, u"CARL"),
            el(T::dualDialogue, u"Yo."),
            el(T::action, u"^"),
        };
        QCOMPARE(migratedToDualDialogue(plain), plain);
    }

    void loneCaretGivesPresentEmptyContent() {
        const auto out = migratedToDualDialogue({el(T::character, u"^")});
        QCOMPARE(out.front().type, T::dualDialogueCharacter);
        // Checked before the dereference below: the content must become empty, not absent.
        QVERIFY(out.front().content.has_value());
        QCOMPARE(*out.front().content, QString());
    }

    void trimming() {
        QCOMPARE(repairedCue(u"  BOB ^  "), QStringLiteral("BOB"));
        // Just one caret is taken per cue; the second stays as text.
        QCOMPARE(repairedCue(u"BOB^^"), QStringLiteral("BOB^"));
        // The no-break space U+00A0 and the ideographic space U+3000 count as blanks, like the
        // tab.
        QCOMPARE(repairedCue(u"\tBOB\u00A0^\u3000"), QStringLiteral("BOB"));
        QCOMPARE(repairedCue(u"BOB (V.O.) ^"), QStringLiteral("BOB (V.O.)"));
        // Line breaks are not blanks: a leading one stays, a trailing one blocks the repair.
        QCOMPARE(repairedCue(u"\nBOB ^"), QStringLiteral("\nBOB"));
        const auto blocked = migratedToDualDialogue({el(T::character, u"BOB ^\n")});
        QCOMPARE(blocked.front().type, T::character);
        QCOMPARE(*blocked.front().content, QStringLiteral("BOB ^\n"));
        // The caret goes as the last user-perceived character: after a prepended mark (U+0600
        // is Grapheme_Cluster_Break=Prepend) both form one character.
        QCOMPARE(repairedCue(u"AB \u0600^"), QStringLiteral("AB"));
    }

    void absentContentStaysUnchanged() {
        // The third element is a cue with no content, so the caret check has to cope with an
        // absent value.
        const std::vector<ScriptElement> in{el(T::character, u"ANNA"), el(T::dialogue, u"Hi."),
                                            el(T::character), el(T::dialogue, u"Yo.")};
        QCOMPARE(migratedToDualDialogue(in), in);
    }

    void basicPair() {
        const std::vector<ScriptElement> in{el(T::character, u"ANNA"), el(T::dialogue, u"Hi."),
                                            el(T::character, u"BEN ^"), el(T::dialogue, u"Yo.")};
        const std::vector<ScriptElement> copy = in;
        const auto out = migratedToDualDialogue(in);
        QCOMPARE(in, copy);  // the input is not changed
        QCOMPARE(kinds(out), (std::vector<T>{T::character, T::dialogue, T::dualDialogueCharacter,
                                             T::dualDialogue}));
        // The flag goes on the left-hand cue, not on the dialogue directly before "BEN ^". It is
        // set to true, while the other elements have no value there at all.
        QCOMPARE(out[0].nextElementIsDualDialogue, std::optional<bool>(true));
        QCOMPARE(*out[2].content, QStringLiteral("BEN"));
        QCOMPARE(flagged(out), (std::vector<std::size_t>{0}));
        QCOMPARE(out[1], in[1]);
        QCOMPARE(out[3].content, in[3].content);
    }

    void emptyActionIsPassedOver() {
        // The walk back from "BEN^" at 4 passes two actions, one without content and one with
        // empty content, then the dialogue, and reaches "ANNA" at 0.
        const auto out = migratedToDualDialogue(
            {el(T::character, u"ANNA"), el(T::dialogue, u"Hi."), el(T::action, u""), el(T::action),
             el(T::character, u"BEN^"), el(T::dialogue, u"Yo.")});
        QCOMPARE(flagged(out), (std::vector<std::size_t>{0}));
        QCOMPARE(out[4].type, T::dualDialogueCharacter);
    }

    void nonEmptyActionEndsTheWalk() {
        // A single blank already counts as content for this walk. Losing the left-hand partner
        // costs just the flag: the caret is still removed and the speech still gets its dual
        // kinds.
        const auto out = migratedToDualDialogue({el(T::character, u"ANNA"), el(T::dialogue, u"Hi."),
                                                 el(T::action, u" "), el(T::character, u"BEN^"),
                                                 el(T::dialogue, u"Yo.")});
        QVERIFY(flagged(out).empty());
        QCOMPARE(out[3].type, T::dualDialogueCharacter);
        QCOMPARE(*out[3].content, QStringLiteral("BEN"));
        QCOMPARE(out[4].type, T::dualDialogue);
    }

    void walkStopsAtOtherKinds_data() {
        QTest::addColumn<int>("stopper");
        // The kind is carried as an int, which needs no meta-type registration, and is cast back
        // in the test.
        for (T t : {T::sceneHeading, T::transition, T::pageBreak, T::lyric, T::synopsis, T::section,
                    T::none}) {
            QTest::newRow(qPrintable(rawValue(t))) << int(t);
        }
    }
    void walkStopsAtOtherKinds() {
        QFETCH(int, stopper);
        // The stopper's content is empty, so it is the kind that ends the walk and not the text.
        const auto out = migratedToDualDialogue({el(T::character, u"ANNA"), el(T::dialogue, u"Hi."),
                                                 el(T(stopper), u""), el(T::character, u"BEN^"),
                                                 el(T::dialogue, u"Yo.")});
        QVERIFY(flagged(out).empty());
        QCOMPARE(out[3].type, T::dualDialogueCharacter);
    }

    void caretCueAtStartOrAfterHeading() {
        // With nothing before the cue the walk must end at the start of the list without stepping
        // past index 0.
        auto out = migratedToDualDialogue({el(T::character, u"BEN^"), el(T::dialogue, u"Yo.")});
        QVERIFY(flagged(out).empty());
        QCOMPARE(kinds(out), (std::vector<T>{T::dualDialogueCharacter, T::dualDialogue}));

        out = migratedToDualDialogue({el(T::sceneHeading, u"EXT. PARK"), el(T::character, u"BEN^"),
                                      el(T::dialogue, u"Yo.")});
        QVERIFY(flagged(out).empty());
        QCOMPARE(out[1].type, T::dualDialogueCharacter);
    }

    void threeSpeakers() {
        // "C^" follows a speech that is itself on the right-hand side. The cue "B" must not be
        // flagged as its partner, so index 0 remains the single flagged one.
        const auto out = migratedToDualDialogue(
            {el(T::character, u"A"), el(T::dialogue, u"1"), el(T::character, u"B ^"),
             el(T::parenthetical, u"(soft)"), el(T::dialogue, u"2"), el(T::character, u"C^"),
             el(T::dialogue, u"3")});
        QCOMPARE(kinds(out), (std::vector<T>{T::character, T::dialogue, T::dualDialogueCharacter,
                                             T::dualDialogueParenthetical, T::dualDialogue,
                                             T::dualDialogueCharacter, T::dualDialogue}));
        QCOMPARE(flagged(out), (std::vector<std::size_t>{0}));
        QCOMPARE(*out[2].content, QStringLiteral("B"));
        QCOMPARE(*out[5].content, QStringLiteral("C"));
    }

    void dualKindCueWithCaretIsRepairedToo() {
        // The caret triggers the repair even though the cue's kind is already right. The dialogue
        // after it becomes dual and the cue before it is flagged, just as for an ordinary cue.
        const auto out =
            migratedToDualDialogue({el(T::character, u"A"), el(T::dialogue, u"1"),
                                    el(T::dualDialogueCharacter, u"B ^"), el(T::dialogue, u"2")});
        QCOMPARE(*out[2].content, QStringLiteral("B"));
        QCOMPARE(out[3].type, T::dualDialogue);
        QCOMPARE(flagged(out), (std::vector<std::size_t>{0}));
    }

    void speechRunStopsAtOtherKinds() {
        // The run takes parentheticals and any number of dialogues, and ends at the action. "w"
        // therefore stays an ordinary dialogue, although a dialogue would have been taken before
        // that point.
        const auto out = migratedToDualDialogue(
            {el(T::character, u"B^"), el(T::parenthetical, u"(a)"), el(T::dialogue, u"x"),
             el(T::dialogue, u"y"), el(T::action, u"z"), el(T::dialogue, u"w")});
        QCOMPARE(kinds(out),
                 (std::vector<T>{T::dualDialogueCharacter, T::dualDialogueParenthetical,
                                 T::dualDialogue, T::dualDialogue, T::action, T::dialogue}));
        // An element already of a dual kind stops the run.
        const auto out2 = migratedToDualDialogue(
            {el(T::character, u"B^"), el(T::dualDialogue, u"x"), el(T::dialogue, u"y")});
        QCOMPARE(kinds(out2),
                 (std::vector<T>{T::dualDialogueCharacter, T::dualDialogue, T::dialogue}));
    }

    void otherFieldsAreKept() {
        ScriptElement cue = el(T::character, u"BEN^");
        cue.id = QStringLiteral("c1");
        cue.forced = true;
        cue.sceneNumber = QStringLiteral("3");
        cue.isCentered = false;
        const auto out = migratedToDualDialogue({cue});
        // Starting from a copy and changing two fields makes the comparison cover everything else,
        // including isCentered, which is set to false and must not turn into an absent value.
        ScriptElement expected = cue;
        expected.type = T::dualDialogueCharacter;
        expected.content = QStringLiteral("BEN");
        QCOMPARE(out.front(), expected);
    }

    // ---- Marks move with the characters that the repair keeps.

    void marksShiftWithLeadingTrim() {
        // "  BOB ^ ": B O B at 2..4, the caret at 6.
        ScriptElement cue = el(T::character, u"  BOB ^ ");
        // Pairs are location and length. The kept text fills 2 to 4, so each pair is cut to that
        // span and moved left by 2: {0, 8} becomes {2, 3} and then {0, 3}, while {4, 3} loses the
        // blank and the caret and becomes {2, 1}.
        cue.revisions = RevisionRanges{{
            {QStringLiteral("1"), {{2, 3}}},  // exactly "BOB"
            {QStringLiteral("2"), {{0, 8}}},  // everything
            {QStringLiteral("3"), {{1, 2}}},  // " B"
            {QStringLiteral("4"), {{4, 3}}},  // "B ^"
        }};
        cue.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{3, 1}, {0, 2}}}}};
        const auto out = migratedToDualDialogue({cue});
        const ScriptElement& e = out.front();
        QCOMPARE(*e.content, QStringLiteral("BOB"));
        QCOMPARE(e.revisions->ranges, (MarkRangeMap{
                                          {QStringLiteral("1"), {{0, 3}}},
                                          {QStringLiteral("2"), {{0, 3}}},
                                          {QStringLiteral("3"), {{0, 1}}},
                                          {QStringLiteral("4"), {{2, 1}}},
                                      }));
        // "  " held no kept character: that pair goes; "O" moves to 1.
        QCOMPARE(e.authorship->ranges, (MarkRangeMap{{QStringLiteral("ai"), {{1, 1}}}}));
    }

    void marksOnRemovedTextAreDropped() {
        ScriptElement cue = el(T::character, u"ANN ^");
        cue.revisions = RevisionRanges{{
            {QStringLiteral("1"), {{4, 1}}},          // only the caret: key goes
            {QStringLiteral("2"), {}},                // empty already: kept as it was
            {QStringLiteral("3"), {{3, 2}, {0, 1}}},  // " ^" goes, "A" stays
        }};
        // This sole pair covers just the blank and the caret, so nothing of the record's contents
        // survives.
        cue.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{3, 2}}}}};
        const auto out = migratedToDualDialogue({cue});
        const ScriptElement& e = out.front();
        QCOMPARE(*e.content, QStringLiteral("ANN"));
        QCOMPARE(e.revisions->ranges,
                 (MarkRangeMap{{QStringLiteral("2"), {}}, {QStringLiteral("3"), {{0, 1}}}}));
        // The record stays present even when every mark went.
        QVERIFY(e.authorship.has_value());
        QVERIFY(e.authorship->isEmpty());
    }

    void loneCaretDropsItsMarks() {
        ScriptElement cue = el(T::character, u" ^ ");
        // The pair covers all of the text, yet none of it is kept, so no zero-length mark may be
        // left behind.
        cue.revisions = RevisionRanges{{{QStringLiteral("1"), {{0, 3}}}}};
        const auto out = migratedToDualDialogue({cue});
        QCOMPARE(*out.front().content, QString());
        QVERIFY(out.front().revisions->isEmpty());
    }

    void unusableMarksAreDropped() {
        // Lists that a reader would skip (not a pair, negative location, length below 1,
        // reaching past the end of the old text) must not turn into marks on other text.
        ScriptElement cue = el(T::character, u"  BOB^");  // length 6
        // Just the last pair is usable, and it becomes {0, 1}. Some of the others would give
        // plausible marks if they were merely cut to fit: {-1, 4} reaches the "B" at 2, and {4, 3}
        // ends at 7 in a text of length 6 but starts on the last "B".
        cue.revisions = RevisionRanges{{
            {QStringLiteral("1"), {{2}, {2, 1, 0}, {-1, 4}, {2, 0}, {4, 3}, {2, 1}}},
        }};
        // Adding location and length would overflow a signed 64-bit integer, which is undefined
        // behaviour, so the end has to be checked without that sum. In the second pair the
        // location 3 is valid and it is the length alone that rules it out.
        cue.authorship = AuthorshipRanges{
            {{QStringLiteral("ai"),
              {{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
               {3, std::numeric_limits<std::int64_t>::max()}}}}};
        const auto out = migratedToDualDialogue({cue});
        QCOMPARE(out.front().revisions->ranges, (MarkRangeMap{{QStringLiteral("1"), {{0, 1}}}}));
        QVERIFY(out.front().authorship->isEmpty());
    }

    void marksCountUtf16Units() {
        // U+1F600 is two UTF-16 units; U+3000 is a blank.
        ScriptElement cue = el(T::character, u"\u3000\U0001F600 ^");
        // The blank is unit 0 and the emoji fills units 1 and 2, so the mark moves to {0, 2}.
        // Counting code points would give a length of 1 and split the surrogate pair.
        cue.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{1, 2}}}}};
        const auto out = migratedToDualDialogue({cue});
        QCOMPARE(*out.front().content, QString::fromUtf16(u"\U0001F600"));
        QCOMPARE(out.front().authorship->ranges, (MarkRangeMap{{QStringLiteral("ai"), {{0, 2}}}}));
    }

    void everyKeptMarkIsInsideTheNewContent() {
        // Every pair over a short cue: after the repair each one is applicable and covers the
        // same characters it covered before.
        const QString text = QStringLiteral(" \tAB C ^  ");
        // The text has 10 units, which makes 10 + 9 + ... + 1 = 55 pairs.
        MarkRangeList all;
        for (std::int64_t loc = 0; loc < text.size(); ++loc) {
            for (std::int64_t len = 1; loc + len <= text.size(); ++len) {
                all.push_back({loc, len});
            }
        }
        ScriptElement cue;
        cue.type = T::character;
        cue.content = text;
        cue.revisions = RevisionRanges{{{QStringLiteral("1"), all}}};
        const auto out = migratedToDualDialogue({cue});
        const QString kept = *out.front().content;
        QCOMPARE(kept, QStringLiteral("AB C"));
        // The kept text starts at 2, after the blank and the tab. Its inner blank stays, since
        // trimming works on the ends only.
        const qsizetype offset = text.indexOf(kept);
        const MarkRangeList& after = out.front().revisions->ranges.at(QStringLiteral("1"));
        QVERIFY(!after.empty());
        for (const auto& pair : after) {
            QCOMPARE(pair.size(), std::size_t(2));
            // Both bounds matter: a mark may neither be empty nor reach past the four kept units.
            QVERIFY(pair[0] >= 0 && pair[1] >= 1 && pair[0] + pair[1] <= kept.size());
        }
        // Each old pair that touched kept text maps to its overlap with the kept text.
        std::size_t expectedCount = 0;
        for (const auto& pair : all) {
            // Works out the overlap independently of the repair. For {0, 4} it runs from 2 to 4
            // and maps to {0, 2}, the text "AB". For {6, 3} both ends come out as 6, so the pair
            // is expected to vanish.
            const qsizetype from = std::max<qsizetype>(pair[0], offset);
            const qsizetype to = std::min<qsizetype>(pair[0] + pair[1], offset + kept.size());
            if (to > from) {
                const std::vector<std::int64_t> mapped{from - offset, to - from};
                // Results are compared by position, so the repair must keep the pairs in their old
                // order and must not merge those that become equal, such as {0, 3} and {1, 2},
                // which both map to {0, 1}.
                QCOMPARE(after.at(expectedCount), mapped);
                QCOMPARE(kept.mid(mapped[0], mapped[1]), text.mid(from, to - from));
                ++expectedCount;
            }
        }
        // Catches surplus pairs, which the loop would not notice. Of the 55 pairs, 3 lie wholly
        // before the kept text and 10 wholly after it, which leaves 42.
        QCOMPARE(after.size(), expectedCount);
    }

    void marksOfUnrepairedElementsStay() {
        ScriptElement cue = el(T::character, u"A");
        // These ranges do not fit the one-character text, but the cue's content is not rewritten,
        // so its marks must come back as they were, usable or not.
        cue.revisions = RevisionRanges{{{QStringLiteral("1"), {{5, 9}, {-1, 0}}}}};
        // This dialogue changes its kind but not its text. The outer blanks stay, and so the mark
        // over all five characters still fits.
        ScriptElement body = el(T::dialogue, u"  x  ");
        body.authorship = AuthorshipRanges{{{QStringLiteral("ai"), {{0, 5}}}}};
        const std::vector<ScriptElement> in{cue, el(T::dialogue, u"1"), el(T::character, u"B^"),
                                            body};
        const auto out = migratedToDualDialogue(in);
        QCOMPARE(out[0].revisions, in[0].revisions);
        QCOMPARE(out[3].authorship, in[3].authorship);
        QCOMPARE(out[3].content, in[3].content);
        QCOMPARE(out[3].type, T::dualDialogue);
    }

    // A right-hand speech goes on past a lyric and an empty line, whatever white space or line
    // breaks it holds; other lines part it, and the dialogue after them is ordinary.
    void speechColumnsGoOnPastEmptyLines_data() {
        QTest::addColumn<ScriptElement>("between");
        QTest::addColumn<bool>("goesOn");
        // Being forced or centred must not make an empty line count as text, so both flags get a
        // row of their own.
        ScriptElement forced = el(T::action, u"");
        forced.forced = true;
        ScriptElement centred = el(T::action, u"");
        centred.isCentered = true;
        QTest::newRow("no content") << el(T::action) << true;
        // Blanks count as empty here, unlike in the walk back to the left-hand cue, where an
        // action holding one blank ends the search.
        QTest::newRow("blanks") << el(T::action, u" \t\u00a0") << true;
        QTest::newRow("line break") << el(T::action, u"\n") << true;
        // An element of no kind can be passed as well when it holds nothing but white space.
        QTest::newRow("line separator, no kind") << el(T::none, u" \u2028 ") << true;
        QTest::newRow("forced, empty") << forced << true;
        QTest::newRow("centred, empty") << centred << true;
        QTest::newRow("lyric") << el(T::lyric, u"La la") << true;
        QTest::newRow("action") << el(T::action, u"x") << false;
        QTest::newRow("a force marker's character is text") << el(T::action, u"!") << false;
        // Empty content is not enough by itself: the transition's kind parts the speech.
        QTest::newRow("empty transition") << el(T::transition, u"") << false;
    }

    void speechColumnsGoOnPastEmptyLines() {
        QFETCH(ScriptElement, between);
        QFETCH(bool, goesOn);
        // The cue is already dual and has no caret, so this step goes by kinds and not by markup.
        // The first dialogue must turn dual in every row, and the second shows whether the speech
        // went on.
        std::vector<ScriptElement> list{el(T::dualDialogueCharacter, u"B"), el(T::dialogue, u"1"),
                                        between, el(T::dialogue, u"2")};
        // Changes the list in place, so the original kind of the middle element is read from
        // "between" below.
        settleSpeechColumns(list);
        QCOMPARE(list[1].type, T::dualDialogue);
        // The element passed over keeps its own kind even when the speech goes on beyond it.
        QCOMPARE(list[2].type, between.type);
        QCOMPARE(list[3].type, goesOn ? T::dualDialogue : T::dialogue);
    }
};

VIVEVOD_REGISTER_TEST(DualDialogueTest);
#include "DualDialogueTest.moc"
