// What the writer's keys change in a document window's editor, read back from the saved file:
// a deletion takes exactly the selection, whatever re-typing comes before it; a re-typing
// changes no letter the writer typed; the marks of a line's old kind never become text of its
// new one; Backspace gives up a kind set by Tab first; and the first line of a new, empty
// script takes the kind a key gives it.

#include "WindowDesk.h"

#include "editor/engine/EditorBuffer.h"
#include "support/TestRegistry.h"

#include <QAccessible>

using namespace vivevod;

namespace vivevod::exactedits {

// A script written as its paragraphs, "kind:text" each, joined by "|"; the kind may carry "!"
// (forced), "><" (centred) and a level ("section1"); "blank" is an empty action line.
std::vector<ScriptElement> scriptFrom(const QString& written) {
    std::vector<ScriptElement> elements;
    for (const QString& part : written.split(QLatin1Char('|'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        QString kind = colon < 0 ? part : part.left(colon);
        ScriptElement e;
        e.type = ElementType::action;
        e.content = colon < 0 ? QString() : part.mid(colon + 1);
        if (kind != QLatin1String("blank")) {
            e.forced = kind.contains(QLatin1Char('!')) ? std::optional(true) : std::nullopt;
            e.isCentered = kind.contains(QLatin1String("><")) ? std::optional(true) : std::nullopt;
            kind.remove(QLatin1Char('!')).remove(QLatin1String("><"));
            if (!kind.isEmpty() && kind.back().isDigit()) {
                e.level = kind.back().digitValue();
                kind.chop(1);
            }
            e.type = elementTypeFromRawValue(kind).value_or(ElementType::action);
        }
        elements.push_back(e);
    }
    return elements;
}

// The elements in the same notation.
QString written(const std::vector<ScriptElement>& elements) {
    QStringList parts;
    for (const ScriptElement& e : elements) {
        QString kind = rawValue(e.type);
        if (e.forced.value_or(false)) {
            kind += QLatin1Char('!');
        }
        if (e.isCentered.value_or(false)) {
            kind += QLatin1String("><");
        }
        parts << kind + QLatin1Char(':') + e.content.value_or(QString());
    }
    return parts.join(QLatin1Char('|'));
}

// A document window, on a script read from its file or on a new empty script as Ctrl+N opens
// it, driven by real keys on its editor.
class KeysDesk : public wintest::WindowDesk {
  public:
    explicit KeysDesk(const std::optional<QString>& script)
        : WindowDesk(script ? std::optional(scriptFrom(*script)) : std::nullopt) {}

    // Plain characters are typed as they stand; {R} Return, {T} Tab, {S} Shift-Tab,
    // {B} Backspace, {D} Delete, {X} Cut, {Z} Undo, {H} Home, {E} End, {Dn} Down, {SD} {SU}
    // {SL} {SR} {SE} the moves with Shift, {1} … {7} Ctrl+1 … Ctrl+7, {C} Ctrl+Shift+E,
    // {@12} the caret put at 12.
    void keys(const QString& script) {
        for (qsizetype i = 0; i < script.size(); ++i) {
            if (script.at(i) != QLatin1Char('{')) {
                QTest::keyClicks(editor(), QString(script.at(i)));
                continue;
            }
            const qsizetype close = script.indexOf(QLatin1Char('}'), i);
            const QString name = script.mid(i + 1, close - i - 1);
            i = close;
            static const std::map<QString, std::pair<int, Qt::KeyboardModifiers>> named = {
                {"R", {Qt::Key_Return, Qt::NoModifier}},
                {"T", {Qt::Key_Tab, Qt::NoModifier}},
                {"S", {Qt::Key_Backtab, Qt::ShiftModifier}},
                {"B", {Qt::Key_Backspace, Qt::NoModifier}},
                {"D", {Qt::Key_Delete, Qt::NoModifier}},
                {"X", {Qt::Key_X, Qt::ControlModifier}},
                {"Z", {Qt::Key_Z, Qt::ControlModifier}},
                {"H", {Qt::Key_Home, Qt::NoModifier}},
                {"E", {Qt::Key_End, Qt::NoModifier}},
                {"Dn", {Qt::Key_Down, Qt::NoModifier}},
                {"Rt", {Qt::Key_Right, Qt::NoModifier}},
                {"SD", {Qt::Key_Down, Qt::ShiftModifier}},
                {"SU", {Qt::Key_Up, Qt::ShiftModifier}},
                {"SL", {Qt::Key_Left, Qt::ShiftModifier}},
                {"SR", {Qt::Key_Right, Qt::ShiftModifier}},
                {"SE", {Qt::Key_End, Qt::ShiftModifier}},
                {"SH", {Qt::Key_Home, Qt::ShiftModifier}},
            };
            static const char* const formats[] = {
                "cmFormatAsAction:", "cmFormatAsScene:",         "cmFormatAsCharacter:",
                "cmFormatAsDialog:", "cmFormatAsParenthetical:", "cmFormatAsTransition:",
                "cmFormatAsLyric:"};
            if (const auto it = named.find(name); it != named.end()) {
                QTest::keyClick(editor(), Qt::Key(it->second.first), it->second.second);
            } else if (name.startsWith(QLatin1Char('@'))) {
                const qsizetype at = name.mid(1).toLongLong();
                caret(at);
            } else if (name == QLatin1String("C")) {
                edtest::pressCommand(*editor(), "cmToggleCentered:");
            } else if (name.size() == 1 && name.at(0) >= QLatin1Char('1') &&
                       name.at(0) <= QLatin1Char('7')) {
                edtest::pressCommand(*editor(), formats[name.at(0).unicode() - '1']);
            } else {
                qFatal("unknown key name");
            }
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }

    // The script saved through the window and read back from the file on disk.
    QString savedScript() {
        const auto elements = saved();
        return elements ? written(*elements) : QStringLiteral("<no file>");
    }

    // The kind the screen reader names for the caret's line.
    QString spokenKind() {
        return QAccessible::queryAccessibleInterface(editor())->text(QAccessible::Description);
    }
};

}  // namespace vivevod::exactedits

using namespace vivevod::exactedits;

class ExactEditsTest : public QObject {
    Q_OBJECT

  private slots:
    // A selection deleted with Backspace, Delete or Cut takes what was selected and nothing
    // more, also when it starts on a centred line's mark (which takes the other mark and the
    // centring with it, before the deletion); Undo gives the text back.
    void aDeletionTakesExactlyTheSelection_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("saved");
        const struct {
            const char* name;
            const char* script;
            const char* select;
            const char* saved;
        } selections[] = {
            {"a centred line and its line feed, above a blank line and a heading",
             "action><:The end|blank|sceneHeading:EXT. ROOF - DAY", "{@0}{SD}",
             "None:|sceneHeading:EXT. ROOF - DAY"},
            {"a centred line's opening mark and two letters", "action><:Bang!|blank",
             "{@0}{SR}{SR}{SR}", "action:ng!|action:"},
            {"a centred line's closing mark and line feed, a heading below",
             "action><:The end|sceneHeading:INT. ROOM", "{@8}{SR}{SR}", "action:The endINT. ROOM"},
            {"a forced cue and its line feed, its speech below",
             "character!:McCLANE|dialogue:Yippee.", "{@0}{SR}{SR}{SR}{SR}{SR}{SR}{SR}{SR}{SR}",
             "dialogue:Yippee."},
            {"a centred line and its line feed, a transition below",
             "action><:The end|transition:CUT TO:", "{@0}{SD}", "transition:CUT TO:"},
            {"a centred line and its line feed, a section below",
             "action><:The end|section1:Act One", "{@0}{SR}{SR}{SR}{SR}{SR}{SR}{SR}{SR}{SR}{SR}",
             "section:Act One"},
        };
        const struct {
            const char* name;
            const char* key;
        } deletions[] = {{"Backspace", "{B}"}, {"Delete", "{D}"}, {"Cut", "{X}"}};
        for (const auto& selection : selections) {
            for (const auto& deletion : deletions) {
                QTest::addRow("%s, %s", selection.name, deletion.name)
                    << selection.script << QString::fromLatin1(selection.select) + deletion.key
                    << selection.saved;
            }
        }
    }
    void aDeletionTakesExactlyTheSelection() {
        QFETCH(QString, script);
        QFETCH(QString, keys);
        QFETCH(QString, saved);
        KeysDesk desk(script);
        const QString before = desk.text();
        desk.keys(keys);
        QCOMPARE(desk.savedScript(), saved);
        desk.keys(QStringLiteral("{Z}"));
        QCOMPARE(desk.text(), before);
    }

    // A cue the writer keeps in lower case ("@McCLANE") keeps its letters when it is re-typed
    // as a cue: by Ctrl+3, or by a join that brings the next line's words into it (which keep
    // theirs). The editor shows what the saved file, opened again, shows.
    void aRetypedCueKeepsTheWritersLetters_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("saved");
        QTest::newRow("Ctrl+3") << "{@3}{3}"
                                << "character!:McCLANE|dialogue:Yippee.";
        QTest::newRow("Delete at its end") << "{@8}{D}"
                                           << "character!:McCLANEYippee.";
        QTest::newRow("Backspace at the next line's start") << "{@9}{B}{B}"
                                                            << "character!:McCLANEYippee.";
    }
    void aRetypedCueKeepsTheWritersLetters() {
        QFETCH(QString, keys);
        QFETCH(QString, saved);
        KeysDesk desk(QStringLiteral("character!:McCLANE|dialogue:Yippee."));
        desk.keys(keys);
        QCOMPARE(desk.savedScript(), saved);
        QCOMPARE(desk.reopened().text, desk.text());
    }

    // The marks of a line's old kind (a force marker, a centred line's ">" and "<") are no text
    // of the kind a key or a typed marker gives it.
    void marksOfTheOldKindAreNoTextOfTheNew_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");  // the editor's text, "/" for a line feed
        QTest::addColumn<QString>("saved");
        QTest::newRow("> typed on a new line, then Shift-Tab") << "action:Rain."
                                                               << "{@5}{R}>{S}"
                                                               << "Rain./()/"
                                                               << "action:Rain.|parenthetical!:()";
        QTest::newRow("Ctrl+Shift+E on a new line of a speech, then Tab")
            << "character:BOB|dialogue:Hi."
            << "{@7}{R}{C}{T}"
            << "BOB/Hi./()/"
            << "character:BOB|dialogue:Hi.|parenthetical!:()";
        QTest::newRow("the same, then words typed")
            << "character:BOB|dialogue:Hi."
            << "{@7}{R}{C}{T}softly"
            << "BOB/Hi./(softly)/"
            << "character:BOB|dialogue:Hi.|parenthetical!:(softly)";
        QTest::newRow("a marker typed after another on a new line")
            << "action:Rain."
            << "{@5}{R}@."
            << "Rain././"
            << "action:Rain.|sceneHeading!:";
        QTest::newRow("a selection up out of a centred line's text typed over with >")
            << "blank|action><:MIDDLE|action:Bottom."
            << "{@8}{SU}>"
            << ">/Bottom./"
            << "transition!:|action:Bottom.";
        QTest::newRow("Ctrl+Shift+E on a forced transition ending in a typed <")
            << "action:Rain."
            << "{@5}{R}<{H}>{C}"
            << "Rain./><</"
            << "action:Rain.|action!><:<";
    }
    void marksOfTheOldKindAreNoTextOfTheNew() {
        QFETCH(QString, script);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        KeysDesk desk(script);
        desk.keys(keys);
        QCOMPARE(desk.text().replace(QLatin1Char('\n'), QLatin1Char('/')), shown);
        QCOMPARE(desk.savedScript(), saved);
    }

    // After Return, a kind set by Tab or Shift-Tab (the parenthetical and its "()" on the way
    // included) is given up by Backspace before the line goes: the text typed next is a line of
    // its own. Inside the empty "()" Backspace takes the brackets with the parenthetical, as Tab
    // does. A line cycled back to action is as Return left it, and goes at once.
    void backspaceGivesUpTheKindTabSet_data() {
        QTest::addColumn<QString>("keys");  // after "hello there", Return
        QTest::addColumn<QString>("saved");
        const QString own = QStringLiteral("action:hello there|action:a");
        QTest::newRow("Tab") << "{T}{B}a" << own;
        QTest::newRow("Tab twice") << "{T}{T}{B}a" << own;
        QTest::newRow("Tab three times") << "{T}{T}{T}{B}a" << own;
        QTest::newRow("Tab five times") << "{T}{T}{T}{T}{T}{B}a" << own;
        QTest::newRow("Shift-Tab three times") << "{S}{S}{S}{B}a" << own;
        QTest::newRow("Tab five times, Backspace twice") << "{T}{T}{T}{T}{T}{B}{B}a"
                                                         << "action:hello therea";
        QTest::newRow("Backspace inside the empty ()") << "{T}{T}{T}{T}{B}a"
                                                       << "action:hello there|dialogue!:a";
        QTest::newRow("Shift-Tab six times, back to action") << "{S}{S}{S}{S}{S}{S}{B}a"
                                                             << "action:hello therea";
    }
    void backspaceGivesUpTheKindTabSet() {
        QFETCH(QString, keys);
        QFETCH(QString, saved);
        KeysDesk desk(QStringLiteral("action:hello there"));
        desk.keys(QStringLiteral("{E}{R}") + keys);
        QCOMPARE(desk.savedScript(), saved);
    }

    // The first line of a new, empty script (as Ctrl+N opens it) takes the kind a key gives
    // it, as every other empty line does: the screen reader names it, and the text typed there
    // is of that kind.
    void theFirstLineOfANewScriptTakesAKindFromAKey_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("saved");  // after "x" typed
        QTest::newRow("nothing") << ""
                                 << "Action"
                                 << "action:x";
        QTest::newRow("Tab") << "{T}"
                             << "Scene heading"
                             << "sceneHeading!:X";
        QTest::newRow("Tab twice") << "{T}{T}"
                                   << "Character"
                                   << "character!:X";
        QTest::newRow("Tab three times") << "{T}{T}{T}"
                                         << "Dialogue"
                                         << "dialogue!:x";
        QTest::newRow("Shift-Tab") << "{S}"
                                   << "Transition"
                                   << "transition!:X";
        QTest::newRow("Ctrl+2") << "{2}"
                                << "Scene heading"
                                << "sceneHeading!:X";
        QTest::newRow("Ctrl+3") << "{3}"
                                << "Character"
                                << "character!:X";
    }
    void theFirstLineOfANewScriptTakesAKindFromAKey() {
        QFETCH(QString, keys);
        QFETCH(QString, spoken);
        QFETCH(QString, saved);
        KeysDesk desk(std::nullopt);
        desk.keys(keys);
        QCOMPARE(desk.text(), QString());
        QCOMPARE(desk.spokenKind(), spoken);
        desk.keys(QStringLiteral("x"));
        QCOMPARE(desk.spokenKind(), spoken);
        QCOMPARE(desk.savedScript(), saved);
    }
};

VIVEVOD_REGISTER_TEST(ExactEditsTest);
#include "ExactEditsTest.moc"
