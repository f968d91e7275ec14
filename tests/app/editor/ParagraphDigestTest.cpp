/*
 * Checks the per-paragraph digests, which hold word counts, outline rows, notes and cues, and the
 * summary totalled from them. The first tests pin down how single paragraphs are read; the later
 * ones edit a loaded script and check that the cache is patched and not built anew. Edits queue up
 * until updateParagraphDigests applies them, so a test that edits must call it before it reads the
 * cache. The measure of correctness throughout is a second ParagraphDigests that reads the same
 * storage from nothing, with ids left out of the comparison.
 */
#include "EditorTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/ParagraphDigests.h"
#include "support/TestRegistry.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Ids are new on every digest, and a note row keeps the position its paragraph had when it was
// digested (publication measures every row afresh), so neither is compared.
std::vector<ParagraphDigestEntry> withoutIds(std::vector<ParagraphDigestEntry> digests) {
    for (ParagraphDigestEntry& d : digests) {
        if (d.outlineEntry) {
            d.outlineEntry->id = QUuid();
        }
        for (OutlineEntry& note : d.noteEntries) {
            note.id = QUuid();
            note.yPosition = 0;
        }
    }
    return digests;
}

// Note rows lose their y here for the same reason as above, unless keepY is set. It is set for
// published rows, whose notes have been measured too; rows of the other kinds keep their y in both
// cases.
std::vector<OutlineEntry> withoutIds(std::vector<OutlineEntry> rows, bool keepY = false) {
    for (OutlineEntry& row : rows) {
        row.id = QUuid();
        if (!keepY && row.kind == OutlineEntry::Kind::note) {
            row.yPosition = 0;
        }
    }
    return rows;
}

// A new ParagraphDigests has no cache and no queued edits, so its update has to read the whole
// text. The top function gives it the same paragraph positions as the engine's digests; without
// one, only texts digested without a view can be compared. The result is returned by value because
// the object it comes from ends with this function.
std::vector<ParagraphDigestEntry> rebuilt(const TextStorage& storage,
                                          std::function<double(qsizetype)> top = {}) {
    ParagraphDigests fresh(storage);
    if (top) {
        fresh.setParagraphTopY(std::move(top));
    }
    fresh.updateParagraphDigests();
    return fresh.paragraphDigestCache();
}

// Writes each paragraph in one short form for failure messages: a heading of 20 characters at the
// start reads [0+21 w0 o:...], with c: for a cue and n1 for one note when there are any.
QString describeDigests(const std::vector<ParagraphDigestEntry>& digests) {
    QStringList out;
    for (const auto& d : digests) {
        out.append(
            QStringLiteral("[%1+%2 w%3%4%5%6]")
                .arg(d.location)
                .arg(d.length)
                .arg(d.wordCount)
                .arg(d.outlineEntry ? QStringLiteral(" o:") + d.outlineEntry->text : QString())
                .arg(d.characterCue ? QStringLiteral(" c:") + *d.characterCue : QString())
                .arg(d.noteEntries.empty() ? QString()
                                           : QStringLiteral(" n%1").arg(d.noteEntries.size())));
    }
    return out.join(QLatin1Char(' '));
}

// Tests refer to these paragraphs by index: 0 is the first heading, 1 the action with the note, 6
// the second heading. Between them the ten paragraphs give two scenes, one note, one section and
// one synopsis.
std::vector<ScriptElement> sampleScript() {
    return {element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
            element(ElementType::action, "Bob cooks [[fix this]] eggs."),
            element(ElementType::character, "BOB"),
            element(ElementType::dialogue, "Breakfast is ready."),
            element(ElementType::section, "## Act Two"),
            element(ElementType::synopsis, "The heist goes wrong"),
            element(ElementType::sceneHeading, "EXT. STREET - DAY - LATER"),
            element(ElementType::character, "ALICE (V.O.)"),
            element(ElementType::dialogue, "Run."),
            element(ElementType::action, "They run.")};
}

}  // namespace

class ParagraphDigestTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyText() {
        EditorEngine engine;
        // No elements means no digests at all, so the summary must equal a default one and nothing
        // may be left in the queue.
        engine.loadElements({});
        QCOMPARE(engine.digests().updateParagraphDigests(), DigestSummary{});
        QVERIFY(engine.digests().paragraphDigestCache().empty());
        QVERIFY(engine.digests().pendingDigestEdits().empty());
    }

    void summaryOfAScript() {
        EditorEngine engine;
        engine.loadElements(sampleScript());
        const DigestSummary s = engine.digests().updateParagraphDigests();
        QCOMPARE(s.sceneCount, 2);
        // The action counts as five words, because "[[fix" and "this]]" are counted like the words
        // around them. The dialogues add 3 and 1 and the last action 2; headings, cues, the
        // section and the synopsis add none.
        QCOMPARE(s.wordCount, 5 + 3 + 1 + 2);
        // Cues come out sorted, not in script order, and without their extension: "ALICE (V.O.)"
        // is listed as ALICE.
        QCOMPARE(s.characterCues,
                 (std::vector<QString>{QStringLiteral("ALICE"), QStringLiteral("BOB")}));
        QCOMPARE(s.locations,
                 (std::vector<QString>{QStringLiteral("KITCHEN"), QStringLiteral("STREET - DAY")}));
        QStringList rows;
        for (const OutlineEntry& e : s.outline) {
            // Each row is written as kind, level and text. The expected list shows the rows in
            // text order, with the note between the heading of its scene and the section that
            // follows, and level 2 taken from the "##".
            rows.append(
                QStringLiteral("%1:%2:%3").arg(int(e.kind)).arg(e.sectionLevel).arg(e.text));
        }
        QCOMPARE(rows, (QStringList{"0:0:INT. KITCHEN - NIGHT", "3:0:fix this", "1:2:Act Two",
                                    "2:0:The heist goes wrong", "0:0:EXT. STREET - DAY - LATER"}));
        // A note's location is that of its opening brackets and not the start of its paragraph.
        QCOMPARE(s.outline[1].paragraphLocation,
                 engine.textStorage().string().indexOf(QStringLiteral("[[")));
    }

    void sceneLocation_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("location");  // empty: none
        // The location is what remains after the prefix and the last part set off by a dash are
        // dropped. With two dashes only the last part goes, so "STREET - DAY" keeps its first
        // dash.
        QTest::newRow("kitchen") << "INT. KITCHEN - NIGHT"
                                 << "KITCHEN";
        QTest::newRow("last dash") << "EXT. STREET - DAY - LATER"
                                   << "STREET - DAY";
        QTest::newRow("no stop") << "INT KITCHEN"
                                 << "KITCHEN";
        QTest::newRow("int ext") << "INT./EXT. CAR - MOVING"
                                 << "CAR";
        QTest::newRow("i/e") << "I/E VAN"
                             << "VAN";
        // The prefix is matched in either case, but the location keeps the case it was written in.
        QTest::newRow("lower case prefix") << "ext. yard"
                                           << "yard";
        // A prefix has to be a whole word: INTERIOR begins with INT, yet this heading has no
        // location. ESTATE below is refused in the same way.
        QTest::newRow("not a real prefix") << "INTERIOR HALL"
                                           << "";
        QTest::newRow("established is not a prefix") << "ESTATE GARDEN"
                                                     << "";
        QTest::newRow("prefix alone") << "INT."
                                      << "";
        QTest::newRow("no prefix") << "KITCHEN"
                                   << "";
    }

    void sceneLocation() {
        QFETCH(QString, heading);
        QFETCH(QString, location);
        QCOMPARE(ParagraphDigests::sceneLocation(heading).value_or(QString()), location);
    }

    // A section saved without a level (as an earlier build kept a typed one) reads its level
    // from its "#" marks; the text of one saved with its level, and of a synopsis, is all its
    // own, whatever it begins with.
    void outlineRows_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("storedLevel");  // 0: none
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("rowText");
        // Without a stored level the two marks give level 2 and are cut from the text. A lone "#"
        // leaves no text, so the row gets a placeholder title, and a section with no mark at all
        // counts as level 1.
        QTest::newRow("section") << int(ElementType::section) << "## Act Two" << 0 << 2
                                 << "Act Two";
        QTest::newRow("bare section") << int(ElementType::section) << "#" << 0 << 1 << "(untitled)";
        QTest::newRow("section without hash")
            << int(ElementType::section) << "Prologue" << 0 << 1 << "Prologue";
        // With level 3 stored, the "#" belongs to the title: it is neither counted nor removed.
        QTest::newRow("section whose text begins with a hash")
            << int(ElementType::section) << "#1 Cold open" << 3 << 3 << "#1 Cold open";
        QTest::newRow("synopsis whose text begins with =")
            << int(ElementType::synopsis) << "=> later, the roof" << 0 << 0 << "=> later, the roof";
        QTest::newRow("plain synopsis")
            << int(ElementType::synopsis) << "Heist" << 0 << 0 << "Heist";
        // The number between the hashes stays in the row's text and is also reported on its own,
        // which the test checks for headings.
        QTest::newRow("heading with number")
            << int(ElementType::sceneHeading) << "INT. X #4#" << 0 << 0 << "INT. X #4#";
    }

    void outlineRows() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(int, storedLevel);
        QFETCH(int, level);
        QFETCH(QString, rowText);
        ScriptElement paragraph = element(ElementType(type), text);
        // Zero in the table leaves the level unset, which is the case where the marks decide.
        if (storedLevel > 0) {
            paragraph.level = storedLevel;
        }
        EditorEngine engine;
        engine.loadElements({paragraph});
        // No update is asked for here: loading has already filled the cache with the paragraph's
        // digest.
        const ParagraphDigestEntry d = engine.digests().paragraphDigestCache().front();
        QVERIFY(d.outlineEntry);
        QCOMPARE(d.outlineEntry->sectionLevel, level);
        QCOMPARE(d.outlineEntry->text, rowText);
        if (type == int(ElementType::sceneHeading)) {
            QCOMPARE(d.outlineEntry->forcedSceneNumber,
                     std::optional<QString>(QStringLiteral("4")));
        }
    }

    // A forced paragraph's marker is not part of its outline row or its cue.
    void forceMarkersAreNotText() {
        EditorEngine engine;
        ScriptElement heading = element(ElementType::sceneHeading, "FLASHBACK - THE WEDDING");
        heading.forced = true;
        ScriptElement cue = element(ElementType::character, "DeMARCO");
        cue.forced = true;
        engine.loadElements({heading, element(ElementType::action, ""), cue,
                             element(ElementType::dialogue, "Yippee.")});
        // The storage is checked first, since the row and the cue could be free of markers simply
        // because none had been written. The cue then loses its "@" and is put in upper case, so
        // DeMARCO becomes DEMARCO.
        QVERIFY(engine.textStorage().string().startsWith(u'.'));
        QVERIFY(engine.textStorage().string().contains(QStringLiteral("\n@DeMARCO\n")));
        const DigestSummary summary = engine.digests().updateParagraphDigests();
        QCOMPARE(summary.outline.front().text, QStringLiteral("FLASHBACK - THE WEDDING"));
        QCOMPARE(summary.characterCues, std::vector<QString>{QStringLiteral("DEMARCO")});
    }

    // A forced heading shows its "." in the editor; its outline row (and so Go to Scene, which
    // lists the rows) reads as the heading alone, whether it was loaded or typed.
    void forcedHeadingRowHasNoMarker_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("content");
        // Three ways to the same storage text: the forced flag makes the editor add the dot, the
        // second heading brings the dot in its own content, and the third is typed into an empty
        // document.
        QTest::newRow("loaded forced") << false << true << "FLASHBACK - THE WEDDING";
        QTest::newRow("loaded with its dot") << false << false << ".FLASHBACK - THE WEDDING";
        QTest::newRow("typed") << true << false << ".FLASHBACK - THE WEDDING";
    }

    void forcedHeadingRowHasNoMarker() {
        QFETCH(bool, typed);
        QFETCH(bool, forced);
        QFETCH(QString, content);
        EditorEngine engine;
        if (typed) {
            engine.loadElements({});
            typeText(engine, content);
        } else {
            ScriptElement heading = element(ElementType::sceneHeading, content);
            if (forced) {
                heading.forced = true;
            }
            engine.loadElements({heading});
        }
        // All three cases must show the dot in the editor; the message prints the actual text when
        // one does not.
        QVERIFY2(engine.textStorage().string().startsWith(QLatin1Char('.')),
                 qPrintable(engine.textStorage().string()));
        const DigestSummary summary = engine.digests().updateParagraphDigests();
        QCOMPARE(summary.outline.size(), std::size_t(1));
        QCOMPARE(summary.outline.front().kind, OutlineEntry::Kind::sceneHeading);
        QCOMPARE(summary.outline.front().text, QStringLiteral("FLASHBACK - THE WEDDING"));
    }

    void words_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        // Runs of blanks separate words and never count as empty ones, so the leading and trailing
        // spaces add nothing.
        QTest::newRow("blanks and tab") << int(ElementType::action) << "  Two\twords  " << 2;
        QTest::newRow("no-break space")
            << int(ElementType::action) << QStringLiteral("a\u00a0b") << 2;
        QTest::newRow("dialogue") << int(ElementType::dialogue) << "Run, now!" << 2;
        // Parentheticals and transitions count no words, whatever they contain.
        QTest::newRow("parenthetical") << int(ElementType::parenthetical) << "(softly)" << 0;
        QTest::newRow("transition") << int(ElementType::transition) << "CUT TO:" << 0;
        // The emoji takes two UTF-16 units but is one word, since only white space ends a word.
        QTest::newRow("emoji") << int(ElementType::action) << QString::fromUcs4(U"\U0001F600 x")
                               << 2;
    }

    void words() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(int, words);
        EditorEngine engine;
        engine.loadElements({element(ElementType(type), text)});
        QCOMPARE(engine.digests().updateParagraphDigests().wordCount, words);
    }

    void notes() {
        EditorEngine engine;
        // The first note opens at 5, after "Text ". Its text is trimmed and the tab becomes a
        // space, giving "one two". The second opens at 24 and has nothing inside, so it gets a
        // placeholder text and still makes a row.
        engine.loadElements({element(ElementType::action, "Text [[ one\ttwo ]] more [[]]")});
        const ParagraphDigestEntry d = engine.digests().paragraphDigestCache().front();
        QCOMPARE(d.noteEntries.size(), std::size_t(2));
        QCOMPARE(d.noteEntries[0].text, QStringLiteral("one two"));
        QCOMPARE(d.noteEntries[0].paragraphLocation, 5);
        QCOMPARE(d.noteEntries[1].text, QStringLiteral("(empty note)"));
        QCOMPARE(d.noteEntries[1].paragraphLocation, 24);
    }

    void proposalsDoNotCount() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::sceneHeading, "INT. A [[n]]")});
        // Only the first character carries the attribute, yet the whole paragraph drops out: no
        // row, note or word. The range of 13 is the 12 characters plus the newline, and location
        // and length are still filled in.
        engine.textStorage().addAttribute(TextAttributeKey::proposedEdit, QStringLiteral("p"),
                                          TextRange{0, 1});
        const ParagraphDigestEntry d = engine.digests().computeParagraphDigest(TextRange{0, 13});
        QCOMPARE(d, (ParagraphDigestEntry{0, 13, {}, {}, 0, {}, {}, false}));
    }

    void cueOrder() {
        EditorEngine engine;
        // The six cues name four speakers. A trailing "^", an extension in brackets and the letter
        // case are all removed before names are compared, so "BOB ^" falls together with BOB and
        // "alice (cont'd)" with ALICE.
        engine.loadElements({element(ElementType::character, "BOB"),
                             element(ElementType::character, "ALICE"),
                             element(ElementType::character, "BOB ^"),
                             element(ElementType::character, "alice (cont'd)"),
                             element(ElementType::character, "CARL"),
                             element(ElementType::dualDialogueCharacter, "DAN ^")});
        // A right-hand cue names its speaker as an ordinary one does.
        QCOMPARE(engine.digests().updateParagraphDigests().characterCues,
                 (std::vector<QString>{QStringLiteral("ALICE"), QStringLiteral("BOB"),
                                       QStringLiteral("CARL"), QStringLiteral("DAN")}));
    }

    void outOfBoundsIsLogged() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, "ab")});
        // Informational lines are off by default; this one is asked for.
        QLoggingCategory::setFilterRules(
            QStringLiteral("ziri.roredodaz.vivevod.editor.engine.info=true"));
        // The filter rules are global to the process, so the guard withdraws them even when a
        // check fails and returns early.
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        // Announced before the call because QTest fails the test if the expected message never
        // arrives.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral(
                                 "computeParagraphDigest OOB paraLoc=3 paraLen=0 storageLen=3")));
        // "ab" and its newline make a storage of length 3, so location 3 is just past the end and
        // there is nothing to read. The digest returned still carries the range that was asked
        // for.
        const ParagraphDigestEntry d = engine.digests().computeParagraphDigest(TextRange{3, 0});
        QCOMPARE(d.location, 3);
        QCOMPARE(d.length, 0);
    }

    void typingMovesLaterDigestsAndKeepsTheirIds() {
        EditorEngine engine;
        engine.loadElements(sampleScript());
        // A copy: the cache itself changes in the update, while the reference taken after it reads
        // the new state.
        const std::vector<ParagraphDigestEntry> before = engine.digests().paragraphDigestCache();
        const qsizetype at = engine.textStorage().string().indexOf(QStringLiteral("eggs"));
        engine.selection().select(at, at);
        typeText(engine, QStringLiteral("x"));
        engine.digests().updateParagraphDigests();
        const std::vector<ParagraphDigestEntry>& after = engine.digests().paragraphDigestCache();
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[1].wordCount, before[1].wordCount);  // "xeggs" is still one word
        // Ids tell which digests were made anew, since every digest hands out new ones. Paragraph
        // 0 lies before the edit and paragraph 6 after it, so both must keep their ids; paragraph
        // 1 was edited, so its note gets a new one.
        QCOMPARE(after[0].outlineEntry->id, before[0].outlineEntry->id);
        QVERIFY(after[1].noteEntries[0].id != before[1].noteEntries[0].id);  // re-digested
        QCOMPARE(after[6].outlineEntry->id, before[6].outlineEntry->id);     // only moved
        // Both the digest and the row inside it hold a location, and each has to move by the one
        // typed character.
        QCOMPARE(after[6].location, before[6].location + 1);
        QCOMPARE(after[6].outlineEntry->paragraphLocation, before[6].location + 1);
    }

    void structuralEdits() {
        EditorEngine engine;
        engine.loadElements(sampleScript());
        const std::vector<ParagraphDigestEntry> before = engine.digests().paragraphDigestCache();
        engine.selection().select(4, 4);  // inside the first heading
        // Return after "INT." splits the first heading, so the cache must grow by one paragraph.
        // Comparing it with a rebuild also checks that both halves were read again and that the
        // later ones moved.
        pressReturn(engine);
        engine.digests().updateParagraphDigests();
        QCOMPARE(engine.digests().paragraphDigestCache().size(), before.size() + 1);
        QCOMPARE(withoutIds(engine.digests().paragraphDigestCache()),
                 withoutIds(rebuilt(engine.textStorage())));
        // Paragraphs pasted at the very end extend the cache without a rebuild.
        const std::vector<ParagraphDigestEntry> middle = engine.digests().paragraphDigestCache();
        // The storage ends with a newline, so text put in at its full length begins a new
        // paragraph and the two pasted elements add exactly two digests.
        const qsizetype end = engine.textStorage().length();
        engine.replaceText(
            TextRange{end, 0},
            EditorBuffer::attributedString({element(ElementType::sceneHeading, "INT. END"),
                                            element(ElementType::action, "Fin.")}),
            QStringLiteral("Paste"), end);
        engine.digests().updateParagraphDigests();
        QCOMPARE(engine.digests().paragraphDigestCache().size(), middle.size() + 2);
        // Compared with its id, unlike the line below, so a row held there has to be the same one
        // as before the paste.
        QCOMPARE(engine.digests().paragraphDigestCache()[1].outlineEntry, middle[1].outlineEntry);
        QCOMPARE(withoutIds(engine.digests().paragraphDigestCache()),
                 withoutIds(rebuilt(engine.textStorage())));
    }

    void typingIntoTheEmptyLastParagraph() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, "a")});
        // "a" and its newline have length 2, so a caret at 2 stands in the empty paragraph after
        // the last newline. Typing there must create a paragraph digest where the cache may have
        // had none.
        engine.selection().select(2, 2);
        typeText(engine, QStringLiteral("INT. PARK - DAY"));
        const DigestSummary s = engine.digests().updateParagraphDigests();
        QCOMPARE(s.sceneCount, 1);
        QCOMPARE(withoutIds(engine.digests().paragraphDigestCache()),
                 withoutIds(rebuilt(engine.textStorage())));
    }

    // Random editing sessions: whenever the digests are brought up to date, after any number of
    // queued edits, they equal a rebuild from the whole text, and so does the published outline.
    // The summary is written into the same value each time, as a publication keeps it.
    void incrementalEqualsRebuild_data() {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 5eed") << quint32(0x5eed);
        QTest::newRow("seed 7") << quint32(7);
        QTest::newRow("seed 2024") << quint32(2024);
    }

    void incrementalEqualsRebuild() {
        QFETCH(quint32, seed);
        // The patched cache must be right on its own, not through the rebuild fallback.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("out of step")));
        // The generator is seeded from the table, so a failing session runs the same way again and
        // the step number in the message can be found.
        QRandomGenerator random(seed);
        EditorEngine engine;
        EditorController controller;
        FakeView view(engine.textStorage());
        engine.attachments().setController(&controller);
        engine.attachments().attachView(&view);
        const auto detachView = qScopeGuard([&] { engine.attachments().detachView(&view); });
        engine.loadElements(sampleScript());
        // Most of these change the type of the paragraph they land in or add notes to it, so that
        // digests change in more than their word counts.
        const QStringList words = {QStringLiteral("BOB"),      QStringLiteral("INT. HALL - DAY"),
                                   QStringLiteral("[[note]]"), QStringLiteral("# Part"),
                                   QStringLiteral("= plan"),   QStringLiteral("walks "),
                                   QStringLiteral(">END<"),    QStringLiteral("(beat)")};
        int updates = 0;
        DigestSummary summary;
        for (int step = 0; step < 400; ++step) {
            const qsizetype length = engine.textStorage().length();
            // The bound is exclusive; the + 1 lets the caret also stand at the very end of the
            // text.
            const qsizetype at = random.bounded(int(length) + 1);
            engine.selection().select(at, at);
            // Ten equally likely values: three type a single character, one each goes to a word,
            // Return, Backspace, Tab, deletion and paste, and the two that are left go to undo or
            // redo.
            switch (random.bounded(10)) {
                case 0:
                case 1:
                case 2: {
                    // The characters are mostly those that mark element types or notes, so
                    // brackets and markers are opened, closed and broken halfway.
                    const QString chars = QStringLiteral("ab .@!>~#=[]^()");
                    typeText(engine, QString(chars.at(random.bounded(int(chars.size())))));
                    break;
                }
                case 3:
                    typeText(engine, words.at(random.bounded(int(words.size()))));
                    break;
                case 4:
                    pressReturn(engine);
                    break;
                case 5:
                    pressBackspace(engine);
                    break;
                case 6:
                    pressTab(engine, random.bounded(2) == 0);
                    break;
                case 7: {
                    // The span is cut to the text left after the caret, and the + 1 makes both
                    // zero and the full span possible.
                    const qsizetype span =
                        random.bounded(int(std::min<qsizetype>(40, length - at)) + 1);
                    engine.selection().select(at, at + span);
                    engine.applyAction(InputAction::deleteBackward(), engine.selection().range());
                    break;
                }
                case 8: {
                    const qsizetype span =
                        random.bounded(int(std::min<qsizetype>(30, length - at)) + 1);
                    // Replaces up to 30 characters with two whole paragraphs, so a single edit may
                    // both remove newlines and add some.
                    engine.replaceText(TextRange{at, span},
                                       EditorBuffer::attributedString(
                                           {element(ElementType::character, "CARL"),
                                            element(ElementType::dialogue, "Yes [[a]].")}),
                                       QStringLiteral("Paste"), at);
                    break;
                }
                default:
                    if (random.bounded(2) == 0) {
                        engine.undo();
                    } else {
                        engine.redo();
                    }
                    break;
            }
            // One step in four brings the digests up to date, so the queue usually holds several
            // edits, which have to be applied in order.
            if (random.bounded(4) == 0) {
                ++updates;
                engine.digests().updateParagraphDigests(summary);
                // The rebuild asks the engine's own digests for paragraph tops, so that y
                // positions come from the same source and a difference points to the cache.
                const auto expected = rebuilt(engine.textStorage(), [&](qsizetype a) {
                    return engine.digests().paragraphTopY(a);
                });
                if (withoutIds(engine.digests().paragraphDigestCache()) != withoutIds(expected)) {
                    // The two-string form of arg fills both places in one pass, so a percent sign
                    // in the first text cannot be taken for the next place marker.
                    QFAIL(qPrintable(
                        QStringLiteral("step %1\nincremental %2\nrebuilt     %3")
                            .arg(step)
                            .arg(describeDigests(engine.digests().paragraphDigestCache()),
                                 describeDigests(expected))));
                }
                // The kept totals equal the totals of a rebuild.
                DigestSummary fresh = ParagraphDigests::summarize(expected);
                QCOMPARE(withoutIds(summary.outline), withoutIds(fresh.outline));
                // The outlines have just been compared without ids, which never match between two
                // digest runs. Copying one over lets the plain comparison of the whole summaries
                // check the remaining totals.
                fresh.outline = summary.outline;
                QCOMPARE(summary, fresh);
            }
            // Publishing is drawn separately from the update above, so it also happens while edits
            // are still queued and has to take them in by itself.
            if (random.bounded(10) == 0) {
                engine.outlinePublisher().publishOutline();
                std::vector<OutlineEntry> rows =
                    ParagraphDigests::summarize(rebuilt(engine.textStorage(), [&](qsizetype a) {
                        return engine.digests().paragraphTopY(a);
                    })).outline;
                for (OutlineEntry& row : rows) {
                    // The expected rows get their y from a new measurement at their own location,
                    // notes included, which is why the comparison below keeps the y of every row.
                    row.yPosition = engine.digests().paragraphTopY(row.paragraphLocation);
                }
                QCOMPARE(withoutIds(controller.outline(), true), withoutIds(rows, true));
            }
        }
        // With 400 steps and a chance of one in four, about 100 updates are expected. The bound
        // makes sure that a session did compare often and did not pass by hardly checking
        // anything.
        QVERIFY(updates > 50);
    }
};

VIVEVOD_REGISTER_TEST(ParagraphDigestTest);
#include "ParagraphDigestTest.moc"
