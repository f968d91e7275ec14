/*
 * Builds the application's menus once and shares them between the menu bars of its windows. Items
 * differ in how they act: a broadcast posts a command name, an action goes through ActionRouter to
 * the target that answers it, a toggle writes a defaults key, a link opens a page, and some call a
 * hook supplied by the owner. The constructor builds the menus, then wires the signals, then
 * refreshes, since refreshing touches items the build steps create. Check marks follow the
 * settings, revision mode and title page through refresh(). Availability and titles that a target
 * reports hold only while the menu is open; closing it restores them.
 */
#include "shell/MainMenu.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/RevisionMode.h"
#include "editor/view/RevisionPalette.h"
#include "platform/CommandTarget.h"
#include "platform/UserDefaults.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "shell/ShortcutTable.h"
#include "window/EditorDefaults.h"
#include "window/FocusMenuContents.h"
#include "windowing/ActionRouter.h"
#include "windowing/CommandNames.h"
#include "windowing/MenuBarAccessibility.h"
#include "windowing/MenuBarKeys.h"
#include "windowing/RecentsSignals.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QWidget>

#ifndef VIVEVOD_DOCS_URL
// A build may define its own address. Keep the trailing slash: whatsNewURL() resolves a relative
// path against it, and resolving replaces whatever follows the last slash. A base ending in
// "docs/" gives "docs/whats-new/overview", one ending in "docs" would lose that segment.
#define VIVEVOD_DOCS_URL "https://vivevod.app/docs/"
#endif
#ifndef VIVEVOD_FOUNTAIN_URL
#define VIVEVOD_FOUNTAIN_URL "https://fountain.io/"
#endif

namespace vivevod {

namespace {

// Freedesktop icon names for the design's symbol names, where the icon theme has one.
QIcon iconFor(const char* symbol) {
    // Built on the first call and kept. A symbol without a row here simply gives an item without
    // an icon: "trash" becomes "edit-delete", while "film" finds nothing and yields an empty name.
    static const QHash<QString, QString> names = {
        {QStringLiteral("info.circle"), QStringLiteral("help-about")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("system-software-update")},
        {QStringLiteral("bold"), QStringLiteral("format-text-bold")},
        {QStringLiteral("italic"), QStringLiteral("format-text-italic")},
        {QStringLiteral("underline"), QStringLiteral("format-text-underline")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        {QStringLiteral("text.aligncenter"), QStringLiteral("format-justify-center")},
        {QStringLiteral("lock"), QStringLiteral("object-locked")},
        {QStringLiteral("lock.open"), QStringLiteral("object-unlocked")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
        {QStringLiteral("1.magnifyingglass"), QStringLiteral("zoom-original")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("zoom-fit-best")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("doc"), QStringLiteral("x-office-document")},
        {QStringLiteral("person"), QStringLiteral("user-identity")},
    };
    // Items made without a symbol pass null, which must not reach the string conversion and lookup
    // below.
    if (symbol == nullptr) {
        return {};
    }
    const QString name = names.value(QString::fromLatin1(symbol));
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

// Offers the action to the router first, so a command target such as the script wins, and falls
// back to the focused widget only when the router reports that nothing took it.
void sendStandardEditAction(const QString& action) {
    if (ActionRouter::send(action)) {
        return;
    }
    // Text fields answer the standard editing slots themselves ("copy:" is their copy()).
    if (QWidget* focus = QApplication::focusWidget()) {
        // Action names end in a colon that slot names lack, so "selectAll:" becomes "selectAll".
        // The slot is looked up by name at run time and called without arguments; a focused widget
        // that has no such slot does nothing.
        QString slot = action;
        slot.chop(1);
        QMetaObject::invokeMethod(focus, slot.toLatin1().constData());
    }
}

}  // namespace

QUrl MainMenu::documentationURL() {
    return QUrl(QStringLiteral(VIVEVOD_DOCS_URL));
}
QUrl MainMenu::whatsNewURL() {
    return documentationURL().resolved(QUrl(QStringLiteral("whats-new/overview")));
}
QUrl MainMenu::fountainURL() {
    return QUrl(QStringLiteral(VIVEVOD_FOUNTAIN_URL));
}
QUrl MainMenu::fountainSyntaxURL() {
    return fountainURL().resolved(QUrl(QStringLiteral("syntax")));
}

// The order of the build calls is the order of the menus in the bar. Help has to be built last,
// because addMenuBeforeHelp() takes the last menu to be Help. All of them have to be built before
// the closing refresh(), which uses the toggles, the generation items and m_focus without testing
// them.
MainMenu::MainMenu(Hooks hooks, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_defaults(defaults) {
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildFormatMenu();
    buildRevisionMenu();
    buildFocusMenu();
    buildGoMenu();
    if (m_hooks.developerCommands) {
        buildDebugMenu();
    }
    buildHelpMenu();
    // Opening a top-level menu refreshes the check marks and then validates its items, in the
    // order the slots are connected here. Submenus are children of their menu, so findChildren
    // reaches them at any depth, and each is validated when it opens itself. The loop covers the
    // menus built above; one inserted later through addMenuBeforeHelp() gets no wiring from here.
    for (QMenu* menu : m_menus) {
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::refresh);
        QList<QMenu*> withSubmenus = menu->findChildren<QMenu*>();
        withSubmenus.prepend(menu);
        for (QMenu* shown : withSubmenus) {
            connect(shown, &QMenu::aboutToShow, this, [this, shown] { validateItems(shown); });
            connect(shown, &QMenu::aboutToHide, this, [this, shown] { restoreItems(shown); });
        }
    }
    // Refreshing on each change cannot loop through this class's own toggles: setChecked() does
    // not emit triggered, the signal that writes the defaults.
    connect(&m_defaults, &UserDefaults::changed, this, &MainMenu::refresh);
    connect(&RevisionMode::shared(), &RevisionMode::changed, this, &MainMenu::refresh);
    // Deferred: the item that emitted the signal may be one of those the rebuild replaces.
    connect(&RecentsSignals::shared(), &RecentsSignals::recentsChanged, this,
            &MainMenu::rebuildOpenRecent, Qt::QueuedConnection);
    connect(&SettingsSignals::shared(), &SettingsSignals::titlePageChanged, this,
            &MainMenu::refreshTitlePageToggle);
    connect(&EditorSignals::shared(), &EditorSignals::scriptMetadataDidChange, this,
            &MainMenu::refreshTitlePageToggle);
    // The signal above covers only later changes, so the first fill is done by hand.
    rebuildOpenRecent();
    refresh();
}

// The menus are made without a parent and a menu bar does not own the menus added to it, so they
// are deleted here. That includes a menu passed to addMenuBeforeHelp(), which therefore must not
// be deleted by its maker.
MainMenu::~MainMenu() {
    qDeleteAll(m_menus);
}

// The bar belongs to `window` and goes with it, while the menus in it belong to this object and
// stay for the other bars. The list is read once, at this point: a menu added afterwards does not
// appear in a bar already made.
QMenuBar* MainMenu::createMenuBar(QWidget* window) const {
    // The bars share the menus; each bar's screen-reader items must be its own.
    MenuBarAccessibility::install();
    auto* bar = new QMenuBar(window);
    for (QMenu* menu : m_menus) {
        bar->addMenu(menu);
    }
    MenuBarKeys::install(bar);
    return bar;
}

void MainMenu::addMenuBeforeHelp(QMenu* menu) {
    // Inserting at size - 1 puts the menu just before the last one: with nine menus it takes index
    // 8 and Help moves to 9. An empty list has no Help to respect, and index 0 avoids a negative
    // position.
    m_menus.insert(m_menus.isEmpty() ? 0 : m_menus.size() - 1, menu);
}

QMenu* MainMenu::addMenu(const QString& title) {
    auto* menu = new QMenu(title);
    m_menus.append(menu);
    return menu;
}

// The table is looked up by the exact title, ellipsis included, so renaming an item here without
// its table entry silently drops its keys. A title used twice, such as "PDF…" under Import and
// Export, would give both items the same keys if it had an entry. Titles without an entry get no
// shortcut.
void MainMenu::applyShortcut(QAction* action, const QString& title) const {
    if (const ShortcutTable::Entry* entry = ShortcutTable::entry(title)) {
        action->setShortcut(entry->keys);
    }
}

// `name` is captured as a bare pointer and read again on each trigger, so it has to outlive the
// item; pass a constant, not the data of a temporary string.
QAction* MainMenu::broadcastItem(QMenu* menu, const QString& title, const char* name,
                                 const char* symbol) {
    QAction* action = menu->addAction(iconFor(symbol), title);
    action->setProperty("vivevod.broadcast", QString::fromLatin1(name));
    applyShortcut(action, title);
    connect(action, &QAction::triggered, this, [name] { CommandNames::post(name); });
    return action;
}

QAction* MainMenu::actionItem(QMenu* menu, const QString& title, const QString& selector,
                              const char* symbol) {
    QAction* action = menu->addAction(iconFor(symbol), title);
    // validateItems() reads this property to find the item's target; an item without it keeps its
    // title and availability when its menu opens.
    action->setProperty("vivevod.action", selector);
    applyShortcut(action, title);
    connect(action, &QAction::triggered, this, [selector] { ActionRouter::send(selector); });
    return action;
}

// `unsetValue` is what the item shows while `key` has never been written; refresh() applies it.
// Choosing the item writes the flag and passes `changed` along with it, so that listeners of that
// setting can be told.
QAction* MainMenu::toggleItem(QMenu* menu, const QString& title, const QString& key,
                              bool unsetValue, SettingsSignals::Signal changed,
                              const char* symbol) {
    QAction* action = menu->addAction(iconFor(symbol), title);
    action->setCheckable(true);
    action->setProperty("vivevod.defaultsKey", key);
    action->setProperty("vivevod.settingSignal", SettingsSignals::signalName(changed));
    applyShortcut(action, title);
    // Qt has already flipped the check when triggered arrives, so `checked` is the new value to
    // store. Connecting to toggled instead would also write whenever refresh() sets a check mark,
    // storing values the user never chose.
    connect(action, &QAction::triggered, this, [this, key, changed](bool checked) {
        EditorDefaults::setFlag(checked, key, changed, m_defaults);
    });
    // Registers the item with refresh(), which is also what gives it its first check mark.
    m_toggles.push_back(Toggle{action, key, unsetValue});
    return action;
}

QAction* MainMenu::linkItem(QMenu* menu, const QString& title, const QUrl& url) {
    QAction* action = menu->addAction(title);
    action->setProperty("vivevod.link", url);
    connect(action, &QAction::triggered, this, [url] {
        if (url.isValid()) {
            QDesktopServices::openUrl(url);
        }
    });
    return action;
}

void MainMenu::buildFileMenu() {
    QMenu* file = addMenu(QStringLiteral("&File"));
    // Items that need the owner call a hook, tested at trigger time. With the hook unset the item
    // still shows but does nothing.
    QAction* newWindow = file->addAction(QStringLiteral("New"));
    newWindow->setProperty("vivevod.application", QStringLiteral("newWindow"));
    // The item's own text serves as the table title, so it must not gain an "&" mnemonic without
    // the table following.
    applyShortcut(newWindow, newWindow->text());
    connect(newWindow, &QAction::triggered, this, [this] {
        if (m_hooks.openNewWindow) {
            m_hooks.openNewWindow();
        }
    });
    broadcastItem(file, QStringLiteral("Open…"), CommandNames::openDocument);
    m_openRecent = file->addMenu(QStringLiteral("Open Recent"));
    file->addSeparator();
    QMenu* import = file->addMenu(QStringLiteral("Import"));
    broadcastItem(import, QStringLiteral("Fountain (.fountain)…"), CommandNames::importFountain);
    broadcastItem(import, QStringLiteral("Final Draft (.fdx)…"), CommandNames::importFinalDraft);
    broadcastItem(import, QStringLiteral("PDF…"), CommandNames::importPDF);
    QMenu* exportMenu = file->addMenu(QStringLiteral("Export"));
    broadcastItem(exportMenu, QStringLiteral("PDF…"), CommandNames::exportPDF);
    broadcastItem(exportMenu, QStringLiteral("Fountain (.fountain)…"),
                  CommandNames::exportFountain);
    broadcastItem(exportMenu, QStringLiteral("Final Draft (.fdx)…"),
                  CommandNames::exportFinalDraft);
    broadcastItem(exportMenu, QStringLiteral("Markdown (.md)…"), CommandNames::exportMarkdown);
    broadcastItem(file, QStringLiteral("Generate Sides…"), CommandNames::generateSides);
    broadcastItem(file, QStringLiteral("Generate Cue Script…"), CommandNames::generateCueScript);
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("Close"));
    close->setProperty("vivevod.application", QStringLiteral("close"));
    applyShortcut(close, close->text());
    connect(close, &QAction::triggered, this, [] {
        // There is no active window while another application has the focus, and then nothing
        // closes. close() asks the window, which may refuse.
        if (QWidget* key = QApplication::activeWindow()) {
            key->close();
        }
    });
    file->addSeparator();
    broadcastItem(file, QStringLiteral("Save"), CommandNames::saveDocument);
    broadcastItem(file, QStringLiteral("Save As…"), CommandNames::saveAsDocument);
    file->addSeparator();
    broadcastItem(file, QStringLiteral("Print…"), CommandNames::printDocument);
    file->addSeparator();
    broadcastItem(file, QStringLiteral("Revert to Saved"), CommandNames::revertToSaved);
    // The save history, also from the keyboard: the status bar's save state opens it too.
    broadcastItem(file, QStringLiteral("Version History…"), CommandNames::showSaveHistory);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setProperty("vivevod.application", QStringLiteral("quit"));
    // Menu roles matter where the platform has an application menu, as on macOS: Qt moves the item
    // there by its role instead of guessing from its text.
    quit->setMenuRole(QAction::QuitRole);
    applyShortcut(quit, quit->text());
    connect(quit, &QAction::triggered, this, [this] {
        if (m_hooks.quit) {
            m_hooks.quit();
        }
    });
}

// Replaces the whole submenu: clear() deletes the items the menu owns, so no pointer to one of
// them may be kept across a call. Without the hook, or with no recent documents, a disabled
// placeholder keeps the submenu from opening empty.
void MainMenu::rebuildOpenRecent() {
    m_openRecent->clear();
    const QList<QUrl> recents = m_hooks.recentDocuments ? m_hooks.recentDocuments() : QList<QUrl>();
    if (recents.isEmpty()) {
        m_openRecent->addAction(QStringLiteral("No Recent Documents"))->setEnabled(false);
        return;
    }
    for (const QUrl& url : recents) {
        QAction* item = m_openRecent->addAction(url.fileName());
        item->setProperty("vivevod.broadcast", QString::fromLatin1(CommandNames::openRecent));
        item->setData(url);
        // Each item keeps its own copy of the address, since the list it came from is gone when
        // the item is chosen.
        connect(item, &QAction::triggered, this, [url] { CommandNames::postOpenRecent(url); });
    }
    m_openRecent->addSeparator();
    QAction* clear = m_openRecent->addAction(QStringLiteral("Clear Menu"));
    clear->setProperty("vivevod.application", QStringLiteral("clearRecentDocuments"));
    connect(clear, &QAction::triggered, this, [this] {
        if (m_hooks.clearRecentDocuments) {
            m_hooks.clearRecentDocuments();
        }
        // Emitted after the hook, so the rebuild reads the list as the hook left it. The queued
        // connection in the constructor lets this handler finish before its own item is deleted.
        emit RecentsSignals::shared().recentsChanged();
    });
}

void MainMenu::buildEditMenu() {
    QMenu* edit = addMenu(QStringLiteral("&Edit"));
    // The standard items: their keys are the text's own (a field or the script answers them
    // before any menu), so the menu only shows them. Each item carries its key as a shortcut of
    // the item alone, which fires nowhere but a menu bar holding the keys: the menu draws it
    // after whatever title the item has, and a screen reader finds the command as the item's
    // name and the key as its shortcut.
    const struct {
        const char* title;
        const char* action;
        QKeySequence::StandardKey key;
    } standard[] = {
        {"Undo", ActionNames::undo, QKeySequence::Undo},
        {"Redo", ActionNames::redo, QKeySequence::Redo},
        {"Cut", ActionNames::cut, QKeySequence::Cut},
        {"Copy", ActionNames::copy, QKeySequence::Copy},
        {"Paste", ActionNames::paste, QKeySequence::Paste},
        {"Select All", ActionNames::selectAll, QKeySequence::SelectAll},
    };
    // These items do not use actionItem(): their keys come from the platform's standard bindings
    // instead of ShortcutTable, and their trigger needs the fallback to a focused text field.
    for (const auto& item : standard) {
        QAction* action = edit->addAction(QString::fromLatin1(item.title));
        action->setShortcut(QKeySequence(item.key));
        action->setShortcutContext(Qt::WidgetShortcut);
        const QString selector = QString::fromLatin1(item.action);
        action->setProperty("vivevod.action", selector);
        connect(action, &QAction::triggered, this,
                [selector] { sendStandardEditAction(selector); });
        // Undo and Redo form a group of their own, so the separator follows Redo. Compared by
        // content, because equal literals need not share an address.
        if (QLatin1String(item.action) == QLatin1String(ActionNames::redo)) {
            edit->addSeparator();
        }
    }
    edit->addSeparator();
    actionItem(edit, QStringLiteral("Paste as Me"), QString::fromLatin1(ActionNames::cmPasteAsMe),
               "person");
    edit->addSeparator();
    QMenu* markAs = edit->addMenu(QStringLiteral("Mark As"));
    actionItem(markAs, QStringLiteral("Mine"), QString::fromLatin1(ActionNames::cmMarkAsMine),
               "person.crop.circle.badge.checkmark");
    actionItem(markAs, QStringLiteral("AI"), QString::fromLatin1(ActionNames::cmMarkAsAI),
               "sparkles");
    edit->addSeparator();
    broadcastItem(edit, QStringLiteral("Find…"), CommandNames::showFind);
    broadcastItem(edit, QStringLiteral("Find Next"), CommandNames::findNext);
    broadcastItem(edit, QStringLiteral("Find Previous"), CommandNames::findPrevious);
    broadcastItem(edit, QStringLiteral("Replace…"), CommandNames::showReplace);
    edit->addSeparator();
    QAction* settings =
        broadcastItem(edit, QStringLiteral("Settings…"), CommandNames::showSettings, "gearshape");
    settings->setMenuRole(QAction::PreferencesRole);
}

void MainMenu::buildFormatMenu() {
    // The Alt letters have to differ across the bar: File takes F, so Format uses O and Focus uses
    // C. A new menu needs a letter not yet taken.
    QMenu* format = addMenu(QStringLiteral("F&ormat"));
    // A row with a null title stands for a separator; its other two fields are not read.
    const struct {
        const char* title;
        const char* action;
        const char* symbol;
    } items[] = {
        {"Action", ActionNames::cmFormatAsAction, "text.alignleft"},
        {"Scene Heading", ActionNames::cmFormatAsScene, "film"},
        {"Character", ActionNames::cmFormatAsCharacter, "person"},
        {"Dialogue", ActionNames::cmFormatAsDialog, "text.bubble"},
        {"Parenthetical", ActionNames::cmFormatAsParenthetical, "parentheses"},
        {"Transition", ActionNames::cmFormatAsTransition, "arrow.right.to.line"},
        {"Lyric", ActionNames::cmFormatAsLyric, "music.note"},
        {nullptr, nullptr, nullptr},
        {"Centered", ActionNames::cmToggleCentered, "text.aligncenter"},
        {nullptr, nullptr, nullptr},
        {"Bold", ActionNames::cmToggleBold, "bold"},
        {"Italic", ActionNames::cmToggleItalic, "italic"},
        {"Underline", ActionNames::cmToggleUnderline, "underline"},
        {nullptr, nullptr, nullptr},
        {"Lock All Scene Numbers", ActionNames::cmLockAllSceneNumbers, "lock"},
        {"Unlock All Scene Numbers", ActionNames::cmUnlockAllSceneNumbers, "lock.open"},
        {nullptr, nullptr, nullptr},
        {"Insert Note", ActionNames::cmInsertNote, "note.text"},
        {"Insert Section", ActionNames::cmInsertSection, "list.bullet.indent"},
        {"Insert Page Break", ActionNames::cmInsertPageBreak, "doc.badge.plus"},
    };
    for (const auto& item : items) {
        if (item.title == nullptr) {
            format->addSeparator();
        } else {
            actionItem(format, QString::fromUtf8(item.title), QString::fromLatin1(item.action),
                       item.symbol);
        }
    }
}

void MainMenu::buildRevisionMenu() {
    QMenu* revision = addMenu(QStringLiteral("&Revision"));
    m_revisionModeToggle = revision->addAction(QStringLiteral("Show Revision Mode"));
    m_revisionModeToggle->setCheckable(true);
    m_revisionModeToggle->setProperty("vivevod.application", QStringLiteral("revisionMode"));
    applyShortcut(m_revisionModeToggle, m_revisionModeToggle->text());
    connect(m_revisionModeToggle, &QAction::triggered, this,
            [](bool checked) { RevisionMode::shared().setEnabled(checked); });
    // The submenu has to exist before rebuildRevisionGenerations() fills it.
    m_generations = revision->addMenu(QStringLiteral("Generation"));
    rebuildRevisionGenerations();
    revision->addSeparator();
    actionItem(revision, QStringLiteral("Mark Selection"),
               QString::fromLatin1(ActionNames::cmMarkRevision));
    actionItem(revision, QStringLiteral("Clear Selection"),
               QString::fromLatin1(ActionNames::cmClearRevision));
    revision->addSeparator();
    actionItem(revision, QStringLiteral("Next Revision"),
               QString::fromLatin1(ActionNames::cmJumpToNextRevision), "chevron.down");
    actionItem(revision, QStringLiteral("Previous Revision"),
               QString::fromLatin1(ActionNames::cmJumpToPreviousRevision), "chevron.up");
    revision->addSeparator();
    actionItem(revision, QStringLiteral("Commit Current Generation"),
               QString::fromLatin1(ActionNames::cmCommitCurrentGenerationRevisions),
               "checkmark.seal");
    actionItem(revision, QStringLiteral("Clear All Revisions"),
               QString::fromLatin1(ActionNames::cmClearAllRevisions), "trash");
    actionItem(revision, QStringLiteral("Next Generation"),
               QString::fromLatin1(ActionNames::cmAdvanceToNextGeneration), "arrow.forward.circle");
}

// Fills the submenu without clearing it first, so a second call would add every item again and
// leave the earlier ones in m_generationItems.
void MainMenu::rebuildRevisionGenerations() {
    // Built once; refresh() sets the check marks.
    m_noneGeneration = m_generations->addAction(QStringLiteral("None"));
    m_noneGeneration->setCheckable(true);
    m_noneGeneration->setProperty("vivevod.application", QStringLiteral("revisionNone"));
    connect(m_noneGeneration, &QAction::triggered, this,
            [] { RevisionMode::shared().setEnabled(false); });
    m_generations->addSeparator();
    for (const RevisionGeneration& generation : RevisionPalette::generations()) {
        const std::int64_t level = generation.level;
        QAction* item = m_generations->addAction(RevisionPalette::displayName(generation));
        item->setCheckable(true);
        // refreshRevisionChecks() reads the level back from here to choose the check mark and the
        // swatch colour.
        item->setData(qint64(level));
        item->setProperty("vivevod.application", QStringLiteral("revisionGeneration"));
        // Unlike applyShortcut(), this uses the entry without testing it: each generation in the
        // palette needs its table entry, so level 2 needs one titled "Revision Level 2".
        item->setShortcut(
            ShortcutTable::entry(QStringLiteral("Revision Level %1").arg(level))->keys);
        // Choosing a level also turns revision mode on, so it works from "None" too. The items are
        // not in an exclusive group: Qt flips only the chosen one, and refreshRevisionChecks()
        // sets the others.
        connect(item, &QAction::triggered, this, [generation] {
            RevisionMode::shared().setEnabled(true);
            RevisionMode::shared().setCurrentGeneration(generation);
        });
        m_generationItems.append(item);
    }
}

// Brings the revision items in line with RevisionMode. The level comes from the current editor
// when there is one, otherwise from the last one used. "None" is checked exactly when the mode is
// off. With the mode on and level 2 current, only the level 2 item is checked; with the mode off,
// no level is, whatever the current one.
void MainMenu::refreshRevisionChecks() {
    RevisionMode& mode = RevisionMode::shared();
    const bool on = mode.isEnabled();
    const EditorController* controller = mode.currentController();
    const RevisionGeneration current =
        controller != nullptr ? controller->currentRevisionGeneration() : mode.lastUsedGeneration();
    m_revisionModeToggle->setChecked(on);
    m_noneGeneration->setChecked(!on);
    // Each generation shows a swatch in the theme's colour for its level, checked on the current
    // one while revision marking is on.
    const Theme& theme = ThemeStore::shared().current();
    // The swatches are drawn at the menu's pixel ratio to stay sharp on dense screens. They are
    // redrawn on each refresh, which also picks up a changed theme the next time a menu opens.
    const qreal ratio = m_generations->devicePixelRatioF();
    for (QAction* item : m_generationItems) {
        const std::int64_t level = item->data().toLongLong();
        const bool checked = on && level == current.level;
        item->setChecked(checked);
        item->setIcon(QIcon(QPixmap::fromImage(
            RevisionPalette::swatch(theme.revisionColor(int(level)).resolved(), checked, ratio))));
    }
}

void MainMenu::buildViewMenu() {
    QMenu* view = addMenu(QStringLiteral("&View"));
    broadcastItem(view, QStringLiteral("Toggle Outline"), CommandNames::toggleOutline,
                  "sidebar.left");
    broadcastItem(view, QStringLiteral("Toggle Vevoz Panel"), CommandNames::toggleVevoz,
                  "sparkles");
    view->addSeparator();
    // Both scroll map toggles pass the same signal, so a listener cannot tell from it which of the
    // two keys changed and has to read both. Each shows as off until its key is written.
    toggleItem(view, QStringLiteral("Scroll Gutter Map"),
               QStringLiteral("vivevod.scrollmapEnabled"), false,
               &SettingsSignals::scrollmapChanged, "map");
    toggleItem(view, QStringLiteral("Always Show Scroll Map"),
               QStringLiteral("vivevod.scrollmapAlwaysVisible"), false,
               &SettingsSignals::scrollmapChanged, "map.fill");
    view->addSeparator();
    // Not made with toggleItem(), because the open document may have its own value that outranks
    // the stored one; refreshTitlePageToggle() settles which to show. The item carries an action
    // name, yet validateItems() passes over it since it is checkable.
    m_titlePageToggle = view->addAction(QStringLiteral("Show Title Page"));
    m_titlePageToggle->setCheckable(true);
    m_titlePageToggle->setProperty("vivevod.action",
                                   QString::fromLatin1(ActionNames::cmSetTitlePageVisible));
    connect(m_titlePageToggle, &QAction::triggered, this, [this](bool visible) {
        m_titlePageToggle->setChecked(visible);
        // The document is told before the signal goes out: titlePageChanged leads back to
        // refreshTitlePageToggle(), which asks the document first and would otherwise put the old
        // check mark back.
        ActionRouter::send(QString::fromLatin1(ActionNames::cmSetTitlePageVisible), visible);
        m_defaults.setBool(QStringLiteral("vivevod.titlePageVisible"), visible);
        emit SettingsSignals::shared().titlePageChanged();
    });
    broadcastItem(view, QStringLiteral("Edit Title Page…"), CommandNames::editTitlePage,
                  "doc.text.magnifyingglass");
    view->addSeparator();
    broadcastItem(view, QStringLiteral("Zoom to Fit"), CommandNames::zoomFit,
                  "arrow.up.left.and.arrow.down.right");
    broadcastItem(view, QStringLiteral("Reset Zoom"), CommandNames::zoomReset, "1.magnifyingglass");
    broadcastItem(view, QStringLiteral("Zoom In"), CommandNames::zoomIn, "plus.magnifyingglass");
    broadcastItem(view, QStringLiteral("Zoom Out"), CommandNames::zoomOut, "minus.magnifyingglass");
}

// The document's own answer wins. The stored setting counts only when the hook is unset or returns
// no value. A document that says false leaves the item unchecked even if the setting is true.
void MainMenu::refreshTitlePageToggle() {
    std::optional<bool> visible;
    if (m_hooks.documentTitlePageVisible) {
        visible = m_hooks.documentTitlePageVisible();
    }
    if (!visible) {
        // Off until the writer turns it on, as on the canvas and in the settings.
        const QString key = QStringLiteral("vivevod.titlePageVisible");
        // The test for a stored value keeps a registered default of true from turning the item on
        // before anyone has chosen it.
        visible = m_defaults.hasStoredValue(key) && m_defaults.boolForKey(key);
    }
    m_titlePageToggle->setChecked(*visible);
}

void MainMenu::buildFocusMenu() {
    QMenu* focus = addMenu(QStringLiteral("Fo&cus"));
    // The contents are built elsewhere, but the callback gives their items keys from the same
    // table as the rest. refresh() calls m_focus without a test, so this step cannot be skipped.
    m_focus = new FocusMenuContents(focus, m_defaults, [this](QAction* item, const QString& title) {
        applyShortcut(item, title);
    });
}

void MainMenu::buildGoMenu() {
    QMenu* go = addMenu(QStringLiteral("&Go"));
    broadcastItem(go, QStringLiteral("Go to Page…"), CommandNames::goToPage, "doc");
    broadcastItem(go, QStringLiteral("Go to Scene…"), CommandNames::goToScene, "film.stack");
    go->addSeparator();
    m_back = broadcastItem(go, QStringLiteral("Back"), CommandNames::goBack);
    m_forward = broadcastItem(go, QStringLiteral("Forward"), CommandNames::goForward);
    // Both start disabled, as there is no history until setNavigationState() reports some. They
    // carry no action name, so opening and closing the menu leaves this state alone.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    go->addSeparator();
    actionItem(go, QStringLiteral("Previous Change"),
               QString::fromLatin1(ActionNames::cmGoToPreviousChange), "chevron.up");
    actionItem(go, QStringLiteral("Next Change"),
               QString::fromLatin1(ActionNames::cmGoToNextChange), "chevron.down");
}

void MainMenu::buildDebugMenu() {
    // The built-in scripts and the benchmark load, for trying the editor without a file; the
    // key document window (or a new one, from the start window) loads them.
    QMenu* debug = addMenu(QStringLiteral("&Debug"));
    broadcastItem(debug, QStringLiteral("Load Sample Script"), CommandNames::loadSample);
    broadcastItem(debug, QStringLiteral("Load Revision Demo"), CommandNames::loadRevisionDemo);
    broadcastItem(debug, QStringLiteral("Load Benchmark"), CommandNames::loadBenchmark);
}

void MainMenu::buildHelpMenu() {
    QMenu* help = addMenu(QStringLiteral("&Help"));
    linkItem(help, QStringLiteral("What's New in Vivevod"), whatsNewURL());
    linkItem(help, QStringLiteral("Vivevod Documentation"), documentationURL());
    help->addSeparator();
    linkItem(help, QStringLiteral("Fountain Quick Reference"), fountainSyntaxURL());
    linkItem(help, QStringLiteral("Fountain Website"), fountainURL());
    help->addSeparator();
    QAction* oldInstalls = help->addAction(QStringLiteral("Find Old Vivevod Installs…"));
    oldInstalls->setProperty("vivevod.application", QStringLiteral("findOldInstalls"));
    connect(oldInstalls, &QAction::triggered, this, [this] {
        if (m_hooks.findOldInstalls) {
            m_hooks.findOldInstalls();
        }
    });
    help->addSeparator();
    QAction* about = broadcastItem(help, QStringLiteral("About Vivevod"), CommandNames::showAbout,
                                   "info.circle");
    about->setMenuRole(QAction::AboutRole);
    QAction* updates = help->addAction(iconFor("arrow.triangle.2.circlepath"),
                                       QStringLiteral("Check for Updates…"));
    updates->setProperty("vivevod.application", QStringLiteral("checkForUpdates"));
    // This role moves the item into the application menu where there is one, though Qt has no
    // dedicated role for it.
    updates->setMenuRole(QAction::ApplicationSpecificRole);
    connect(updates, &QAction::triggered, this, [this] {
        if (m_hooks.checkForUpdates) {
            m_hooks.checkForUpdates();
        }
    });
}

// The two items are shared by all menu bars, so the state passed in has to be that of the window
// in front and must be set again when another comes forward. A disabled item's shortcut does not
// fire either.
void MainMenu::setNavigationState(bool canGoBack, bool canGoForward) {
    m_back->setEnabled(canGoBack);
    m_forward->setEnabled(canGoForward);
}

// Asks the target that would receive each action whether it is available and what to call it.
// Without a target, or with one that reports no state, the item stays enabled under its own title;
// so Copy remains usable for a text field that only sendStandardEditAction() reaches.
void MainMenu::validateItems(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const QString selector = action->property("vivevod.action").toString();
        // Checkable items are left out because their check marks and titles are handled by the
        // refresh methods.
        if (selector.isEmpty() || action->isCheckable()) {
            continue;
        }
        // The original title is saved once, on the first pass. Saving it each time could store a
        // title a target supplied: if Undo had become "Undo Typing", that would then pass for its
        // own name.
        if (!action->property("vivevod.title").isValid()) {
            action->setProperty("vivevod.title", action->text());
        }
        const CommandTarget* target = ActionRouter::targetFor(selector);
        const auto state = target ? target->actionState(selector) : std::nullopt;
        action->setEnabled(!state || state->enabled);
        action->setText(state && state->title ? *state->title
                                              : action->property("vivevod.title").toString());
    }
}

void MainMenu::restoreItems(QMenu* menu) {
    // Keys stay with the focused view's own rules: a closed menu disables nothing.
    for (QAction* action : menu->actions()) {
        // The saved title marks the items validateItems() has handled. Others, such as Back and
        // Forward, keep the availability set for them elsewhere.
        if (action->property("vivevod.title").isValid()) {
            action->setEnabled(true);
            action->setText(action->property("vivevod.title").toString());
        }
    }
}

// Sets the check marks from the current state and writes nothing back, so it may run as often as
// needed: from the constructor, when a top-level menu opens, and when the defaults or revision
// mode change.
void MainMenu::refresh() {
    // A toggle shows its own unset value until its key is written, whatever default a window
    // registered for the same key.
    for (const Toggle& toggle : m_toggles) {
        const bool stored = m_defaults.hasStoredValue(toggle.key);
        toggle.action->setChecked(stored ? m_defaults.boolForKey(toggle.key) : toggle.unsetValue);
    }
    m_focus->refresh();
    refreshRevisionChecks();
    refreshTitlePageToggle();
}

}  // namespace vivevod
