/*
 * Keeps the "ai" tint and the character counts in step with the text without walking all of it
 * after each edit. Two signals feed two records: contentsChange drops the counts of the paragraphs
 * it reached from m_blocks, and textReplaced widens m_edited, the stretch still to be tinted. The
 * refresh methods use up m_edited, lay the colours again in the view's decoration layer and have
 * the view repaint; countedText() fills the gaps in m_blocks when the statistics are published.
 * Marking replaces the text through the engine, so markSelection() relies on the same signals
 * before it refreshes.
 */
#include "marks/AuthorshipMarks.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/BlockChange.h"
#include "marks/FocusDimming.h"
#include "marks/MarkSettings.h"
#include "marks/MarkView.h"
#include "marks/TextDecorationLayer.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace vivevod {

namespace {

bool isAI(const QVariant& value) {
    return value.typeId() == QMetaType::QString &&
           value.toString() == QLatin1String(AuthorshipMarks::aiValue);
}

}  // namespace

AuthorshipMarks::AuthorshipMarks(MarkView& view) : m_view(view) {
    m_paragraphConnection = QObject::connect(
        m_view.document().textStorage().document(), &QTextDocument::contentsChange,
        [this](int position, int, int added) { paragraphsChanged(position, added); });
    m_editConnection =
        QObject::connect(&m_view.document(), &EditorEngine::textReplaced,
                         [this](qsizetype location, qsizetype removed, qsizetype added) {
                             textReplaced(location, removed, added);
                         });
}

AuthorshipMarks::~AuthorshipMarks() {
    // The lambdas capture this and the connections have no context object, so they would outlive
    // this object and call into it if they were not cut here.
    QObject::disconnect(m_paragraphConnection);
    QObject::disconnect(m_editConnection);
}

void AuthorshipMarks::textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
    if (!m_edited) {
        m_edited = TextRange{location, added};
        return;
    }
    // One stretch holds both: what it held before (moved by the edit) and what came in.
    const qsizetype start = std::min(m_edited->location, location);
    qsizetype end = m_edited->end();
    // An old end behind the removed text moves with the edit: {10,5} with 1 character replaced by
    // 3 at 12 ends at 15 + 2 = 17, giving {10,7}.
    if (end > location + removed) {
        end += added - removed;
    } else {
        // The old end lay before or inside the removed text, so the new text sets the end: {10,5}
        // with 3 characters inserted at 20 gives {10,13}, the gap included.
        end = std::max(std::min(end, location), location + added);
    }
    m_edited = TextRange{start, std::max<qsizetype>(0, end - start)};
}

AuthorshipStats AuthorshipMarks::count(const AttributedText& text) {
    return count(text, TextRange{0, text.length()});
}

AuthorshipStats AuthorshipMarks::count(const AttributedText& text, TextRange range) {
    AuthorshipStats stats;
    range = range.clamped(text.length());
    if (range.isEmpty()) {
        return stats;
    }
    const QString string = text.substring(range);
    text.enumerateAttribute(
        TextAttributeKey::authorship, range, [&](TextRange run, const QVariant& value) {
            // A run of two letters, a line feed and two letters has 5 characters and counts 4. The
            // subtraction turns the run's document position into one within string.
            const qsizetype counted =
                run.length -
                QStringView(string).mid(run.location - range.location, run.length).count(u'\n');
            if (counted < 1) {
                return;
            }
            (isAI(value) ? stats.ai : stats.mine) += counted;
        });
    return stats;
}

void AuthorshipMarks::paragraphsChanged(int position, int added) {
    // Empty means that no counts are kept, so there is nothing to carry over.
    if (m_blocks.empty()) {
        return;
    }
    const int oldCount = int(m_blocks.size());
    const BlockChange change =
        BlockChange::of(*m_view.document().textStorage().document(), position, added, oldCount);
    if (!change.followable(oldCount)) {
        // countedText() then finds the size wrong and counts each paragraph anew.
        m_blocks.clear();
        return;
    }
    const auto [first, last, oldLast] = change;
    // Both ends are inclusive. With first 3, oldLast 3 and last 4, one entry goes and two unknown
    // ones take its place; the later entries shift by one and keep their counts.
    m_blocks.erase(m_blocks.begin() + first, m_blocks.begin() + oldLast + 1);
    m_blocks.insert(m_blocks.begin() + first, std::size_t(last - first + 1), BlockCount{});
}

AuthorshipStats AuthorshipMarks::countedText() {
    const TextStorage& storage = m_view.document().textStorage();
    const QTextDocument* doc = storage.document();
    if (m_blocks.size() != std::size_t(doc->blockCount())) {
        m_blocks.assign(std::size_t(doc->blockCount()), BlockCount{});
    }
    AuthorshipStats total;
    QTextBlock block;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        BlockCount& counted = m_blocks[i];
        if (!counted.known) {
            // Neighbouring unknown paragraphs are walked with next(); the lookup by number is
            // needed only at the first one and after a gap.
            if (!block.isValid() || block.blockNumber() != int(i)) {
                block = doc->findBlockByNumber(int(i));
            }
            // A block's length includes its separator, so the last block may reach past the text;
            // count() clamps the range and leaves line feeds out.
            counted.stats = count(storage, TextRange{block.position(), qsizetype(block.length())});
            counted.known = true;
            block = block.next();
        }
        total.mine += counted.stats.mine;
        total.ai += counted.stats.ai;
    }
    return total;
}

void AuthorshipMarks::publishStats() {
    EditorController* controller = m_view.document().attachments().controller();
    // Without a controller nothing is counted; the unknown paragraphs wait for the next call.
    if (!controller) {
        return;
    }
    controller->setAuthorshipStats(countedText());
}

void AuthorshipMarks::publishAuthorshipStats(EditorEngine&) {
    publishStats();
}

TextRange AuthorshipMarks::markRange() const {
    const EditorEngine& engine = m_view.document();
    const qsizetype length = engine.textStorage().length();
    TextRange range = m_view.selection().range();
    if (range.isEmpty()) {
        range = engine.textStorage().paragraphRange(range.location);
    }
    return range.clamped(length);
}

bool AuthorshipMarks::differs(TextRange range, bool asAI) const {
    bool found = false;
    m_view.document().textStorage().enumerateAttribute(
        TextAttributeKey::authorship, range, [&](TextRange, const QVariant& value) {
            // Mark as Mine removes the attribute, so a string of any value is a change there,
            // while Mark as AI changes whatever is not already "ai".
            if (asAI ? !isAI(value) : value.typeId() == QMetaType::QString) {
                found = true;
            }
        });
    return found;
}

bool AuthorshipMarks::canMark(bool asAI) const {
    const TextRange range = markRange();
    return !range.isEmpty() && differs(range, asAI);
}

void AuthorshipMarks::markSelection(bool asAI) {
    EditorEngine& engine = m_view.document();
    const TextRange range = markRange();
    if (range.isEmpty() || !differs(range, asAI)) {
        return;
    }
    engine.selection().setActive(&m_view.selection());  // the command acts in this view
    // Read after setActive() and before the replacement, since it is put back at the end; the text
    // keeps its length, so the offsets still hold.
    const TextRange selection = engine.selection().range();
    AttributedString copy = engine.textStorage().attributedSubstring(range);
    const TextRange whole{0, copy.length()};
    copy.removeAttribute(TextAttributeKey::authorship, whole);
    if (asAI) {
        copy.addAttribute(TextAttributeKey::authorship, QString::fromLatin1(aiValue), whole);
    }
    // The typing run is ended on both sides so that typing before or after does not join this undo
    // step.
    engine.endTypingRun();
    engine.replaceText(range, copy,
                       asAI ? QStringLiteral("Mark as AI") : QStringLiteral("Mark as Mine"),
                       selection.end());
    engine.endTypingRun();
    engine.selection().select(selection.location, selection.end());
    refreshEdited();
    if (EditorController* controller = m_view.document().attachments().controller()) {
        controller->markDirty();
    }
}

void AuthorshipMarks::applyTint() {
    applyTint(TextRange{0, m_view.document().textStorage().length()});
    m_edited.reset();  // every paragraph's tint is up to date
}

void AuthorshipMarks::applyTint(TextRange in) {
    TextDecorationLayer& layer = m_view.decorationLayer();
    const TextStorage& storage = m_view.document().textStorage();
    const TextRange range = in.clamped(storage.length());
    // Removed before the early return, so that switching the display off also clears colours laid
    // earlier.
    layer.tints().remove(range);
    if (!MarkSettings::showAuthorship(m_view.markDefaults()) || range.isEmpty()) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    const bool dark = theme.paperIsDark();
    const bool focus = m_view.focusModeEnabled();
    const TextRange caretParagraph =
        m_view.document().textStorage().paragraphRange(m_view.selection().range().end());
    storage.enumerateAttribute(
        TextAttributeKey::authorship, range, [&](TextRange run, const QVariant& value) {
            if (!isAI(value)) {
                return;
            }
            // The two half-open ranges overlap. A run that reaches into the caret's paragraph
            // keeps full strength over its whole length.
            const bool touchesCaret =
                run.location < caretParagraph.end() && caretParagraph.location < run.end();
            const float alpha = focus && !touchesCaret ? 0.28f : 1.0f;
            // Colours go in steps of two characters, each chosen by its document position: a run
            // from 10 to 15 gets pieces at 10, 12 and 14, the last one a single character.
            for (qsizetype i = run.location; i < run.end(); i += 2) {
                QColor colour = theme.authorshipAI.color(int(i), dark);
                colour.setAlphaF(alpha);
                layer.tints().set(TextRange{i, std::min<qsizetype>(2, run.end() - i)}, colour);
            }
        });
}

std::vector<TextRange> AuthorshipMarks::retint(TextRange range) {
    const EditorEngine& engine = m_view.document();
    const qsizetype length = engine.textStorage().length();
    range = range.clamped(length);
    // For an edit inside a paragraph from 20 to 30 the stretch is 19 to 30.
    const qsizetype start =
        std::max<qsizetype>(0, engine.textStorage().paragraphRange(range.location).location - 1);
    const qsizetype end = std::min(engine.textStorage().paragraphRange(range.end()).end(), length);
    if (end <= start) {
        return {};
    }
    RangeRuns<QColor>& tints = m_view.decorationLayer().tints();
    const auto runsIn = [&] {
        RangeRuns<QColor> runs;
        tints.forEach(start, end,
                      [&](const RangeRuns<QColor>::Run& run) { runs.set(run.range, run.value); });
        return runs;
    };
    // The runs are copied before applyTint() overwrites them; comparing afterwards leaves
    // unchanged text, such as a paragraph without tint, out of the repaint.
    const RangeRuns<QColor> before = runsIn();
    applyTint(TextRange{start, end - start});
    return runsIn().differencesFrom(before);
}

void AuthorshipMarks::refreshAt(qsizetype location) {
    const EditorEngine& engine = m_view.document();
    const qsizetype length = engine.textStorage().length();
    if (length == 0) {
        m_view.decorationLayer().tints().clear();
        m_edited.reset();
        return;
    }
    if (m_view.focusModeEnabled()) {
        // The tint follows the caret's paragraph: the whole text again, repainted where it
        // changed.
        m_view.refreshOverlaysWhereChanged();
        m_edited.reset();
        publishStats();
        return;
    }
    const TextRange paragraph =
        engine.textStorage().paragraphRange(std::clamp<qsizetype>(location, 0, length));
    // Repainted only where the tint changed (nowhere in the writer's own text).
    m_view.setNeedsDisplay(retint(paragraph));
    // Edits that reach outside this paragraph stay recorded for refreshEdited().
    if (m_edited && m_edited->location >= paragraph.location &&
        m_edited->end() <= paragraph.end()) {
        m_edited.reset();  // the edits since the last refresh lay in this paragraph
    }
}

void AuthorshipMarks::refreshEdited() {
    // Taken out first, so that a stretch is used once whichever branch runs.
    const std::optional<TextRange> edited = std::exchange(m_edited, std::nullopt);
    if (m_view.focusModeEnabled() || !m_view.decorationLayer().rehearsal().empty()) {
        // The dimming follows the caret, the rehearsal's colours their own lines: all again.
        m_view.refreshOverlays();
    } else if (edited) {
        if (m_view.document().textStorage().length() == 0) {
            m_view.decorationLayer().tints().clear();
        } else {
            m_view.setNeedsDisplay(retint(*edited));
        }
    }
    publishStats();
}

void AuthorshipMarks::refreshAll() {
    m_edited.reset();
    m_view.refreshOverlays();
    publishStats();
}

}  // namespace vivevod
