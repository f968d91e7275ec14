#pragma once

#include "WindowTestSupport.h"

#include "app/editor/ViewTestSupport.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewParts.h"
#include "project/FolFile.h"
#include "window/ContentView.h"
#include "window/WindowSettings.h"

#include <QPointer>

#include <optional>
#include <vector>

namespace vivevod::wintest {

// A document window as the writer has it on the screen, autosave off: on a script read from
// its file, or (with no elements) on a new empty script as Ctrl+N opens it; the writer's keys
// on its editor; its script saved through the window, read back from the file or opened again
// in another window.
class WindowDesk {
  public:
    explicit WindowDesk(const std::optional<std::vector<ScriptElement>>& elements) {
        m_world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        std::optional<QString> path;
        if (elements) {
            path = m_world.path(QStringLiteral("script.fol"));
            CompleteScriptData data;
            data.script.elements = *elements;
            writeFile(*path,
                      *FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode());
        }
        m_window = open(path);
        m_canvas = m_window->editorHost()->editor();
        m_canvas->activateWindow();
        m_canvas->setFocus();
        QCoreApplication::processEvents();
    }
    ~WindowDesk() {
        for (const QPointer<ContentView>& window : {m_window, m_other}) {
            if (window) {
                window->session().controller().setIsDirty(false);
                delete window.data();
            }
        }
    }
    WindowDesk(const WindowDesk&) = delete;
    WindowDesk& operator=(const WindowDesk&) = delete;

    ContentView& window() const { return *m_window; }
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

    // The script saved through the window (Save As, to a file of its own each time) and read
    // back from the file on disk; nothing when no file could be read.
    std::optional<std::vector<ScriptElement>> saved() {
        const auto decoded = FolFile::decode(readFile(saveAs()));
        return decoded ? std::optional(decoded->current.script.elements) : std::nullopt;
    }

    // The script saved through the window and opened in another one: what that one shows and
    // what its document holds.
    struct Opened {
        QString text;
        std::vector<ScriptElement> elements;
    };
    Opened reopened() {
        const QString path = saveAs();
        delete m_other.data();
        m_other = open(path);
        EditorEngine& other = m_other->session().document();
        return Opened{other.textStorage().string(), other.elements()};
    }

  private:
    ContentView* open(const std::optional<QString>& path) {
        auto* window = new ContentView(m_world.environment(), {&m_panels});
        window->resize(1000, 800);
        window->show();
        if (path) {
            window->session().loadDocument(*path, false);
        }
        return window;
    }
    QString saveAs() {
        const QString path = m_world.path(QStringLiteral("saved%1.fol").arg(++m_saves));
        m_panels.answers.push_back(path);
        m_window->session().saveDocumentAs();
        return path;
    }

    World m_world;
    ScriptedPanels m_panels;
    QPointer<ContentView> m_window;
    QPointer<ContentView> m_other;
    EditorCanvas* m_canvas = nullptr;
    int m_saves = 0;
};

}  // namespace vivevod::wintest
