/*
 * Attaches the find bar, the completion popover and the window's sheets to one editor. Menu
 * commands and the find button act on the FindCoordinator, whose changed signal leads to
 * coordinatorChanged(), where the bar is created, placed, shown or hidden. An event filter on the
 * editor and its view keeps the bar centred and lets Escape close it. Sheets are opened by name,
 * one at a time, and give the focus back to the editor when they finish.
 */
#include "find/WindowFindTools.h"

#include "editor/chrome/EditorHost.h"
#include "editor/chrome/ScrollMapView.h"
#include "editor/engine/EditorController.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewParts.h"
#include "find/AutocompletePopoverController.h"
#include "find/FindBarView.h"
#include "find/FindCoordinator.h"
#include "find/GoToPageSheet.h"
#include "find/GoToSceneSheet.h"
#include "find/TitlePageEditorView.h"
#include "windowing/CommandNames.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

namespace vivevod {

namespace {

// Space between the bar and the top of the editor.
constexpr int kBarTopMargin = 8;

}  // namespace

WindowFindTools::WindowFindTools(QWidget& window, EditorHost& editor, EditorController& controller)
    : QObject(&window),
      m_window(window),
      m_editor(&editor),
      m_controller(controller),
      m_coordinator(std::make_unique<FindCoordinator>()) {
    const EditorViewParts canvas = editor.editorParts();
    m_coordinator->setHost(canvas);
    if (ScrollMapView* map = editor.scrollMap()) {
        map->setFindSource(m_coordinator.get());
    }
    m_autocomplete = std::make_unique<AutocompletePopoverController>(canvas);

    // The find bar is built the first time it is shown (coordinatorChanged()): a window opens
    // without it.
    editor.installEventFilter(this);
    canvas.view->installEventFilter(this);
    connect(m_coordinator.get(), &FindCoordinator::changed, this, [this] { coordinatorChanged(); });

    // CommandSignals is one shared object, so the tools of each window hear a command. The test
    // runs when the signal arrives, not when it is connected, so that only the active window acts.
    // The returned handler holds its own copies of the pointers and can outlive this local.
    const auto onActive = [this](void (FindCoordinator::*operation)()) {
        return [this, operation] {
            if (m_window.isActiveWindow()) {
                (m_coordinator.get()->*operation)();
            }
        };
    };
    CommandSignals& commands = CommandSignals::shared();
    connect(&commands, &CommandSignals::showFind, this, onActive(&FindCoordinator::toggle));
    connect(&commands, &CommandSignals::showReplace, this,
            onActive(&FindCoordinator::toggleReplace));
    connect(&commands, &CommandSignals::findNext, this, onActive(&FindCoordinator::next));
    connect(&commands, &CommandSignals::findPrevious, this, onActive(&FindCoordinator::prev));
}

WindowFindTools::~WindowFindTools() {
    // The sheet's parent is the window, not this object, so it is deleted here explicitly.
    if (m_sheet) {
        delete m_sheet.data();
    }
    // The popover lets go of the editor before the coordinator.
    m_autocomplete.reset();
    // The scroll map and the event filters refer to the coordinator and to this object, so they
    // are detached while both still exist; the coordinator, a member, is destroyed after this
    // body.
    if (m_editor) {
        if (ScrollMapView* map = m_editor->scrollMap()) {
            map->setFindSource(nullptr);
        }
        m_editor->removeEventFilter(this);
        m_editor->editorParts().view->removeEventFilter(this);
    }
    // The bar was built on a reference to the coordinator and has to go before it. If no bar was
    // ever built this deletes null, which does nothing.
    delete m_bar.data();
}

FindBarView* WindowFindTools::findBar() const {
    return m_bar.data();
}

QToolButton* WindowFindTools::makeFindButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("findButton"));
    const QIcon icon = QIcon::fromTheme(QStringLiteral("edit-find"));
    // An icon theme without this icon gives a null icon, and the button then shows a word so that
    // it is not blank.
    if (icon.isNull()) {
        button->setText(QStringLiteral("Find"));
    } else {
        button->setIcon(icon);
    }
    button->setToolTip(QStringLiteral("Find in Script"));
    connect(button, &QToolButton::clicked, this, [this] { m_coordinator->toggle(); });
    return button;
}

void WindowFindTools::coordinatorChanged() {
    const bool visible = m_coordinator->isVisible();
    if (!m_bar) {
        // Until the bar is first wanted there is nothing to hide or place.
        if (!visible || !m_editor) {
            return;
        }
        m_bar = new FindBarView(*m_coordinator, m_editor);
        m_bar->hide();
    }
    if (visible != m_bar->isVisible()) {
        if (visible) {
            placeBar();
            m_bar->show();
            m_bar->raise();
            m_bar->focusQuery();
        } else {
            // Asked before hide(), which takes the focus away from the bar. The editor gets the
            // focus only if the bar had it, so closing the bar does not pull the keys from another
            // widget.
            const bool hadFocus = m_bar->isAncestorOf(QApplication::focusWidget());
            m_bar->hide();
            if (hadFocus && m_editor) {
                m_editor->editorParts().view->setFocus(Qt::OtherFocusReason);
            }
        }
    } else if (visible) {
        // The bar stays shown, but its size hint may have changed, so it is placed again.
        placeBar();
    }
}

void WindowFindTools::placeBar() {
    if (!m_bar || !m_editor) {
        return;
    }
    // Leaves 16 pixels on each side: an editor 400 wide allows 368, and a bar of that width starts
    // at (400 - 368) / 2 = 16. FindBarView::maximumWidth caps it in wide editors, and the lower
    // bound of 0 covers editors narrower than 32.
    const int available = m_editor->width() - 32;
    const int width = std::max(0, std::min(FindBarView::maximumWidth, available));
    const int height = m_bar->sizeHint().height();
    m_bar->setGeometry((m_editor->width() - width) / 2, kBarTopMargin, width, height);
}

bool WindowFindTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor && event->type() == QEvent::Resize) {
        placeBar();
    }
    // Escape closes the bar wherever the focus is in the editor, once the completion list (which
    // takes Escape first) is gone.
    const EditorViewParts canvas = m_editor ? m_editor->editorParts() : EditorViewParts{};
    // isLive() is tested first, because the view and the collaborators are used only after it
    // holds.
    if (canvas.isLive() && watched == canvas.view && event->type() == QEvent::KeyPress &&
        m_coordinator->isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const AutocompletePopover* popover = canvas.collaborators->autocomplete;
        // Escape with a modifier held is not taken here and goes on to the view.
        if (key->key() == Qt::Key_Escape &&
            (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                 Qt::MetaModifier)) == Qt::NoModifier &&
            !(popover && popover->isVisible())) {
            m_coordinator->dismiss();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowFindTools::showSheet(const QString& name) {
    if (m_sheet) {
        return;  // one sheet at a time
    }
    // Without an editor the sheets get empty parts, which they test with isLive() before they
    // navigate; the title page sheet needs only the controller.
    const EditorViewParts canvas = m_editor ? m_editor->editorParts() : EditorViewParts{};
    QDialog* sheet = nullptr;
    if (name == QLatin1String("goToScene")) {
        sheet = new GoToSceneSheet(m_controller, canvas, &m_window);
    } else if (name == QLatin1String("goToPage")) {
        sheet = new GoToPageSheet(m_controller, canvas, &m_window);
    } else if (name == QLatin1String("editTitlePage")) {
        sheet = new TitlePageEditorView(m_controller, &m_window);
    } else {
        return;
    }
    // The sheet deletes itself when closed, which empties m_sheet and lets the next one open.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Once the sheet is answered its window is the active one again, with the keys in the
    // editor: the window's menu keys (Ctrl+Q among them) work at once.
    connect(sheet, &QDialog::finished, this, [this] {
        // Put off to the next turn of the event loop, after the sheet has finished closing. With
        // this object as context, the call is dropped if the tools are destroyed first.
        QTimer::singleShot(0, this, [this] {
            QWidget* window = m_window.window();
            // The window may have been closed or hidden in the meantime and is then left alone.
            if (!window->isVisible()) {
                return;
            }
            window->activateWindow();
            if (m_editor) {
                m_editor->editorParts().view->setFocus(Qt::OtherFocusReason);
            }
        });
    });
    // Set before open(), which returns at once instead of waiting for an answer, so a second
    // request is turned away while the sheet is up.
    m_sheet = sheet;
    sheet->open();
}

QWidget* WindowFindTools::currentSheet() const {
    return m_sheet.data();
}

}  // namespace vivevod
