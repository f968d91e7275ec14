/*
 * Drives the application's menus the way a writer does, by triggering items, pressing keys and
 * changing preferences, and checks what arrives at the other end. Each test builds a fresh menu
 * through one factory, which also connects listeners that write commands, settings signals and
 * hook calls into string lists; a test clears those lists, acts, and looks in them. The items
 * carry their targets in dynamic properties, and these tell the tests which list to look in. The
 * signal, revision and telemetry objects are shared by the whole process, so connections and
 * bindings made here have to end with the test that made them.
 */
#include "InMemoryTelemetrySink.h"
#include "TelemetryClient.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/RevisionMode.h"
#include "platform/CommandTarget.h"
#include "platform/SettingsSignals.h"
#include "platform/UserDefaults.h"
#include "shell/MainMenu.h"
#include "shell/ShortcutTable.h"
#include "support/TestRegistry.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

using namespace vivevod;

namespace {

// A loaded document window as far as the menus can tell: it answers every editing action.
class RecordingWindow : public QMainWindow, public CommandTarget {
  public:
    // Grows with every call, in call order. The tests empty it before each trigger or key press,
    // so a match cannot come from an earlier item.
    QStringList actions;
    QVariant lastSender;
    bool respondsToAction(const QString&) const override { return true; }
    void performAction(const QString& action, const QVariant& sender) override {
        actions.append(action);
        lastSender = sender;
    }
};

// A window whose document retitles every editing item, as an editor retitles Undo ("Undo
// Correct Spelling").
class RetitlingWindow : public RecordingWindow {
  public:
    // The new title is the prefix plus the raw action name, so the action "undo:" becomes "Now
    // undo:", the text the key test expects.
    std::optional<ActionState> actionState(const QString& action) const override {
        return ActionState{true, QStringLiteral("Now ") + action};
    }
};

// Takes the place of the browser: while it is the handler for https, links are kept here for
// comparison and nothing is opened on the desktop.
class MenuLinkSink : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices finds this slot by its name at run time, so a rename must also change the
    // string given to setUrlHandler.
    void open(const QUrl& url) { opened.append(url); }
};

// Walks the menu depth first and appends the leaves in menu order. An item with a submenu
// contributes that submenu's items and not itself. Because it only appends, calling it for each
// top menu gathers the whole menu bar in one list. The list is a snapshot: items a submenu creates
// later are not in it.
void collectMenuActions(QMenu* menu, QList<QAction*>& into) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        if (action->menu() != nullptr) {
            collectMenuActions(action->menu(), into);
        } else {
            into.append(action);
        }
    }
}

}  // namespace

// One instance runs all the slots, so the fields outlive a single test. makeMenu renews the
// defaults, the listener and the two signal lists; m_hooks, m_recents and m_documentTitlePage keep
// their values until a test changes them.
class MainMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The menu works on this object and follows its changes, so a menu has to be gone before the
    // next makeMenu replaces it.
    std::unique_ptr<UserDefaults> m_defaults;
    QStringList m_posted;     // the commands asked for, by name
    QStringList m_signalled;  // the SettingsSignals signals emitted, by name
    // The context object of the recording connections. Replacing it disconnects the previous ones;
    // otherwise a command would be recorded once for every menu built so far.
    std::unique_ptr<QObject> m_listener;
    QStringList m_hooks;
    // Read and emptied by the menu through its hooks, so Clear Menu really changes this list.
    QList<QUrl> m_recents;
    std::optional<bool> m_documentTitlePage;  // the focused document's title page, when known

    std::unique_ptr<MainMenu> makeMenu(bool developerCommands = false) {
        // The counter gives each menu its own preferences file (d1.json, d2.json and so on), so
        // values set by one test are unset again in the next.
        static int files = 0;
        m_defaults =
            std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d%1.json").arg(++files)));
        m_posted.clear();
        m_signalled.clear();
        m_listener = std::make_unique<QObject>();
        CommandSignals& commands = CommandSignals::shared();
        for (const char* name : CommandNames::all()) {
            // Names without a signal of this kind give null and are passed over.
            if (const CommandSignals::Signal signal =
                    CommandNames::signalOf(QString::fromLatin1(name))) {
                QObject::connect(&commands, signal, m_listener.get(),
                                 [this, name] { m_posted.append(QString::fromLatin1(name)); });
            }
        }
        // Joins the same list under its command name, so the broadcast check needs no special case
        // for it.
        QObject::connect(&commands, &CommandSignals::openRecent, m_listener.get(), [this] {
            m_posted.append(QString::fromLatin1(CommandNames::openRecent));
        });
        // A setting item whose signal is missing from this list would leave m_signalled empty and
        // fail its check, so a new settings signal used by the menu has to be added here.
        for (const SettingsSignals::Signal signal :
             {&SettingsSignals::focusModeChanged, &SettingsSignals::focusScopeChanged,
              &SettingsSignals::typewriterScrollingChanged,
              &SettingsSignals::authorshipVisibilityChanged,
              &SettingsSignals::voiceDriftHintsChanged,
              &SettingsSignals::productionHighlightChanged, &SettingsSignals::styleCheckChanged,
              &SettingsSignals::scrollmapChanged, &SettingsSignals::titlePageChanged}) {
            // The recorded name is compared with the item's "vivevod.settingSignal" property, so
            // both must use the same spelling.
            const QString name = SettingsSignals::signalName(signal);
            QObject::connect(&SettingsSignals::shared(), signal, m_listener.get(),
                             [this, name] { m_signalled.append(name); });
        }
        MainMenu::Hooks hooks;
        hooks.quit = [this] { m_hooks.append(QStringLiteral("quit")); };
        hooks.openNewWindow = [this] { m_hooks.append(QStringLiteral("newWindow")); };
        hooks.findOldInstalls = [this] { m_hooks.append(QStringLiteral("findOldInstalls")); };
        // The lambdas read the fields when the menu asks, not when it is built, so a test can
        // change the recent documents or the title page afterwards.
        hooks.recentDocuments = [this] { return m_recents; };
        hooks.clearRecentDocuments = [this] { m_recents.clear(); };
        hooks.documentTitlePageVisible = [this] { return m_documentTitlePage; };
        hooks.developerCommands = developerCommands;
        return std::make_unique<MainMenu>(std::move(hooks), *m_defaults);
    }

  private slots:
    // Triggers every enabled item once and lets the item's own properties say where the effect
    // must appear. An item that names no target at all fails, so a new item cannot be added
    // without one.
    void everyItemReachesItsTarget() {
        m_recents = {QUrl::fromLocalFile(QStringLiteral("/tmp/Pilot.fol"))};
        auto menu = makeMenu();
        // Back and Forward start disabled, and the loop accepts only "No Recent Documents" as a
        // disabled item.
        menu->setNavigationState(true, true);
        RecordingWindow window;
        window.setMenuBar(menu->createMenuBar(&window));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        MenuLinkSink links;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
        // The handler is global while the sink is local. A failing QVERIFY returns from the middle
        // of the test, so the removal is left to a guard; it is declared after the sink and
        // therefore runs before the sink is destroyed.
        const auto unset =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

        QList<QAction*> items;
        for (QMenu* top : menu->menus()) {
            collectMenuActions(top, items);
        }
        // A lower bound, so that the loop cannot pass by having little or nothing to go through.
        QVERIFY(items.size() > 90);
        QSet<QString> titles;
        for (QAction* item : items) {
            // Some items show their key as text after a tab; only the part before it is the title.
            // "Copy\tCtrl+C" gives "Copy".
            const QString title = item->text().section(QLatin1Char('\t'), 0, 0);
            // Recorded before the enabled check, so disabled items count as present in the
            // shortcut table comparison at the end.
            titles.insert(title);
            if (!item->isEnabled()) {
                QCOMPARE(title, QStringLiteral("No Recent Documents"));
                continue;
            }
            m_posted.clear();
            m_signalled.clear();
            window.actions.clear();
            m_hooks.clear();
            links.opened.clear();
            // Has to be read before the trigger, which flips it.
            const bool wasChecked = item->isChecked();
            item->trigger();
            const QString broadcast = item->property("vivevod.broadcast").toString();
            const QString action = item->property("vivevod.action").toString();
            const QString setting = item->property("vivevod.settingSignal").toString();
            const QUrl link = item->property("vivevod.link").toUrl();
            const QString application = item->property("vivevod.application").toString();
            // The first property that is set decides the check, so an item that has an editing
            // action is judged by that action even if it carries other properties too.
            if (!action.isEmpty()) {
                QVERIFY2(window.actions.contains(action), qPrintable(title));
            } else if (!broadcast.isEmpty()) {
                QVERIFY2(m_posted.contains(broadcast), qPrintable(title));
            } else if (!setting.isEmpty()) {
                // Compares the whole list: the item must emit its own signal exactly once and none
                // of the other recorded ones.
                QCOMPARE(m_signalled, QStringList{setting});
            } else if (!link.isEmpty()) {
                QCOMPARE(links.opened, QList<QUrl>{link});
            } else {
                QVERIFY2(!application.isEmpty(), qPrintable(title));
            }
            if (application == QLatin1String("close")) {
                QVERIFY(!window.isVisible());  // Close closes the active window
                // The items that follow still need an active window to receive their actions, so
                // it is brought back before the loop goes on.
                window.show();
                window.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&window));
            }
            const QString key = item->property("vivevod.defaultsKey").toString();
            if (!key.isEmpty()) {
                // A toggle must store the opposite of what it showed: an item that was checked
                // leaves false under its key.
                QCOMPARE(m_defaults->boolForKey(key), !wasChecked);
                if (key.endsWith(QLatin1String(".enabled"))) {
                    item->trigger();  // the master switch back on, so its categories stay enabled
                }
            }
            QCoreApplication::processEvents();  // the open-recent list rebuilds after its broadcast
        }
        // Every menu-bar item of the reviewed shortcut table exists in the menus (the Play
        // menu, the document window's own keys and the prompter's are not these menus').
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            if (!entry.command.startsWith(QLatin1String("Revision Level")) &&
                entry.scope == ShortcutTable::Scope::menuBar) {
                QVERIFY2(titles.contains(entry.command), qPrintable(entry.command));
            }
        }
    }

    // Every menu item that has a key shows it, also once the focused view has retitled it:
    // the keys of the shortcut table on their items, and the standard Edit items' keys (which
    // the text keeps for itself) after their titles.
    void everyItemWithAKeyShowsIt() {
        auto menu = makeMenu();
        RetitlingWindow window;
        window.setMenuBar(menu->createMenuBar(&window));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Taken from Qt and not written out, because the standard keys differ between platforms.
        const std::map<QString, QKeySequence> standard = {
            {QStringLiteral("Undo"), QKeySequence(QKeySequence::Undo)},
            {QStringLiteral("Redo"), QKeySequence(QKeySequence::Redo)},
            {QStringLiteral("Cut"), QKeySequence(QKeySequence::Cut)},
            {QStringLiteral("Copy"), QKeySequence(QKeySequence::Copy)},
            {QStringLiteral("Paste"), QKeySequence(QKeySequence::Paste)},
            {QStringLiteral("Select All"), QKeySequence(QKeySequence::SelectAll)},
        };
        // The items are paired with their keys while they still have their original titles. Once
        // the window has retitled them, "Undo" could no longer be found by its text.
        std::vector<std::pair<QAction*, QKeySequence>> keyed;
        QStringList listed;
        for (QMenu* top : menu->menus()) {
            QList<QAction*> items;
            collectMenuActions(top, items);
            for (QAction* item : items) {
                const QString title = item->text().section(QLatin1Char('\t'), 0, 0);
                const ShortcutTable::Entry* entry = ShortcutTable::entry(title);
                // The shortcut table comes first; the standard keys are only consulted for titles
                // that have no menu-bar entry in it.
                if (entry && entry->scope == ShortcutTable::Scope::menuBar) {
                    keyed.emplace_back(item, entry->keys);
                    listed << title;
                } else if (const auto found = standard.find(title); found != standard.end()) {
                    keyed.emplace_back(item, found->second);
                    listed << title;
                }
            }
        }
        // An Edit item missing from the menus would otherwise just not be compared, and the test
        // would pass without it.
        for (const auto& [title, keys] : standard) {
            QVERIFY2(listed.contains(title), qPrintable(title));
        }
        QVERIFY(keyed.size() > 40);
        // The menus about to show: their editing items take the window's titles.
        for (QMenu* top : menu->menus()) {
            // findChildren searches all levels below the top menu but leaves out the menu itself,
            // which is why it is added by hand.
            QList<QMenu*> shown = top->findChildren<QMenu*>();
            shown.prepend(top);
            for (QMenu* each : shown) {
                // Emitting the signal directly makes the items update as they would on opening,
                // without putting popups on the screen.
                emit each->aboutToShow();
            }
        }
        QStringList silent;
        for (const auto& [item, keys] : keyed) {
            // A key can be in one of two places: in the item's shortcut, or, when that is empty,
            // in the text after the tab. Both are compared in the platform's native notation.
            const QString shownKeys = item->shortcut().isEmpty()
                                          ? item->text().section(QLatin1Char('\t'), 1)
                                          : item->shortcut().toString(QKeySequence::NativeText);
            if (shownKeys != keys.toString(QKeySequence::NativeText)) {
                // Collected instead of failing at once, so the message names every item whose key
                // is missing or wrong.
                silent << item->text();
            }
        }
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QStringLiteral(", "))));
        // The retitled Undo item shows the window's title with its key.
        const auto undo = std::find_if(keyed.begin(), keyed.end(), [](const auto& k) {
            // Found by its action, since its title has changed by now.
            return k.first->property("vivevod.action").toString() ==
                   QLatin1String(ActionNames::undo);
        });
        QVERIFY(undo != keyed.end());
        // No tab part follows the title, because this item carries its key as a real shortcut.
        QCOMPARE(undo->first->text(), QStringLiteral("Now undo:"));
        QCOMPARE(undo->first->shortcut(), QKeySequence(QKeySequence::Undo));
    }

    // Development builds reach the built-in scripts and the benchmark load through a Debug menu
    // before Help; other builds have no such menu.
    void developerBuildsLoadTheBuiltInScripts() {
        {
            // The inner block destroys this menu before the second makeMenu replaces the defaults
            // it was built on.
            auto plain = makeMenu(false);
            for (QMenu* top : plain->menus()) {
                QVERIFY(top->title().remove(QLatin1Char('&')) != QLatin1String("Debug"));
            }
        }
        auto menu = makeMenu(true);
        const QList<QMenu*>& menus = menu->menus();
        QCOMPARE(menus.last()->title().remove(QLatin1Char('&')), QStringLiteral("Help"));
        // Help is last, so the entry before it, at size - 2, is where the Debug menu belongs.
        QMenu* debug = menus.at(menus.size() - 2);
        QCOMPARE(debug->title().remove(QLatin1Char('&')), QStringLiteral("Debug"));
        QStringList posted;
        for (QAction* item : debug->actions()) {
            m_posted.clear();
            item->trigger();
            // All commands an item posts are joined, so one that posts nothing or posts twice
            // gives a different string and fails below. The comparison also fixes the order of the
            // items.
            posted << item->text() + QLatin1Char('=') + m_posted.join(QLatin1Char(','));
        }
        QCOMPARE(posted, QStringList({"Load Sample Script=vivevod.loadSample",
                                      "Load Revision Demo=vivevod.loadRevisionDemo",
                                      "Load Benchmark=vivevod.loadBenchmark"}));
    }

    // Sends each shortcut to the window as a key press, which also shows that the key is
    // unambiguous and reaches its item, something trigger() would bypass.
    void shortcutsWorkWithRealKeys() {
        auto menu = makeMenu();
        // Qt does not fire the shortcut of a disabled action, so Back and Forward have to be
        // enabled for their keys to arrive.
        menu->setNavigationState(true, true);
        RecordingWindow window;
        window.setMenuBar(menu->createMenuBar(&window));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<QAction*> items;
        for (QMenu* top : menu->menus()) {
            collectMenuActions(top, items);
        }
        int pressed = 0;
        for (QAction* item : items) {
            const QKeySequence keys = item->shortcut();
            if (keys.isEmpty() || item->property("vivevod.application").isValid()) {
                continue;  // quit, new window and revision items are checked by trigger above
            }
            if (item->shortcutContext() == Qt::WidgetShortcut) {
                continue;  // the standard editing keys: the focused field's or the script's own
            }
            m_posted.clear();
            m_signalled.clear();
            window.actions.clear();
            // Only the first combination is pressed, so this holds for single-step shortcuts and
            // not for sequences of several.
            const QKeyCombination combination = keys[0];
            QTest::keyClick(&window, combination.key(), combination.keyboardModifiers());
            const QString action = item->property("vivevod.action").toString();
            const QString broadcast = item->property("vivevod.broadcast").toString();
            const QString setting = item->property("vivevod.settingSignal").toString();
            // An item without any of the three properties ends in the last branch with an empty
            // name, which is never in the list, so it fails.
            const bool reached = !action.isEmpty()    ? window.actions.contains(action)
                                 : !setting.isEmpty() ? m_signalled.contains(setting)
                                                      : m_posted.contains(broadcast);
            QVERIFY2(reached, qPrintable(item->text() + QStringLiteral(" ") + keys.toString()));
            ++pressed;
        }
        // Guards against the skips above leaving almost nothing to press.
        QVERIFY(pressed > 35);
    }

    void backAndForwardFollowTheNavigationState() {
        auto menu = makeMenu();
        QList<QAction*> items;
        for (QMenu* top : menu->menus()) {
            collectMenuActions(top, items);
        }
        // Compares the complete text, so the title must match exactly and the first match wins. A
        // missing title gives null, and the callers use the result without a check.
        const auto find = [&](const QString& title) {
            for (QAction* a : items) {
                if (a->text() == title) {
                    return a;
                }
            }
            // The cast gives both return statements the same type, which the deduced return type
            // of the lambda requires.
            return static_cast<QAction*>(nullptr);
        };
        QVERIFY(!find(QStringLiteral("Back"))->isEnabled());
        QVERIFY(!find(QStringLiteral("Forward"))->isEnabled());
        // The two flags are independent: the first governs Back, the second Forward.
        menu->setNavigationState(true, false);
        QVERIFY(find(QStringLiteral("Back"))->isEnabled());
        QVERIFY(!find(QStringLiteral("Forward"))->isEnabled());
    }

    // Changes the preferences from outside and reads the items straight after, without running the
    // event loop, so the menu has to update during the write itself.
    void togglesFollowThePreferences() {
        auto menu = makeMenu();
        QList<QAction*> items;
        for (QMenu* top : menu->menus()) {
            collectMenuActions(top, items);
        }
        const auto find = [&](const QString& title) {
            for (QAction* a : items) {
                if (a->text() == title) {
                    return a;
                }
            }
            return static_cast<QAction*>(nullptr);
        };
        // Unset values: Show Authorship on, Scroll Gutter Map off, Paragraph chosen.
        QVERIFY(find(QStringLiteral("Show Authorship"))->isChecked());
        QVERIFY(!find(QStringLiteral("Scroll Gutter Map"))->isChecked());
        QVERIFY(find(QStringLiteral("Paragraph"))->isChecked());
        // A window registers its own unset values for the same keys: the menu keeps its own.
        WindowSettings::registerDefaults(*m_defaults);
        m_defaults->setBool(QStringLiteral("test.anotherKey"), true);  // the menu refreshes
        QVERIFY(!find(QStringLiteral("Scroll Gutter Map"))->isChecked());
        m_defaults->setBool(QStringLiteral("vivevod.scrollmapEnabled"), true);
        QVERIFY(find(QStringLiteral("Scroll Gutter Map"))->isChecked());
        // Removing the key must lead back to the menu's own unset value, off, and not to the one
        // the window registered.
        m_defaults->removeObject(QStringLiteral("vivevod.scrollmapEnabled"));
        QVERIFY(!find(QStringLiteral("Scroll Gutter Map"))->isChecked());
        // A value that matches no scope falls back to Paragraph, so the group is not left without
        // a choice.
        m_defaults->setString(QStringLiteral("vivevod.focusScope"), QStringLiteral("other"));
        QVERIFY(find(QStringLiteral("Paragraph"))->isChecked());
        m_defaults->setString(QStringLiteral("vivevod.focusScope"), QStringLiteral("element"));
        QVERIFY(find(QStringLiteral("Element"))->isChecked());
        // Category items are disabled while their master switch is off, and keep their values.
        QVERIFY(find(QStringLiteral("Adverbs"))->isEnabled());
        m_defaults->setBool(QStringLiteral("vivevod.styleCheck.enabled"), false);
        QVERIFY(!find(QStringLiteral("Adverbs"))->isEnabled());
        QVERIFY(!find(QStringLiteral("Props"))->isChecked());

        // Focus mode records telemetry only when the value changes.
        auto sink = std::make_shared<InMemoryTelemetrySink>();
        // The client is shared by the process; it is unconfigured again below so that later tests
        // do not report into this sink.
        TelemetryClient::shared().configure(sink, QStringLiteral("install"), true, nullptr);
        // Filters the sink anew on each call, so other events do not disturb the count.
        const auto captured = [&sink] {
            QList<QVariantMap> found;
            for (const InMemoryTelemetrySink::Captured& event : sink->events()) {
                if (event.event == QLatin1String("feature:focus_mode_toggled")) {
                    found.append(event.values);
                }
            }
            return found;
        };
        find(QStringLiteral("Focus Mode"))->trigger();
        QCOMPARE(captured().size(), 1);
        QCOMPARE(captured().first().value(QStringLiteral("enabled")), QVariant(true));
        // Another toggle must not add a focus mode event, so the count stays at one.
        find(QStringLiteral("Show Authorship"))->trigger();
        QCOMPARE(captured().size(), 1);
        TelemetryClient::shared().unconfigure();

        // The title-page toggle is off until the writer turns it on (whatever a window
        // registered); it prefers the focused document's own setting, and follows a title page
        // hidden elsewhere (the script information tab, the title page sheet).
        QVERIFY(!find(QStringLiteral("Show Title Page"))->isChecked());
        m_defaults->setBool(QStringLiteral("vivevod.titlePageVisible"), true);
        emit SettingsSignals::shared().titlePageChanged();
        QVERIFY(find(QStringLiteral("Show Title Page"))->isChecked());
        // False is different from no value here: it overrides the true stored in the defaults one
        // step earlier, while an empty optional lets the stored value through.
        m_documentTitlePage = false;
        emit SettingsSignals::shared().titlePageChanged();
        QVERIFY(!find(QStringLiteral("Show Title Page"))->isChecked());
        // makeMenu does not reset this field, so it would otherwise carry over into the next test.
        m_documentTitlePage.reset();
    }

    void revisionMenuFollowsTheBoundController() {
        auto menu = makeMenu();
        // Lets the last used level be written to this test's preferences file, where it is read
        // back below.
        RevisionMode::shared().setDefaults(m_defaults.get());
        QList<QAction*> items;
        for (QMenu* top : menu->menus()) {
            collectMenuActions(top, items);
        }
        const auto find = [&](const QString& title) {
            for (QAction* a : items) {
                if (a->text() == title) {
                    return a;
                }
            }
            return static_cast<QAction*>(nullptr);
        };
        // Starts from no editor, whatever was bound before; the menu must then show None.
        RevisionMode::shared().bind(nullptr);
        QVERIFY(!find(QStringLiteral("Show Revision Mode"))->isChecked());
        QVERIFY(find(QStringLiteral("None"))->isChecked());
        EditorController controller;
        RevisionMode::shared().bind(&controller);
        // Choosing a colour does three things at once: it turns revision on in the bound
        // controller, sets level 2 and stores that 2 as the last used level.
        find(QStringLiteral("Pink"))->trigger();
        QVERIFY(controller.revisionEnabled());
        QCOMPARE(controller.currentRevisionGeneration().level, 2);
        QVERIFY(find(QStringLiteral("Pink"))->isChecked());
        QVERIFY(!find(QStringLiteral("None"))->isChecked());
        QCOMPARE(m_defaults->integerForKey(QString::fromLatin1(RevisionMode::lastUsedLevelKey)), 2);
        find(QStringLiteral("None"))->trigger();
        QVERIFY(!controller.revisionEnabled());
        // The controller is about to be destroyed and the next makeMenu replaces the defaults, so
        // the shared object must let go of both pointers first.
        RevisionMode::shared().bind(nullptr);
        RevisionMode::shared().setDefaults(nullptr);
    }

    void openRecentListsAndClears() {
        // Both files have the same name, so the items look alike and only the URL in their data
        // tells them apart.
        m_recents = {QUrl::fromLocalFile(QStringLiteral("/a/Pilot.fol")),
                     QUrl::fromLocalFile(QStringLiteral("/b/Pilot.fol"))};
        auto menu = makeMenu();
        QMenu* recent = nullptr;
        for (QAction* a : menu->menus().first()->actions()) {
            if (a->text() == QLatin1String("Open Recent")) {
                recent = a->menu();
            }
        }
        QVERIFY(recent);
        QList<QUrl> urls;
        QAction* clear = nullptr;
        for (QAction* a : recent->actions()) {
            // Only document items carry a valid URL; the others are recognised by their text.
            if (a->data().toUrl().isValid()) {
                QCOMPARE(a->text(), QStringLiteral("Pilot.fol"));
                urls.append(a->data().toUrl());
            } else if (a->text() == QLatin1String("Clear Menu")) {
                clear = a;
            }
        }
        QCOMPARE(urls, m_recents);
        clear->trigger();
        // The submenu is rebuilt from the event loop and not inside the trigger, so the old items
        // would still be there without this. The actions are fetched anew afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(recent->actions().size(), 1);
        QCOMPARE(recent->actions().first()->text(), QStringLiteral("No Recent Documents"));
    }

    // Every window's menu bar has the menus as its own accessible items, named by their titles,
    // also after the window whose bar showed them first has closed (the start window, as a
    // script opens).
    void menuBarsAreReadAfterTheFirstWindowCloses() {
        auto menu = makeMenu();
        // On the heap so that it can be destroyed in the middle of the test while the menu and the
        // second window live on.
        auto first = std::make_unique<QMainWindow>();
        first->setMenuBar(menu->createMenuBar(first.get()));
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        // Querying the first bar and reading a child brings its accessible items into being before
        // the second bar exists, which is the order the test is about.
        QAccessibleInterface* firstBar = QAccessible::queryAccessibleInterface(first->menuBar());
        QVERIFY(firstBar != nullptr);
        QCOMPARE(firstBar->child(0)->text(QAccessible::Name), QStringLiteral("File"));

        QMainWindow second;
        second.setMenuBar(menu->createMenuBar(&second));
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        first.reset();

        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(second.menuBar());
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->role(), QAccessible::MenuBar);
        QCOMPARE(bar->childCount(), int(menu->menus().size()));
        QStringList names;
        for (int i = 0; i < bar->childCount(); ++i) {
            QAccessibleInterface* item = bar->child(i);
            QVERIFY2(item != nullptr && item->isValid(), qPrintable(QString::number(i)));
            QCOMPARE(item->role(), QAccessible::MenuItem);
            // Parent, child and index must agree with each other, since a screen reader moves
            // through the tree in both directions.
            QCOMPARE(item->parent(), bar);
            QCOMPARE(bar->indexOfChild(item), i);
            QVERIFY(!item->rect().isEmpty());
            QAccessibleInterface* popup = item->child(0);
            QVERIFY(popup != nullptr);
            // The bars share the same QMenu objects, so the popup under each item is the main
            // menu's own and not a copy.
            QCOMPARE(popup->object(), menu->menus().at(i));
            names << item->text(QAccessible::Name);
        }
        QCOMPARE(names.first(), QStringLiteral("File"));
        QCOMPARE(names.at(1), QStringLiteral("Edit"));
        QCOMPARE(names.last(), QStringLiteral("Help"));
        // Derived from the ampersand in the title: "&File" gives Alt+F.
        QCOMPARE(bar->child(0)->text(QAccessible::Accelerator), QStringLiteral("Alt+F"));

        // The screen reader hears which menu the keyboard is on.
        second.menuBar()->setActiveAction(second.menuBar()->actions().at(1));
        QTRY_VERIFY(bar->child(1)->state().focused);
        QCOMPARE(bar->focusChild(), bar->child(1));
        // Making an item active can open its popup, so all menus are hidden before the window goes
        // away.
        for (QMenu* shown : menu->menus()) {
            shown->hide();
        }
    }

    // A menu of another area joins every menu bar made afterwards, before Help.
    void menuOfAnotherAreaBeforeHelp() {
        auto menu = makeMenu();
        // A QPointer turns null when its object is deleted, which is how the end of the test can
        // see who owned the menu.
        QPointer<QMenu> account = new QMenu(QStringLiteral("&Account"));
        menu->addMenuBeforeHelp(account);
        QMainWindow first;
        QMainWindow second;
        for (QMainWindow* window : {&first, &second}) {
            window->setMenuBar(menu->createMenuBar(window));
            const QList<QAction*> titles = window->menuBar()->actions();
            QCOMPARE(titles.size(), menu->menus().size());
            QCOMPARE(titles.at(titles.size() - 2)->menu(), account.data());
            QCOMPARE(titles.last()->text(), QStringLiteral("&Help"));
        }
        // Destroyed early, while both windows and their menu bars still exist.
        menu.reset();
        QVERIFY(account.isNull());  // the main menu took it over
    }
};

// Has to come after the class is complete. The moc include that follows is needed because the
// Q_OBJECT classes are defined in a source file and not in a header.
VIVEVOD_REGISTER_TEST(MainMenuTest);
#include "MainMenuTest.moc"
