#include "WindowTestSupport.h"

#include "app/editor/ViewTestSupport.h"
#include "assistant/DocumentAssistant.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewParts.h"
#include "fountain/FountainPatterns.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"
#include "text/ScreenplayText.h"
#include "window/ContentView.h"
#include "window/WindowSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUndoStack>

#include <map>
#include <random>

using namespace vivevod;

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

QString describe(const Line& line) {
    QString out = QStringLiteral("\"%1\" %2").arg(line.text, rawValue(line.type));
    if (line.marks.contains(QLatin1Char('^'))) {
        out += QStringLiteral(" marks=") + line.marks;
    }
    if (line.forced) {
        out += QStringLiteral(" forced");
    }
    if (line.centred) {
        out += QStringLiteral(" centred");
    }
    if (line.level) {
        out += QStringLiteral(" level=%1").arg(*line.level);
    }
    return out;
}

QString describe(const std::vector<Line>& lines) {
    QStringList out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << QStringLiteral("  %1: ").arg(i) + describe(lines[i]);
    }
    return out.join(QLatin1Char('\n'));
}

// The paragraphs of a text (the empty one after the final line feed excluded) and the elements
// a save writes of them, one per paragraph.
struct Shown {
    std::vector<Line> lines;
    std::vector<ScriptElement> elements;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(const TextStorage& storage) {
    Shown out;
    out.elements = EditorBuffer::elements(storage);
    const QString s = storage.string();
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = s.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = s.size();
        }
        Line line;
        line.text = s.mid(start, end - start);
        const TextAttributes attrs = storage.attributes(start);
        line.type = textattr::elementType(attrs);
        line.forced = textattr::isTrue(attrs, TextAttributeKey::forced);
        line.centred = textattr::isTrue(attrs, TextAttributeKey::isCentered);
        for (qsizetype i = start; i < end; ++i) {
            line.marks += textattr::isTrue(storage.attributes(i), TextAttributeKey::forceMarkerChar)
                              ? QLatin1Char('^')
                              : QLatin1Char('.');
        }
        const std::size_t index = out.lines.size();
        if (index < out.elements.size() && line.type == ElementType::section) {
            line.level = out.elements[index].level;
        }
        out.lines.push_back(line);
        start = end + 1;
    }
    return out;
}

// Whether a centred line ends with its closing mark.
bool closedByMark(const Line& line) {
    return line.centred && line.text.size() > 1 && line.text.endsWith(QLatin1Char('<')) &&
           line.marks.endsWith(QLatin1Char('^'));
}

// The scene number of a heading or transition: the "#…#" that ends its text (before a centred
// line's closing mark).
std::optional<text::Match> sceneNumberOf(const Line& line) {
    if (line.type != ElementType::sceneHeading && line.type != ElementType::transition) {
        return std::nullopt;
    }
    return text::firstMatch(FountainPatterns::sceneNumber(),
                            QStringView(line.text).chopped(closedByMark(line) ? 1 : 0));
}

// A line as the script opened from its file shows it. Where the editor shows a line otherwise
// by design, the line is brought to the opened form:
// - a section or synopsis typed with its "#" or "=" keeps them on screen; one read from a file
//   shows its text alone, the "#" being its level (EditorBuffer::outlineMarks());
// - an empty line centred by key shows "><" to type between; an empty centred element loads
//   without marks;
// - a force marker typed on an empty line shows there until the writer types text on it (it is
//   what the writer typed); a forced element with no text, or blanks only, loads without one;
// - a blank line that holds spaces is saved as an action line that keeps them, and a blank
//   element keeps its kind alone, without flags;
// - a scene number is styled as marker characters by the edits of its line, not by loading.
Line asOpened(Line line, const TextAttributes& start) {
    const qsizetype lead = line.marks.startsWith(QLatin1Char('^')) ? 1 : 0;
    const EditorBuffer::OutlineMarks outline =
        EditorBuffer::outlineMarks(start, QStringView(line.text).mid(lead));
    line.text.remove(lead, outline.length);
    line.marks.remove(lead, outline.length);
    if (line.centred && line.text == QLatin1String("><")) {
        line.text.clear();
        line.marks.clear();
    }
    if (line.forced && line.marks.startsWith(QLatin1Char('^')) &&
        text::trimmedBlanks(QStringView(line.text).mid(1)).isEmpty()) {
        line.text.remove(0, 1);
        line.marks.remove(0, 1);
    }
    if (line.type == ElementType::none && !line.text.isEmpty()) {
        line.type = ElementType::action;
    }
    if (line.type == ElementType::none) {
        line.forced = false;
        line.centred = false;
    }
    if (const std::optional<text::Match> number = sceneNumberOf(line)) {
        line.marks.replace(number->location, number->length,
                           QString(number->length, QLatin1Char('.')));
    }
    return line;
}

std::vector<Line> asOpened(const TextStorage& storage, const std::vector<Line>& lines) {
    std::vector<Line> out;
    qsizetype start = 0;
    for (const Line& line : lines) {
        out.push_back(asOpened(line, storage.attributes(start)));
        start += line.text.size() + 1;
    }
    return out;
}

// Where a line shows a marker character that is none of its own: its leading force marker or
// the ">" that opens a centred line, the "<" that closes one, the scene number of a heading and
// the "^" that ends a right-hand cue. Any other is a marker left inside its text.
std::optional<qsizetype> misplacedMarker(const Line& line) {
    const std::optional<text::Match> number = sceneNumberOf(line);
    qsizetype lastText = line.text.size() - 1;
    while (lastText >= 0 && text::isBlank(line.text.at(lastText))) {
        --lastText;
    }
    for (qsizetype i = 1; i < line.marks.size(); ++i) {
        if (line.marks.at(i) != QLatin1Char('^')) {
            continue;
        }
        const QChar c = line.text.at(i);
        const bool closing = closedByMark(line) && i == line.text.size() - 1;
        const bool inNumber =
            number && i >= number->location && i < number->location + number->length;
        const bool dualCaret = line.type == ElementType::dualDialogueCharacter && i == lastText &&
                               c == QLatin1Char('^');
        if (!closing && !inNumber && !dualCaret) {
            return i;
        }
    }
    return std::nullopt;
}

// The force markers and the centring marks.
const QString kMarkerCharacters = QStringLiteral(".@!~><");

// How many of each marker character the text holds as text: all but those that stand as a
// line's leading marker or a centred line's closing mark. (A marker character anywhere else is
// reported by misplacedMarker(), or is the writer's text shown as a marker: "#7.1#".)
std::map<QChar, int> markerCharactersAsText(const std::vector<Line>& lines) {
    std::map<QChar, int> out;
    for (const Line& line : lines) {
        const qsizetype last = line.text.size() - 1;
        for (qsizetype i = 0; i <= last; ++i) {
            const QChar c = line.text.at(i);
            const bool marker = line.marks.at(i) == QLatin1Char('^') &&
                                (i == 0 || (closedByMark(line) && i == last));
            if (!marker && kMarkerCharacters.contains(c)) {
                ++out[c];
            }
        }
    }
    return out;
}

// ---- scripts

// A script is written as its paragraphs, "kind:text" each, joined by "|"; the kind may carry
// "!" (forced), "><" (centred) and a level ("section1"); "blank" is an empty action line, as in
// the sample script.
std::vector<ScriptElement> scriptFrom(const QString& written) {
    std::vector<ScriptElement> elements;
    for (const QString& part : written.split(QLatin1Char('|'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        QString kind = colon < 0 ? part : part.left(colon);
        ScriptElement e;
        e.content = colon < 0 ? QString() : part.mid(colon + 1);
        if (kind == QLatin1String("blank")) {
            e.type = ElementType::action;
            elements.push_back(e);
            continue;
        }
        if (kind.contains(QLatin1Char('!'))) {
            e.forced = true;
        }
        if (kind.contains(QLatin1String("><"))) {
            e.isCentered = true;
        }
        kind.remove(QLatin1Char('!')).remove(QLatin1String("><"));
        if (!kind.isEmpty() && kind.back().isDigit()) {
            e.level = kind.back().digitValue();
            kind.chop(1);
        }
        const std::optional<ElementType> type = elementTypeFromRawValue(kind);
        if (!type) {
            qFatal("unknown kind in a test script");
        }
        e.type = *type;
        elements.push_back(e);
    }
    return elements;
}

// The runs of paragraphs the random scripts are made of: every element kind, centred and forced
// lines, a scene number, dual dialogue, as a script holds them (a cue before its speech).
const QStringList kBlocks = {
    QStringLiteral("sceneHeading:INT. KITCHEN - NIGHT|blank"),
    QStringLiteral("sceneHeading:EXT. ROOF - DAY #7A#|blank"),
    QStringLiteral("sceneHeading!:BACKSTAGE|blank"),
    QStringLiteral("action:Rain hammers the window.|blank"),
    QStringLiteral("action:Gone."),
    QStringLiteral("action!:BANG|blank"),
    QStringLiteral("action><:THE END|blank"),
    QStringLiteral("action><:It ends here.|blank"),
    QStringLiteral("character:MARA|dialogue:Where is he?|blank"),
    QStringLiteral("character:MARA|parenthetical:(quietly)|dialogue:Not tonight.|blank"),
    QStringLiteral("character!:McCLANE|dialogue:Yippee.|blank"),
    QStringLiteral(
        "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No.|blank"),
    QStringLiteral("dialogue><:I will not go."),
    QStringLiteral("transition:CUT TO:|blank"),
    QStringLiteral("transition!:SMASH|blank"),
    QStringLiteral("lyric:La la la|blank"),
    QStringLiteral("section1:Act One|blank"),
    QStringLiteral("synopsis:Maya finds the letter.|blank"),
    QStringLiteral("pageBreak:"),
};

QString randomScript(std::mt19937& rng) {
    QStringList parts;
    const int blocks = 4 + int(rng() % 4);
    for (int i = 0; i < blocks; ++i) {
        parts << kBlocks.at(qsizetype(rng() % quint32(kBlocks.size())));
    }
    return parts.join(QLatin1Char('|'));
}

// ---- steps
//
// A step is a key, a command or an edit from outside, written so that a sequence reads back:
// a plain character is typed as it stands; {R} Return, {T} Tab, {S} Shift-Tab, {B} Backspace,
// {D} Delete, {H} Home, {E} End, {L} Left, {Rt} Right, {U} Up, {Dn} Down, {SL} {SR} {SU} {SD}
// the same with Shift, {Z} Undo, {Y} Redo, {1} … {7} Ctrl+1 … Ctrl+7 (Format ▸ Action … Lyric),
// {C} Ctrl+Shift+E (centre), {Sec} Insert ▸ Section, {PB} Insert ▸ Page Break, {P:a/b} a paste
// of the lines a and b, {A3:text} the assistant's replace of paragraph 3, {@12} a click that
// puts the caret at 12.

QStringList stepsOf(const QString& written) {
    QStringList steps;
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written.at(i) == QLatin1Char('{')) {
            const qsizetype close = written.indexOf(QLatin1Char('}'), i);
            steps << written.mid(i, close - i + 1);
            i = close;
        } else {
            steps << QString(written.at(i));
        }
    }
    return steps;
}

const char* const kFormats[] = {
    "cmFormatAsAction:", "cmFormatAsScene:",         "cmFormatAsCharacter:",
    "cmFormatAsDialog:", "cmFormatAsParenthetical:", "cmFormatAsTransition:",
    "cmFormatAsLyric:"};
const QStringList kMoves = {"{H}",  "{E}",  "{L}",  "{Rt}", "{U}",
                            "{Dn}", "{SL}", "{SR}", "{SU}", "{SD}"};
const QStringList kPastes = {QStringLiteral("{P:Rain./Gone.}"),
                             QStringLiteral("{P:INT. HALL - DAY//She runs.}"),
                             QStringLiteral("{P:MARA/Hi./}"), QStringLiteral("{P:>THE END</Fade.}"),
                             QStringLiteral("{P:!BANG/@bob/~sing}")};
const QStringList kReplacements = {QStringLiteral("HANS"), QStringLiteral("This is how it ends."),
                                   QStringLiteral("int. attic - night"), QStringLiteral("!Loud")};
// Letters, a blank, every force marker and centring mark, the marks of sections, synopses and
// right-hand cues, brackets.
const QString kTyped = QStringLiteral("abcxyzABCINT ..@!~><=#^()1");

QString randomStep(std::mt19937& rng, qsizetype textLength, qsizetype paragraphs) {
    const int roll = int(rng() % 100);
    const auto pick = [&](const QStringList& list) {
        return list.at(qsizetype(rng() % quint32(list.size())));
    };
    if (roll < 34) {
        return QString(kTyped.at(qsizetype(rng() % quint32(kTyped.size()))));
    }
    if (roll < 80) {
        static const QStringList keys =
            QStringList{"{R}", "{R}", "{T}", "{S}", "{B}", "{B}", "{D}", "{Z}", "{Z}", "{Y}"} +
            kMoves;
        return pick(keys);
    }
    if (roll < 84) {
        return QStringLiteral("{%1}").arg(1 + rng() % 7);
    }
    if (roll < 88) {
        return QStringLiteral("{C}");
    }
    if (roll < 89) {
        return QStringLiteral("{Sec}");
    }
    if (roll < 90) {
        return QStringLiteral("{PB}");
    }
    if (roll < 93) {
        return pick(kPastes);
    }
    if (roll < 95) {
        return QStringLiteral("{A%1:%2}")
            .arg(rng() % quint32(std::max<qsizetype>(1, paragraphs)))
            .arg(pick(kReplacements));
    }
    return QStringLiteral("{@%1}").arg(rng() % quint32(textLength + 1));
}

// The characters a step puts into the text as the writer (or the assistant) wrote them.
QString typedBy(const QString& step) {
    if (step.size() == 1) {
        return step;
    }
    if (step.startsWith(QLatin1String("{P:"))) {
        return step.mid(3, step.size() - 4);
    }
    if (step.startsWith(QLatin1String("{A"))) {
        return step.mid(step.indexOf(QLatin1Char(':')) + 1).chopped(1);
    }
    return {};
}

bool isHistoryStep(const QString& step) {
    return step == QLatin1String("{Z}") || step == QLatin1String("{Y}");
}

// ---- the window under test

// A document window on a script read from its file, the writer's keys on its editor and the
// assistant's document commands on its document.
class Writer {
  public:
    explicit Writer(const std::vector<ScriptElement>& elements) {
        m_world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = m_world.path(QStringLiteral("script.fol"));
        CompleteScriptData data;
        data.script.elements = elements;
        wintest::writeFile(
            path, *FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode());
        m_window = new ContentView(m_world.environment(), {&m_panels});
        m_window->resize(1000, 800);
        m_window->show();
        m_window->session().loadDocument(path, false);
        m_canvas = m_window->editorHost()->editor();
        m_canvas->setFocus();
        m_assistant = std::make_unique<DocumentAssistant>(m_window->session());
        // One undo step per run of keys, however slow the machine.
        engine().undoRecorder().setClock([] { return qint64(0); });
        QCoreApplication::processEvents();
    }
    ~Writer() {
        m_assistant.reset();
        if (m_window) {
            m_window->session().controller().setIsDirty(false);
            delete m_window.data();
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    EditorEngine& engine() { return m_window->session().document(); }
    const TextStorage& storage() { return engine().textStorage(); }
    QString failure() const { return m_failure; }

    void putCaret(qsizetype at) {
        const qsizetype clamped = std::min(at, storage().length());
        partsOf(*m_canvas).select(clamped, clamped);
    }

    void perform(const QString& step) {
        if (step.size() == 1) {
            QTest::keyClicks(m_canvas, step);
        } else if (step == QLatin1String("{R}")) {
            key(Qt::Key_Return);
        } else if (step == QLatin1String("{T}")) {
            key(Qt::Key_Tab);
        } else if (step == QLatin1String("{S}")) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (step == QLatin1String("{B}")) {
            key(Qt::Key_Backspace);
        } else if (step == QLatin1String("{D}")) {
            key(Qt::Key_Delete);
        } else if (step == QLatin1String("{H}")) {
            key(Qt::Key_Home);
        } else if (step == QLatin1String("{E}")) {
            key(Qt::Key_End);
        } else if (step == QLatin1String("{L}")) {
            key(Qt::Key_Left);
        } else if (step == QLatin1String("{Rt}")) {
            key(Qt::Key_Right);
        } else if (step == QLatin1String("{U}")) {
            key(Qt::Key_Up);
        } else if (step == QLatin1String("{Dn}")) {
            key(Qt::Key_Down);
        } else if (step == QLatin1String("{SL}")) {
            key(Qt::Key_Left, Qt::ShiftModifier);
        } else if (step == QLatin1String("{SR}")) {
            key(Qt::Key_Right, Qt::ShiftModifier);
        } else if (step == QLatin1String("{SU}")) {
            key(Qt::Key_Up, Qt::ShiftModifier);
        } else if (step == QLatin1String("{SD}")) {
            key(Qt::Key_Down, Qt::ShiftModifier);
        } else if (step == QLatin1String("{Z}")) {
            key(Qt::Key_Z, Qt::ControlModifier);
        } else if (step == QLatin1String("{Y}")) {
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (step.size() == 3 && step.at(1).isDigit()) {
            edtest::pressCommand(*m_canvas, kFormats[step.at(1).digitValue() - 1]);
        } else if (step == QLatin1String("{C}")) {
            edtest::pressCommand(*m_canvas, "cmToggleCentered:");
        } else if (step == QLatin1String("{Sec}")) {
            edtest::pressCommand(*m_canvas, "cmInsertSection:");
        } else if (step == QLatin1String("{PB}")) {
            edtest::pressCommand(*m_canvas, "cmInsertPageBreak:");
        } else if (step.startsWith(QLatin1String("{P:"))) {
            QGuiApplication::clipboard()->setText(
                typedBy(step).replace(QLatin1Char('/'), QLatin1Char('\n')));
            key(Qt::Key_V, Qt::ControlModifier);
        } else if (step.startsWith(QLatin1String("{A"))) {
            m_assistant->dispatch(
                {DocumentCommand::ReplaceParagraph{replacedParagraph(step), typedBy(step), {}}});
        } else if (step.startsWith(QLatin1String("{@"))) {
            putCaret(step.mid(2).chopped(1).toLongLong());
        } else {
            qFatal("unknown step");
        }
        QCoreApplication::processEvents();
    }

    // Whether a completion may take the next Return or Tab: its text then goes in as well.
    bool completing() const {
        const EditorViewCollaborators* collaborators = partsOf(*m_canvas).collaborators;
        return collaborators && collaborators->autocomplete &&
               collaborators->autocomplete->isVisible();
    }

    // The paragraphs a step may change. A caret move changes none; the assistant's replace its
    // paragraph; any other edit those from where the selection starts (the one above it too for
    // Backspace at a paragraph's start, which joins them) to the one the caret ends in, then,
    // for the keys whose actions re-infer kinds (typing, Return, deleting, pasting: not Tab or
    // the Format and Insert commands, which set one), the kinds, centring and markers of the
    // re-inference window after them (up to the sixth paragraph from the one that holds the
    // edit's end), and the marker of the first line after all of them that is not blank (which
    // needs its marker or not after the kind of the line before it).
    struct Span {
        qsizetype firstEdited = 0;
        qsizetype lastEdited = -1;
        qsizetype inferred = 0;
        bool move = false;
    };
    Span spanBefore(const QString& step) {
        Span span;
        const TextRange selection = engine().selection().range();
        span.firstEdited = paragraphIndex(selection.location);
        if (step == QLatin1String("{B}") && selection.isEmpty() &&
            storage().paragraphRange(selection.location).location == selection.location) {
            span.firstEdited = std::max<qsizetype>(0, span.firstEdited - 1);
        }
        if (step.startsWith(QLatin1String("{A"))) {
            span.firstEdited = replacedParagraph(step);
        }
        const bool reinfers = step.size() == 1 || step == QLatin1String("{R}") ||
                              step == QLatin1String("{B}") || step == QLatin1String("{D}") ||
                              step.startsWith(QLatin1String("{P:"));
        span.inferred = reinfers ? 5 : 0;
        span.move = kMoves.contains(step) || step.startsWith(QLatin1String("{@"));
        return span;
    }

    // Paragraphs away from the edit keep their text, kind and marks.
    bool checkLocality(const Shown& before, const Shown& now, const QString& step, Span span) {
        const std::vector<Line>& b = before.lines;
        const std::vector<Line>& a = now.lines;
        if (span.move) {
            return a == b || fail(QStringLiteral("a caret move changed the text"));
        }
        const qsizetype n = qsizetype(b.size());
        const qsizetype m = qsizetype(a.size());
        span.lastEdited =
            step.startsWith(QLatin1String("{A"))
                ? span.firstEdited
                : std::max(span.firstEdited, paragraphIndex(engine().selection().range().end()));
        const auto differ = [&](qsizetype i, const QString& where) {
            return fail(QStringLiteral("paragraph %1, %2 the edit (paragraphs %3 to %4), changed\n"
                                       "before:\n%5\nafter:\n%6")
                            .arg(i)
                            .arg(where)
                            .arg(span.firstEdited)
                            .arg(span.lastEdited)
                            .arg(describe(b), describe(a)));
        };
        for (qsizetype i = 0; i < std::min({span.firstEdited, n, m}); ++i) {
            if (a[std::size_t(i)] != b[std::size_t(i)]) {
                return differ(i, QStringLiteral("above"));
            }
        }
        const auto unmarked = [](const Line& line) {
            return line.marks.startsWith(QLatin1Char('^')) ? line.text.mid(1) : line.text;
        };
        bool follower = true;
        for (qsizetype i = span.lastEdited + 1; i < m; ++i) {
            const qsizetype j = i - (m - n);
            if (j < span.firstEdited || j >= n) {
                return differ(i, QStringLiteral("come or gone below"));
            }
            const Line& was = b[std::size_t(j)];
            const Line& is = a[std::size_t(i)];
            if (i <= span.lastEdited + span.inferred) {
                if (unmarked(was).toUpper() != unmarked(is).toUpper() || was.forced != is.forced) {
                    return differ(i, QStringLiteral("in the re-inference window after"));
                }
            } else if (follower && is.type != ElementType::none) {
                follower = false;
                if (unmarked(was) != unmarked(is) || was.type != is.type ||
                    was.forced != is.forced || was.centred != is.centred) {
                    return differ(i, QStringLiteral("first after"));
                }
            } else if (was != is) {
                return differ(i, QStringLiteral("below"));
            }
        }
        return true;
    }

    // No marker stands inside a line's text, and none turns into text: a marker character as
    // text comes only from the writer's (or a completion's) keys, a paste or the assistant.
    bool checkMarkers(const Shown& before, const Shown& now, const QString& step, bool completed) {
        for (std::size_t i = 0; i < now.lines.size(); ++i) {
            if (const std::optional<qsizetype> at = misplacedMarker(now.lines[i])) {
                return fail(QStringLiteral("paragraph %1 holds a marker inside its text, at %2: %3")
                                .arg(i)
                                .arg(*at)
                                .arg(describe(now.lines[i])));
            }
        }
        if (isHistoryStep(step)) {
            return true;  // the history puts back what was, checked against it
        }
        const std::map<QChar, int> was = markerCharactersAsText(before.lines);
        const QString typed = completed ? kMarkerCharacters.repeated(100) : typedBy(step);
        for (const auto& [c, count] : markerCharactersAsText(now.lines)) {
            const auto found = was.find(c);
            if (count - (found == was.end() ? 0 : found->second) > typed.count(c)) {
                return fail(QStringLiteral("a marker \"%1\" became text:\n%2")
                                .arg(c)
                                .arg(describe(now.lines)));
            }
        }
        return true;
    }

    // Saved and opened again (the bytes of the file, read as the window reads them), the script
    // shows what the editor showed, and saving it again writes the same elements.
    bool checkReopened(const Shown& now) {
        CompleteScriptData data;
        data.script.elements = now.elements;
        const auto bytes =
            FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode();
        if (!bytes) {
            return fail(QStringLiteral("the script does not save"));
        }
        const auto decoded = FolFile::decode(*bytes);
        if (!decoded) {
            return fail(QStringLiteral("the saved script does not read back"));
        }
        EditorEngine opened;
        opened.loadElements(migratedToDualDialogue(decoded->current.script.elements));
        return checkOpened(opened.textStorage(), now, QStringLiteral("opened again"));
    }

    // The script saved through the window and opened in another window shows what this one
    // shows.
    bool checkSavedFile(const Shown& now) {
        const QString path = m_world.path(QStringLiteral("saved.fol"));
        m_panels.answers.push_back(path);
        m_window->session().saveDocumentAs();
        wintest::ScriptedPanels panels;
        ContentView other(m_world.environment(), {&panels});
        other.session().loadDocument(path, false);
        return checkOpened(other.session().document().textStorage(), now,
                           QStringLiteral("the saved file, opened,"));
    }

    bool fail(const QString& what) {
        if (m_failure.isEmpty()) {
            m_failure = what;
        }
        return false;
    }

  private:
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_canvas, Qt::Key(key), modifiers);
    }
    static int replacedParagraph(const QString& step) {
        return step.mid(2, step.indexOf(QLatin1Char(':')) - 2).toInt();
    }
    qsizetype paragraphIndex(qsizetype at) {
        const QString s = storage().string();
        return s.left(std::clamp<qsizetype>(at, 0, s.size())).count(QLatin1Char('\n'));
    }
    bool checkOpened(const TextStorage& opened, const Shown& now, const QString& how) {
        const Shown again = shown(opened);
        const std::vector<Line> expected = asOpened(storage(), now.lines);
        const std::vector<Line> seen = asOpened(opened, again.lines);
        if (seen != expected) {
            return fail(QStringLiteral("%1, the script shows\n%2\ninstead of\n%3")
                            .arg(how, describe(seen), describe(expected)));
        }
        if (again.elements != now.elements) {
            return fail(
                QStringLiteral("%1 and saved again, the script holds\n%2\ninstead of\n%3")
                    .arg(how, edtest::describe(again.elements), edtest::describe(now.elements)));
        }
        return true;
    }

    wintest::World m_world;
    wintest::ScriptedPanels m_panels;
    QPointer<ContentView> m_window;
    EditorCanvas* m_canvas = nullptr;
    std::unique_ptr<DocumentAssistant> m_assistant;
    QString m_failure;
};

struct RunOutcome {
    QString failure;     // empty when every check held
    qsizetype step = 0;  // the step after which a check failed (1-based; past the last: the end)
};

// Opens `script`, puts the caret at `caret`, performs `steps` and checks after each; at the end
// saves through the window, opens the file in another, and undoes every step.
RunOutcome run(const std::vector<ScriptElement>& script, qsizetype caret,
               const QStringList& steps) {
    Writer writer(script);
    writer.putCaret(caret);
    const Shown first = shown(writer.storage());
    const QString firstText = writer.storage().string();
    const auto undoIndex = [&writer] { return writer.engine().undoRecorder().stack()->index(); };
    // What the text was at each place of the undo history, to hold Undo and Redo to it.
    std::map<int, Shown> history{{undoIndex(), first}};
    Shown before = first;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        const Writer::Span span = writer.spanBefore(step);
        const bool completed =
            (step == QLatin1String("{R}") || step == QLatin1String("{T}")) && writer.completing();
        writer.perform(step);
        const Shown now = shown(writer.storage());
        if (qEnvironmentVariableIsSet("VIVEVOD_RANDOM_KEYS_TRACE")) {
            qInfo().noquote() << QStringLiteral("after %1:\n%2\nsaved:\n%3")
                                     .arg(step, describe(now.lines),
                                          edtest::describe(now.elements));
        }
        bool held = true;
        if (isHistoryStep(step)) {
            const auto kept = history.find(undoIndex());
            if (kept != history.end() && kept->second != now) {
                held = writer.fail(QStringLiteral("%1 gives\n%2\ninstead of what was:\n%3")
                                       .arg(step == QLatin1String("{Z}") ? QStringLiteral("Undo")
                                                                         : QStringLiteral("Redo"))
                                       .arg(describe(now.lines), describe(kept->second.lines)));
            }
        } else {
            held = writer.checkLocality(before, now, step, span);
            history[undoIndex()] = now;
            history.erase(history.upper_bound(undoIndex()), history.end());  // no redo left
        }
        held =
            held && writer.checkMarkers(before, now, step, completed) && writer.checkReopened(now);
        if (!held) {
            return {writer.failure(), i + 1};
        }
        before = now;
    }
    if (!writer.checkSavedFile(before)) {
        return {writer.failure(), steps.size() + 1};
    }
    // Undoing everything gives the first script back, byte for byte.
    for (int guard = 0; undoIndex() > 0 && guard < 10000; ++guard) {
        writer.perform(QStringLiteral("{Z}"));
    }
    const Shown undone = shown(writer.storage());
    if (undone != first || writer.storage().string() != firstText) {
        return {QStringLiteral("undoing every step gives\n%1\ninstead of\n%2")
                    .arg(describe(undone.lines), describe(first.lines)),
                steps.size() + 1};
    }
    return {};
}

QString report(const QString& script, qsizetype caret, const QStringList& steps,
               const RunOutcome& outcome) {
    return QStringLiteral("script: %1\ncaret: %2\nsteps: %3\nafter step %4: %5")
        .arg(script)
        .arg(caret)
        .arg(steps.join(QString()))
        .arg(outcome.step)
        .arg(outcome.failure);
}

// The fewest of `steps` that still fail (a developer's aid: one run per step tried).
QStringList shrink(const std::vector<ScriptElement>& script, qsizetype caret, QStringList steps) {
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (qsizetype i = steps.size() - 1; i >= 0; --i) {
            QStringList fewer = steps;
            fewer.removeAt(i);
            if (!run(script, caret, fewer).failure.isEmpty()) {
                steps = fewer;
                smaller = true;
            }
        }
    }
    return steps;
}

int environmentNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace vivevod::randomkeys

namespace rk = vivevod::randomkeys;

// Random sequences of keys, menu commands, pastes and the assistant's paragraph replace, on
// small scripts of every kind with centred and forced lines, in a document window, through the
// real key events of its editor. After every step: the paragraphs away from the edit keep their
// text, kind and marks; no marker stands inside a line's text or turns into text; the script
// saved and opened again shows what the editor showed; Undo and Redo give back what was. At the
// end the window saves, another window opens the file and shows the same, and undoing every step
// gives the first script back byte for byte.
//
// CI runs a few seeds of a few dozen steps. A developer runs more, e.g.
//   QTEST_FUNCTION_TIMEOUT=3600000 VIVEVOD_RANDOM_KEYS_SEEDS=500 VIVEVOD_RANDOM_KEYS_STEPS=100
//   build/tests/test_app_window -class RandomKeysTest randomSequences
// with VIVEVOD_RANDOM_KEYS_FIRST_SEED the first seed, VIVEVOD_RANDOM_KEYS_SHRINK=1 to shrink
// each failing sequence to the steps it needs, VIVEVOD_RANDOM_KEYS_TRACE=1 to print the text
// after every step. Each fault it found, shrunk, is a row of foundSequences().
class RandomKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void randomSequences() {
        const int firstSeed = rk::environmentNumber("VIVEVOD_RANDOM_KEYS_FIRST_SEED", 1);
        const int seeds = rk::environmentNumber("VIVEVOD_RANDOM_KEYS_SEEDS", 10);
        const int stepsPerSeed = rk::environmentNumber("VIVEVOD_RANDOM_KEYS_STEPS", 40);
        const bool shrinking = rk::environmentNumber("VIVEVOD_RANDOM_KEYS_SHRINK", 0) != 0;
        QStringList failures;
        for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
            std::mt19937 rng{quint32(seed)};
            const QString script = rk::randomScript(rng);
            const std::vector<ScriptElement> elements = rk::scriptFrom(script);
            qsizetype length = 0;
            for (const ScriptElement& e : elements) {
                length += e.content.value_or(QString()).size() + 1;
            }
            const qsizetype caret = qsizetype(rng() % quint32(length));
            QStringList steps;
            for (int i = 0; i < stepsPerSeed; ++i) {
                steps << rk::randomStep(rng, length, qsizetype(elements.size()));
            }
            rk::RunOutcome outcome = rk::run(elements, caret, steps);
            if (outcome.failure.isEmpty()) {
                continue;
            }
            steps = steps.mid(0, outcome.step);
            if (shrinking) {
                steps = rk::shrink(elements, caret, steps);
                outcome = rk::run(elements, caret, steps);
            }
            failures << QStringLiteral("seed %1\n").arg(seed) +
                            rk::report(script, caret, steps, outcome);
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
    }
    void foundSequences() {
        QFETCH(QString, script);
        QFETCH(int, caret);
        QFETCH(QString, steps);
        const QStringList list = rk::stepsOf(steps);
        const rk::RunOutcome outcome = rk::run(rk::scriptFrom(script), caret, list);
        QVERIFY2(outcome.failure.isEmpty(), qPrintable(rk::report(script, caret, list, outcome)));
    }
};

VIVEVOD_REGISTER_TEST(RandomKeysTest);
#include "RandomKeysTest.moc"
