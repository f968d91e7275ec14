#include "WindowTestSupport.h"

#include "app/editor/ViewTestSupport.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewParts.h"
#include "editor/view/EditorViewport.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/WindowSettings.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBlock>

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

// The lines a text shows, the empty one after a final line feed aside (a script opened from its
// file ends every line with one).
QStringList shownLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// A document window on a script read from its file, the writer's keys on its editor, and its
// file saved and opened again in another window.
class Desk {
  public:
    explicit Desk(const std::vector<ScriptElement>& elements) {
        m_world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString path = m_world.path(QStringLiteral("script.fol"));
        CompleteScriptData data;
        data.script.elements = elements;
        wintest::writeFile(
            path, *FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode());
        m_window = open(path);
        m_canvas = m_window->editorHost()->editor();
        m_canvas->activateWindow();
        m_canvas->setFocus();
        QCoreApplication::processEvents();
    }
    ~Desk() {
        for (const QPointer<ContentView>& window : {m_window, m_other}) {
            if (window) {
                window->session().controller().setIsDirty(false);
                delete window.data();
            }
        }
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    EditorCanvas* editor() const { return m_canvas; }
    EditorEngine& engine() { return m_window->session().document(); }
    QString text() { return engine().textStorage().string(); }
    void caret(qsizetype at) { partsOf(*m_canvas).select(at, at); }
    void select(qsizetype from, qsizetype to) { partsOf(*m_canvas).select(from, to); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_canvas, key, modifiers);
        QCoreApplication::processEvents();
    }
    void type(const QString& text) {
        QTest::keyClicks(m_canvas, text);
        QCoreApplication::processEvents();
    }
    bool listShown() const {
        const AutocompletePopover* list = partsOf(*m_canvas).collaborators->autocomplete;
        return list && list->isVisible();
    }
    // A click in the middle of paragraph `index`.
    void click(int index) {
        QTextDocument* document = engine().textStorage().document();
        const QRectF block =
            document->documentLayout()->blockBoundingRect(document->findBlockByNumber(index));
        const EditorViewParts parts = partsOf(*m_canvas);
        const QPointF point = parts.viewport->mapFromView(
            parts.viewport->geometry().containerOrigin() + block.center());
        QTest::mouseClick(m_canvas->viewport(), Qt::LeftButton, {}, point.toPoint());
        QCoreApplication::processEvents();
    }

    // The script saved through the window and opened in another one: what that one shows and
    // what its document holds.
    struct Opened {
        QString text;
        std::vector<ScriptElement> elements;
    };
    Opened reopened() {
        const QString path = m_world.path(QStringLiteral("saved%1.fol").arg(++m_saves));
        m_panels.answers.push_back(path);
        m_window->session().saveDocumentAs();
        delete m_other.data();
        m_other = open(path);
        EditorEngine& other = m_other->session().document();
        return Opened{other.textStorage().string(), other.elements()};
    }

  private:
    ContentView* open(const QString& path) {
        auto* window = new ContentView(m_world.environment(), {&m_panels});
        window->resize(1000, 800);
        window->show();
        window->session().loadDocument(path, false);
        return window;
    }

    wintest::World m_world;
    wintest::ScriptedPanels m_panels;
    QPointer<ContentView> m_window;
    QPointer<ContentView> m_other;
    EditorCanvas* m_canvas = nullptr;
    int m_saves = 0;
};

}  // namespace vivevod::windowedits

using namespace vivevod::windowedits;

// Edits through a document window that change only what the writer selected or typed. Each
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
};

VIVEVOD_REGISTER_TEST(WindowEditsTest);
#include "WindowEditsTest.moc"
