#include "AuthCoordinator.h"
#include "HostedAppSupport.h"
#include "account/AccountChipView.h"
#include "account/AccountPane.h"
#include "assistant/AssistantWindows.h"
#include "assistant/VevozChatPanel.h"
#include "assistant/VevozChatStore.h"
#include "assistant/VevozPanelView.h"
#include "editor/chrome/EditorHost.h"
#include "editor/chrome/InWindowPopover.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/view/EditorCanvas.h"
#include "find/FindBarView.h"
#include "find/TitlePageEditorView.h"
#include "onboarding/OOBView.h"
#include "outline/SidebarView.h"
#include "platform/ActionNames.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterWindows.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/ShortcutTable.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"
#include "window/WindowArea.h"
#include "window/WindowSettings.h"
#include "windowing/CommandSignals.h"
#include "windowing/KeepKeysInside.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <vector>

using namespace vivevod;

namespace {

// One key binding of a window: its keys, what it belongs to, and where it works (the whole
// window, one widget, or a widget with its children).
struct Binding {
    QKeySequence keys;
    const QObject* owner = nullptr;
    const QWidget* scope = nullptr;
    bool withChildren = true;
    QString name;
};

void collectItems(QMenu* menu, QList<QAction*>& into) {
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            collectItems(action->menu(), into);
        } else if (!action->isSeparator()) {
            into.append(action);
        }
    }
}

// Every key binding that can fire in `window`: its menu bar's items, the actions of its widgets
// and its shortcuts, each with where its context lets it fire.
std::vector<Binding> bindingsOf(QWidget* window) {
    std::vector<Binding> out;
    QSet<const QObject*> seen;
    const auto add = [&](const QObject* owner, const QList<QKeySequence>& keys,
                         Qt::ShortcutContext context, const QWidget* widget, const QString& name) {
        if (seen.contains(owner)) {
            return;
        }
        seen.insert(owner);
        const bool windowWide = context == Qt::WindowShortcut || context == Qt::ApplicationShortcut;
        for (const QKeySequence& sequence : keys) {
            if (!sequence.isEmpty()) {
                out.push_back({sequence, owner, windowWide ? window : widget,
                               context != Qt::WidgetShortcut, name});
            }
        }
    };
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        QList<QAction*> items;
        for (QAction* top : bar->actions()) {
            if (top->menu()) {
                collectItems(top->menu(), items);
            } else {
                items.append(top);
            }
        }
        for (QAction* item : items) {
            add(item, item->shortcuts(), Qt::WindowShortcut, window, item->text());
        }
    }
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (widget->window() != window) {
            continue;  // a popup or a sheet of its own
        }
        for (QAction* action : widget->actions()) {
            add(action, action->shortcuts(), action->shortcutContext(), widget,
                action->objectName() + action->text());
        }
    }
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        auto* parent = qobject_cast<QWidget*>(shortcut->parent());
        if (parent == nullptr || parent->window() != window || !shortcut->isEnabled()) {
            continue;
        }
        add(shortcut, shortcut->keys(), shortcut->context(), parent, shortcut->objectName());
    }
    return out;
}

// Two bindings of one window that the same key would both fire: Qt calls that ambiguous and
// fires neither.
QStringList ambiguities(QWidget* window) {
    const std::vector<Binding> bindings = bindingsOf(window);
    const auto covers = [](const Binding& binding, const QWidget* widget) {
        return binding.scope == widget ||
               (binding.withChildren && binding.scope->isAncestorOf(widget));
    };
    QStringList found;
    for (std::size_t a = 0; a < bindings.size(); ++a) {
        for (std::size_t b = a + 1; b < bindings.size(); ++b) {
            const Binding& one = bindings[a];
            const Binding& two = bindings[b];
            if (one.keys == two.keys && (covers(one, two.scope) || covers(two, one.scope))) {
                found << QStringLiteral("%1: %2 / %3 in %4")
                             .arg(one.keys.toString(QKeySequence::PortableText), one.name, two.name,
                                  window->objectName());
            }
        }
    }
    return found;
}

// The warnings Qt gives while a test runs.
QStringList& warnings() {
    static QStringList list;
    return list;
}

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        warnings() << message;
    }
}

// Every accessible node under `root`, shown or not, as a screen reader walking the tree from it
// meets them.
QList<QAccessibleInterface*> accessibleNodes(QObject* root) {
    QList<QAccessibleInterface*> nodes;
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(root)};
    while (!pending.isEmpty() && nodes.size() < 20000) {
        QAccessibleInterface* node = pending.takeLast();
        if (node == nullptr || !node->isValid()) {
            continue;
        }
        nodes.append(node);
        for (int i = 0; i < node->childCount(); ++i) {
            pending.append(node->child(i));
        }
    }
    return nodes;
}

// The buttons under `root` whose name is a symbol, not words ("▲", "+", "🗑").
QStringList buttonsNamedBySymbols(QObject* root) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]"));
    QStringList found;
    for (QAccessibleInterface* node : accessibleNodes(root)) {
        const QAccessible::Role role = node->role();
        const bool button = role == QAccessible::Button || role == QAccessible::CheckBox ||
                            role == QAccessible::ButtonMenu || role == QAccessible::ButtonDropDown;
        const QString name = node->text(QAccessible::Name);
        if (button && !name.isEmpty() && !word.match(name).hasMatch()) {
            found << name;
        }
    }
    return found;
}

}  // namespace

// The application from the keyboard: every key of the shortcut table reaches its command in
// every window (none is bound twice), the element keys format the paragraph, F6 walks the
// document window's panes, and the keys stay where the writer can see them (out of a menu, on a
// button that Return presses, through a failed sign-in, out of the save history). And as a
// screen reader meets it: controls named by words, one widget reporting the keys.
class KeyboardReachTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HostedApp m_app;
    bool m_panelSignedIn = true;  // the assistant's panels made from now on
    int m_signIns = 0;            // sign-ins their login buttons asked for

    QString script() {
        const QString path = m_dir.filePath(QStringLiteral("Keys.fountain"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write("INT. KITCHEN - NIGHT\n\nMara waits by the sink.\n");
        }
        return path;
    }

    // The application with document windows as main() makes them: the assistant's column,
    // table reads and the prompter.
    ContentView* launchWindow() {
        m_app.launch(
            {script()},
            [](DocumentSession::Links& links) { links.assistant = &AssistantWindows::shared(); },
            [](ContentView& view) {
                view.statusBar()->setAccountChip(new AccountChipView);
                static const WindowArea areas[] = {
                    {[](ContentView& v) { AssistantWindows::shared().attach(v); }, nullptr,
                     nullptr},
                    {[](ContentView& v) { TableReadWindows::shared().attach(v); }, nullptr,
                     nullptr},
                    {nullptr, [](ContentView& v) { PrompterWindows::shared().attach(v); },
                     &PrompterWindows::detach},
                };
                attachWindowAreas(view, areas);
            });
        if (!QTest::qWaitFor([] { return HostedApp::views().size() == 1; }, 5000)) {
            return nullptr;
        }
        ContentView* view = HostedApp::views().first();
        view->window()->activateWindow();
        return QTest::qWaitForWindowActive(view->window()) ? view : nullptr;
    }

    static QString elementKind(ContentView* view) {
        QAccessibleInterface* editor =
            QAccessible::queryAccessibleInterface(view->editorHost()->editor());
        return editor ? editor->text(QAccessible::Description) : QString();
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-keyboard-reach-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
        // The application's sign-in, with a service that does not answer: a sign-in fails at once.
        AuthCoordinator& auth = AuthCoordinator::shared();
        auth.setServiceProbe([](QUrl) -> QCoro::Task<bool> { co_return false; });
        auth.setUrlOpener([](const QUrl&) { return false; });
        auth.setActivator([] {});
        AssistantWindows::shared().setPanelFactory([this](DocumentAssistant&, QWidget* parent) {
            auto* panel = new VevozPanelView(VevozChatStore::shared(), nullptr, nullptr, parent);
            if (m_panelSignedIn) {
                panel->setSignedIn(true);
                return panel;
            }
            // Signed out, the panel follows the application's sign-in as main() wires it.
            panel->setSignInState(AuthCoordinator::shared().state());
            connect(&AuthCoordinator::shared(), &AuthCoordinator::stateChanged, panel,
                    [panel] { panel->setSignInState(AuthCoordinator::shared().state()); });
            panel->setSignInAction([this] {
                ++m_signIns;
                AuthCoordinator::shared().beginBrowserSignIn(false, std::nullopt);
            });
            panel->setCancelSignInAction([] { AuthCoordinator::shared().cancelSignIn(); });
            return panel;
        });
    }

    void cleanup() {
        for (ContentView* view : HostedApp::views()) {
            view->session().controller().markSaved();
        }
        m_app.tearDown();
        m_panelSignedIn = true;
        m_signIns = 0;
        UserDefaults::standard().setBool(WindowSettings::vevozPanelVisible, false);
        UserDefaults::standard().setBool(WindowSettings::outlineDrawerVisible, true);
    }

    // The element keys, pressed in the script, set the caret's paragraph's kind; Ctrl+1 is
    // Format > Action and nothing else.
    void elementKeysFormatTheParagraph_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("kind");
        QTest::newRow("ctrl+2") << int(Qt::Key_2) << QStringLiteral("Scene heading");
        QTest::newRow("ctrl+1") << int(Qt::Key_1) << QStringLiteral("Action");
        QTest::newRow("ctrl+3") << int(Qt::Key_3) << QStringLiteral("Character");
    }
    void elementKeysFormatTheParagraph() {
        QFETCH(int, key);
        QFETCH(QString, kind);
        ContentView* view = launchWindow();
        QVERIFY(view);
        HostedApp::type(view, QStringLiteral("The kettle screams"));
        // Another kind first, so that the key has something to change.
        const int other = key == Qt::Key_2 ? Qt::Key_1 : Qt::Key_2;
        EditorCanvas* canvas = view->editorHost()->editor();
        QTest::keyClick(canvas, Qt::Key(other), Qt::ControlModifier);
        QVERIFY(elementKind(view) != kind);
        warnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        QTest::keyClick(canvas, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(elementKind(view), kind);
        QVERIFY2(warnings().filter(QStringLiteral("Ambiguous")).isEmpty(),
                 qPrintable(warnings().join(QLatin1Char('\n'))));
    }

    // F6 goes from the script to the next pane that is shown and around, Shift+F6 back; the
    // sidebar's focus lands in its selected tab, the find bar's in its field.
    void f6WalksThePanes() {
        UserDefaults::standard().setBool(WindowSettings::outlineDrawerVisible, true);
        UserDefaults::standard().setBool(WindowSettings::vevozPanelVisible, true);
        ContentView* view = launchWindow();
        QVERIFY(view);
        QWidget* column = view->assistantColumn();
        QVERIFY(column && column->isVisible());
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QVERIFY(canvas->hasFocus());
        const auto press = [](bool forward) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_F6, forward ? Qt::NoModifier : Qt::ShiftModifier);
        };
        const auto inside = [](QWidget* pane) {
            QWidget* focus = QApplication::focusWidget();
            return focus != nullptr && (focus == pane || pane->isAncestorOf(focus));
        };
        press(true);
        QVERIFY(inside(column));
        QCOMPARE(
            QApplication::focusWidget(),
            static_cast<QWidget*>(qobject_cast<VevozPanelView*>(column)->chatPanel()->input()));
        press(true);
        QVERIFY(inside(view->sidebar()->content()));
        press(true);
        QVERIFY(canvas->hasFocus());
        press(false);
        QVERIFY(inside(view->sidebar()));
        // F6 returns to the script without touching it.
        const QString before = HostedApp::text(view);
        press(true);
        QVERIFY(canvas->hasFocus());
        QCOMPARE(HostedApp::text(view), before);

        // The find bar joins the round between the sidebar and the script.
        QTest::keyClick(canvas, Qt::Key_F, Qt::ControlModifier);
        FindBarView* bar = view->findChild<FindBarView*>();
        QTRY_VERIFY(bar && bar->isVisible());
        canvas->setFocus();
        press(false);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->queryField()));
        press(false);
        QVERIFY(inside(view->sidebar()));
        press(true);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->queryField()));
        press(true);
        QVERIFY(canvas->hasFocus());
        const std::vector<QWidget*> panes = view->panes();
        QCOMPARE(panes.size(), std::size_t(4));
    }

    // Escape out of a menu gives the keys back to where they were, whether the menu opened by its
    // key or by a click on the bar, in a document window and in the start window: nothing is
    // left on the bar, what is typed next goes where it went before, and Return opens no menu.
    void escapeOutOfAMenuGivesTheKeysBack_data() {
        QTest::addColumn<bool>("startWindow");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("script, Alt+F") << false << true;
        QTest::newRow("script, click") << false << false;
        QTest::newRow("start window, Alt+F") << true << true;
    }
    void escapeOutOfAMenuGivesTheKeysBack() {
        QFETCH(bool, startWindow);
        QFETCH(bool, byKey);
        ContentView* view = nullptr;
        QWidget* window = nullptr;
        if (startWindow) {
            m_app.launch({});
            QTRY_COMPARE(visibleWindows("startup").size(), 1);
            window = visibleWindows("startup").first();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
        } else {
            view = launchWindow();
            QVERIFY(view);
            window = view->window();
            view->editorHost()->editor()->setFocus();
        }
        QWidget* before = QApplication::focusWidget();
        QVERIFY(before && before->window() == window);
        auto* bar = window->findChild<QMenuBar*>();
        QVERIFY(bar);
        if (byKey) {
            QTest::keyClick(before, Qt::Key_F, Qt::AltModifier);
        } else {
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              bar->actionGeometry(bar->actions().first()).center());
        }
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::focusWidget(), before);
        if (view) {
            QTest::keyClick(before, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(before, QStringLiteral("The kettle hums."));
            QVERIFY2(HostedApp::text(view).contains(QStringLiteral("The kettle hums.")),
                     qPrintable(HostedApp::text(view)));
        } else {
            QTest::keyClick(bar, Qt::Key_Return);
            QVERIFY(!QApplication::activePopupWidget());
        }
    }

    // Return on a focused button presses it, as Space does: the find bar's Replace and All, the
    // assistant's login button, the settings' Try Again after a failed sign-in.
    void returnPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Replace") << QStringLiteral("Replace");
        QTest::newRow("All") << QStringLiteral("All");
        QTest::newRow("Log in to Vivevod") << QStringLiteral("Log in to Vivevod");
        QTest::newRow("Try Again") << QStringLiteral("Try Again");
    }
    void returnPressesTheFocusedButton() {
        QFETCH(QString, button);
        m_panelSignedIn = false;
        UserDefaults::standard().setBool(WindowSettings::vevozPanelVisible, true);
        ContentView* view = launchWindow();
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        HostedApp::type(view, QStringLiteral("The sink drips into the sink."));
        QTest::keyClick(canvas, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        FindBarView* bar = view->findChild<FindBarView*>();
        QTRY_VERIFY(bar && bar->replaceField()->isVisible());
        QTest::keyClicks(bar->queryField(), QStringLiteral("sink"));
        QTest::keyClicks(bar->replaceField(), QStringLiteral("tap"));
        QPushButton* pressed = nullptr;
        if (button == QLatin1String("Replace")) {
            pressed = bar->replaceButton();
        } else if (button == QLatin1String("All")) {
            pressed = bar->replaceAllButton();
        } else if (button == QLatin1String("Log in to Vivevod")) {
            pressed = qobject_cast<VevozPanelView*>(view->assistantColumn())->loginButton();
        } else {
            SettingsView* settings = SettingsView::openAt(SettingsCategory::account);
            QVERIFY(QTest::qWaitForWindowActive(settings));
            AccountPane* pane = nullptr;
            QTRY_VERIFY((pane = settings->findChild<AccountPane*>()) && pane->isVisible());
            QWidget* signIn = KeepKeysInside::firstTabStop(pane);
            QVERIFY(signIn);
            signIn->setFocus(Qt::TabFocusReason);
            QTest::keyClick(signIn, Qt::Key_Space);
            QTRY_COMPARE(AuthCoordinator::shared().state().kind, AuthState::Case::error);
            pressed = qobject_cast<QPushButton*>(KeepKeysInside::firstTabStop(pane));
            QVERIFY(pressed && pressed->text() == QLatin1String("Try Again"));
        }
        QVERIFY(pressed->isVisible());
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);
        QList<AuthState::Case> states;
        connect(&AuthCoordinator::shared(), &AuthCoordinator::stateChanged, pressed,
                [&states] { states << AuthCoordinator::shared().state().kind; });
        QTest::keyClick(pressed, Qt::Key_Return);
        const QString text = HostedApp::text(view);
        if (button == QLatin1String("Replace")) {
            QCOMPARE(text.count(QStringLiteral("tap")), 1);
        } else if (button == QLatin1String("All")) {
            QCOMPARE(text.count(QStringLiteral("tap")), 3);
            QVERIFY(!text.contains(QStringLiteral("sink")));
        } else if (button == QLatin1String("Log in to Vivevod")) {
            QCOMPARE(m_signIns, 1);
        } else {
            QVERIFY(states.contains(AuthState::Case::authFlowStarted));  // a sign-in began
            QTRY_COMPARE(AuthCoordinator::shared().state().kind, AuthState::Case::error);
            SettingsView::existingWindow()->close();
        }
    }

    // A sign-in that fails leaves the keys where the writer pressed it: on the status bar's Sign
    // in, on the assistant's login button (Down there stays in the assistant), on the settings'
    // Try Again.
    void aFailedSignInLeavesTheKeysWhereTheyWere_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("status bar") << QStringLiteral("status bar");
        QTest::newRow("assistant") << QStringLiteral("assistant");
        QTest::newRow("settings") << QStringLiteral("settings");
    }
    void aFailedSignInLeavesTheKeysWhereTheyWere() {
        QFETCH(QString, where);
        m_panelSignedIn = false;
        UserDefaults::standard().setBool(WindowSettings::vevozPanelVisible, true);
        ContentView* view = launchWindow();
        QVERIFY(view);
        QWidget* pressed = nullptr;
        if (where == QLatin1String("status bar")) {
            pressed = view->statusBar()->findChild<AccountChipView*>()->signInButton();
        } else if (where == QLatin1String("assistant")) {
            pressed = qobject_cast<VevozPanelView*>(view->assistantColumn())->loginButton();
        } else {
            SettingsView* settings = SettingsView::openAt(SettingsCategory::account);
            QVERIFY(QTest::qWaitForWindowActive(settings));
            AccountPane* pane = nullptr;
            QTRY_VERIFY((pane = settings->findChild<AccountPane*>()) && pane->isVisible());
            pressed = KeepKeysInside::firstTabStop(pane);
        }
        QVERIFY(pressed && pressed->isVisible());
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_COMPARE(AuthCoordinator::shared().state().kind, AuthState::Case::error);
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys);
        if (where == QLatin1String("settings")) {
            auto* retry = qobject_cast<QPushButton*>(keys);
            QVERIFY2(retry, keys->metaObject()->className());
            QCOMPARE(retry->text(), QStringLiteral("Try Again"));
        } else {
            QCOMPARE(keys, pressed);
        }
        if (where == QLatin1String("assistant")) {
            QTest::keyClick(keys, Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), pressed);
        }
        if (SettingsView* settings = SettingsView::existingWindow()) {
            settings->close();
        }
    }

    // Ctrl+/ from the script shows the assistant with the keys where the writer talks to it: its
    // composer, or, signed out, its login button.
    void ctrlSlashGivesTheKeysToTheAssistant_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void ctrlSlashGivesTheKeysToTheAssistant() {
        QFETCH(bool, signedIn);
        m_panelSignedIn = signedIn;
        ContentView* view = launchWindow();
        QVERIFY(view);
        auto* panel = qobject_cast<VevozPanelView*>(view->assistantColumn());
        QVERIFY(panel && !panel->isVisible());
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Slash, Qt::ControlModifier);
        QTRY_VERIFY(panel->isVisible());
        QWidget* expected =
            signedIn ? static_cast<QWidget*>(panel->chatPanel()->input()) : panel->loginButton();
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }

    // Settings open with the keys on the section they show, so that Space there keeps it: opened
    // at Account from the Account menu, and again from Edit ▸ Settings… at the section shown last.
    void settingsOpenWithTheKeysOnTheShownSection() {
        ContentView* view = launchWindow();
        QVERIFY(view);
        for (const QString& item :
             {QStringLiteral("Account > Account Settings…"), QStringLiteral("Edit > Settings…")}) {
            QAction* entry = findMenuItem(m_app.app->menu(), item);
            QVERIFY2(entry, qPrintable(item));
            entry->trigger();
            SettingsView* settings = SettingsView::existingWindow();
            QVERIFY(settings);
            QVERIFY(QTest::qWaitForWindowActive(settings));
            QCOMPARE(settings->selectedCategory(), SettingsCategory::account);
            QTRY_COMPARE(QApplication::focusWidget(),
                         static_cast<QWidget*>(settings->row(SettingsCategory::account)));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(settings->selectedCategory(), SettingsCategory::account);
            settings->close();
            QTRY_VERIFY(!SettingsView::existingWindow());
        }
    }

    // No button reads as a symbol: the assistant's delete and the pending edits' previous and
    // next, the composer's attach and send, the title page's add and remove; the status bar's
    // dots are separators, not the text "·".
    void symbolsHaveSpokenNames() {
        UserDefaults::standard().setBool(WindowSettings::vevozPanelVisible, true);
        ContentView* view = launchWindow();
        QVERIFY(view);
        QWidget* window = view->window();
        QCOMPARE(buttonsNamedBySymbols(window), QStringList());
        int separators = 0;
        for (QAccessibleInterface* node : accessibleNodes(view->statusBar())) {
            QVERIFY(node->text(QAccessible::Name) != QStringLiteral("\u00b7"));
            if (node->role() == QAccessible::Separator) {
                QCOMPARE(node->text(QAccessible::Name), QString());
                ++separators;
            }
        }
        QCOMPARE(separators, 2);

        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        TitlePageEditorView* sheet = nullptr;
        QTRY_VERIFY((sheet = window->findChild<TitlePageEditorView*>()) && sheet->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == sheet);
        // A custom field, so that its row's remove button is there too.
        for (QLineEdit* field : sheet->findChildren<QLineEdit*>()) {
            if (field->placeholderText() == QLatin1String("New key")) {
                QTest::keyClicks(field, QStringLiteral("Revision"));
            }
        }
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            if (button->toolTip() == QLatin1String("Add field")) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        QTRY_VERIFY(sheet->findChild<QWidget*>(QStringLiteral("customFieldRow")));
        QCOMPARE(buttonsNamedBySymbols(sheet), QStringList());
        sheet->reject();
    }

    // The Edit menu's standard items are named by their command, with the key as their
    // shortcut, not after a tab in the name: as the menu shows (the script's titles) too.
    void editItemsNameTheCommandWithTheKeyAsShortcut() {
        ContentView* view = launchWindow();
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        HostedApp::type(view, QStringLiteral("The kettle"));
        const std::map<QString, QKeySequence> keys = {
            {QString::fromLatin1(ActionNames::undo), QKeySequence(QKeySequence::Undo)},
            {QString::fromLatin1(ActionNames::redo), QKeySequence(QKeySequence::Redo)},
            {QString::fromLatin1(ActionNames::cut), QKeySequence(QKeySequence::Cut)},
            {QString::fromLatin1(ActionNames::copy), QKeySequence(QKeySequence::Copy)},
            {QString::fromLatin1(ActionNames::paste), QKeySequence(QKeySequence::Paste)},
            {QString::fromLatin1(ActionNames::selectAll), QKeySequence(QKeySequence::SelectAll)},
        };
        QTest::keyClick(canvas, Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QAccessibleInterface* menu =
            QAccessible::queryAccessibleInterface(QApplication::activePopupWidget());
        QVERIFY(menu && menu->role() == QAccessible::PopupMenu);
        QStringList found;
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* item = menu->child(i);
            const QString name = item->text(QAccessible::Name);
            QVERIFY2(!name.contains(QLatin1Char('\t')), qPrintable(name));
            const auto key = keys.find(item->object()->property("vivevod.action").toString());
            if (key != keys.end()) {
                found << name;
                // What the AT-SPI bridge answers as the item's key binding.
                QCOMPARE(item->text(QAccessible::Accelerator), key->second.toString());
            }
        }
        QCOMPARE(found.size(), int(keys.size()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }

    // While the script has the keys, it alone reports FOCUSED, not the filler it draws in.
    void onlyTheScriptReportsFocused() {
        ContentView* view = launchWindow();
        QVERIFY(view);
        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QVERIFY(canvas->hasFocus());
        QList<QAccessibleInterface*> focused;
        for (QAccessibleInterface* node : accessibleNodes(view->window())) {
            if (node->state().focused) {
                focused << node;
            }
        }
        QCOMPARE(focused.size(), 1);
        QCOMPARE(focused.first()->object(), canvas);
        QCOMPARE(focused.first()->text(QAccessible::Name), QStringLiteral("Script"));
    }

    // The save history lets the keys go: Ctrl+F takes them to the find field, F6 to the next
    // pane, and the history closes as they go, as a popover does.
    void theSaveHistoryLetsTheKeysGo_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+F") << int(Qt::Key_F);
        QTest::newRow("F6") << int(Qt::Key_F6);
    }
    void theSaveHistoryLetsTheKeysGo() {
        QFETCH(int, key);
        ContentView* view = launchWindow();
        QVERIFY(view);
        QAction* entry = findMenuItem(m_app.app->menu(), QStringLiteral("File > Version History…"));
        QVERIFY(entry);
        entry->trigger();
        auto* popover = view->window()->findChild<InWindowPopover*>();
        QVERIFY(popover && popover->isVisible());
        QTRY_VERIFY(popover->isAncestorOf(QApplication::focusWidget()));
        const bool find = key == Qt::Key_F;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        find ? Qt::ControlModifier : Qt::NoModifier);
        QTRY_VERIFY(!view->statusBar()->saveHistoryPopoverVisible());
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys && keys->window() == view->window());
        if (find) {
            QCOMPARE(keys, static_cast<QWidget*>(view->findChild<FindBarView*>()->queryField()));
        } else {
            const std::vector<QWidget*> panes = view->panes();
            QVERIFY(std::any_of(panes.begin(), panes.end(), [keys](QWidget* pane) {
                return pane == keys || pane->isAncestorOf(keys);
            }));
        }
    }

    // The save history stays on its place above the save state when the window changes size.
    void theSaveHistoryFollowsTheWindowSize() {
        ContentView* view = launchWindow();
        QVERIFY(view);
        QWidget* window = view->window();
        findMenuItem(m_app.app->menu(), QStringLiteral("File > Version History…"))->trigger();
        auto* popover = window->findChild<InWindowPopover*>();
        QVERIFY(popover && popover->isVisible());
        auto* anchor = view->statusBar()->findChild<QToolButton*>(QStringLiteral("saveState"));
        QVERIFY(anchor);
        const auto onItsAnchor = [&] {
            const QPoint top = anchor->mapTo(window, QPoint(0, 0));
            return popover->geometry().bottom() + 1 == top.y() && popover->x() == top.x();
        };
        QVERIFY(onItsAnchor());
        const QSize resized(window->width() + 120, window->height() - 150);
        window->resize(resized);
        QCOMPARE(window->size(), resized);
        QVERIFY(onItsAnchor());
        QVERIFY(popover->isVisible());
    }

    // Every window's keys: none is bound twice where both could fire (Qt would fire neither),
    // and a document window binds every key of the table that is its own.
    void noWindowBindsAKeyTwice() {
        UserDefaults::standard().setBool(WindowSettings::vevozPanelVisible, true);
        ContentView* view = launchWindow();
        QVERIFY(view);
        QWidget* document = view->window();
        // The find bar is made when first shown.
        QTest::keyClick(view->editorHost()->editor(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(view->findChild<FindBarView*>());
        QStringList problems = ambiguities(document);

        const std::vector<Binding> bound = bindingsOf(document);
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            if (entry.scope == ShortcutTable::Scope::prompter) {
                continue;
            }
            const bool found = std::any_of(bound.begin(), bound.end(),
                                           [&](const Binding& b) { return b.keys == entry.keys; });
            if (!found) {
                problems << QStringLiteral("%1 (%2) is not bound in the document window")
                                .arg(entry.command,
                                     entry.keys.toString(QKeySequence::PortableText));
            }
        }

        // The start window, the settings, the onboarding, About and the update window.
        emit CommandSignals::shared().showStartup();
        SettingsView::openWindow();
        OOBView::present(m_app.app->delegate().onboardingViewFactory);
        emit CommandSignals::shared().showAbout();
        emit CommandSignals::shared().showUpdates();
        QCoreApplication::processEvents();
        QStringList walked;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->inherits("QMenu") || window == document) {
                continue;
            }
            walked << window->objectName();
            problems << ambiguities(window);
        }
        for (const char* name : {"startup", "SettingsView", "oob"}) {
            QVERIFY2(walked.contains(QString::fromLatin1(name)),
                     qPrintable(walked.join(QStringLiteral(", "))));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

VIVEVOD_REGISTER_TEST(KeyboardReachTest);
#include "KeyboardReachTest.moc"
