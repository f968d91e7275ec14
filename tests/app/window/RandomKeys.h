#pragma once

// The editor under random keys: the language its scripts and steps are written in, what the
// writer sees of the text, the checks that hold after every step, and the document window that
// performs the steps (RandomKeysTest drives it).
//
// It is one piece because every part speaks of the same things: a step is written in the step
// language, performed by the window through real keys, and judged by checks that read the step
// (what it selected, what it typed) and the text before and after it; a failing sequence is
// reported in that same language so that a row of the test reads it back. Split in three files:
// RandomKeysScripts.cpp the scripts and the steps, RandomKeysChecks.cpp the checks that are pure
// functions of the text (what the writer sees and wrote, what a file read back shows),
// RandomKeysWriter.cpp the window, the steps performed, the checks that read it, and the runs.

#include "editor/engine/TextRange.h"
#include "model/ElementType.h"
#include "model/ScriptElement.h"
#include "window/DocumentExports.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <random>
#include <vector>

namespace vivevod {
class TextStorage;
}

namespace vivevod::randomkeys {

// ---- what the writer sees

// One paragraph as the editor shows it.
struct Line {
    QString text;   // without its line feed, markers included
    QString marks;  // one character per unit of `text`: '^' under a marker character, '.' else
    ElementType type = ElementType::action;
    bool forced = false;
    bool centred = false;
    std::optional<std::int64_t> level;  // a section's, as saved
    friend bool operator==(const Line&, const Line&) = default;
};

QString describe(const Line& line);
QString describe(const std::vector<Line>& lines);

// The paragraphs of a text (the empty one after the final line feed excluded) and the elements
// a save writes of them, one per paragraph.
struct Shown {
    std::vector<Line> lines;
    std::vector<ScriptElement> elements;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(const TextStorage& storage);

// A line as the script opened from its file shows it (see the definition for what differs by
// design).
std::vector<Line> asOpened(const TextStorage& storage, const std::vector<Line>& lines);

// Where a line shows a marker character that is none of its own.
std::optional<qsizetype> misplacedMarker(const Line& line);

// The force markers and the centring marks.
extern const QString kMarkerCharacters;

// How many of each marker character the lines hold as text.
std::map<QChar, int> markerCharactersAsText(const std::vector<Line>& lines);

// ---- what the writer wrote

// One character of the writer's text: not a blank, not a marker standing where markers stand
// (a line's leading force marker, a centred line's ">" and "<", the "^" that ends a right-hand
// cue); a line feed is one.
struct Unit {
    QChar c;
    qsizetype at = 0;         // in the text
    qsizetype paragraph = 0;  // its index
    ElementType kind = ElementType::action;
    bool shownInCapitals = false;  // a letter the writer typed in lower case, shown in capitals
};

// The units of the writer's text; `withMarkers`: the markers where markers stand too.
std::vector<Unit> writtenUnits(const TextStorage& storage, bool withMarkers = false);

// The writer's text of `range`: its characters but the markers standing where markers stand.
QString writtenText(const TextStorage& storage, TextRange range);

// What a step may change of the writer's text, in the text before it.
struct Allowance {
    std::vector<TextRange> removable;  // whose characters may go (those it selected)
    std::vector<TextRange> recased;    // whose letters may change case (those it transforms)
    qsizetype at = 0;                  // where it puts what it types
};

// The writer's text before a step, kept after it: nothing goes but what the step may remove,
// in order, and no letter changes case but those it may transform, those of a paragraph that
// became another kind, one shown in capitals (a heading, a transition, a cue), and those shown in
// capitals of one that became another kind, not shown so (the writer's own lower case comes
// back). A paragraph that keeps its kind keeps the case of its letters, whatever re-types it. A
// description of the first difference; none when it holds.
std::optional<QString> lostOrRecased(const std::vector<Unit>& before,
                                     const std::vector<Unit>& after, const Allowance& allowance);

// ---- what a file read back shows

// The lines of a script without what `format` cannot say of it (see the definition): what the
// editor showed and what the file exported from it read back show alike.
std::vector<Line> interchangeForm(DocumentExports::Format format, const std::vector<Line>& lines,
                                  const std::vector<ScriptElement>& elements);
// Whether `seen`, read back from a file, shows `expected`; a line of `expected` of no kind
// stands for a line of any kind with its text.
bool sameInterchange(const std::vector<Line>& seen, const std::vector<Line>& expected);
// Whether two texts show the same lines, a blank line of no kind standing for an empty action
// line (both are a blank line to the writer, and in every output), a heading's scene number
// styled as marker characters or not.
bool sameButBlankLines(std::vector<Line> a, std::vector<Line> b);

// ---- scripts

// A script is written as its paragraphs, "kind:text" each, joined by "|"; the kind may carry
// "!" (forced), "><" (centred) and a level ("section1"); "blank" is an empty action line, as in
// the sample script. An empty script is a new, empty document.
std::vector<ScriptElement> scriptFrom(const QString& written);

// A random script of a few runs of paragraphs, or (now and then) a new, empty one.
QString randomScript(std::mt19937& rng);

// ---- steps
//
// A step is a key, a command or an edit from outside, written so that a sequence reads back:
// a plain character is typed as it stands; {R} Return, {T} Tab, {S} Shift-Tab, {B} Backspace,
// {D} Delete, {H} Home, {E} End, {L} Left, {Rt} Right, {U} Up, {Dn} Down, {SL} {SR} {SU} {SD}
// {SH} {SE} the same with Shift, {Z} Undo, {Y} Redo, {X} Cut, {Cp} Copy and {V} Paste (Ctrl+X,
// Ctrl+C, Ctrl+V), {1} … {7} Ctrl+1 … Ctrl+7 (Format ▸ Action … Lyric), {C} Ctrl+Shift+E
// (centre), {MU} {ML} {MC} Make Upper Case, Make Lower Case, Capitalize, {Sec} Insert ▸ Section,
// {PB} Insert ▸ Page Break, {P:a/b} a paste of the lines a and b from another program,
// {Rp:a/b} and {RA:a/b} Replace and Replace All of a by b typed in the window's find bar,
// {A3:text} the assistant's replace of paragraph 3, {@12} a click that puts the caret at 12.

QStringList stepsOf(const QString& written);

// One thing a writer does: a step, or a few that belong together (a selection and what is done
// with it, the first letters of a cue and how the completion list is left).
QString randomGesture(std::mt19937& rng, const std::vector<ScriptElement>& script,
                      qsizetype textLength);

// What a writer does first in a new, empty script, now and then: a kind for the first line
// by a key, and its first letters.
QString openingGesture(std::mt19937& rng);

// The characters a step puts into the text as written in it ({P:}, {A:}, typed characters,
// the replacement of {Rp:} and {RA:}).
QString typedBy(const QString& step);

bool isHistoryStep(const QString& step);
bool isMove(const QString& step);
// Tab, Shift-Tab and the Format commands: the writer gives the caret's line a kind.
bool isKindKey(const QString& step);
// The find text and the replacement of {Rp:} and {RA:}.
std::pair<QString, QString> replacementOf(const QString& step);

// ---- runs

struct RunOutcome {
    QString failure;     // empty when every check held
    qsizetype step = 0;  // the step after which a check failed (1-based; past the last: the end)
};

// Opens `script`, puts the caret at `caret`, performs `steps` and checks after each; at the end
// saves through the window, opens the file in another, and undoes every step.
RunOutcome run(const QString& script, qsizetype caret, const QStringList& steps);

QString report(const QString& script, qsizetype caret, const QStringList& steps,
               const RunOutcome& outcome);

// The fewest of `steps` that still fail (a developer's aid: one run per step tried).
QStringList shrink(const QString& script, qsizetype caret, QStringList steps);

}  // namespace vivevod::randomkeys
