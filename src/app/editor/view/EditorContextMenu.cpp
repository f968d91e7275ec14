/*
 * Builds the editor's context menu anew for each request. build() first settles the caret and the
 * word the menu is about, then adds its sections in a fixed order, reading what is enabled or
 * checked from the text, the selection, the clipboard and the speech state of that moment. Builder
 * makes the items and ties most of them to a command name, which EditorCommands::perform() runs
 * with the item's object; the clipboard items call their methods directly. The caret has to be
 * settled first, because later sections, and the commands once chosen, work on the current
 * selection.
 */
#include "editor/view/EditorContextMenu.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/LineActionSlots.h"
#include "editor/view/TextCommands.h"
#include "model/SceneNumbering.h"
#include "platform/ActionNames.h"
#include "platform/SpeechCenter.h"
#include "platform/SpellChecker.h"
#include "text/ScreenplayText.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QTextBlock>

namespace vivevod {

namespace {

// Freedesktop icon names for the symbols, where the icon theme has one.
QIcon iconFor(const QString& symbol) {
    // Built once, on first use. A symbol missing from this table is allowed: its item shows no
    // icon but still carries the symbol's name as a property.
    static const QHash<QString, QString> names = {
        {QStringLiteral("scissors"), QStringLiteral("edit-cut")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("book"), QStringLiteral("accessories-dictionary")},
        {QStringLiteral("text.book.closed"), QStringLiteral("accessories-dictionary")},
        {QStringLiteral("textformat.abc"), QStringLiteral("tools-check-spelling")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        {QStringLiteral("text.aligncenter"), QStringLiteral("format-justify-center")},
        {QStringLiteral("lock"), QStringLiteral("object-locked")},
        {QStringLiteral("lock.open"), QStringLiteral("object-unlocked")},
        {QStringLiteral("play"), QStringLiteral("media-playback-start")},
        {QStringLiteral("stop"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("person"), QStringLiteral("user-identity")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
    };
    const QString name = names.value(symbol);
    // "scissors" gives the theme's "edit-cut", while "tag" isn't listed and gives a null icon. A
    // theme that lacks the icon also leads to a null one, so items have to read well without it.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

// Lives only while build() runs, whereas the items it makes are triggered later. Their connections
// must therefore not capture the builder or its members.
class Builder {
  public:
    Builder(const EditorContextMenu::Sources& view, QMenu* menu) : m_view(view), m_menu(menu) {}

    // Adds an item to `into`, which may be the menu itself or a submenu. With an empty `action`
    // the item gets no command, data or connection, and the caller connects it, as the clipboard
    // items do.
    QAction* item(QMenu* into, const QString& title, const QString& action, const char* symbol,
                  bool enabled = true, const QVariant& object = {}) {
        const QString symbolName = QString::fromLatin1(symbol);
        QAction* a = into->addAction(iconFor(symbolName), title);
        a->setProperty("vivevod.symbol", symbolName);
        a->setEnabled(enabled);
        if (!action.isEmpty()) {
            a->setProperty("vivevod.action", action);
            // The object is kept as the action's data for whoever inspects the menu; the
            // connection below holds its own copy and passes that to perform().
            a->setData(object);
            // Copied out as a pointer so that the lambda depends neither on this builder nor on
            // the Sources it refers to. The scroll area is the connection's context, which ends
            // the connection when the view is destroyed.
            EditorCommands* commands = &m_view.commands;
            QObject::connect(a, &QAction::triggered, &m_view.viewport.scrollArea(),
                             [commands, action, object] { commands->perform(action, object); });
        }
        return a;
    }
    QMenu* submenu(const QString& title, const char* symbol, bool enabled = true) {
        QMenu* sub = m_menu->addMenu(iconFor(QString::fromLatin1(symbol)), title);
        sub->setTitle(title);
        // What the parent menu shows for a submenu is its menuAction(), so the symbol and the
        // enabled state belong there; disabling it keeps the submenu from opening.
        sub->menuAction()->setProperty("vivevod.symbol", QString::fromLatin1(symbol));
        sub->menuAction()->setEnabled(enabled);
        return sub;
    }

  private:
    const EditorContextMenu::Sources& m_view;
    QMenu* m_menu;
};

// The first character speaks for the whole paragraph. An empty range, such as the last line of a
// text that ends in a line feed, has no character to read and counts as action.
ElementType paragraphType(const TextStorage& storage, TextRange paragraph) {
    if (paragraph.isEmpty() || storage.length() == 0) {
        return ElementType::action;
    }
    return textattr::elementType(storage.attributes(paragraph.location));
}

// A number may be stored as an attribute or written in the heading's text, and either counts. The
// paragraph must not be empty, because its first character's attributes are read at once.
bool hasSceneNumber(const TextStorage& storage, TextRange paragraph) {
    const TextAttributes first = storage.attributes(paragraph.location);
    if (const std::optional<QString> number =
            textattr::string(first, TextAttributeKey::sceneNumber)) {
        // A stored number of nothing but white space doesn't count, and the heading's text is
        // looked at instead.
        if (!text::trimmedWhitespaceAndNewlines(*number).isEmpty()) {
            return true;
        }
    }
    QString text = storage.substring(paragraph);
    // The paragraph's range can include its closing line feed, which isn't part of the heading.
    text.remove(QLatin1Char('\n'));
    return SceneNumbering::extractForced(text::trimmedWhitespaceAndNewlines(text)).has_value();
}

// The Mark As range: the selection, or the caret's paragraph; clipped to the text.
TextRange markRange(const EditorEngine& engine) {
    const TextStorage& storage = engine.textStorage();
    TextRange range = engine.selection().range();
    if (range.isEmpty()) {
        range = engine.textStorage().paragraphRange(range.location);
    }
    // In an empty text the range stays empty, and both Mark As items come out disabled.
    return range.clamped(storage.length());
}

}  // namespace

// Without a position the menu was asked for from the keyboard and follows the caret. With one, the
// caret may move before the menu exists, and it stays moved if the menu is dismissed.
QMenu* EditorContextMenu::build(const Sources& view, std::optional<QPointF> viewportPosition) {
    EditorEngine& engine = view.document;
    QAbstractScrollArea& area = view.viewport.scrollArea();
    const TextStorage& storage = engine.textStorage();

    // 1. The caret goes to the click unless the click fell inside the selection.
    std::optional<qsizetype> clickIndex;
    if (viewportPosition) {
        // The hit test works in the text layout's coordinates, so the point is taken from the
        // viewport to the scrolled view and then made relative to the text container's origin.
        const QPointF containerPoint =
            view.viewport.mapToView(*viewportPosition) - view.viewport.geometry().containerOrigin();
        // Clamped so that a click beside or below the text still gives a valid position between 0
        // and the text's length.
        clickIndex = std::clamp<qsizetype>(
            TextLayoutQueries::hitTest(*engine.textStorage().document(), containerPoint), 0,
            storage.length());
        const TextRange selection = engine.selection().range();
        // The end is exclusive: with 5 to 8 selected, a click at 5, 6 or 7 keeps the selection and
        // one at 8 replaces it with a caret there.
        const bool inside = selection.length > 0 && selection.location <= *clickIndex &&
                            *clickIndex < selection.end();
        if (!inside) {
            area.setFocus(Qt::MouseFocusReason);
            engine.selection().setRange(TextRange{*clickIndex, 0});
        }
    }
    // Read again, because the step above may have replaced the selection. The sections below rely
    // on this value.
    const TextRange selection = engine.selection().range();
    const bool hasSelection = selection.length > 0;
    // From the keyboard, the word at the caret, or the one the caret has just passed, stands for
    // the word under the click.
    std::optional<qsizetype> wordIndex = clickIndex;
    if (!viewportPosition) {
        // The caret's own position is tried before the one to its left. With the caret at 5, right
        // behind a word that fills 2 to 5, a miss at 5 is followed by a try at 4. At the start of
        // the text the second candidate is -1 and is passed over.
        for (const qsizetype at : {selection.location, selection.location - 1}) {
            if (at >= 0 && view.spellcheck.misspellingAt(at)) {
                // Only the word's index is set; `clickIndex` stays empty, which tells the
                // read-aloud section to go by the selection.
                wordIndex = at;
                break;
            }
        }
    }

    // 2. The menu and the pasteboard.
    auto* menu = new QMenu(QStringLiteral("Editor"), &area);
    // The menu deletes itself when it closes, and the view, as its parent, deletes it if it is
    // never shown. The caller shows the returned menu and must not use the pointer after it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Builder b(view, menu);
    // Empty text counts as nothing to paste here.
    const bool pasteboardHasText = !QApplication::clipboard()->text().isEmpty();

    // 3. The misspelled word under the click.
    if (wordIndex) {
        if (const auto misspelling = view.spellcheck.misspellingAt(*wordIndex)) {
            const QStringList guesses =
                view.spellcheck.checker().suggestions(misspelling->word).mid(0, 5);
            for (const QString& guess : guesses) {
                // The range and the word travel with the guess, so the command knows what to
                // replace and where without looking up the click again.
                SpellingApplyArgs args{misspelling->range, misspelling->word, guess};
                b.item(menu, guess, QString::fromLatin1(ActionNames::cmApplySpellingSuggestion),
                       "textformat.abc", true, QVariant::fromValue(args));
            }
            // Without guesses there is nothing to set apart, and the dictionary items come first.
            if (!guesses.isEmpty()) {
                menu->addSeparator();
            }
            b.item(menu,
                   QStringLiteral("Add \u201c") + misspelling->word +
                       QStringLiteral("\u201d to Dictionary"),
                   QString::fromLatin1(ActionNames::cmLearnSpelling), "text.book.closed", true,
                   misspelling->word);
            b.item(menu, QStringLiteral("Ignore Spelling"),
                   QString::fromLatin1(ActionNames::cmIgnoreSpelling), "eye.slash", true,
                   misspelling->word);
            menu->addSeparator();
        }
    }

    // 4. Look up and web search.
    if (const std::optional<QString> text = TextCommands::selectedText(engine);
        text && !text->isEmpty()) {
        // A selection of 32 characters is shown whole; one of 40 shows its first 32 and an
        // ellipsis. Only the title is shortened: the command reads the selection from the
        // document.
        const QString shown =
            text->size() <= 32 ? *text : text->left(32) + QStringLiteral("\u2026");
        if (view.lookUp) {
            b.item(menu, QStringLiteral("Look Up \u201c") + shown + QStringLiteral("\u201d"),
                   QString::fromLatin1(ActionNames::cmLookUp), "book");
        }
        b.item(menu, QStringLiteral("Search With Google"),
               QString::fromLatin1(ActionNames::cmSearchGoogle), "magnifyingglass");
        menu->addSeparator();
    }

    // 5. The clipboard.
    EditorCommands* target = &view.commands;
    // Cut, copy and paste aren't registered by name in EditorCommands, so perform() would ignore
    // them. The item is made with an empty action name and connected straight to the method.
    const auto clipboardItem = [&](const QString& title, const char* action, const char* symbol,
                                   bool enabled, void (EditorCommands::*command)()) {
        QAction* a = b.item(menu, title, QString(), symbol, enabled);
        // item() sets this property only for a named command, so it is filled in here to let these
        // items be identified like the others.
        a->setProperty("vivevod.action", QString::fromLatin1(action));
        QObject::connect(a, &QAction::triggered, &area,
                         [target, command] { (target->*command)(); });
    };
    clipboardItem(QStringLiteral("Cut"), ActionNames::cut, "scissors", hasSelection,
                  &EditorCommands::cut);
    clipboardItem(QStringLiteral("Copy"), ActionNames::copy, "doc.on.doc", hasSelection,
                  &EditorCommands::copy);
    clipboardItem(QStringLiteral("Paste"), ActionNames::paste, "doc.on.clipboard",
                  pasteboardHasText, &EditorCommands::paste);

    // 6. Mark As: an item is off when every character of the range already is what it names.
    {
        const TextRange range = markRange(engine);
        bool anyAI = false;
        // Starts true for a range with text and is turned off by the first run that isn't "ai",
        // while `anyAI` starts false and is turned on by the first run with an authorship.
        bool allAI = !range.isEmpty();
        if (!range.isEmpty()) {
            storage.enumerateRuns(range, [&](TextRange, const TextAttributes& attributes) {
                const std::optional<QString> value =
                    textattr::string(attributes, TextAttributeKey::authorship);
                // Any authorship value makes "Mine" available, but only "ai" counts towards
                // `allAI`. With three of ten characters marked "ai", both items are on; with none
                // marked, only "AI" is; with all ten, only "Mine" is.
                anyAI = anyAI || textattr::has(attributes, TextAttributeKey::authorship);
                allAI = allAI && value == QStringLiteral("ai");
            });
        }
        QMenu* markAs = b.submenu(QStringLiteral("Mark As"), "tag");
        markAs->setProperty("vivevod.autoEnable", false);
        b.item(markAs, QStringLiteral("Mine"), QString::fromLatin1(ActionNames::cmMarkAsMine),
               "person.crop.circle.badge.checkmark", !range.isEmpty() && anyAI);
        b.item(markAs, QStringLiteral("AI"), QString::fromLatin1(ActionNames::cmMarkAsAI),
               "sparkles", !range.isEmpty() && !allAI);
    }

    // 7. Writing tools, only where a service exists.
    if (view.writingTools && hasSelection) {
        menu->addSeparator();
        b.item(menu, QStringLiteral("Writing Tools"),
               QString::fromLatin1(ActionNames::showWritingTools), "wand.and.stars");
    }

    // 8. Element Type.
    const TextRange current = engine.textStorage().paragraphRange(selection.end());
    // The paragraph that holds the selection's end stands for the selection here, and also decides
    // the Centered check mark and the scene-number item.
    const ElementType currentType = paragraphType(storage, current);
    menu->addSeparator();
    {
        QMenu* types = b.submenu(QStringLiteral("Element Type"), "paragraphsign");
        // One row per kind the menu offers. A new row also needs its command registered in
        // EditorCommands, or choosing it does nothing.
        const struct {
            const char* title;
            const char* action;
            const char* symbol;
            ElementType type;
        } kinds[] = {
            {"Action", ActionNames::cmFormatAsAction, "text.alignleft", ElementType::action},
            {"Scene Heading", ActionNames::cmFormatAsScene, "film", ElementType::sceneHeading},
            {"Character", ActionNames::cmFormatAsCharacter, "person", ElementType::character},
            {"Dialogue", ActionNames::cmFormatAsDialog, "text.bubble", ElementType::dialogue},
            {"Parenthetical", ActionNames::cmFormatAsParenthetical, "parentheses",
             ElementType::parenthetical},
            {"Transition", ActionNames::cmFormatAsTransition, "arrow.right.to.line",
             ElementType::transition},
            {"Lyric", ActionNames::cmFormatAsLyric, "music.note", ElementType::lyric},
        };
        for (const auto& kind : kinds) {
            QAction* a = b.item(types, QString::fromLatin1(kind.title),
                                QString::fromLatin1(kind.action), kind.symbol);
            a->setCheckable(true);
            // The mark reflects the paragraph's kind at building time, and the next menu reads it
            // afresh. For a kind outside the table, such as a page break, no item is checked.
            a->setChecked(kind.type == currentType);
        }
    }

    // 9. Centered.
    {
        QAction* a = b.item(menu, QStringLiteral("Centered"),
                            QString::fromLatin1(ActionNames::cmToggleCentered), "text.aligncenter");
        a->setCheckable(true);
        // The emptiness test comes first because an empty paragraph has no character whose
        // attributes could be read.
        a->setChecked(!current.isEmpty() && textattr::isTrue(storage.attributes(current.location),
                                                             TextAttributeKey::isCentered));
    }

    // 10. Scene-number lock on a scene heading.
    if (!current.isEmpty() && currentType == ElementType::sceneHeading) {
        // The condition above makes sure there is a first character for hasSceneNumber() to read.
        // The heading gets either the unlock item or the lock item, not both.
        if (hasSceneNumber(storage, current)) {
            b.item(menu, QStringLiteral("Unlock Scene Number"),
                   QString::fromLatin1(ActionNames::cmUnlockSceneNumber), "lock.open");
        } else {
            b.item(menu, QStringLiteral("Lock Scene Number"),
                   QString::fromLatin1(ActionNames::cmLockSceneNumber), "lock");
        }
    }

    // 11. Transformations.
    menu->addSeparator();
    {
        // The submenu and its items are both disabled without a selection, so an item's own state
        // is right even when it is looked at apart from its submenu.
        QMenu* transforms =
            b.submenu(QStringLiteral("Transformations"), "textformat", hasSelection);
        b.item(transforms, QStringLiteral("Make Upper Case"),
               QString::fromLatin1(ActionNames::cmMakeUpperCase), "characters.uppercase",
               hasSelection);
        b.item(transforms, QStringLiteral("Make Lower Case"),
               QString::fromLatin1(ActionNames::cmMakeLowerCase), "characters.lowercase",
               hasSelection);
        b.item(transforms, QStringLiteral("Capitalize"),
               QString::fromLatin1(ActionNames::cmCapitalize), "textformat.size", hasSelection);
    }

    // 12. Speech.
    {
        // Read once, so that exactly one of the two items below is enabled.
        const bool speaking = SpeechCenter::shared().isSpeaking();
        QMenu* speech = b.submenu(QStringLiteral("Speech"), "speaker.wave.2");
        b.item(speech, QStringLiteral("Start Speaking"),
               QString::fromLatin1(ActionNames::cmStartSpeaking), "play", !speaking);
        b.item(speech, QStringLiteral("Stop Speaking"),
               QString::fromLatin1(ActionNames::cmStopSpeaking), "stop", speaking);
    }

    // 13. Read aloud.
    const LineActionSlots& lineSlots = view.lineActions;
    if (lineSlots.isVoiceEnabled()) {
        menu->addSeparator();
        b.item(menu, QStringLiteral("Read This Scene Aloud"),
               QString::fromLatin1(ActionNames::cmTableReadScene), "film");
        b.item(menu, QStringLiteral("Read From Here"),
               QString::fromLatin1(ActionNames::cmTableReadFromHere), "arrow.down.to.line");
        // The clicked position wins even when the click kept a larger selection; from the keyboard
        // the start of the selection is used.
        const qsizetype location = clickIndex.value_or(selection.location);
        // Paragraphs are counted from 0 as blocks of the document: in three one-letter lines,
        // position 2 is the second letter and gives 1. The clamp keeps the position within the
        // document, so a block is found.
        const qsizetype paragraphIndex =
            engine.textStorage()
                .document()
                ->findBlock(int(std::clamp<qsizetype>(location, 0, storage.length())))
                .blockNumber();
        // Pointers to the slots, so the callbacks aren't copied. Their order here is the order of
        // the items in the menu.
        const std::pair<const LineActionSlots::Provider*, const char*> providers[] = {
            {&lineSlots.tableReadLineActionProvider, "arrow.clockwise"},
            {&lineSlots.rehearsalLineActionProvider, "mic"},
            {&lineSlots.prompterLineActionProvider, "text.viewfinder"},
        };
        for (const auto& [provider, symbol] : providers) {
            // A slot that nobody has filled is skipped; a filled one may still answer that it has
            // nothing for this paragraph, and then adds no item either.
            if (!*provider) {
                continue;
            }
            if (const std::optional<TableReadLineAction> action = (*provider)(paragraphIndex)) {
                // The items share one command name and differ in the closure boxed as their
                // object, which the command runs. The closure was made for this paragraph, so the
                // paragraph's index needn't be passed along.
                b.item(menu, action->title, QString::fromLatin1(ActionNames::cmTableReadReroll),
                       symbol, true, QVariant::fromValue(TableReadLineActionBox{action->perform}));
            }
        }
    }
    return menu;
}

}  // namespace vivevod
