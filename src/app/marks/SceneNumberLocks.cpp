/*
 * Works out scene numbers for heading paragraphs and writes them into the text, or takes them out,
 * as a paragraph attribute. The commands read the headings with the numbers they already force,
 * let SceneNumbering::resolve fill in the rest, and replace whole paragraphs through the engine
 * with copies made by withLockedNumber. The edits go through replaceText between two endTypingRun
 * calls, which keeps a command apart from the typing around it in the undo history. A command that
 * changed the text ends in finish, which brings the view, pagination, dirty state and outline up
 * to date.
 */
#include "marks/SceneNumberLocks.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/engine/UndoGroup.h"
#include "fountain/FountainPatterns.h"
#include "marks/MarkView.h"
#include "model/SceneNumbering.h"
#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

bool isHeading(const AttributedText& text, TextRange paragraph) {
    // An empty paragraph has no character of its own to read attributes from, so it is turned away
    // before the lookup.
    if (paragraph.isEmpty()) {
        return false;
    }
    return textattr::string(text.attributes(paragraph.location), TextAttributeKey::elementType) ==
           rawValue(ElementType::sceneHeading);
}

// The stored attribute wins over a number written in the heading text. An attribute holding
// nothing but spaces or tabs counts as absent, so the written number is then tried; nullopt means
// the heading is numbered automatically.
std::optional<QString> currentForced(const AttributedText& text, TextRange paragraph) {
    if (const auto locked =
            textattr::string(text.attributes(paragraph.location), TextAttributeKey::sceneNumber)) {
        const QString trimmed = text::trimmedSpacesAndTabs(*locked);
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    // The line break and outer white space go first, so that a number written at the end of the
    // heading is also at the end of the string handed to extractForced.
    QString heading = text.substring(paragraph);
    heading.remove(QLatin1Char('\n'));
    const auto forced = SceneNumbering::extractForced(text::trimmedWhitespaceAndNewlines(heading));
    if (forced && !forced->isEmpty()) {
        return forced;
    }
    return std::nullopt;
}

}  // namespace

std::vector<SceneNumberLocks::Heading> SceneNumberLocks::headings(const AttributedText& text) {
    std::vector<Heading> out;
    const qsizetype length = text.length();
    qsizetype position = 0;
    while (position < length) {
        const TextRange paragraph = text.paragraphRange(position);
        if (isHeading(text, paragraph)) {
            out.push_back(Heading{paragraph, currentForced(text, paragraph)});
        }
        // Moves on by at least one character even if the paragraph range comes back empty;
        // otherwise the loop would never end.
        position = std::max(paragraph.end(), position + 1);
    }
    return out;
}

AttributedString SceneNumberLocks::withLockedNumber(AttributedString paragraph,
                                                    const std::optional<QString>& number) {
    if (const auto match = text::firstMatch(FountainPatterns::sceneNumber(), paragraph.text())) {
        // Widens the deletion over the blanks before the written number. In "INT. HOUSE #7#", a
        // match at 11 of length 3 moves start back to 10, so four characters go and "INT. HOUSE"
        // is left without a trailing space.
        qsizetype start = match->location;
        while (start > 0 && text::isSpaceOrTab(paragraph.text().at(start - 1))) {
            --start;
        }
        paragraph.deleteCharacters(TextRange{start, match->location + match->length - start});
    }
    // Measured after the deletion above, since the paragraph may have become shorter. The closing
    // line break is left outside the attribute's range.
    qsizetype length = paragraph.length();
    if (paragraph.text().endsWith(QLatin1Char('\n'))) {
        --length;
    }
    const TextRange content{0, length};
    if (number) {
        paragraph.addAttribute(TextAttributeKey::sceneNumber, *number, content);
    } else {
        paragraph.removeAttribute(TextAttributeKey::sceneNumber, content);
    }
    return paragraph;
}

void SceneNumberLocks::lock() {
    EditorEngine& engine = m_view.document();
    engine.selection().setActive(&m_view.selection());  // the command acts in this view
    const TextStorage& storage = engine.textStorage();
    const TextRange paragraph =
        engine.textStorage().paragraphRange(engine.selection().range().end());
    if (!isHeading(storage, paragraph)) {
        return;
    }
    // The number this heading shows: the headings up to it, resolved.
    std::vector<std::optional<QString>> forced;
    // Stops after the caret's own heading, so the last resolved number is the one that belongs to
    // it. Headings without a forced number go in as nullopt and still count towards the numbering.
    for (const Heading& heading : headings(storage)) {
        forced.push_back(heading.currentForced);
        if (heading.range.location == paragraph.location) {
            break;
        }
    }
    const std::vector<QString> numbers = SceneNumbering::resolve(forced);
    if (numbers.empty() || numbers.back().isEmpty()) {
        return;
    }
    engine.endTypingRun();
    const qsizetype caret = std::min(engine.selection().range().end(), storage.length());
    engine.replaceText(paragraph,
                       withLockedNumber(storage.attributedSubstring(paragraph), numbers.back()),
                       QStringLiteral("Lock Scene Number"), caret);
    engine.endTypingRun();
    finish();
}

// Follows the same path as lock but needs no resolved number: passing nullopt strips the attribute
// and any number written in the heading.
void SceneNumberLocks::unlock() {
    EditorEngine& engine = m_view.document();
    engine.selection().setActive(&m_view.selection());  // the command acts in this view
    const TextStorage& storage = engine.textStorage();
    const TextRange paragraph =
        engine.textStorage().paragraphRange(engine.selection().range().end());
    if (!isHeading(storage, paragraph)) {
        return;
    }
    engine.endTypingRun();
    const qsizetype caret = std::min(engine.selection().range().end(), storage.length());
    engine.replaceText(paragraph,
                       withLockedNumber(storage.attributedSubstring(paragraph), std::nullopt),
                       QStringLiteral("Unlock Scene Number"), caret);
    engine.endTypingRun();
    finish();
}

void SceneNumberLocks::lockAll(bool lock) {
    EditorEngine& engine = m_view.document();
    const TextStorage& storage = engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    const std::vector<Heading> found = headings(storage);
    if (found.empty()) {
        return;
    }
    std::vector<std::optional<QString>> forced;
    forced.reserve(found.size());
    for (const Heading& heading : found) {
        forced.push_back(heading.currentForced);
    }
    // Resolved once, before any paragraph is replaced, so that locking one heading cannot alter
    // the number another one gets. The loop below reads numbers[i] for found[i], so both lists
    // must stay in step.
    const std::vector<QString> numbers = SceneNumbering::resolve(forced);
    const QString name = lock ? QStringLiteral("Lock All Scene Numbers")
                              : QStringLiteral("Unlock All Scene Numbers");
    engine.endTypingRun();
    {
        UndoGroup group(engine);
        // Runs from last to first because the ranges were taken before the edits and a replacement
        // can shorten its paragraph. If a heading at 0 lost four characters first, one recorded at
        // 40 would really start at 36; going backwards, the earlier ranges stay valid.
        for (std::size_t i = found.size(); i-- > 0;) {
            const std::optional<QString> number =
                lock ? std::optional<QString>(numbers[i]) : std::nullopt;
            // Read again on each pass, since the previous replacement may have changed both the
            // text length and the selection.
            const qsizetype caret = std::min(storage.length(), engine.selection().range().end());
            engine.replaceText(
                found[i].range,
                withLockedNumber(storage.attributedSubstring(found[i].range), number), name, caret);
        }
        engine.undoRecorder().setActionName(name);
    }
    engine.endTypingRun();
    finish();
}

void SceneNumberLocks::finish() {
    m_view.setNeedsDisplay();
    // Pagination and controller are optional attachments and may be null; the repaint and the
    // outline update happen regardless.
    if (LivePagination* pagination = m_view.document().attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    if (EditorController* controller = m_view.document().attachments().controller()) {
        controller->markDirty();
    }
    m_view.document().outlinePublisher().publishOutline();
}

}  // namespace vivevod
