/*
 * Carries out menu commands on a document. Look up, web search and speech take their text from
 * selectedText(); the spelling and per-line commands unpack a QVariant and first check what it
 * holds. Applying a suggestion edits the text, so it also deals with undo, the spelling check,
 * pagination and the dirty mark. The remaining commands pass the request on to shared objects, and
 * nothing is kept here between calls.
 */
#include "editor/view/TextCommands.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorStyleSource.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/DefinitionLookup.h"
#include "editor/view/EditTarget.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/EditorViewport.h"
#include "platform/SpeechCenter.h"
#include "platform/SpellChecker.h"
#include "platform/TableReadSignals.h"

#include <QAbstractScrollArea>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace vivevod {

namespace {
// Debug output is off at this level unless logging rules turn it on. The messages give lengths and
// positions, not the text itself.
Q_LOGGING_CATEGORY(lcTextCommands, "ziri.roredodaz.vivevod.editor.textCommands", QtWarningMsg)

// The web search engine's search page.
constexpr char searchPage[] = "https://www.google.com/search";
}  // namespace

std::optional<QString> TextCommands::selectedText(const EditorEngine& engine) {
    const TextRange selection = engine.selection().range();
    // A selection may reach past the text: 8 to 13 in a text of length 10 gives no text rather
    // than a shortened piece.
    if (selection.isEmpty() || selection.location < 0 ||
        selection.end() > engine.textStorage().length()) {
        return std::nullopt;
    }
    return engine.textStorage().substring(selection);
}

QUrl TextCommands::webSearchURL(const QString& text) {
    // Percent-encoding everything but the unreserved characters keeps the whole selection one
    // value of "q": "&", "=", "+" and "#" cannot end it or start another part of the address.
    const QByteArray value = QUrl::toPercentEncoding(text);
    // The bytes are encoded already, so they are parsed as such and not encoded again: "R&D #1"
    // becomes q=R%26D%20%231. An address that fails to parse comes back as an empty QUrl, which
    // searchWeb() tests for.
    const QUrl url = QUrl::fromEncoded(QByteArray(searchPage) + "?q=" + value, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void TextCommands::lookUp(EditorEngine& engine, EditorViewport& view, DefinitionLookup& lookup) {
    const std::optional<QString> text = selectedText(engine);
    if (!text || text->isEmpty()) {
        return;
    }
    const qsizetype end = std::min(engine.selection().range().end(), engine.textStorage().length());
    QRectF glyph = TextLayoutQueries::caretRect(*engine.textStorage().document(), end);
    // Without a height the bottom left corner would equal the top one and the definitions would
    // appear over the line. setHeight() keeps the top and moves the bottom down.
    if (glyph.height() <= 0) {
        glyph.setHeight(16.8);
    }
    // The caret rectangle is in container coordinates: adding the origin gives view coordinates,
    // mapFromView() those of the viewport, and mapToGlobal() the screen position.
    const QPointF viewPoint = view.geometry().containerOrigin() + glyph.bottomLeft();
    QAbstractScrollArea& area = view.scrollArea();
    const QPoint global = area.viewport()->mapToGlobal(view.mapFromView(viewPoint).toPoint());
    const QFont font = engine.style().source() ? engine.style().source()->bodyFont() : area.font();
    qCDebug(lcTextCommands, "look up of %lld characters", static_cast<long long>(text->size()));
    lookup.showDefinitions(*text, font, global, &area);
}

void TextCommands::searchWeb(const EditorEngine& document) {
    const std::optional<QString> text = selectedText(document);
    if (!text || text->isEmpty()) {
        return;
    }
    const QUrl url = webSearchURL(*text);
    if (url.isEmpty()) {
        return;
    }
    qCDebug(lcTextCommands, "web search for %lld characters", static_cast<long long>(text->size()));
    QDesktopServices::openUrl(url);
}

void TextCommands::applySpellingSuggestion(const EditTarget& target, EditorSpellcheck& spellcheck,
                                           const QVariant& sender) {
    // value() on a variant of another type would give default arguments rather than fail, so the
    // type is checked first.
    if (!sender.canConvert<SpellingApplyArgs>()) {
        return;
    }
    const SpellingApplyArgs args = sender.value<SpellingApplyArgs>();
    EditorEngine& engine = target.document;
    const TextStorage& storage = engine.textStorage();
    // The word may have been edited since the menu was built: the suggestion applies only while
    // its range still holds it.
    if (args.range.location < 0 || args.range.length <= 0 || args.range.end() > storage.length() ||
        storage.substring(args.range) != args.word) {
        qCDebug(lcTextCommands, "spelling suggestion for a stale range at %lld dropped",
                static_cast<long long>(args.range.location));
        return;
    }
    // Read before the replacement, while the old word is still there to take them from, so that
    // the new word keeps the look of its place.
    const TextAttributes attributes = engine.elementTypes().typingAttributes(args.range.location);
    {
        // The typing run is ended before the group opens, to keep the correction apart from typing
        // before it. The block closes the group before pagination and the dirty mark. A
        // three-letter replacement at 12 passes 15, the position just after it.
        engine.endTypingRun();
        UndoGroup group(engine);
        engine.replaceText(args.range, AttributedString(args.replacement, attributes),
                           QStringLiteral("Correct Spelling"),
                           args.range.location + args.replacement.size());
        // The corrected paragraph is read again at once; the dictionary is unchanged, so the
        // rest of the list stands.
        spellcheck.checkEditedNow();
        engine.undoRecorder().setActionName(QStringLiteral("Correct Spelling"));
    }
    // Pagination and controller are both optional; the correction stands without either.
    if (LivePagination* pagination = engine.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    if (EditorController* controller = target.controller) {
        controller->markDirty();
    }
}

void TextCommands::learnSpelling(EditorSpellcheck& spellcheck, const QVariant& sender) {
    // An exact type check, because canConvert() would also accept numbers and other types that
    // turn into a string.
    if (sender.typeId() != QMetaType::QString) {
        return;
    }
    spellcheck.checker().learnWord(sender.toString());
    // The word may occur anywhere in the text, so the whole text is checked again, not just an
    // edited paragraph.
    spellcheck.runSpellcheck();
}

void TextCommands::ignoreSpelling(EditorSpellcheck& spellcheck, const QVariant& sender) {
    if (sender.typeId() != QMetaType::QString) {
        return;
    }
    spellcheck.checker().ignoreWord(sender.toString());
    // As with a learned word, other occurrences are affected too, hence the full run.
    spellcheck.runSpellcheck();
}

void TextCommands::startSpeaking(const EditorEngine& document) {
    std::optional<QString> text = selectedText(document);
    // A selection outside the text also counts as none here, so the whole text is spoken.
    if (!text || text->isEmpty()) {
        text = document.textStorage().string();
    }
    SpeechCenter::shared().speak(*text);
}

void TextCommands::stopSpeaking() {
    SpeechCenter::shared().stopSpeaking();
}

void TextCommands::tableReadScene() {
    // The signal is all that happens here; the reading is up to whoever is connected to it.
    emit TableReadSignals::shared().readScene();
}

void TextCommands::tableReadFromHere() {
    emit TableReadSignals::shared().readFromHere();
}

void TextCommands::runLineAction(const QVariant& sender) {
    if (!sender.canConvert<TableReadLineActionBox>()) {
        return;
    }
    // A copy of the closure, so it stays alive while it runs even if it destroys the menu item
    // that carried it.
    const TableReadLineActionBox box = sender.value<TableReadLineActionBox>();
    // Calling an empty std::function would throw std::bad_function_call.
    if (box.perform) {
        box.perform();
    }
}

}  // namespace vivevod
