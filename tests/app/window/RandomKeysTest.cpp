#include "RandomKeys.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <random>

using namespace vivevod;

namespace {

// The seeds CI runs: of 40 steps, and of 80.
constexpr int kSeedsOf40 = 120;
constexpr int kSeedsOf80 = 50;

int environmentNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace

namespace rk = vivevod::randomkeys;

// Random sequences of keys, menu commands, the find bar's Replace, the editor's own copy and
// paste, pastes from elsewhere and the assistant's paragraph replace, on small scripts of every
// kind with centred and forced lines (or a new, empty one), in a document window, through the
// real key events of its editor. After every step: what the writer wrote is kept (no character
// but blanks, nor a line break, goes but what the step selected, and no letter changes case but
// those it transforms or those of a line that becomes a heading, transition or cue); the
// paragraphs away from the edit keep their text, kind and marks; no marker stands inside a
// line's text or turns into text; a kind key gives the line its kind; the editor's own copy
// pasted back in place gives back what was; the script saved and opened again, and exported to
// Fountain and to Final Draft and imported, shows what the editor showed; Undo and Redo give
// back what was. At the end the window saves, another window opens the file and shows the same,
// and undoing every step gives the first script back byte for byte. (RandomKeys.h.)
//
// CI runs the seeds of randomSequences_data(). Before an editor fault is called mended, a
// developer runs 10,000 seeds of 40 steps and 2,000 of 80 (the README's command), with
// VIVEVOD_RANDOM_KEYS_SEEDS, _STEPS and _FIRST_SEED, VIVEVOD_RANDOM_KEYS_SHRINK=1 to shrink each
// failing sequence to the steps it needs, VIVEVOD_RANDOM_KEYS_TRACE=1 to print the text after
// every step. Each fault it found, shrunk, is a row of foundSequences().
class RandomKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void randomSequences_data() {
        QTest::addColumn<int>("firstSeed");
        QTest::addColumn<int>("seeds");
        QTest::addColumn<int>("steps");
        if (qEnvironmentVariableIsSet("VIVEVOD_RANDOM_KEYS_SEEDS") ||
            qEnvironmentVariableIsSet("VIVEVOD_RANDOM_KEYS_STEPS") ||
            qEnvironmentVariableIsSet("VIVEVOD_RANDOM_KEYS_FIRST_SEED")) {
            QTest::newRow("chosen") << environmentNumber("VIVEVOD_RANDOM_KEYS_FIRST_SEED", 1)
                                    << environmentNumber("VIVEVOD_RANDOM_KEYS_SEEDS", 100)
                                    << environmentNumber("VIVEVOD_RANDOM_KEYS_STEPS", 40);
            return;
        }
        // Enough that each fault random keys found (foundSequences()) fails one of them.
        QTest::newRow("40 steps") << 1 << kSeedsOf40 << 40;
        QTest::newRow("80 steps") << 100001 << kSeedsOf80 << 80;
    }
    void randomSequences() {
        QFETCH(int, firstSeed);
        QFETCH(int, seeds);
        QFETCH(int, steps);
        const bool shrinking = environmentNumber("VIVEVOD_RANDOM_KEYS_SHRINK", 0) != 0;
        QStringList failures;
        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
            std::mt19937 rng{quint32(seed)};
            const QString script = rk::randomScript(rng);
            const std::vector<ScriptElement> elements = rk::scriptFrom(script);
            qsizetype length = 0;
            for (const ScriptElement& e : elements) {
                length += e.content.value_or(QString()).size() + 1;
            }
            const qsizetype caret = qsizetype(rng() % quint32(std::max<qsizetype>(1, length)));
            QStringList sequence;
            if (elements.empty() && rng() % 2 == 0) {
                sequence << rk::stepsOf(rk::openingGesture(rng));
            }
            while (sequence.size() < steps) {
                sequence << rk::stepsOf(rk::randomGesture(rng, elements, length));
            }
            sequence = sequence.mid(0, steps);
            rk::RunOutcome outcome = rk::run(script, caret, sequence);
            if (outcome.failure.isEmpty()) {
                continue;
            }
            sequence = sequence.mid(0, outcome.step);
            if (shrinking) {
                sequence = rk::shrink(script, caret, sequence);
                outcome = rk::run(script, caret, sequence);
            }
            failures << QStringLiteral("seed %1\n").arg(seed) +
                            rk::report(script, caret, sequence, outcome);
            qInfo().noquote() << failures.back() << "\n";
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 seeds failed, first: %3")
                                                    .arg(failures.size())
                                                    .arg(seeds)
                                                    .arg(failures.value(0))));
    }

    // The faults that random keys found (and those the issue measured), each shrunk to the steps
    // it needs: the same checks hold after every step.
    void foundSequences_data() {
        QTest::addColumn<QString>("script");  // see scriptFrom()
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("steps");  // see stepsOf()
        QTest::newRow("~ typed over a centred line's closing mark")
            << "action><:x|blank|character:MARA|dialogue:Hi." << 0 << "{@3}{SL}~";
        QTest::newRow("a selection from a centred line into the next, typed over")
            << "action><:It ends here.|character:MARA|dialogue:Hi." << 0 << "{@5}{SD}>THE END<";
        QTest::newRow("Delete joins a centred line to a heading")
            << "sceneHeading:INT. HOUSE - DAY|action><:BANG|blank" << 0 << "{E}{D}";
        QTest::newRow("@ on an empty centred last line") << "action:Rain." << 0 << "{@6}{C}@";
        // A marker change that Undo must reverse goes through the undo history.
        QTest::newRow("Undo of typing in a heading with a scene number")
            << "sceneHeading:INT. HOUSE - DAY #7#|blank" << 0 << "x{Z}";
        // A line that is no longer centred gives up both marks, whichever path re-types it.
        QTest::newRow("@ on an empty centred line")
            << "action:Rain.|blank|action:Gone." << 0 << "{Dn}{C}@";
        QTest::newRow("! on an empty centred line before a speech")
            << "action:Rain.|blank|character:MARA|dialogue:Hi." << 0 << "{Dn}{C}!";
        QTest::newRow("Insert Section on a centred line")
            << "action:Rain.|action><:The end is near|action:Gone." << 0 << "{Dn}{Sec}";
        QTest::newRow("a heading with a scene number centred, then a Backspace")
            << "action:Rain hammers the window.|blank|sceneHeading:EXT. ROOF - DAY #7A#|blank|"
               "character:MARA|dialogue:Where is he?"
            << 25 << "{SD}>I{C}{B}";
        QTest::newRow("a paste at the start of a centred line's text")
            << "action:Rain.|action><:The end is near|action:Gone." << 0
            << "{Dn}{H}{Rt}{P:Fog./Gone.}";
        // Markers stay where markers stand, whatever puts text before them or joins lines.
        QTest::newRow("text typed before a typed marker")
            << "sceneHeading:INT. KITCHEN - NIGHT|blank" << 0 << "@{H}1";
        QTest::newRow("text typed after Insert Page Break, before a marker")
            << "sceneHeading:INT. ROOM|blank" << 0 << "!{PB}Y";
        QTest::newRow("Delete joins a forced action to a forced cue")
            << "character!:McCLANE|action!:INT. not a heading" << 0 << "{E}{D}";
        QTest::newRow("a selection across a centred line typed over")
            << "action:Top.|action><:MIDDLE|action:Bottom." << 0 << "{@2}{SD}Y";
        QTest::newRow("Undo of a centred line joined to a heading")
            << "sceneHeading:INT. HOUSE - DAY|action><:BANG|blank" << 0 << "{E}{SD}){Z}";
        QTest::newRow("Undo of a forced cue joined to a heading")
            << "sceneHeading:INT. HOUSE - DAY|character!:McCLANE|blank" << 0 << "{E}{SD}){Z}";
        QTest::newRow("a paste into a right-hand cue")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No." << 11
            << "{P:>THE END</Fade.}";
        QTest::newRow("< typed in a centred line's text, then Return")
            << "action><:It ends here." << 7 << "<{R}";
        QTest::newRow("Delete joins a line holding only its marker to a centred line")
            << "blank|action><:HANSa" << 0 << "!{D}";
        // The assistant's replace gives the line its new text; its markers stay markers.
        QTest::newRow("the assistant replaces a centred line")
            << "action:Rain.|action><:It ends here." << 0 << "{A1:This is how it ends.}";
        QTest::newRow("the assistant replaces a forced cue")
            << "character!:McCLANE|dialogue:Yippee." << 0 << "{A0:HANS}";
        // A forced line shows the marker its text needs after the line before it, as it shows
        // once opened again, also when the line before it changed.
        QTest::newRow("a paste splits a forced action")
            << "action!:BANG|blank" << 3 << "{P:MARA/Hi./}";
        QTest::newRow("Format as Character above a forced cue")
            << "character!:McCLANE|dialogue:Yippee.|blank|action><:THE END|blank|character:MARA|"
               "dialogue:Where is he?|blank|sceneHeading!:BACKSTAGE|blank"
            << 40 << "({S}{H}{R}{L}C{3}";
        QTest::newRow("a paste above a forced cue")
            << "section1:Act One|blank|character:MARA|dialogue:Where is he?|blank|"
               "character!:McCLANE|dialogue:Yippee.|blank"
            << 13 << "{P:INT. HALL - DAY//She runs.}{R}={Z}@{P:MARA/Hi./}";
        // What the editor shows is what reopening shows: a cue ending in "^" is the right-hand
        // cue, however the writer made it a cue.
        QTest::newRow("Ctrl+3 on a line ending in ^")
            << "action:Rain.|blank|blank" << 7 << "ALICE ^{3}";
        QTest::newRow("Tab to a cue on a line ending in ^")
            << "action:Rain.|blank|blank" << 7 << "alice ^{T}{T}";
        // A right-hand cue shows its caret as the script opened again shows it: its name, a
        // blank and the "^", whatever an edit did next to it.
        QTest::newRow("a paste before a right-hand cue's caret")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No." << 15
            << "{P:INT. HALL - DAY//She runs.}";
        QTest::newRow("^ typed at the end of a cue")
            << "action:Rain.|blank|character:MARA|dialogue:Hi." << 0 << "{@8}{E}^";
        QTest::newRow("the assistant replaces the line above a forced cue")
            << "character:MARA|dialogue:Wait.|dialogue><:I will not go.|blank|"
               "sceneHeading:INT. KITCHEN - NIGHT|blank|action:Rain hammers the window.|blank|"
               "action!:BANG. BOOM!|blank"
            << 42 << "{E}{3}{U}{SD}{X}{Dn}{V}{Rp:@McCLANE/@HANS}a{A4:This is how it ends.}";
        QTest::newRow("the assistant's text parts a right-hand speech")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No.|blank|"
               "character:HANSEL|dialogue:Hello."
            << 22 << "{4}{A4:int. attic - night}";
        QTest::newRow("the assistant replaces a right-hand cue, then a Delete")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No." << 0
            << "{A2:HANS}{D}";
        QTest::newRow("Delete joins a right-hand cue to its speech")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No." << 0
            << "{@12}{E}{D}";
        QTest::newRow("Shift-Tab makes a right-hand cue")
            << "sceneHeading!:BACKSTAGE|blank|character:MARA|parenthetical:(quietly)|"
               "dialogue:Not tonight.|blank|character:ALICE|dialogue:Yes.|"
               "dualDialogueCharacter:BOB|dualDialogue:No.|blank"
            << 38 << "{@40}{SU}{B}{@47}{S}";
        // A line read as centred from its ">" and "<" has them as its first and last characters.
        QTest::newRow("a centred line pasted after a blank")
            << "action:Rain.|blank|action:Gone." << 6 << " {P:>THE END</Fade.}";
        // A cue that ends in "^" is the right-hand cue also where its kind alone made it a cue.
        QTest::newRow("^ typed at the end of a cue below a cue")
            << "character:MARA|character:BOB|dialogue:Hi." << 8 << "^";
        // A forced line needs its marker after the line before it as that line is saved: a
        // line of blanks is saved as action.
        QTest::newRow("a forced action after a line of blanks")
            << "character:MARA|blank|blank" << 5 << "   {Dn}{1}Hello";
        QTest::newRow("a forced cue after a line of blanks")
            << "character:MARA|blank|blank" << 5 << "   {Dn}@bob";
        // A line that holds nothing but a force marker is centred as an empty line is.
        QTest::newRow("@ alone on the empty last line, centred") << "action:Rain." << 6 << "@{C}";
        QTest::newRow("> alone on the empty last line, centred, then text")
            << "action:Rain." << 6 << ">{C}x";
        QTest::newRow("a completion on a forced cue")
            << "character!:McCLANE|dialogue:Yippee." << 8 << "({R}";
        // A scene number ends a heading's text; a line that is nothing but "#…#" has none.
        QTest::newRow("a section's text made a transition")
            << "action:Rain." << 5 << "{R}# Yippee.#{6}";
        QTest::newRow("the assistant replaces an empty centred line")
            << "action:Rain.|action><:|action:Gone." << 0 << "{A1:HANS}";
        // An edit removes nothing but what it selected, and keeps the case of every letter it
        // does not type or transform.
        QTest::newRow("Shift+Home and Cut on a centred line")
            << "action!:BANG|blank|action><:It ends here.|blank|"
               "sceneHeading:INT. KITCHEN - NIGHT|blank"
            << 17 << "{SH}{X}";
        QTest::newRow("a paste while the completion list is open, then Return")
            << "character!:McCLANE|dialogue:Yippee.|blank|action><:the end. really.|blank" << 17
            << "MC{P:MARA/Hi./}{R}";
        QTest::newRow("a paste that re-types a forced cue below it")
            << "character:HANSEL|dialogue:Hello.|blank|section1:Act One|blank|"
               "character!:McCLANE|dialogue:Yippee.|blank"
            << 31 << "{P:MARA/Hi./}";
        QTest::newRow("< typed at a line's end, then Ctrl+Shift+E")
            << "character:HANSEL|dialogue:Hello.|blank" << 13 << "<{C}";
        // A case change gives the new letters the typing attributes, never a marker's flag, and
        // leaves the line the marker its new text needs.
        QTest::newRow("Make Upper Case on a whole centred line")
            << "action><:the end. really.|blank" << 0 << "{SE}{MU}";
        QTest::newRow("Capitalize in a forced action")
            << "action!:BANG. BOOM!|blank" << 3 << "{SE}{MC}";
        // A marker stays a marker: a kind key, the centring, the editor's own copy and paste and
        // Replace keep it one, and put none inside a line's text.
        QTest::newRow("> typed on a blank line, then Shift-Tab")
            << "transition!:SMASH|blank|transition:CUT TO:|blank" << 16 << ">{S}";
        QTest::newRow("Ctrl+Shift+E on the first line of a new script, after >")
            << "" << 0 << ">{C}";
        QTest::newRow("a forced action cut and pasted back")
            << "action!:BANG. BOOM!|blank" << 0 << "{SE}{X}{V}";
        QTest::newRow("Replace of a centred line's text and marks")
            << "action><:THE END|blank" << 0 << "{Rp:>THE END</>FIN<}";
        // A kind key gives the line its kind, in a new script too, and Backspace on an empty
        // line gives up the kind a key gave it before it deletes.
        QTest::newRow("Ctrl+2 on the first line of a new script, then a letter")
            << "" << 0 << "{2}A";
        QTest::newRow("Ctrl+5 on a line of a new script that holds a force marker")
            << "" << 0 << "{R}.{5}";
        QTest::newRow("Shift-Tab through the kinds on an empty line, then Backspace")
            << "transition:CUT TO:|blank" << 8 << "{S}{S}{S}{B}";
        QTest::newRow("Tab with a selection up from an empty speech line")
            << "" << 0 << "{3}M{R}{4}{SU}{T}";
        QTest::newRow("Backspace in an empty parenthetical") << "" << 0 << "{S}{S}{B}";
        // The editor's own copy pasted back in place gives back what was: a line's marker and
        // kind, and the marks of the line a paste lands in.
        QTest::newRow("a forced heading's marker cut and pasted back")
            << "action:Rain.|sceneHeading!:BACKSTAGE" << 6 << "{SR}{X}{V}";
        QTest::newRow("the start of a forced heading cut and pasted back")
            << "character:MARA|dialogue:Not tonight." << 9 << "{2}{SH}{X}{V}";
        QTest::newRow("a line break after a line holding only its marker copied and pasted back")
            << "sceneHeading!:BACKSTAGE|blank|sceneHeading!:BACKSTAGE" << 11 << "~{SD}{Cp}{V}";
        QTest::newRow("a letter of a heading with a scene number cut and pasted back")
            << "sceneHeading:EXT. ROOF - DAY #7A#|blank" << 0 << "{@2}{SR}{X}{V}";
        QTest::newRow("the start of a centred line cut and pasted back")
            << "action:Rain.|action><:It ends here.|blank" << 11 << "{SH}{X}{V}";
        QTest::newRow("a cue and its line break copied and pasted back above an empty speech line")
            << "character!:McCLANE|dialogue:Yippee.|blank" << 8 << "{R}{SU}{Cp}{V}";
        QTest::newRow("the line break before a transition cut and pasted back")
            << "action!:BANG|blank|transition:CUT TO:|blank" << 6 << "M{SD}{X}{V}";
        // A Cut of a line break joins the next line to the one it ended, of that line's kind:
        // pasted back before it, the next line is of its own kind again, its marker with it.
        QTest::newRow("the line break before a forced heading cut and pasted back")
            << "sceneHeading:INT. KITCHEN - NIGHT|sceneHeading!:FLASHBACK|blank" << 20
            << "{SR}{X}{V}";
        QTest::newRow("the line break after a forced action cut and pasted back above a cue")
            << "action!:BANG|blank|transition:CUT TO:|blank" << 6 << "MA{U}{SE}{SD}{X}{V}";
        // A whole line comes back as it showed (a lone marker too), a piece of a line with the
        // kind and level of its whole line, and the end of a centred line with its closing mark
        // centres the line it ends again.
        QTest::newRow("a line holding only its marker copied and pasted over itself")
            << "action:Rain.|blank|action:Gone." << 6 << "@{SL}{Cp}{V}";
        QTest::newRow("a line holding only a lyric's marker cut and pasted back")
            << "action:Rain.|blank|action:Gone." << 6 << "~{SH}{X}{V}";
        QTest::newRow("a section's text cut from after its marks and pasted back")
            << "action:the end. really.|blank" << 0 << "{Sec}{SE}{X}{V}";
        QTest::newRow("the end of a centred line cut with its closing mark and pasted back")
            << "action><:the end. really.|blank|action:Gone." << 0 << "{E}^{SR}{X}{V}";
        QTest::newRow("an empty centred line's opening mark copied and pasted over itself")
            << "action:Rain.|blank|action:Gone." << 6 << "{C}{SH}{Cp}{V}";
        QTest::newRow("a synopsis's mark and first word copied and pasted over themselves")
            << "synopsis:Maya finds the letter.|blank" << 0 << "{@6}{SH}{Cp}{V}";
        QTest::newRow("a section's mark cut and pasted back")
            << "section1:Act One|blank" << 0 << "{@1}{SH}{X}{V}";
        QTest::newRow("a right-hand cue's caret cut and pasted back")
            << "character:MARA|dialogue:Go.|dualDialogueCharacter:KEEPER|dualDialogue:Stay.|blank"
            << 16 << "{SR}{X}{V}";
        QTest::newRow("the line break before a cue under a right-hand speech cut and pasted back")
            << "character:MARA|dialogue:Go.|dualDialogueCharacter:KEEPER|dualDialogue:Stay.|"
               "character:ALICE|parenthetical:(quietly)|dialogue:Not tonight.|blank"
            << 23 << "{SR}{X}{V}";
        QTest::newRow("an empty line and the start of a centred line below it cut and pasted back")
            << "action:Rain.|blank|action><:It ends here.|blank" << 11 << "{SU}{X}{V}";
        QTest::newRow("a line's end and line break copied and pasted at a right-hand cue's start")
            << "action:Gone.|character:MARA|dialogue:Go.|dualDialogueCharacter:KEEPER|"
               "dualDialogue:Stay.|blank"
            << 14 << "{SD}{Cp}{@15}{V}";
        QTest::newRow("a line break and a right-hand cue's first letters copied and pasted back")
            << "character:MARA|dialogue:Go.|dualDialogueCharacter:KEEPER|dualDialogue:Stay.|blank"
            << 11 << "{SH}{SL}{Cp}{V}";
        QTest::newRow("a synopsis's text copied from among its marks and pasted over itself")
            << "action:Gone.|blank" << 0 << "={SE}{Cp}{V}";
        QTest::newRow("a section written without a blank, its start copied and pasted over itself")
            << "action:Gone.|blank" << 6 << "#Act One{H}{@8}{SH}{Cp}{V}";
        QTest::newRow("the blank after a new section's mark cut and pasted back")
            << "" << 0 << "{Sec}{SL}{X}{V}";
        QTest::newRow("whole lines pasted at the start of a section's text")
            << "action><:the end. really.|blank" << 0 << "{H}{Sec}{P:MARA/Hi./}";
        // A paste that makes a section's line a line of another kind takes its marks with its
        // kind, as it takes a force marker.
        QTest::newRow("a paste from inside a section's marks")
            << "action><:the end. really.|blank|action!:BANG|blank" << 14
            << "{Sec}{R}.{SU}{P:!BANG/@bob/~sing}";
        // What the editor shows is what opening the saved file shows.
        QTest::newRow("an empty forced right-hand cue") << "" << 0 << " {3}^";
        // A line of blanks parts no speech, as an empty line does not.
        QTest::newRow("a blank typed on an empty line of a right-hand speech")
            << "character:MARA|dialogue:Go.|dualDialogueCharacter:KEEPER|dualDialogue:Stay." << 0
            << "{@16}{E}{R} ";
        // A line that holds only its marks parts no speech either: the script saves it empty.
        QTest::newRow("! typed on an empty line of a right-hand speech")
            << "character:ALICE|dialogue:Yes.|blank" << 0 << "{E}^{R}!";
        QTest::newRow("an empty line of a right-hand speech made a centred action line")
            << "character:ALICE|dialogue:Yes.|blank" << 0 << "{E}^{R}!{C}";
        QTest::newRow("Tab makes a cue of a forced line that holds only ^")
            << "sceneHeading:EXT. ROOF - DAY|blank|action:Gone." << 16 << ".^{T}";
        // A right-hand cue made another kind gives up its "@" and its caret's mark with the cue.
        QTest::newRow("Insert Section on a forced right-hand cue")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter!:INT. ROOM|dualDialogue:No.|"
               "blank"
            << 12 << "{Sec}";
        QTest::newRow("Insert Section on a right-hand cue with no name")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No.|blank" << 0
            << "{Rp:BOB/}{@12}{Sec}";
        // What the editor shows is what its Fountain and Final Draft exports read back (but what
        // a format cannot say).
        QTest::newRow("dual dialogue through Final Draft")
            << "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No." << 0
            << "";
        QTest::newRow("a centred line of a speech through Fountain and Final Draft")
            << "character:MARA|dialogue:Wait.|dialogue><:I will not go." << 0 << "";
        QTest::newRow("a centred parenthesis through Final Draft") << "" << 0 << "({C}";
        QTest::newRow("a centred lyric through Fountain") << "lyric:La la la|blank" << 0 << "{C}";
        QTest::newRow("a transition ending in < through Fountain")
            << "action:Rain.|blank" << 0 << "{E}<{6}";
        QTest::newRow("a section beginning with # through Final Draft")
            << "action:Rain.|blank" << 5 << "{R}{Sec}#";
        QTest::newRow("a line of a speech with no cue, beginning with #, through Fountain")
            << "" << 0 << "#{4}";
        QTest::newRow("a centred line of a speech below an empty line of it, through Fountain")
            << "character:MARA|dialogue:|dialogue:Wait.|dialogue><:I will not go." << 0 << "";
        QTest::newRow("a centred line of a speech below a lyric of it, through Fountain")
            << "character:MARA|lyric:La la|dialogue><:I will not go." << 0 << "";
        QTest::newRow("a centred parenthetical of blanks with no cue")
            << "action:Rain.|blank" << 6 << " ({C}{SL}{X}";
        QTest::newRow("a blank typed before a heading's number, through Fountain")
            << "sceneHeading:EXT. ROOF - DAY #7A#|blank" << 15 << " ";
        QTest::newRow("a blank typed at the end of a heading's number, through Final Draft")
            << "sceneHeading:EXT. ROOF - DAY #7A#|blank" << 19 << " ";
        QTest::newRow("a line of a speech with no cue, a marker between blanks, through Fountain")
            << "" << 0 << "{4} ! ";
        QTest::newRow("a line of blanks between a heading and its synopsis, through Final Draft")
            << "sceneHeading:INT. KITCHEN - NIGHT|blank|synopsis:Maya finds the letter.|blank" << 21
            << " ";
    }
    void foundSequences() {
        QFETCH(QString, script);
        QFETCH(int, caret);
        QFETCH(QString, steps);
        const QStringList list = rk::stepsOf(steps);
        const rk::RunOutcome outcome = rk::run(script, caret, list);
        QVERIFY2(outcome.failure.isEmpty(), qPrintable(rk::report(script, caret, list, outcome)));
    }
};

VIVEVOD_REGISTER_TEST(RandomKeysTest);
#include "RandomKeysTest.moc"
