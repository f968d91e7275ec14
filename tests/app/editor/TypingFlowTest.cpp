#include "ViewTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewParts.h"
#include "editor/view/EditorViewport.h"
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"
#include "markdown/MarkdownExporter.h"
#include "model/ScriptElement.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// The script of a project file, as the document window hands it to the editor.
std::vector<ScriptElement> openedElements(const QByteArray& file) {
    const auto decoded = FolFile::decode(file);
    if (!decoded) {
        qWarning("cannot decode the project file");
        return {};
    }
    return migratedToDualDialogue(decoded->current.script.elements);
}

std::vector<ScriptElement> sampleElements() {
    QFile file(QStringLiteral(VIVEVOD_FIXTURES_DIR "/../../resources/samples/Sample.fol"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read the sample script");
        return {};
    }
    return openedElements(file.readAll());
}

// The elements written to a project file by a save and read back by opening it.
std::vector<ScriptElement> savedAndOpened(const std::vector<ScriptElement>& elements) {
    CompleteScriptData data;
    data.script.elements = elements;
    const auto file = FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode();
    if (!file) {
        qWarning("cannot encode the project file");
        return {};
    }
    return openedElements(*file);
}

// A canvas on the offscreen platform, driven by key events.
struct Canvas {
    EditorController controller;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> view;

    explicit Canvas(const std::vector<ScriptElement>& elements) {
        view = std::make_unique<EditorCanvas>(document);
        view->setController(&controller);
        view->resize(QSize(800, 700));
        partsOf(*view).document->loadAttributedString(
            EditorBuffer::attributedString(elements, partsOf(*view).document->style().source()));
        view->show();
        view->activateWindow();
        view->setFocus();
        QCoreApplication::processEvents();
    }
    EditorEngine& engine() { return *partsOf(*view).document; }
    QStringList paragraphs() {
        QStringList list = engine().textStorage().string().split(QLatin1Char('\n'));
        list.removeLast();  // after the final line feed
        return list;
    }
    // Puts the caret at the end (or the start) of the first paragraph that holds `text`.
    void caretAt(const QString& text, bool atEnd = true) {
        const QString all = engine().textStorage().string();
        const qsizetype at = all.indexOf(text);
        QVERIFY2(at >= 0, qPrintable(text));
        const qsizetype caret = atEnd ? at + text.size() : at;
        partsOf(*view).select(caret, caret);
    }
    // Plain characters are typed as they stand; {R} Return, {T} Tab, {S} Shift-Tab,
    // {B} Backspace, {D} Delete, {H} Home, {E} End, {L} Left, {Right} Right, {U} Up, {Z} Undo;
    // {cm…} presses the key of the view's command "cm…:" (a Format menu item's).
    void keys(const QString& script) {
        for (qsizetype i = 0; i < script.size(); ++i) {
            if (script.at(i) == QLatin1Char('{')) {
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
                } else if (name == QLatin1String("H")) {
                    QTest::keyClick(view.get(), Qt::Key_Home);
                } else if (name == QLatin1String("L")) {
                    QTest::keyClick(view.get(), Qt::Key_Left);
                } else if (name == QLatin1String("Right")) {
                    QTest::keyClick(view.get(), Qt::Key_Right);
                } else if (name == QLatin1String("U")) {
                    QTest::keyClick(view.get(), Qt::Key_Up);
                } else if (name == QLatin1String("D")) {
                    QTest::keyClick(view.get(), Qt::Key_Delete);
                } else if (name == QLatin1String("E")) {
                    QTest::keyClick(view.get(), Qt::Key_End);
                } else if (name.startsWith(QLatin1String("cm"))) {
                    pressCommand(*view, qPrintable(name + QLatin1Char(':')));
                } else if (name == QLatin1String("Z")) {
                    QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
                } else {
                    qFatal("unknown key name");
                }
            } else {
                if (script.at(i).unicode() >= 0x80) {
                    // A letter with no key of its own comes as text, as a keyboard layout or an
                    // input method delivers it.
                    QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_unknown,
                                        QString(script.at(i)), Qt::NoModifier);
                } else {
                    QTest::keyClicks(view.get(), QString(script.at(i)));
                }
            }
        }
        QCoreApplication::processEvents();
    }
    // Whether the caret is painted in the pixel column its rectangle covers.
    bool caretDrawnWhereItStands() {
        EditorViewport& viewport = *partsOf(*view).viewport;
        const QRectF caret = viewport.caretRect();
        const QImage shown = view->viewport()->grab().toImage();
        const QPointF left = viewport.mapFromView(QPointF(caret.left(), caret.center().y()) +
                                                  viewport.geometry().containerOrigin());
        const QPoint drawn(int(std::lround(left.x())), int(left.y()));
        return edtest::distance(shown.pixel(drawn), QColor(currentTheme().caret)) < 40;
    }
    // "text=kind" for each paragraph (the kinds' raw values).
    QStringList kinds() {
        QStringList out;
        const QStringList texts = paragraphs();
        const std::vector<ElementType> types = paragraphTypes(engine());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            out.append(texts.at(i) + QLatin1Char('=') + rawValue(types[std::size_t(i)]));
        }
        return out;
    }
    // The caret as "text of its paragraph|offset".
    QString caret() {
        const qsizetype at = engine().selection().range().location;
        const TextRange p = engine().textStorage().paragraphRange(at);
        QString text = engine().textStorage().substring(p);
        text.remove(QLatin1Char('\n'));
        return text + QLatin1Char('|') + QString::number(at - p.location);
    }
};

QString joined(const QStringList& list) {
    return list.join(QLatin1Char('\n'));
}

// "sample", or paragraphs written "kind:text|kind:text".
std::vector<ScriptElement> scriptNamed(const QString& script) {
    if (script == QLatin1String("sample")) {
        return sampleElements();
    }
    std::vector<ScriptElement> elements;
    for (const QString& part : script.split(QLatin1Char('|'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        elements.push_back(
            element(elementTypeFromRawValue(part.left(colon)).value_or(ElementType::action),
                    part.mid(colon + 1)));
    }
    return elements;
}

}  // namespace

// Typing as a writer does, with real key events on loaded scripts: the kinds the writer did not
// touch stay put, Return and Backspace continue and give up what the writer expects, force
// markers stay coherent, and Undo takes every step back to the exact earlier kinds.
class TypingFlowTest : public QObject {
    Q_OBJECT

  private slots:

    // After a paste that ends in line feeds the caret stands on a blank line; it is drawn where
    // the next letter typed there lands, before and after that letter is typed.
    void caretAfterPasteStandsWhereTypingLands_data() {
        QTest::addColumn<QString>("anchor");  // the caret goes to the end of this text
        QTest::addColumn<QString>("pasted");
        QTest::newRow("action, one line feed") << "Rain falls."
                                               << "Line one.\nLine two.\n";
        QTest::newRow("action, a speech") << "Rain falls."
                                          << "JOHN\nHello there.\n";
        QTest::newRow("action, two line feeds") << "Rain falls."
                                                << "JOHN\nHello there.\n\n";
        QTest::newRow("dialogue, one line feed") << "Where is he?"
                                                 << "Line one.\nLine two.\n";
        QTest::newRow("dialogue, two line feeds") << "Where is he?"
                                                  << "Line one.\nLine two.\n\n";
        QTest::newRow("cue, one line feed") << "MARA"
                                            << "Line one.\nLine two.\n";
        QTest::newRow("cue, two line feeds") << "MARA"
                                             << "Line one.\nLine two.\n\n";
        QTest::newRow("last paragraph, a speech") << "She waits."
                                                  << "JOHN\nHello there.\n";
    }
    void caretAfterPasteStandsWhereTypingLands() {
        QFETCH(QString, anchor);
        QFETCH(QString, pasted);
        Canvas canvas(scriptNamed(QStringLiteral(
            "action:Rain falls.|character:MARA|dialogue:Where is he?|action:She waits.")));
        canvas.caretAt(anchor);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(canvas.view.get(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        const QString pastedText = canvas.engine().textStorage().string();
        EditorViewport& viewport = *partsOf(*canvas.view).viewport;
        const qsizetype at = canvas.engine().selection().range().end();
        const QRectF before = viewport.caretRect();
        QVERIFY2(canvas.caretDrawnWhereItStands(),
                 "no caret drawn where the caret rectangle stands");

        canvas.keys(QStringLiteral("x"));
        QCOMPARE(canvas.engine().textStorage().string(),
                 QString(pastedText).insert(at, QLatin1Char('x')));
        const QRectF letter =
            TextLayoutQueries::characterRect(*canvas.engine().textStorage().document(), at);
        QCOMPARE(before.x(), letter.x());
        QCOMPARE(before.y(), letter.y());
        QCOMPARE(viewport.caretRect().x(), letter.right());
        QCOMPARE(viewport.caretRect().y(), letter.y());
        // Undo takes the letter and then the paste back; the caret follows.
        canvas.keys(QStringLiteral("{Z}"));
        QCOMPARE(canvas.engine().textStorage().string(), pastedText);
        QCOMPARE(viewport.caretRect(), before);
    }

    // On the empty last line the caret is drawn where the next letter typed there lands, at the
    // indent of the element Return or Tab chose for it, and a screen reader reads that element
    // as the caret's.
    void caretOnTheEmptyLastLineStandsAtItsElement_data() {
        QTest::addColumn<QString>("keys");  // typed at the end of the script
        QTest::addColumn<QString>("kind");
        QTest::newRow("action, Return, Tab, Tab") << "Snow.{R}{T}{T}"
                                                  << "Character";
        QTest::newRow("a cue, Return") << "Snow.{R}{T}{T}bob{R}"
                                       << "Dialogue";
        QTest::newRow("an empty dialogue line, Return") << "Snow.{R}{T}{T}bob{R}Hi.{R}{R}"
                                                        << "Action";
        QTest::newRow("a transition, Return") << "Snow.{R}cut to:{R}"
                                              << "Action";
    }
    void caretOnTheEmptyLastLineStandsAtItsElement() {
        QFETCH(QString, keys);
        QFETCH(QString, kind);
        Canvas canvas(scriptNamed(QStringLiteral("action:Rain falls.")));
        QTest::keyClick(canvas.view.get(), Qt::Key_End, Qt::ControlModifier);
        canvas.keys(keys);
        const qsizetype at = canvas.engine().selection().range().end();
        QCOMPARE(at, canvas.engine().textStorage().length());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(canvas.view.get());
        QCOMPARE(iface->text(QAccessible::Description), kind);

        const QRectF before = partsOf(*canvas.view).viewport->caretRect();
        QVERIFY2(canvas.caretDrawnWhereItStands(),
                 "no caret drawn where the caret rectangle stands");

        canvas.keys(QStringLiteral("x"));
        const QRectF letter =
            TextLayoutQueries::characterRect(*canvas.engine().textStorage().document(), at);
        QCOMPARE(before.x(), letter.x());
        QCOMPARE(iface->text(QAccessible::Description), kind);
    }

    void flows_data() {
        QTest::addColumn<QString>("script");  // see scriptNamed()
        QTest::addColumn<QString>("anchor");  // the caret goes to the end of this text
        QTest::addColumn<QString>("keys");    // see Canvas::keys()
        // The paragraphs that differ from every paragraph before ("text=kind"), in order; every
        // other paragraph keeps its text and kind.
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QString>("caret");  // "paragraph text|offset"

        // Kinds the writer did not touch stay put.
        QTest::newRow("typing next to dual dialogue keeps it")
            << "sample"
            << "They told us the light ran itself."
            << " Really." << QStringList{"They told us the light ran itself. Really.=dialogue"}
            << "They told us the light ran itself. Really.|42";
        QTest::newRow("typing two paragraphs above the lyrics keeps them")
            << "sample" << "over the harbour below." << " Slowly."
            << QStringList{"Mara crosses to the window. The beam sweeps over the harbour below. "
                           "Slowly.=action"}
            << "Mara crosses to the window. The beam sweeps over the harbour below. Slowly.|75";
        QTest::newRow("typing above a heading without a prefix keeps it")
            << "sample"
            << "Gulls scatter."
            << " Fast."
            << QStringList{"Mara walks fast, the ledger under her arm. Gulls scatter. Fast.=action"}
            << "Mara walks fast, the ledger under her arm. Gulls scatter. Fast.|63";
        QTest::newRow("Tab three paragraphs above dual dialogue keeps it")
            << "action:Rain.|action:|character:MARA|dialogue:Hi.|action:|"
               "dualDialogueCharacter:JONAH|dualDialogue:Yes."
            << "Rain."
            << "{T}x" << QStringList{".RAIN.X=sceneHeading"} << ".RAIN.X|7";
        // (The blank line the writer made with Return reads as a blank line.)
        QTest::newRow("an all-caps line typed above dialogue becomes its cue")
            << "action:Rain.|action:|dialogue:Hi."
            << "Rain."
            << "{R}{R}MARA" << QStringList{"=None", "MARA=character"} << "MARA|4";
        QTest::newRow("a heading typed on the first line, a letter growing in capitals")
            << "action:" << QString() << "int. café straße - day"
            << QStringList{"INT. CAFÉ STRASSE - DAY=sceneHeading"} << "INT. CAFÉ STRASSE - DAY|23";
        QTest::newRow("INT. typed into a settled action makes it a heading")
            << "action:Rain.|action:the dock"
            << "Rain."
            << "{Right}int. " << QStringList{"INT. THE DOCK=sceneHeading"} << "INT. THE DOCK|5";

        // Return continues what the writer is writing.
        QTest::newRow("Return after a cue's dialogue line keeps a speech")
            << "sample"
            << "Ninety-one. Ninety-two."
            << "{R}Still climbing." << QStringList{"Still climbing.=dialogue"}
            << "Still climbing.|15";
        QTest::newRow("Return in a lyric continues the lyric")
            << "sample"
            << "Keep the light, keep the ledger,"
            << "{R}and the tide" << QStringList{"and the tide=lyric"} << "and the tide|12";
        QTest::newRow("Return after a typed @name keeps the forced cue")
            << "action:" << QString() << "@mara{R}Hello."
            << QStringList{"MARA=character", "Hello.=dialogue"} << "Hello.|6";
        QTest::newRow("Tab parenthetical, Return after it continues the speech")
            << "character:MARA"
            << "MARA"
            << "{R}{T}quietly{R}Go." << QStringList{"(quietly)=parenthetical", "Go.=dialogue"}
            << "Go.|3";

        // Return at the start of a paragraph opens a line above it; the paragraph keeps its kind.
        QTest::newRow("Return at the start of a loaded heading keeps the heading")
            << "action:Rain.|sceneHeading:INT. HOUSE - DAY|action:Door."
            << "INT. HOUSE - DAY"
            << "{H}{R}" << QStringList{"=None"} << "INT. HOUSE - DAY|0";
        QTest::newRow("Return at the start of a loaded cue keeps the cue")
            << "action:Rain.|character:BOB|dialogue:Hi."
            << "BOB"
            << "{H}{R}" << QStringList{"=None"} << "BOB|0";
        QTest::newRow("Return before a forced cue keeps its kind")
            << "action:Rain."
            << "Rain."
            << "{R}@bob{H}{R}" << QStringList{"=None", "BOB=character"} << "BOB|0";
        QTest::newRow("Return in the middle of a cue does not split the name")
            << "character:JOHN|dialogue:Hi.|action:He waits.|character:JOHN"
            << "He waits."
            << "{Right}{Right}{Right}{R}Again."
            << QStringList{"JOHN (CONT'D)=character", "Again.=dialogue"} << "Again.|6";
        QTest::newRow("Return on an empty cue leaves the speech")
            << "action:Rain."
            << "Rain."
            << "{R}{T}{T}{R}Wet." << QStringList{"=action", "Wet.=action"} << "Wet.|4";
        QTest::newRow("a line typed between > and < is a centred action")
            << "action:" << QString() << ">the end<" << QStringList{">the end<=action"}
            << ">the end<|9";

        // Headings and cues show what is typed in them in capitals, by full case mapping; the
        // writer's own letters come back when the paragraph becomes another kind.
        QTest::newRow("a sharp s typed in a heading shows as SS")
            << "action:" << QString() << ".straße" << QStringList{".STRASSE=sceneHeading"}
            << ".STRASSE|8";
        QTest::newRow("a heading given up gives its sharp s back")
            << "action:" << QString() << ".straße{H}{Right}{B}" << QStringList{"straße=action"}
            << "straße|0";
        QTest::newRow("a cue typed in lower case after Tab shows in capitals")
            << "action:Rain."
            << "Rain."
            << "{R}{T}{T}sam" << QStringList{"SAM=character"} << "SAM|3";
        QTest::newRow("a line made a cue with Tab shows in capitals")
            << "action:Rain."
            << "Rain."
            << "{R}sam{T}{T}" << QStringList{"SAM=character"} << "SAM|3";
        QTest::newRow("capitals typed before a lower-case word stay an action line")
            << "action:Rain.|action:"
            << "Rain."
            << "{Right}MARA walks in." << QStringList{"MARA walks in.=action"}
            << "MARA walks in.|14";

        // Brackets typed into a parenthetical that has them already are not doubled.
        QTest::newRow("a parenthetical typed with its brackets after Tab")
            << "character:MARA"
            << "MARA"
            << "{R}{T}(quietly)" << QStringList{"(quietly)=parenthetical"} << "(quietly)|9";

        // Backspace gives up the kind first.
        QTest::newRow("Backspace at the start of dialogue gives up its kind")
            << "character:BOB|dialogue:Hi."
            << "BOB"
            << "{Right}{B}" << QStringList{"Hi.=action"} << "Hi.|0";
        // The text that comes up is the cue's, its letters as the writer typed them.
        QTest::newRow("Backspace at the start of an action joins it")
            << "character:BOB|action:Hi."
            << "BOB"
            << "{Right}{B}" << QStringList{"BOBHi.=character"} << "BOBHi.|3";

        // Force markers stay coherent.
        QTest::newRow("a marker typed before a forced cue replaces its marker")
            << "action:" << QString() << "@bob{H}." << QStringList{".BOB=sceneHeading"} << ".BOB|1";
        QTest::newRow("Tab from transition to action takes the marker away")
            << "action:" << QString() << ">fade{T}" << QStringList{"fade=action"} << "fade|4";
        QTest::newRow("deleting a heading's marker gives the writer's case back")
            << "action:" << QString() << ".the lab{H}{Right}{B}" << QStringList{"the lab=action"}
            << "the lab|0";
        // A marker typed alone on a blank line shows until the text reads as its kind by itself;
        // "=" and "#" are text that makes a synopsis or section once read as one.
        const struct {
            const char* keys;
            const char* changed;
            const char* caret;
        } blankLine[] = {
            {".", ".=sceneHeading", ".|1"},  {"@", "@=character", "@|1"},
            {"!", "!=action", "!|1"},        {">", ">=transition", ">|1"},
            {"~", "~=lyric", "~|1"},         {"@B", "@B=character", "@B|2"},
            {"@BO", "BO=character", "BO|2"}, {"=", "==action", "=|1"},
            {"#", "#=section", "#|1"},
        };
        for (const auto& row : blankLine) {
            QTest::addRow("%s typed on a blank line", row.keys)
                << "action:Rain.|action:|action:She waits."
                << "Rain." << QStringLiteral("{Right}") + QLatin1String(row.keys)
                << QStringList{QString::fromUtf8(row.changed)} << QString::fromUtf8(row.caret);
        }

        // A right-hand speech can hold a parenthetical.
        QTest::newRow("Tab in a right-hand line gives a dual parenthetical")
            << "sample"
            << "It never did."
            << "{R}{T}softly" << QStringList{"(softly)=dualDialogueParenthetical"} << "(softly)|7";
        QTest::newRow("a typed bracket in a right-hand line gives a dual parenthetical")
            << "sample"
            << "It never did."
            << "{R}(softly)" << QStringList{"(softly)=dualDialogueParenthetical"} << "(softly)|8";
    }

    void flows() {
        QFETCH(QString, script);
        QFETCH(QString, anchor);
        QFETCH(QString, keys);
        QFETCH(QStringList, changed);
        QFETCH(QString, caret);
        Canvas canvas(scriptNamed(script));
        const QStringList before = canvas.kinds();
        const QString textBefore = canvas.document.textStorage().string();
        if (anchor.isEmpty()) {
            partsOf(*canvas.view).select(0, 0);
        } else {
            canvas.caretAt(anchor);
        }
        const int stepsBefore = canvas.document.undoRecorder().stack()->index();
        canvas.keys(keys);
        const QStringList after = canvas.kinds();
        QStringList differences;
        for (const QString& line : after) {
            if (!before.contains(line)) {
                differences.append(line);
            }
        }
        QCOMPARE(joined(differences), joined(changed));
        QCOMPARE(canvas.caret(), caret);

        // Undo takes it all back, kinds included.
        const int steps = canvas.document.undoRecorder().stack()->index() - stepsBefore;
        for (int i = 0; i < steps; ++i) {
            canvas.keys(QStringLiteral("{Z}"));
        }
        QCOMPARE(canvas.document.textStorage().string(), textBefore);
        QCOMPARE(joined(canvas.kinds()), joined(before));
    }

    // A short scene typed from scratch with Return, Tab and letters only.
    void sceneFromScratch() {
        Canvas canvas({element(ElementType::action, QString())});
        partsOf(*canvas.view).select(0, 0);
        canvas.keys(
            QStringLiteral("int. dock - day{R}Gulls wheel over the water.{R}MARA{R}"
                           "Where is he?{R}{T}quietly{R}He said dawn.{R}{R}She waits."
                           "{R}cut to:"));
        QCOMPARE(
            joined(canvas.kinds()),
            joined({"INT. DOCK - DAY=sceneHeading", "=action", "Gulls wheel over the water.=action",
                    "MARA=character", "Where is he?=dialogue", "(quietly)=parenthetical",
                    "He said dawn.=dialogue", "=action", "She waits.=action",
                    "CUT TO:=transition"}));
    }

    // A section or a synopsis typed with its marks is kept as one read from a Fountain file is:
    // its text without the marks, a section with as many levels as it has "#". The Fountain
    // export writes the marks once.
    void typedOutlineParagraphsKeepTheirTextOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");  // the Fountain line
        QTest::newRow("section") << "# Act One"
                                 << "# Act One";
        QTest::newRow("section of level two") << "## The Heist"
                                              << "## The Heist";
        QTest::newRow("section without a blank") << "#Act One"
                                                 << "# Act One";
        QTest::newRow("synopsis") << "= Maya finds the letter."
                                  << "= Maya finds the letter.";
    }
    void typedOutlineParagraphsKeepTheirTextOnly() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        Canvas canvas(scriptNamed(QStringLiteral("action:Rain falls.")));
        canvas.caretAt(QStringLiteral("Rain falls."));
        canvas.keys(QStringLiteral("{R}{R}") + typed);
        const std::vector<ScriptElement> elements = canvas.document.elements();
        const ScriptElement imported = FountainImporter::parse(written).elements.front();
        QCOMPARE(elements.back().type, imported.type);
        QCOMPARE(elements.back().content, imported.content);
        QCOMPARE(elements.back().level, imported.level);
        QCOMPARE(FountainExporter::exportDocument(elements, {}).split(u'\n').last(), written);
    }

    // The text of a section or synopsis read from a file stays all text while the writer edits
    // it, whatever it begins with; only marks typed to make a line one are markup.
    void outlineTextReadFromAFileStaysTextWhenEdited() {
        Canvas canvas(FountainImporter::parse(QStringLiteral("### #1 Cold open\n\n"
                                                             "= => later, the roof\n\nRain."))
                          .elements);
        canvas.caretAt(QStringLiteral("Cold open"));
        canvas.keys(QStringLiteral(" again"));
        canvas.caretAt(QStringLiteral("the roof"));
        canvas.keys(QStringLiteral(" top"));
        canvas.caretAt(QStringLiteral("Rain."));
        canvas.keys(QStringLiteral("{R}{R}## #2 Storm"));
        QCOMPARE(FountainExporter::exportDocument(canvas.document.elements(), {}),
                 QStringLiteral("### #1 Cold open again\n\n= => later, the roof top\n\nRain.\n\n"
                                "## #2 Storm"));
    }

    // The caret that makes a typed cue the right-hand one is its mark, not its name: the cue is
    // kept as the name alone, so the exports write the caret once and saving the script again
    // after it is opened changes nothing.
    void typedDualCueKeepsItsNameOnly() {
        Canvas canvas(scriptNamed(QStringLiteral("action:Rain falls.")));
        canvas.caretAt(QStringLiteral("Rain falls."));
        canvas.keys(QStringLiteral("{R}{R}BOB{R}Hi.{R}{R}MAYA ^{R}Hello."));
        const std::vector<ScriptElement> elements = canvas.document.elements();
        QCOMPARE(elements.at(elements.size() - 2).type, ElementType::dualDialogueCharacter);
        QCOMPARE(elements.at(elements.size() - 2).content, QStringLiteral("MAYA"));
        const QString markdown = MarkdownExporter::exportDocument(elements, {});
        QVERIFY2(markdown.contains(QLatin1String("\n**MAYA** ^\n")), qPrintable(markdown));
        const QString fountain = FountainExporter::exportDocument(elements, {});
        QVERIFY2(fountain.contains(QLatin1String("\nMAYA ^\nHello.")), qPrintable(fountain));

        // Opened again, the cue shows its caret as typed, and is saved as it was.
        Canvas reopened(elements);
        QCOMPARE(reopened.paragraphs(), canvas.paragraphs());
        VIVEVOD_COMPARE_ELEMENTS(reopened.document.elements(), elements);
    }

    // A paragraph a Fountain file forced keeps its kind while the writer edits it and the lines
    // around it, as one the writer forced by typing its marker does, and shows that marker where
    // its text needs it; the export writes it forced again.
    void importedForcedParagraphsKeepTheirKinds() {
        const QStringList file{"INT. HOUSE - DAY", "",        "!JOHN", "sits by the window.", "",
                               "@DeMARCO",         "Yippee.", "",      ".FLASHBACK",          "",
                               "> BLACK."};
        Canvas canvas(FountainImporter::parse(joined(file)).elements);
        QCOMPARE(joined(canvas.paragraphs()),
                 joined({"INT. HOUSE - DAY", "", "!JOHN", "sits by the window.", "", "@DeMARCO",
                         "Yippee.", "", ".FLASHBACK", "", ">BLACK."}));
        canvas.caretAt(QStringLiteral("JOHN"));
        canvas.keys(QStringLiteral("NY"));
        canvas.caretAt(QStringLiteral("window."));
        canvas.keys(QStringLiteral(" RAIN."));
        canvas.caretAt(QStringLiteral("BLACK."));
        canvas.keys(QStringLiteral(" OUT."));
        canvas.caretAt(QStringLiteral("FLASHBACK"));
        canvas.keys(QStringLiteral(" TWO"));
        QCOMPARE(FountainExporter::exportDocument(canvas.document.elements(), {}),
                 joined({"INT. HOUSE - DAY", "", "!JOHNNY", "sits by the window. RAIN.", "",
                         "@DeMARCO", "Yippee.", "", ".FLASHBACK TWO", "", "> BLACK. OUT."}));
    }

    // A forced action line shows its "!" where Fountain would read it otherwise with text after
    // it (a line in capitals reads as a cue), or where the export writes it (every line in
    // capitals), whether it was read from a file or typed.
    void forcedActionShowsTheMarkerFountainNeeds_data() {
        QTest::addColumn<QString>("line");   // the action's text
        QTest::addColumn<QString>("shown");  // its paragraph in the editor
        QTest::newRow("one capital") << "A"
                                     << "!A";
        QTest::newRow("initials") << "J.R."
                                  << "!J.R.";
        QTest::newRow("a name ending in JR.") << "DR. SMITH JR."
                                              << "!DR. SMITH JR.";
        QTest::newRow("not a cue's shape") << "BANG!"
                                           << "!BANG!";
        QTest::newRow("a sentence in capitals") << "THE END."
                                                << "!THE END.";
    }
    void forcedActionShowsTheMarkerFountainNeeds() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Forced.fountain"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            (QStringLiteral("Rain.\n\n!") + line + QStringLiteral("\nShe sits.\n")).toUtf8());
        file.close();
        const auto imported = FountainImporter::importFile(path);
        QVERIFY(imported);
        Canvas opened(imported->elements);
        QCOMPARE(opened.paragraphs(), QStringList({"Rain.", "", shown, "She sits."}));

        Canvas typed(scriptNamed(QStringLiteral("action:Rain.")));
        typed.caretAt(QStringLiteral("Rain."));
        typed.keys(QStringLiteral("{R}{R}!") + line + QStringLiteral("{R}She sits."));
        QCOMPARE(typed.paragraphs(), opened.paragraphs());
        QCOMPARE(FountainExporter::exportDocument(typed.document.elements(), {}),
                 QStringLiteral("Rain.\n\n!") + line + QStringLiteral("\nShe sits."));
    }

    // Lines centred by key while a scene is typed into a new script are ended by Return with
    // their marks and their centring; saved, they are their text alone, marked centred, and the
    // script opened again shows what was shown while it was typed.
    void centredLinesOfATypedScene() {
        Canvas canvas({element(ElementType::action, QString())});
        partsOf(*canvas.view).select(0, 0);
        canvas.keys(
            QStringLiteral("INT. KITCHEN - DAY{R}She opens the fridge.{R}The end is near"
                           "{cmToggleCentered}{R}BOB{R}I will not go.{cmToggleCentered}{R}{R}"));
        const QStringList typed = canvas.paragraphs();
        QCOMPARE(joined(typed), joined({"INT. KITCHEN - DAY", "", "She opens the fridge.",
                                        ">The end is near<", "BOB", ">I will not go.<", "", ""}));
        const std::vector<ScriptElement> opened = savedAndOpened(canvas.document.elements());
        QCOMPARE(opened.size(), std::size_t(8));
        const auto centred = [](ElementType type, const char* text) {
            ScriptElement e = element(type, QString::fromUtf8(text));
            e.isCentered = true;
            return describe(e);
        };
        QCOMPARE(describe(opened.at(3)), centred(ElementType::action, "The end is near"));
        QCOMPARE(describe(opened.at(5)), centred(ElementType::dialogue, "I will not go."));
        Canvas reopened(opened);
        QCOMPARE(joined(reopened.paragraphs()), joined(typed));
    }

    // However the writer goes on around a line centred by key (Return at the end of its text or
    // in its middle, the caret put past a mark by End, an arrow or Home, Backspace and Delete
    // joining lines or taking a mark), its ">" and "<" stay at the ends of its text or go
    // together, and neither becomes text. Saved and opened again, the script shows as it did;
    // Undo takes it all back.
    void centredLineKeepsItsMarks_data() {
        QTest::addColumn<QString>("script");  // see scriptNamed()
        QTest::addColumn<QString>("anchor");  // the line centred, with the caret at its end
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("shown");    // every paragraph
        QTest::addColumn<QStringList>("centred");  // the text of each line saved centred
        const QString action = QStringLiteral("action:Rain.|action:The end is near|action:Gone.");
        const QString near = QStringLiteral("The end is near");
        QTest::newRow("Return at the end of its text")
            << action << near << "{R}Then rain."
            << QStringList{"Rain.", ">The end is near<", "Then rain.", "Gone."}
            << QStringList{"The end is near"};
        QTest::newRow("End, then typing")
            << action << near << "{E} now" << QStringList{"Rain.", ">The end is near now<", "Gone."}
            << QStringList{"The end is near now"};
        QTest::newRow("Right past the closing mark, then typing")
            << action << near << "{Right} now"
            << QStringList{"Rain.", ">The end is near now<", "Gone."}
            << QStringList{"The end is near now"};
        QTest::newRow("Home, then typing")
            << action << near << "{H}So " << QStringList{"Rain.", ">So The end is near<", "Gone."}
            << QStringList{"So The end is near"};
        QTest::newRow("Return in the middle of its text")
            << action << near << "{L}{L}{L}{L}{R}"
            << QStringList{"Rain.", ">The end is <", ">near<", "Gone."}
            << QStringList{"The end is ", "near"};
        QTest::newRow("Backspace at the start of the next line joins it")
            << action << near << "{R}rain{H}{B}"
            << QStringList{"Rain.", ">The end is nearrain<", "Gone."}
            << QStringList{"The end is nearrain"};
        QTest::newRow("End, Return, Backspace")
            << action << near << "{E}{R}{B}" << QStringList{"Rain.", ">The end is near<", "Gone."}
            << QStringList{"The end is near"};
        QTest::newRow("Delete past the closing mark joins the next line")
            << action << near << "{E}{D}" << QStringList{"Rain.", ">The end is nearGone.<"}
            << QStringList{"The end is nearGone."};
        QTest::newRow("Backspace before the opening mark joins it to the line above")
            << action << near << "{H}{B}" << QStringList{"Rain.The end is near", "Gone."}
            << QStringList{};
        QTest::newRow("Backspace of the opening mark takes both")
            << action << near << "{H}{Right}{B}" << QStringList{"Rain.", "The end is near", "Gone."}
            << QStringList{};
        QTest::newRow("Delete of the closing mark takes both")
            << action << near << "{D}" << QStringList{"Rain.", "The end is near", "Gone."}
            << QStringList{};
        QTest::newRow("a force marker typed at the start of its text takes their place")
            << action << near << "{H}." << QStringList{"Rain.", ".THE END IS NEAR", "Gone."}
            << QStringList{};
        QTest::newRow("Tab makes it a heading without them")
            << action << near << "{T}" << QStringList{"Rain.", ".THE END IS NEAR", "Gone."}
            << QStringList{};
        QTest::newRow("Format as Transition makes it a transition without them")
            << action << near << "{cmFormatAsTransition}"
            << QStringList{"Rain.", ">THE END IS NEAR", "Gone."} << QStringList{};
        const QString speech = QStringLiteral("character:BOB|dialogue:I will not go.|action:Gone.");
        const QString line = QStringLiteral("I will not go.");
        QTest::newRow("Return at the end of a speech line")
            << speech << line << "{R}Never."
            << QStringList{"BOB", ">I will not go.<", "Never.", "Gone."}
            << QStringList{"I will not go."};
        QTest::newRow("Backspace at the start of a speech line gives up its kind and them")
            << speech << line << "{H}{B}" << QStringList{"BOB", "I will not go.", "Gone."}
            << QStringList{};
        QTest::newRow("Tab wraps a speech line's text alone")
            << speech << line << "{T}" << QStringList{"BOB", "(I will not go.)", "Gone."}
            << QStringList{};
    }
    void centredLineKeepsItsMarks() {
        QFETCH(QString, script);
        QFETCH(QString, anchor);
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, centred);
        Canvas canvas(scriptNamed(script));
        canvas.caretAt(anchor);
        canvas.keys(QStringLiteral("{cmToggleCentered}"));
        const QString before = canvas.document.textStorage().string();
        const int stepsBefore = canvas.document.undoRecorder().stack()->index();
        canvas.keys(keys);
        QCOMPARE(joined(canvas.paragraphs()), joined(shown));

        const std::vector<ScriptElement> opened = savedAndOpened(canvas.document.elements());
        QStringList saved;
        for (const ScriptElement& e : opened) {
            if (e.isCentered.value_or(false)) {
                saved.append(e.content.value_or(QString()));
            }
        }
        QCOMPARE(joined(saved), joined(centred));
        Canvas reopened(opened);
        QCOMPARE(joined(reopened.paragraphs()), joined(shown));

        const int steps = canvas.document.undoRecorder().stack()->index() - stepsBefore;
        for (int i = 0; i < steps; ++i) {
            canvas.keys(QStringLiteral("{Z}"));
        }
        QCOMPARE(canvas.document.textStorage().string(), before);
    }

    // A kind set by key (Tab, Shift-Tab, a Format menu item) on a line that has text is saved
    // forced and shows at once the marker its text needs, as the script shows it once opened
    // again; as the writer types on, the marker comes and goes as the text stops or starts
    // reading as that kind by itself, as a typed marker does.
    void kindSetByKeyShowsItsMarker_data() {
        QTest::addColumn<QString>("keys");   // typed on a new line after "Rain."
        QTest::addColumn<QString>("shown");  // that line at the end
        QTest::addColumn<QString>("kind");   // its kind as saved, forced
        QTest::newRow("Tab") << "tab test{T}"
                             << ".TAB TEST"
                             << "sceneHeading";
        QTest::newRow("Format as Action, text, Tab") << "{cmFormatAsAction}tab test{T}"
                                                     << ".TAB TEST"
                                                     << "sceneHeading";
        QTest::newRow("Shift-Tab after a heading made by Tab")
            << "tab test{T}{R}Some action.{R}second thing{S}"
            << ">SECOND THING"
            << "transition";
        QTest::newRow("Format as Transition") << "cut to black{cmFormatAsTransition}"
                                              << ">CUT TO BLACK"
                                              << "transition";
        QTest::newRow("Format as Lyric") << "la la la{cmFormatAsLyric}"
                                         << "~la la la"
                                         << "lyric";
        QTest::newRow("Format as Scene on a heading's text") << "int. lab - day{cmFormatAsScene}"
                                                             << "INT. LAB - DAY"
                                                             << "sceneHeading";
        QTest::newRow("the marker goes as the text comes to read as the kind")
            << "cut to{cmFormatAsTransition}:"
            << "CUT TO:"
            << "transition";
        QTest::newRow("the marker comes as the text stops reading as the kind")
            << "cut to:{cmFormatAsTransition} now"
            << ">CUT TO: NOW"
            << "transition";
    }
    void kindSetByKeyShowsItsMarker() {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, kind);
        Canvas canvas(scriptNamed(QStringLiteral("action:Rain.")));
        canvas.caretAt(QStringLiteral("Rain."));
        canvas.keys(QStringLiteral("{R}") + keys);
        QCOMPARE(canvas.paragraphs().last(), shown);
        const std::vector<ScriptElement> opened = savedAndOpened(canvas.document.elements());
        QCOMPARE(rawValue(opened.back().type), kind);
        QCOMPARE(opened.back().forced, std::optional<bool>(true));
        Canvas reopened(opened);
        QCOMPARE(joined(reopened.paragraphs()), joined(canvas.paragraphs()));
    }

    // Turning "Show Fountain markers" off and on again changes no text where no marker is
    // needed: the blank lines after a speech (action the writer chose by leaving it) get none.
    void markerSwitchLeavesBlankLinesAlone() {
        Canvas canvas(scriptNamed(QStringLiteral("action:Rain falls.")));
        canvas.caretAt(QStringLiteral("Rain falls."));
        canvas.keys(
            QStringLiteral("{R}{R}BOB{R}Hi.{R}{R}She waits.{R}{R}MAYA{R}Go. {R}{R}  {R}"
                           "{R}.KITCHEN"));
        const QStringList typed = canvas.paragraphs();
        QVERIFY2(typed.contains(QStringLiteral(".KITCHEN")), qPrintable(joined(typed)));
        for (const bool show : {false, true}) {
            canvas.engine().style().setShowFountainMarkers(show);
            canvas.engine().elementTypes().forceMarkers().applyFountainMarkerVisibility();
            QCOMPARE(joined(canvas.paragraphs()), joined(typed));
        }
    }

    // A line typed on the empty line after the script's last paragraph, reached with Ctrl+End
    // while the caret was still in the opening act, is an action, not another act.
    void typingAtTheEndOfTheScript() {
        Canvas canvas(sampleElements());
        QCOMPARE(paragraphTypes(canvas.document).front(), ElementType::section);
        QTest::keyClick(canvas.view.get(), Qt::Key_End, Qt::ControlModifier);
        const qsizetype end = canvas.document.textStorage().length();
        QCOMPARE(canvas.document.selection().range(), (TextRange{end, 0}));
        canvas.keys(QStringLiteral("She walks home."));
        QCOMPARE(canvas.document.elements().back().content, QStringLiteral("She walks home."));
        QCOMPARE(canvas.document.elements().back().type, ElementType::action);

        // Return chooses the kind of the new last line; typing there and undoing it keeps that
        // kind for what is typed next.
        canvas.keys(QStringLiteral("{R}{R}MARA{R}"));
        const ElementType chosen =
            textattr::elementType(canvas.document.elementTypes().typingAttributes(
                canvas.document.textStorage().length()));
        QCOMPARE(chosen, ElementType::dialogue);
        canvas.keys(QStringLiteral("Goodnight.{Z}x"));
        QCOMPARE(canvas.document.elements().back().content, QStringLiteral("x"));
        QCOMPARE(canvas.document.elements().back().type, chosen);
    }

    // A pause ends a typing step: a long one at once, a shorter one at the next word.
    void pausesEndTypingSteps() {
        Canvas canvas({element(ElementType::action, QStringLiteral("Rain."))});
        qint64 now = 0;
        canvas.document.undoRecorder().setClock([&now] { return now; });
        canvas.caretAt(QStringLiteral("Rain."));
        const auto typed = [&](const QString& text, qint64 pauseBefore) {
            now += pauseBefore;
            for (const QChar c : text) {
                canvas.keys(QString(c));
                now += 80;
            }
        };
        typed(QStringLiteral(" It pours"), 0);
        typed(QStringLiteral(" all"), UndoRecorder::typingPauseMs);  // a long pause: at once
        typed(QStringLiteral(" night"), UndoRecorder::wordPauseMs);  // a short one: at the word
        typed(QStringLiteral("long"), UndoRecorder::wordPauseMs);    // mid-word: at the next one
        typed(QStringLiteral(" and"), 0);
        QCOMPARE(canvas.paragraphs().front(), QStringLiteral("Rain. It pours all nightlong and"));
        const QStringList steps{"Rain. It pours all nightlong ", "Rain. It pours all ",
                                "Rain. It pours", "Rain."};
        for (const QString& step : steps) {
            canvas.keys(QStringLiteral("{Z}"));
            QCOMPARE(canvas.paragraphs().front(), step);
        }
    }

    // Cut is a step of its own, named "Cut"; what is typed after it is another.
    void cutIsItsOwnStep() {
        Canvas canvas({element(ElementType::action, QStringLiteral("Rain falls hard."))});
        partsOf(*canvas.view).select(4, 10);
        QTest::keyClick(canvas.view.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(canvas.paragraphs().front(), QStringLiteral("Rain hard."));
        QCOMPARE(canvas.document.undoRecorder().undoActionName(), QStringLiteral("Cut"));
        canvas.keys(QStringLiteral("ing"));
        canvas.keys(QStringLiteral("{Z}"));
        QCOMPARE(canvas.paragraphs().front(), QStringLiteral("Rain hard."));
        canvas.keys(QStringLiteral("{Z}"));
        QCOMPARE(canvas.paragraphs().front(), QStringLiteral("Rain falls hard."));
    }

    // However the writer reaches the end of the script and types there, no paragraph of kind
    // none holds text in what is saved.
    void noBlankKindHoldsTextAtTheEnd_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("keys");
        QTest::newRow("sample, Return then text") << "sample"
                                                  << "{R}She walks home.";
        QTest::newRow("sample, text, Return, text") << "sample"
                                                    << "She walks.{R}Home.";
        QTest::newRow("sample, two Returns") << "sample"
                                             << "{R}{R}x";
        QTest::newRow("blank last line, Return") << "action:Rain.|None:"
                                                 << "{R}x";
        QTest::newRow("blank last line, Backspace, Return") << "action:Rain.|None:"
                                                            << "{B}{R}x";
        QTest::newRow("after a cue") << "character:MARA"
                                     << "{R}x";
    }

    void noBlankKindHoldsTextAtTheEnd() {
        QFETCH(QString, script);
        QFETCH(QString, keys);
        Canvas canvas(scriptNamed(script));
        QTest::keyClick(canvas.view.get(), Qt::Key_End, Qt::ControlModifier);
        canvas.keys(keys);
        for (const QString& line : canvas.kinds()) {
            QVERIFY2(!line.endsWith(QLatin1String("=None")) || line == QLatin1String("=None"),
                     qPrintable(line));
        }
        for (const ScriptElement& e : canvas.document.elements()) {
            QVERIFY2(e.type != ElementType::none || e.content.value_or(QString()).isEmpty(),
                     qPrintable(e.content.value_or(QString())));
        }
    }

    // Typing coalesces into one undo step; a caret move starts another.
    void typingIsOneUndoStep() {
        Canvas canvas(sampleElements());
        const QString before = canvas.document.textStorage().string();
        canvas.caretAt(QStringLiteral("Ninety-one. Ninety-two."));
        canvas.keys(QStringLiteral(" Ninety-three, and no more of them."));
        QCOMPARE(canvas.document.undoRecorder().undoActionName(), QStringLiteral("Typing"));
        const QString typed = canvas.document.textStorage().string();
        canvas.keys(QStringLiteral("{Z}"));
        QCOMPARE(canvas.document.textStorage().string(), before);
        QTest::keyClick(canvas.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(canvas.document.textStorage().string(), typed);

        canvas.keys(QStringLiteral("ab{L}c{Z}"));
        QVERIFY(canvas.document.textStorage().string().contains(
            QStringLiteral("Ninety-three, and no more of them.ab\n")));
        canvas.keys(QStringLiteral("{Z}"));
        QCOMPARE(canvas.document.textStorage().string(), typed);
    }
};

VIVEVOD_REGISTER_TEST(TypingFlowTest);
#include "TypingFlowTest.moc"
