#include "WindowDesk.h"

#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/ScreenplayClipboardPayload.h"
#include "find/FindBarView.h"
#include "support/TestRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

using namespace vivevod;

namespace vivevod::windowedits {

ScriptElement line(ElementType type, const QString& content, bool forced = false,
                   bool centred = false) {
    ScriptElement e = wintest::element(type, content);
    if (forced) {
        e.forced = true;
    }
    if (centred) {
        e.isCentered = true;
    }
    return e;
}

ScriptElement section(const QString& content, std::int64_t level) {
    ScriptElement e = line(ElementType::section, content);
    e.level = level;
    return e;
}

// A saved element as one line: its kind, "!" when forced, "><" when centred, "#n" for a
// section's level, and its text.
QString summary(const ScriptElement& e) {
    QString out = rawValue(e.type);
    if (e.forced.value_or(false)) {
        out += QLatin1Char('!');
    }
    if (e.isCentered.value_or(false)) {
        out += QStringLiteral("><");
    }
    if (e.level) {
        out += QStringLiteral("#%1").arg(*e.level);
    }
    return out + QLatin1Char(' ') + e.content.value_or(QString());
}

// The lines a text shows, the empty one after a final line feed aside (a script opened from its
// file ends every line with one).
QStringList shownLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QStringList summaries(const std::vector<ScriptElement>& elements, qsizetype from, qsizetype count) {
    QStringList out;
    for (qsizetype i = from; i < std::min(from + count, qsizetype(elements.size())); ++i) {
        out << summary(elements[std::size_t(i)]);
    }
    return out;
}

// A document window on a script read from its file, the writer's keys and clicks on its editor,
// its find bar, and its file saved and opened again in another window.
class Desk : public wintest::WindowDesk {
  public:
    explicit Desk(const std::vector<ScriptElement>& elements) : WindowDesk(elements) {}

    bool listShown() const {
        const AutocompletePopover* list = partsOf(*editor()).collaborators->autocomplete;
        return list && list->isVisible();
    }
    // A click in the middle of paragraph `index`.
    void click(int index) {
        QTextDocument* document = engine().textStorage().document();
        const QRectF block =
            document->documentLayout()->blockBoundingRect(document->findBlockByNumber(index));
        const EditorViewParts parts = partsOf(*editor());
        const QPointF point = parts.viewport->mapFromView(
            parts.viewport->geometry().containerOrigin() + block.center());
        QTest::mouseClick(editor()->viewport(), Qt::LeftButton, {}, point.toPoint());
        QCoreApplication::processEvents();
    }

    // Replace (or Replace All) typed into the window's find bar.
    void replace(const QString& find, const QString& with, bool all) {
        auto* button = window().findChild<QToolButton*>(QStringLiteral("findButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        auto* bar = window().findChild<FindBarView*>();
        QVERIFY(bar);
        QTest::mouseClick(bar->replaceToggleButton(), Qt::LeftButton);
        QTest::keyClicks(bar->queryField(), find);
        QTest::mouseClick(bar->replaceField(), Qt::LeftButton);
        QTest::keyClicks(bar->replaceField(), with);
        QTest::mouseClick(all ? bar->replaceAllButton() : bar->replaceButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

// A script with a line of every kind of marker.
std::vector<ScriptElement> markedScript() {
    return {section("Act One", 2),
            line(ElementType::sceneHeading, "BACKSTAGE", true),
            line(ElementType::action, "Dust."),
            line(ElementType::character, "McCLANE", true),
            line(ElementType::dialogue, "Yippee."),
            line(ElementType::action, "THE END", false, true),
            line(ElementType::action, "THE STORM BREAKS", false, true),
            line(ElementType::lyric, "la la", true),
            line(ElementType::action, "THE DOOR", true),
            line(ElementType::character, "MARA"),
            line(ElementType::dialogue, "Hi."),
            line(ElementType::dualDialogueCharacter, "KEEPER"),
            line(ElementType::dualDialogue, "Ho."),
            line(ElementType::none, ""),
            line(ElementType::action, "RUN run")};
}

}  // namespace vivevod::windowedits

using namespace vivevod::windowedits;

// Edits through a document window that change only what the writer selected or typed: the
// completion list, the editor's own copy and paste, Replace and Replace All in the find bar. Each
// script is saved and opened again in another window, which shows what the editor showed.
class WindowEditsTest : public QObject {
    Q_OBJECT

  private slots:
    // A completion list left open by a change it did not make closes: Return then does what it
    // does without a list, and no line the list described is written over.
    void completionListClosesAfterOutsideChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("undo") << "undo";
        QTest::newRow("redo") << "redo";
        QTest::newRow("paste") << "paste";
        QTest::newRow("caret key") << "home";
        QTest::newRow("click") << "click";
    }
    void completionListClosesAfterOutsideChanges() {
        QFETCH(QString, change);
        Desk desk({line(ElementType::character, "HANSEL"), line(ElementType::dialogue, "Hello."),
                   line(ElementType::none, ""), line(ElementType::action, "Rain."),
                   line(ElementType::none, "")});
        desk.caret(desk.text().size() - 1);  // the blank last line
        desk.type(QStringLiteral("HA"));
        QVERIFY(desk.listShown());
        if (change == QLatin1String("undo") || change == QLatin1String("redo")) {
            desk.key(Qt::Key_Z, Qt::ControlModifier);
            if (change == QLatin1String("redo")) {
                desk.type(QStringLiteral("HA"));
                QVERIFY(desk.listShown());
                desk.key(Qt::Key_Z, Qt::ControlModifier);
                desk.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            }
        } else if (change == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(QStringLiteral("MARA\nHi.\n"));
            desk.key(Qt::Key_V, Qt::ControlModifier);
        } else if (change == QLatin1String("home")) {
            desk.key(Qt::Key_Home);
        } else {
            desk.click(1);
        }
        QVERIFY(!desk.listShown());
        const QString before = desk.text();
        const qsizetype caret = desk.engine().selection().range().end();
        desk.key(Qt::Key_Return);
        QCOMPARE(desk.text().left(caret), before.left(caret));
        QVERIFY(desk.text().size() > before.size());
        QCOMPARE(shownLines(desk.reopened().text), shownLines(desk.text()));
    }

    // What the editor copies keeps its lines' kinds, forcing, centring and levels when pasted
    // within the application; a line pasted into another line's text is text of that line, its
    // markers left behind. Text from another program reads a leading marker as Fountain does.
    void pastedLinesKeepWhatTheyWere_data() {
        QTest::addColumn<QString>("copied");  // the text selected, or "plain:" and the text
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("pastedAt");  // "end": on a new last line; else before it
        QTest::addColumn<int>("paragraph");     // the first saved element to look at
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("forced heading, cut")
            << ".BACKSTAGE" << true << "end" << 16 << QStringList{"sceneHeading! BACKSTAGE"};
        QTest::newRow("forced cue")
            << "@McCLANE" << false << "end" << 16 << QStringList{"character! McCLANE"};
        QTest::newRow("centred") << ">THE END<" << false << "end" << 16
                                 << QStringList{"action>< THE END"};
        QTest::newRow("right-hand cue")
            << "KEEPER ^" << false << "end" << 16 << QStringList{"dualDialogueCharacter KEEPER"};
        QTest::newRow("section") << "Act One\n"
                                 << false << "end" << 16 << QStringList{"section#2 Act One"};
        QTest::newRow("lines with their line feed")
            << "MARA\nHi.\n"
            << false << "Dust." << 2
            << QStringList{"character MARA", "dialogue Hi.", "action Dust."};
        QTest::newRow("into a line's text")
            << "@McCLANE" << false << "t." << 2 << QStringList{"action DusMcCLANEt."};
        QTest::newRow("piece of a line")
            << "CLANE" << false << "Dust." << 2 << QStringList{"action CLANEDust."};
        QTest::newRow("another program's forced heading")
            << "plain:.BACKSTAGE" << false << "end" << 16 << QStringList{"sceneHeading! BACKSTAGE"};
        QTest::newRow("another program's forced cue")
            << "plain:@McCLANE" << false << "end" << 16 << QStringList{"character! McCLANE"};
    }
    void pastedLinesKeepWhatTheyWere() {
        QFETCH(QString, copied);
        QFETCH(bool, cut);
        QFETCH(QString, pastedAt);
        QFETCH(int, paragraph);
        QFETCH(QStringList, saved);
        Desk desk(markedScript());
        if (copied.startsWith(QLatin1String("plain:"))) {
            QGuiApplication::clipboard()->setText(copied.mid(6));
        } else {
            const qsizetype from = desk.text().indexOf(copied);
            QVERIFY(from >= 0);
            desk.select(from, from + copied.size());
            desk.key(cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
        }
        if (pastedAt == QLatin1String("end")) {
            desk.caret(desk.text().size());
            desk.key(Qt::Key_Return);
        } else {
            desk.caret(desk.text().indexOf(pastedAt));
        }
        desk.key(Qt::Key_V, Qt::ControlModifier);
        const Desk::Opened opened = desk.reopened();
        QCOMPARE(summaries(opened.elements, paragraph, saved.size()), saved);
        QCOMPARE(shownLines(opened.text), shownLines(desk.text()));
    }

    // Copy in one window, paste in another: the lines arrive as they were, into a script with
    // text or into a new empty one.
    void pasteInAnotherWindow_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("after a line") << false;
        QTest::newRow("new empty script") << true;
    }
    void pasteInAnotherWindow() {
        QFETCH(bool, empty);
        Desk from(markedScript());
        Desk to(empty ? std::vector<ScriptElement>{}
                      : std::vector<ScriptElement>{line(ElementType::action, "Fog.")});
        from.key(Qt::Key_A, Qt::ControlModifier);
        from.key(Qt::Key_C, Qt::ControlModifier);
        to.editor()->activateWindow();
        to.editor()->setFocus();
        to.caret(to.text().size());
        to.key(Qt::Key_V, Qt::ControlModifier);
        const Desk::Opened opened = to.reopened();
        const std::vector<ScriptElement> copied = markedScript();
        QStringList expected = summaries(copied, 0, qsizetype(copied.size()));
        if (!empty) {
            expected.prepend(QStringLiteral("action Fog."));
        }
        QCOMPARE(summaries(opened.elements, 0, qsizetype(opened.elements.size())), expected);
        QCOMPARE(shownLines(opened.text), shownLines(to.text()));
    }

    // The record written beside the text names each line's element, and says that the first one
    // began inside a line's text; a line dragged within the editor carries it too.
    void recordOfACopyAndOfADrag() {
        Desk desk(markedScript());
        const qsizetype from = desk.text().indexOf(QLatin1String("t.\n@McCLANE"));
        desk.select(from, from + 11);
        desk.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(
                     QString::fromLatin1(ScreenplayClipboardPayload::mimeType)),
                 QByteArray(R"({"elements":[{"content":"t.","type":"action"},)"
                            R"({"content":"McCLANE","forced":true,"type":"character"}],)"
                            R"("length":11,"opensInside":true})"));
        const qsizetype cue = desk.text().indexOf(QLatin1String("@McCLANE"));
        desk.select(cue, cue + 8);
        EditorClipboard& clipboard = *partsOf(*desk.editor()).clipboard;
        const std::unique_ptr<QMimeData> dragged(clipboard.mimeDataForSelection());
        QVERIFY(clipboard.drop(dragged.get(), desk.text().size(), Qt::MoveAction));
        const Desk::Opened opened = desk.reopened();
        QCOMPARE(summaries(opened.elements, 15, 1), QStringList{"character! McCLANE"});
        QCOMPARE(shownLines(opened.text), shownLines(desk.text()));
    }

    // The record beside the text comes from outside: one that is damaged, or describes other
    // text, is not used, and the plain text is pasted as it stands.
    void pastedRecordsAreCheckedAgainstTheText_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("saved");
        const QByteArray heading =
            R"({"elements":[{"content":"Dust.","forced":true,"type":"sceneHeading"}],)"
            R"("length":5,"opensInside":false})";
        QTest::newRow("sound") << heading << "sceneHeading! Dust.";
        QTest::newRow("not JSON") << heading.left(30) << "action Dust.";
        QTest::newRow("other length")
            << QByteArray(heading).replace("\"length\":5", "\"length\":6") << "action Dust.";
        QTest::newRow("other words")
            << QByteArray(heading).replace("\"Dust.\"", "\"Rust.\"") << "action Dust.";
        QTest::newRow("more lines than the text")
            << QByteArray(R"({"elements":[{"content":"Dust.","type":"sceneHeading"},)"
                          R"({"content":"","type":"action"}],"length":5,"opensInside":false})")
            << "action Dust.";
        QTest::newRow("a blank line with text")
            << QByteArray(heading).replace("sceneHeading", "none") << "action Dust.";
        QTest::newRow("a level out of bounds")
            << QByteArray(R"({"elements":[{"content":"Dust.","level":100000,"type":"section"}],)"
                          R"("length":5,"opensInside":false})")
            << "action Dust.";
        QTest::newRow("nested too deep")
            << QByteArray(R"({"elements":[{"content":"Dust.","type":"sceneHeading",)"
                          R"("revisions":{"1":[[0,1]]}}],"length":5,"opensInside":false})")
            << "action Dust.";
        QTest::newRow("an unknown kind")
            << QByteArray(heading).replace("sceneHeading", "villain") << "action Dust.";
    }
    void pastedRecordsAreCheckedAgainstTheText() {
        QFETCH(QByteArray, record);
        QFETCH(QString, saved);
        Desk desk({line(ElementType::action, "Fog.")});
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("Dust."));
        mime->setData(QString::fromLatin1(ScreenplayClipboardPayload::mimeType), record);
        QGuiApplication::clipboard()->setMimeData(mime);
        desk.caret(desk.text().size());
        desk.key(Qt::Key_V, Qt::ControlModifier);
        const Desk::Opened opened = desk.reopened();
        QCOMPARE(summaries(opened.elements, 1, 1), QStringList{saved});
        QCOMPARE(shownLines(opened.text), shownLines(desk.text()));
    }

    // Replace and Replace All put the replacement in as typed there: a marker in it is a
    // marker, a marker it takes away goes with its forcing, centring or right-hand kind, and the
    // script saved shows, opened again, what the editor showed. Undo takes it back in one step.
    void replacementsReadMarkersAsTyped_data() {
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("with");
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("paragraph");
        QTest::addColumn<QString>("saved");
        const auto row = [](const char* name, const char* find, const char* with, bool all,
                            int paragraph, const char* saved) {
            QTest::newRow(name) << QString::fromUtf8(find) << QString::fromUtf8(with) << all
                                << paragraph << QString::fromUtf8(saved);
        };
        row("centred line", ">THE END<", ">FIN<", false, 5, "action>< FIN");
        row("closing mark", "BREAKS<", "ENDS<", false, 6, "action>< THE STORM ENDS");
        row("forced cue", "@McCLANE", "@HANS", false, 3, "character! HANS");
        row("forced heading", ".BACKSTAGE", ".ONSTAGE", true, 1, "sceneHeading! ONSTAGE");
        row("lyric", "~la", "~LA", false, 7, "lyric! LA la");
        row("two in a line", "la", "LA", true, 7, "lyric! LA LA");
        row("force marker taken away", "!THE", "THE", false, 8, "character THE DOOR");
        row("caret taken away", "KEEPER ^", "KEEPER", true, 11, "character KEEPER");
        row("marker put at a line's start", "Dust", "@Dust", false, 2, "character! DUST.");
        row("a line that changes kind", "run", "HIDE", true, 14, "character HIDE HIDE");
    }
    void replacementsReadMarkersAsTyped() {
        QFETCH(QString, find);
        QFETCH(QString, with);
        QFETCH(bool, all);
        QFETCH(int, paragraph);
        QFETCH(QString, saved);
        Desk desk(markedScript());
        const QString before = desk.text();
        desk.replace(find, with, all);
        const Desk::Opened opened = desk.reopened();
        QCOMPARE(summaries(opened.elements, paragraph, 1), QStringList{saved});
        QCOMPARE(shownLines(opened.text), shownLines(desk.text()));
        desk.editor()->setFocus();
        desk.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(desk.text(), before);
    }
};

VIVEVOD_REGISTER_TEST(WindowEditsTest);
#include "WindowEditsTest.moc"
