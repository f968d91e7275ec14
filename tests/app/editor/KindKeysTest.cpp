// The kinds the writer gives lines by key (Tab, Shift-Tab, the Format menu's keys, the centring
// key, a typed force marker), driven by real key events on the editor view: a kind set by key
// holds as the writer types on and is given up first by Backspace; what the editor shows of each
// line (its kind, its marker, its dual-dialogue caret, its section marks) is what the script
// shows once saved and opened again from disk; and the screen reader names the kind of the line
// the caret stands on. One file (past 600 lines) since its tables share one way of writing keys
// and of reading back what a line shows.

#include "ViewTestSupport.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/view/EditorAccessible.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewParts.h"
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"
#include "model/ScriptElement.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// The elements saved to a project file on disk and read back from it, as the document window
// saves a script and opens it.
std::vector<ScriptElement> savedAndOpened(const std::vector<ScriptElement>& elements) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Script.fol"));
    CompleteScriptData data;
    data.script.elements = elements;
    const auto encoded =
        FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode();
    QFile out(path);
    if (!encoded || !out.open(QIODevice::WriteOnly) || out.write(*encoded) != encoded->size()) {
        qWarning("cannot write the project file");
        return {};
    }
    out.close();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("cannot read the project file");
        return {};
    }
    const auto decoded = FolFile::decode(in.readAll());
    if (!decoded) {
        qWarning("cannot decode the project file");
        return {};
    }
    std::vector<ScriptElement> opened = migratedToDualDialogue(decoded->current.script.elements);
    settleSpeechColumns(opened);
    return opened;
}

// A Fountain file written to disk and imported.
std::vector<ScriptElement> importedFountain(const QString& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Script.fountain"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("cannot write the Fountain file");
        return {};
    }
    file.write(text.toUtf8());
    file.close();
    const auto imported = FountainImporter::importFile(path);
    if (!imported) {
        qWarning("cannot import the Fountain file");
        return {};
    }
    return imported->elements;
}

// Paragraphs written "kind:text|kind:text"; the kind may carry "!" (forced) and "><" (centred).
std::vector<ScriptElement> scriptOf(const QString& script) {
    std::vector<ScriptElement> elements;
    for (const QString& part : script.split(QLatin1Char('|'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        QString kind = part.left(colon);
        ScriptElement e = element(ElementType::action, part.mid(colon + 1));
        if (kind.contains(QLatin1Char('!'))) {
            e.forced = true;
        }
        if (kind.contains(QLatin1String("><"))) {
            e.isCentered = true;
        }
        kind.remove(QLatin1Char('!')).remove(QLatin1String("><"));
        e.type = elementTypeFromRawValue(kind).value_or(ElementType::action);
        elements.push_back(e);
    }
    return elements;
}

// An editor view on the offscreen platform, driven by key events.
struct Canvas {
    EditorController controller;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> view;

    explicit Canvas(const std::vector<ScriptElement>& elements) {
        view = std::make_unique<EditorCanvas>(document);
        view->setController(&controller);
        view->resize(QSize(800, 700));
        document.loadAttributedString(
            EditorBuffer::attributedString(elements, document.style().source()));
        view->show();
        view->activateWindow();
        view->setFocus();
        QCoreApplication::processEvents();
    }
    // The paragraphs' texts; the empty paragraph after a final line feed is not one.
    QStringList paragraphs() const {
        QStringList list = document.textStorage().string().split(QLatin1Char('\n'));
        if (list.last().isEmpty()) {
            list.removeLast();
        }
        return list;
    }
    // "text=kind" for each paragraph (the kinds' raw values).
    QStringList kinds() const {
        QStringList out;
        const QStringList texts = paragraphs();
        const std::vector<ElementType> types = paragraphTypes(document);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            out.append(texts.at(i) + QLatin1Char('=') + rawValue(types[std::size_t(i)]));
        }
        return out;
    }
    // "^" under each marker character of the text, "." under any other.
    QString markers() const {
        const TextStorage& storage = document.textStorage();
        QString out;
        for (qsizetype i = 0; i < storage.length(); ++i) {
            out += textattr::isTrue(storage.attributes(i), TextAttributeKey::forceMarkerChar)
                       ? QLatin1Char('^')
                       : QLatin1Char('.');
        }
        return out;
    }
    // Puts the caret at the end of the first paragraph that holds `text`.
    void caretAfter(const QString& text) {
        const qsizetype at = document.textStorage().string().indexOf(text);
        QVERIFY2(at >= 0, qPrintable(text));
        partsOf(*view).select(at + text.size(), at + text.size());
    }
    // The kind the screen reader names for the caret's line.
    QString spokenKind() const {
        return QAccessible::queryAccessibleInterface(view.get())->text(QAccessible::Description);
    }
    // Plain characters are typed as they stand; {R} Return, {T} Tab, {S} Shift-Tab,
    // {B} Backspace, {U} Up, {L} Left, {H} Home, {E} End, {SE} Shift+End, {End} Ctrl+End,
    // {Z} Ctrl+Z; {1} … {7} the keys of the Format menu's kinds (Action … Lyric), {C} its
    // centring key, {lower} {upper} {cap} its case commands and {Sec} Insert ▸ Section.
    void keys(const QString& script) {
        static const char* const formats[] = {
            "cmFormatAsAction:", "cmFormatAsScene:",         "cmFormatAsCharacter:",
            "cmFormatAsDialog:", "cmFormatAsParenthetical:", "cmFormatAsTransition:",
            "cmFormatAsLyric:"};
        for (qsizetype i = 0; i < script.size(); ++i) {
            if (script.at(i) != QLatin1Char('{')) {
                QTest::keyClicks(view.get(), QString(script.at(i)));
                continue;
            }
            const qsizetype close = script.indexOf(QLatin1Char('}'), i);
            const QString name = script.mid(i + 1, close - i - 1);
            i = close;
            if (name == QLatin1String("R")) {
                QTest::keyClick(view.get(), Qt::Key_Return);
            } else if (name == QLatin1String("T")) {
                QTest::keyClick(view.get(), Qt::Key_Tab);
            } else if (name == QLatin1String("S")) {
                QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            } else if (name == QLatin1String("B")) {
                QTest::keyClick(view.get(), Qt::Key_Backspace);
            } else if (name == QLatin1String("U")) {
                QTest::keyClick(view.get(), Qt::Key_Up);
            } else if (name == QLatin1String("L")) {
                QTest::keyClick(view.get(), Qt::Key_Left);
            } else if (name == QLatin1String("H")) {
                QTest::keyClick(view.get(), Qt::Key_Home);
            } else if (name == QLatin1String("E")) {
                QTest::keyClick(view.get(), Qt::Key_End);
            } else if (name == QLatin1String("SE")) {
                QTest::keyClick(view.get(), Qt::Key_End, Qt::ShiftModifier);
            } else if (name == QLatin1String("lower")) {
                pressCommand(*view, "cmMakeLowerCase:");
            } else if (name == QLatin1String("upper")) {
                pressCommand(*view, "cmMakeUpperCase:");
            } else if (name == QLatin1String("cap")) {
                pressCommand(*view, "cmCapitalize:");
            } else if (name == QLatin1String("Sec")) {
                pressCommand(*view, "cmInsertSection:");
            } else if (name == QLatin1String("End")) {
                QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
            } else if (name == QLatin1String("Z")) {
                QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
            } else if (name == QLatin1String("C")) {
                pressCommand(*view, "cmToggleCentered:");
            } else if (name.size() == 1 && name.at(0) >= QLatin1Char('1') &&
                       name.at(0) <= QLatin1Char('7')) {
                pressCommand(*view, formats[name.at(0).unicode() - '1']);
            } else {
                qFatal("unknown key name");
            }
        }
        QCoreApplication::processEvents();
    }
};

QString joined(const QStringList& list) {
    return list.join(QLatin1Char('\n'));
}

}  // namespace

class KindKeysTest : public QObject {
    Q_OBJECT

  private slots:
    // Backspace on an empty line whose kind the writer set by key gives up that kind and keeps
    // the line; the text typed there next is read for what it is, on a line of its own. An empty
    // line Return gave its kind goes at once.
    void backspaceOnAnEmptyLineGivesUpItsKindFirst_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keys");       // from the end of "Second action."
        QTest::addColumn<QStringList>("typed");  // every paragraph after "{B}cut to:"
        const QString between = QStringLiteral("action:Second action.|action:Next words.");
        const QString last = QStringLiteral("action:Second action.");
        const QStringList betweenCut{"Second action.=action", "CUT TO:=transition",
                                     "Next words.=action"};
        const QStringList lastCut{"Second action.=action", "CUT TO:=transition"};
        const struct {
            const char* name;
            const char* keys;
        } setters[] = {
            {"Tab", "{T}"},
            {"Tab twice", "{T}{T}"},
            {"Tab three times", "{T}{T}{T}"},
            {"Shift-Tab", "{S}"},
            {"Shift-Tab back to a heading", "{T}{T}{S}"},
            {"Ctrl+2", "{2}"},
            {"Ctrl+3", "{3}"},
            {"Ctrl+4", "{4}"},
            {"Ctrl+5", "{5}"},
            {"Ctrl+6", "{6}"},
            {"Ctrl+7", "{7}"},
        };
        for (const auto& setter : setters) {
            QTest::addRow("%s between lines", setter.name)
                << between << QStringLiteral("{R}") + QLatin1String(setter.keys) << betweenCut;
            QTest::addRow("%s after the last line", setter.name)
                << last << QStringLiteral("{R}") + QLatin1String(setter.keys) << lastCut;
            QTest::addRow("%s on the empty last line", setter.name)
                << last << QStringLiteral("{End}") + QLatin1String(setter.keys) << lastCut;
        }
        // Return's own choices: the line goes with the first Backspace.
        QTest::newRow("an empty speech line after a cue")
            << between << "{R}{R}BOB{R}" << QStringList{};
        QTest::newRow("an empty line after action") << last << "{R}" << QStringList{};
    }
    void backspaceOnAnEmptyLineGivesUpItsKindFirst() {
        QFETCH(QString, script);
        QFETCH(QString, keys);
        QFETCH(QStringList, typed);
        Canvas canvas(scriptOf(script));
        canvas.caretAfter(QStringLiteral("Second action."));
        canvas.keys(keys);
        const QString before = canvas.document.textStorage().string();
        canvas.keys(QStringLiteral("{B}"));
        if (typed.isEmpty()) {
            QCOMPARE(canvas.document.textStorage().length(), before.size() - 1);
            return;
        }
        QCOMPARE(canvas.document.textStorage().string(), before);
        QCOMPARE(canvas.spokenKind(), QStringLiteral("Action"));
        canvas.keys(QStringLiteral("cut to:"));
        QCOMPARE(joined(canvas.kinds()), joined(typed));
    }

    // A kind set by key holds as the writer types on, even where the text typed would be read as
    // another kind; the line shows the marker that keeps it so, and opened again from disk the
    // script shows the same lines of the same kinds (no scene comes or goes).
    void kindSetByKeyHoldsAsTheWriterTypes_data() {
        QTest::addColumn<QString>("anchor");  // the caret goes to the end of this text
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("shown");  // every paragraph
        QTest::newRow("Ctrl+1, a heading's text")
            << "Rain."
            << "{R}{1}INT. FAKE HEADING"
            << QStringList{"Rain.=action", "!INT. FAKE HEADING=action",
                           "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action"};
        QTest::newRow("Ctrl+1 on the empty last line, a heading's text")
            << ""
            << "{End}{1}INT. FAKE HEADING"
            << QStringList{"Rain.=action", "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action",
                           "!INT. FAKE HEADING=action"};
        QTest::newRow("Ctrl+1, a cue's text and a line after it")
            << "Rain."
            << "{R}{1}BOB{R}Hello."
            << QStringList{"Rain.=action", "!BOB=action", "Hello.=action",
                           "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action"};
        QTest::newRow("Ctrl+1 on a heading, typing on")
            << "EXT. DOCK - NIGHT"
            << "{1} LATER"
            << QStringList{"Rain.=action", "!EXT. DOCK - NIGHT LATER=action", "Gulls.=action"};
        QTest::newRow("Tab back to action, a heading's text")
            << "Rain."
            << "{R}{S}{T}INT. FAKE"
            << QStringList{"Rain.=action", "!INT. FAKE=action", "EXT. DOCK - NIGHT=sceneHeading",
                           "Gulls.=action"};
        QTest::newRow("Ctrl+2, plain words")
            << "Rain."
            << "{R}{2}the lab"
            << QStringList{"Rain.=action", ".THE LAB=sceneHeading",
                           "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action"};
        QTest::newRow("Ctrl+3, a heading's text")
            << "Rain."
            << "{R}{3}int. house"
            << QStringList{"Rain.=action", "@INT. HOUSE=character",
                           "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action"};
        QTest::newRow("Ctrl+4, a heading's text")
            << "Rain."
            << "{R}{4}INT. HOUSE"
            << QStringList{"Rain.=action", "INT. HOUSE=dialogue", "EXT. DOCK - NIGHT=sceneHeading",
                           "Gulls.=action"};
        QTest::newRow("Ctrl+5, plain words")
            << "Rain."
            << "{R}{5}softly"
            << QStringList{"Rain.=action", "softly=parenthetical", "EXT. DOCK - NIGHT=sceneHeading",
                           "Gulls.=action"};
        QTest::newRow("Ctrl+6, a heading's text")
            << "Rain."
            << "{R}{6}int. house"
            << QStringList{"Rain.=action", ">INT. HOUSE=transition",
                           "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action"};
        QTest::newRow("Ctrl+7, a heading's text")
            << "Rain."
            << "{R}{7}INT. HOUSE"
            << QStringList{"Rain.=action", "~INT. HOUSE=lyric", "EXT. DOCK - NIGHT=sceneHeading",
                           "Gulls.=action"};
        QTest::newRow("Shift-Tab, a heading's text")
            << "Rain."
            << "{R}{S}int. house"
            << QStringList{"Rain.=action", ">INT. HOUSE=transition",
                           "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action"};
        // A Format key on the empty last line that holds only a typed marker: the marker goes
        // and the line keeps the kind the key gave it.
        QTest::newRow("a marker typed on the empty last line, Ctrl+5, plain words")
            << ""
            << "{End}.{5}softly"
            << QStringList{"Rain.=action", "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action",
                           "softly=parenthetical"};
        QTest::newRow("a marker typed on the empty last line, Ctrl+3, a heading's text")
            << ""
            << "{End}.{3}int. house"
            << QStringList{"Rain.=action", "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action",
                           "@INT. HOUSE=character"};
        QTest::newRow("a marker typed on the empty last line, Ctrl+4, a heading's text")
            << ""
            << "{End}@{4}INT. HOUSE"
            << QStringList{"Rain.=action", "EXT. DOCK - NIGHT=sceneHeading", "Gulls.=action",
                           "INT. HOUSE=dialogue"};
    }
    void kindSetByKeyHoldsAsTheWriterTypes() {
        QFETCH(QString, anchor);
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);
        Canvas canvas(
            scriptOf(QStringLiteral("action:Rain.|sceneHeading:EXT. DOCK - NIGHT|"
                                    "action:Gulls.")));
        if (!anchor.isEmpty()) {
            canvas.caretAfter(anchor);
        }
        canvas.keys(keys);
        QCOMPARE(joined(canvas.kinds()), joined(shown));
        Canvas reopened(savedAndOpened(canvas.document.elements()));
        QCOMPARE(joined(reopened.kinds()), joined(shown));
    }

    // A cue that ends in "^" is the right-hand cue of dual dialogue however the writer makes it
    // a cue, as the script opened again reads it; a right-hand cue centred is a centred action
    // line, its "^" gone with its kind. Saving the script opened again changes nothing.
    void dualCueIsWhatTheScriptOpensAs_data() {
        QTest::addColumn<QString>("keys");  // at the end of "Yes." after BOB's cue
        QTest::addColumn<QString>("line");  // the line made, as "text=kind"
        QTest::newRow("Ctrl+3 on a line ending in ^") << "{R}{R}ALICE ^{3}"
                                                      << "ALICE ^=dualDialogueCharacter";
        QTest::newRow("Tab to a cue on a line ending in ^") << "{R}{R}alice ^{T}{T}"
                                                            << "ALICE ^=dualDialogueCharacter";
        QTest::newRow("a cue forced by @, typed with ^") << "{R}{R}@alice ^"
                                                         << "ALICE ^=dualDialogueCharacter";
        QTest::newRow("Ctrl+3, then a name with ^") << "{R}{R}{3}alice ^"
                                                    << "ALICE ^=dualDialogueCharacter";
        QTest::newRow("a cue typed with ^") << "{R}{R}MARY ^"
                                            << "MARY ^=dualDialogueCharacter";
        QTest::newRow("Ctrl+3 on a right-hand cue") << "{R}{R}MARY ^{3}"
                                                    << "MARY ^=dualDialogueCharacter";
        QTest::newRow("a right-hand cue centred") << "{R}{R}MARY ^{C}"
                                                  << ">MARY<=action";
        QTest::newRow("a right-hand cue centred and back") << "{R}{R}MARY ^{C}{C}"
                                                           << "MARY=action";
        QTest::newRow("Ctrl+1 on a right-hand cue") << "{R}{R}MARY ^{1}"
                                                    << "!MARY ^=action";
        // A forced right-hand cue shows the "@" its name needs, as the script opened again does;
        // without a name it shows its caret alone; a "^" typed next to its caret is that caret.
        QTest::newRow("a cue forced by @, a heading's text with ^")
            << "{R}{R}@INT. ROOM ^"
            << "@INT. ROOM ^=dualDialogueCharacter";
        QTest::newRow("Ctrl+3, a heading's text with ^") << "{R}{R}{3}int. room ^"
                                                         << "@INT. ROOM ^=dualDialogueCharacter";
        QTest::newRow("Ctrl+1 on a forced right-hand cue") << "{R}{R}@INT. ROOM ^{1}"
                                                           << "!INT. ROOM ^=action";
        QTest::newRow("Ctrl+3, then ^ alone") << "{R}{R}{3}^"
                                              << "^=dualDialogueCharacter";
        QTest::newRow("@, then ^ alone") << "{R}{R}@^"
                                         << "^=dualDialogueCharacter";
        QTest::newRow("Shift-Tab on a lone ^") << "{R}{R}{3}^{S}"
                                               << ">^=transition";
        QTest::newRow("Insert Section on a forced right-hand cue") << "{R}{R}@INT. ROOM ^{Sec}"
                                                                   << "# INT. ROOM ^=section";
        QTest::newRow("a name typed after a lone ^") << "{R}{R}{3}^T"
                                                     << "T ^=dualDialogueCharacter";
        QTest::newRow("^ typed before a right-hand cue's caret") << "{R}{R}MARY ^{L}^"
                                                                 << "MARY ^=dualDialogueCharacter";
        QTest::newRow(". and ^ typed before a right-hand cue's caret")
            << "{R}{R}MARY ^{L}.^"
            << "MARY . ^=dualDialogueCharacter";
    }
    void dualCueIsWhatTheScriptOpensAs() {
        QFETCH(QString, keys);
        QFETCH(QString, line);
        Canvas canvas(scriptOf(QStringLiteral("character:BOB|dialogue:Yes.")));
        canvas.caretAfter(QStringLiteral("Yes."));
        canvas.keys(keys);
        QCOMPARE(canvas.kinds().last(), line);
        const std::vector<ScriptElement> opened = savedAndOpened(canvas.document.elements());
        Canvas reopened(opened);
        QCOMPARE(joined(reopened.kinds()), joined(canvas.kinds()));
        QCOMPARE(reopened.markers(), canvas.markers());
        VIVEVOD_COMPARE_ELEMENTS(savedAndOpened(reopened.document.elements()), opened);
    }

    // A right-hand cue and its speech are one: whatever makes a cue the right-hand one, or an
    // ordinary one, or no cue, takes the lines of its speech (past a lyric or an empty line, and
    // however long it is) into its column, as the script opened again shows them; Undo gives
    // back every line in one step.
    void speechTakesItsCuesColumn_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("anchor");  // the caret goes to the end of this text
        QTest::addColumn<QString>("keys");    // the last one an undo step of its own
        QTest::addColumn<QString>("speech");  // "right-hand" or "plain"
        const QString speech = QStringLiteral(
            "dialogue:One.|parenthetical:(low)|dialogue:Two.|lyric:La la|action:|dialogue:Three.|"
            "dialogue:Four.|dialogue:Five.|dialogue:Six.|action:Rain.");
        const QString plain = QStringLiteral("character:ALICE|dialogue:Yes.|character:MARA|");
        const QString dual =
            QStringLiteral("character:ALICE|dialogue:Yes.|dualDialogueCharacter:MARA|");
        QString rightHand = speech;
        rightHand.replace(QLatin1String("dialogue:"), QLatin1String("dualDialogue:"))
            .replace(QLatin1String("parenthetical:"), QLatin1String("dualDialogueParenthetical:"));
        QTest::newRow("^ typed at the end of a cue") << plain + speech << "MARA"
                                                     << "^"
                                                     << "right-hand";
        QTest::newRow("Backspace on a right-hand cue's caret") << dual + rightHand << "MARA ^"
                                                               << "{B}"
                                                               << "plain";
        QTest::newRow("Ctrl+1 on a right-hand cue") << dual + rightHand << "MARA ^"
                                                    << "{1}"
                                                    << "plain";
        QTest::newRow("a right-hand cue centred") << dual + rightHand << "MARA ^"
                                                  << "{C}"
                                                  << "plain";
        QTest::newRow("Ctrl+3 on a line ending in ^")
            << "character:ALICE|dialogue:Yes.|action:mara ^|" + speech << "mara ^"
            << "{3}"
            << "right-hand";
        QTest::newRow("Tab to a cue on a line ending in ^")
            << "character:ALICE|dialogue:Yes.|action:mara ^|" + speech << "mara ^"
            << "{T}|{T}"
            << "right-hand";
    }
    void speechTakesItsCuesColumn() {
        QFETCH(QString, script);
        QFETCH(QString, anchor);
        QFETCH(QString, keys);
        QFETCH(QString, speech);
        Canvas canvas(scriptOf(script));
        canvas.caretAfter(anchor);
        canvas.keys(keys.section(QLatin1Char('|'), 0, -2));
        const QStringList before = canvas.kinds();
        canvas.keys(keys.section(QLatin1Char('|'), -1));
        const QStringList after = canvas.kinds();
        // The lines after the cue (the third line), up to the action that ends the speech.
        const bool rightHand = speech == QLatin1String("right-hand");
        for (qsizetype i = 3; i + 1 < after.size(); ++i) {
            const ElementType type =
                elementTypeFromRawValue(after.at(i).section(QLatin1Char('='), -1)).value();
            const bool inRightColumn =
                type == ElementType::dualDialogue || type == ElementType::dualDialogueParenthetical;
            QVERIFY2(type == ElementType::lyric || type == ElementType::none ||
                         type == ElementType::action || inRightColumn == rightHand,
                     qPrintable(joined(after)));
        }
        QVERIFY2(after.at(2).endsWith(QLatin1String("=dualDialogueCharacter")) == rightHand,
                 qPrintable(joined(after)));
        QCOMPARE(after.last(), QStringLiteral("Rain.=action"));
        const std::vector<ScriptElement> opened = savedAndOpened(canvas.document.elements());
        Canvas reopened(opened);
        QCOMPARE(joined(reopened.kinds()), joined(after));
        canvas.keys(QStringLiteral("{Z}"));
        QCOMPARE(joined(canvas.kinds()), joined(before));
    }

    // The "#" typed to make a line a section is its level, however the line came to be one, and
    // Insert Section shows the "#" of the level it gives; the "=" of a synopsis is its mark. The
    // script opened again shows the same lines with their marks, and saving it again changes
    // nothing.
    void typedSectionMarksAreItsLevel_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("level");  // 0: none
        const int section = int(ElementType::section);
        QTest::newRow("# typed after an undone section")
            << "{End}# Act One{Z}#" << section << "" << 1;
        QTest::newRow("## and text typed after an undone section")
            << "{End}# Act One{Z}## Two" << section << "Two" << 2;
        QTest::newRow("# typed again after Backspace") << "{End}#{B}#" << section << "" << 1;
        QTest::newRow("# typed") << "{End}# Act One" << section << "Act One" << 1;
        QTest::newRow("## typed") << "{End}## Act Two" << section << "Act Two" << 2;
        QTest::newRow("Insert Section, then text")
            << "{End}{Sec}Act One" << section << "Act One" << 1;
        QTest::newRow("Insert Section on a line")
            << "{End}Act One{Sec}" << section << "Act One" << 1;
        QTest::newRow("Insert Section on a centred line")
            << "{End}THE END{C}{Sec}" << section << "THE END" << 1;
        QTest::newRow("= typed") << "{End}= Maya finds the letter." << int(ElementType::synopsis)
                                 << "Maya finds the letter." << 0;
    }
    void typedSectionMarksAreItsLevel() {
        QFETCH(QString, keys);
        QFETCH(int, type);
        QFETCH(QString, content);
        QFETCH(int, level);
        Canvas canvas(scriptOf(QStringLiteral("action:Second action.")));
        canvas.keys(keys);
        const std::vector<ScriptElement> saved = canvas.document.elements();
        QCOMPARE(int(saved.back().type), type);
        QCOMPARE(saved.back().content, content);
        QCOMPARE(saved.back().level,
                 level > 0 ? std::optional<std::int64_t>(level) : std::optional<std::int64_t>());
        const std::vector<ScriptElement> opened = savedAndOpened(saved);
        Canvas reopened(opened);
        if (!content.isEmpty()) {
            QCOMPARE(joined(reopened.kinds()), joined(canvas.kinds()));
        }
        VIVEVOD_COMPARE_ELEMENTS(reopened.document.elements(), saved);
    }

    // A forced line shows the marker the Fountain export writes for it, when it is read from a
    // Fountain file on disk and when it is typed.
    void forcedLineShowsTheMarkerItIsWrittenWith_data() {
        QTest::addColumn<QString>("lines");    // after "Rain." and a blank line, in the file
        QTest::addColumn<QString>("keys");     // typed after "Rain.", Return, Return
        QTest::addColumn<QString>("shown");    // the forced line
        QTest::addColumn<QString>("written");  // the line the export writes for it
        QTest::newRow("action in capitals") << "!ACTION IN CAPITALS STAYS ACTION.\nNobody answers."
                                            << "!ACTION IN CAPITALS STAYS ACTION.{R}Nobody answers."
                                            << "!ACTION IN CAPITALS STAYS ACTION."
                                            << "!ACTION IN CAPITALS STAYS ACTION.";
        QTest::newRow("action in capitals, a cry") << "!BANG!\nShe ducks."
                                                   << "!BANG!{R}She ducks."
                                                   << "!BANG!"
                                                   << "!BANG!";
        QTest::newRow("action written as a heading") << "!INT. NOT A HEADING\nRain."
                                                     << "!INT. NOT A HEADING{R}Rain."
                                                     << "!INT. NOT A HEADING"
                                                     << "!INT. NOT A HEADING";
        QTest::newRow("action in lower case") << "!hello there\nRain."
                                              << "!hello there{R}Rain."
                                              << "hello there"
                                              << "hello there";
        QTest::newRow("a cue that is not a cue's shape") << "@BOB.\nYes."
                                                         << "@BOB.{R}Yes."
                                                         << "@BOB."
                                                         << "@BOB.";
        QTest::newRow("a cue in capitals") << "@BOB\nYes."
                                           << "@BOB{R}Yes."
                                           << "BOB"
                                           << "BOB";
        QTest::newRow("a heading without its prefix") << ".THE LAB\n\nRain."
                                                      << ".THE LAB{R}Rain."
                                                      << ".THE LAB"
                                                      << ".THE LAB";
        QTest::newRow("a transition") << ">FADE OUT\n\nRain."
                                      << ">FADE OUT{R}{R}Rain."
                                      << ">FADE OUT"
                                      << "> FADE OUT";
        QTest::newRow("a lyric") << "~Keep the light\n\nRain."
                                 << "~Keep the light{R}{R}Rain."
                                 << "~Keep the light"
                                 << "~ Keep the light";
    }
    void forcedLineShowsTheMarkerItIsWrittenWith() {
        QFETCH(QString, lines);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, written);
        Canvas opened(importedFountain(QStringLiteral("Rain.\n\n") + lines));
        QCOMPARE(opened.paragraphs().at(2), shown);

        Canvas typed(scriptOf(QStringLiteral("action:Rain.")));
        typed.caretAfter(QStringLiteral("Rain."));
        typed.keys(QStringLiteral("{R}{R}") + keys);
        QCOMPARE(joined(typed.paragraphs()), joined(opened.paragraphs()));
        const QString exported = FountainExporter::exportDocument(typed.document.elements(), {});
        QCOMPARE(exported.split(u'\n').at(2), written);
    }

    // A line centred by key is a centred action line, as Fountain reads ">...<": Return after
    // it starts action, and the cue typed next is a cue. A line of a speech stays one.
    void centredLineIsCentredAction_data() {
        QTest::addColumn<QString>("keys");       // typed after "Rain.", Return, Return
        QTest::addColumn<QStringList>("shown");  // the paragraphs from the centred one on
        QTest::newRow("a line in capitals")
            << "THE END{C}{R}BOB{R}Hi."
            << QStringList{">THE END<=action", "BOB=character", "Hi.=dialogue"};
        QTest::newRow("a cue made by Tab") << "bob{T}{T}{C}" << QStringList{">bob<=action"};
        QTest::newRow("a cue forced by @") << "@McCLANE{C}" << QStringList{">McCLANE<=action"};
        QTest::newRow("a transition") << "CUT TO:{C}" << QStringList{">CUT TO:<=action"};
        QTest::newRow("a forced transition") << "{6}fade{C}" << QStringList{">fade<=action"};
        QTest::newRow("a heading") << "INT. HOUSE{C}" << QStringList{">INT. HOUSE<=action"};
        QTest::newRow("a line of a speech")
            << "BOB{R}I will not go.{C}"
            << QStringList{"BOB=character", ">I will not go.<=dialogue"};
        // Return on an empty centred line ends its centring, as Return on an empty line ends
        // its kind: the line stays, of its kind, for the text typed next.
        QTest::newRow("Return on an empty centred line of a speech")
            << "BOB{R}{C}{R}Never." << QStringList{"BOB=character", "Never.=dialogue"};
        QTest::newRow("Return on an empty centred line")
            << "{C}{R}Then." << QStringList{"Then.=action"};
        // A ">" or "<" the writer typed at an end of the line is text: the marks go around it.
        QTest::newRow("< typed at the end") << "a<{C}" << QStringList{">a<<=action"};
        QTest::newRow("< typed at the end, centred and back")
            << "a<{C}{C}" << QStringList{"a<=action"};
    }
    void centredLineIsCentredAction() {
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);
        Canvas canvas(scriptOf(QStringLiteral("action:Rain.")));
        canvas.caretAfter(QStringLiteral("Rain."));
        canvas.keys(QStringLiteral("{R}{R}") + keys);
        QCOMPARE(joined(canvas.kinds().mid(2)), joined(shown));
        Canvas reopened(savedAndOpened(canvas.document.elements()));
        QCOMPARE(joined(reopened.kinds()), joined(canvas.kinds()));
    }

    // Make Lower Case, Make Upper Case and Capitalize change the case of the letters selected and
    // nothing else: each character keeps its own attributes, so that the line's punctuation
    // stays its text as the writer edits on, and a marker stays the line's marker (shown where
    // the new text needs one). The script opened again from disk shows the same.
    void caseCommandsChangeLettersOnly_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keys");     // from the start of the script
        QTest::addColumn<QString>("shown");    // its first line, as "text=kind"
        QTest::addColumn<QString>("content");  // as saved
        QTest::newRow("a forced action made lower case, typed on")
            << "action!:BANG. BOOM!|action:Gone."
            << "{H}{SE}{lower}{E}x"
            << "bang. boom!x=action"
            << "bang. boom!x";
        QTest::newRow("a forced heading capitalised, Return")
            << "sceneHeading!:FLASHBACK - MR. SMITH'S OFFICE|action:Gone."
            << "{H}{SE}{cap}{R}"
            << ".Flashback - Mr. Smith's Office=sceneHeading"
            << "Flashback - Mr. Smith's Office";
        QTest::newRow("a centred line made upper case, typed on")
            << "action><:the end. really.|action:Gone."
            << "{H}{SE}{upper}{E}x"
            << ">THE END. REALLY.x<=action"
            << "THE END. REALLY.x";
        QTest::newRow("a forced lyric made upper case, typed on") << "lyric!:la. la!|action:Gone."
                                                                  << "{H}{SE}{upper}{E}x"
                                                                  << "~LA. LA!x=lyric"
                                                                  << "LA. LA!x";
    }
    void caseCommandsChangeLettersOnly() {
        QFETCH(QString, script);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, content);
        Canvas canvas(scriptOf(script));
        partsOf(*canvas.view).select(0, 0);
        canvas.keys(keys);
        QCOMPARE(canvas.kinds().first(), shown);
        const std::vector<ScriptElement> saved = canvas.document.elements();
        QCOMPARE(saved.front().content, content);
        Canvas reopened(savedAndOpened(saved));
        QCOMPARE(joined(reopened.kinds()), joined(canvas.kinds()));
    }

    // The screen reader names the kind of the line the caret stands on in a script opened from
    // disk, on a new line made by Return as on the others: the kind that the text typed there
    // takes.
    void screenReaderNamesTheCaretsLine_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("typed");  // the line "x" typed there makes
        const QString scene = QStringLiteral(
            "sceneHeading:INT. KITCHEN - DAY|action:Alpha walks in.|character:ALPHA|"
            "dialogue:Morning.");
        QTest::newRow("Ctrl+End") << scene << "{End}"
                                  << "Action"
                                  << "x=action";
        QTest::newRow("Ctrl+End, Return") << scene << "{End}{R}"
                                          << "Action"
                                          << "x=action";
        QTest::newRow("Ctrl+End, Return, Return") << scene << "{End}{R}{R}"
                                                  << "Action"
                                                  << "x=action";
        QTest::newRow("Ctrl+End, Return, Tab") << scene << "{End}{R}{T}"
                                               << "Scene heading"
                                               << ".X=sceneHeading";
        QTest::newRow("Ctrl+End, Return, Shift-Tab") << scene << "{End}{R}{S}"
                                                     << "Transition"
                                                     << ">X=transition";
        QTest::newRow("a blank line between actions") << "action:Rain.|None:|action:Gone."
                                                      << "{End}{U}{U}"
                                                      << "Action"
                                                      << "x=action";
    }
    void screenReaderNamesTheCaretsLine() {
        QFETCH(QString, script);
        QFETCH(QString, keys);
        QFETCH(QString, spoken);
        QFETCH(QString, typed);
        Canvas canvas(savedAndOpened(scriptOf(script)));
        canvas.keys(keys);
        QCOMPARE(canvas.spokenKind(), spoken);
        const qsizetype at = canvas.document.selection().range().location;
        canvas.keys(QStringLiteral("x"));
        const TextRange line = canvas.document.textStorage().paragraphRange(at);
        QString text = canvas.document.textStorage().substring(line);
        text.remove(QLatin1Char('\n'));
        QCOMPARE(text + u'=' +
                     rawValue(textattr::elementType(
                         canvas.document.textStorage().attributes(line.location))),
                 typed);
        QCOMPARE(canvas.spokenKind(),
                 EditorAccessible::kindName(textattr::elementType(
                     canvas.document.textStorage().attributes(line.location))));
    }
};

VIVEVOD_REGISTER_TEST(KindKeysTest);
#include "KindKeysTest.moc"
