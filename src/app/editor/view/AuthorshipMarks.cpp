/*
 * Derives everything about authorship from one text attribute, read as runs from the view's text
 * storage. Counting sums the runs and hands the totals to the controller, while tinting writes
 * colours into the view's decoration layer and leaves the text alone. Marking is the one path that
 * changes the text: it replaces the range with a copy carrying the new attribute, then refreshes
 * the overlays and the totals and marks the controller dirty. Selection, focus mode and caret are
 * read from the view on each call, so no copy of them is kept here.
 */
#include "editor/view/AuthorshipMarks.h"

#include "Theme.h"
#include "ThemeStore.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/FocusDimming.h"
#include "editor/view/MarkSettings.h"
#include "editor/view/TextDecorationLayer.h"

namespace vivevod {

namespace {

// The type is tested before the text, so a missing value or one of another type counts as the
// writer's own.
bool isAI(const QVariant& value) {
    return value.typeId() == QMetaType::QString &&
           value.toString() == QLatin1String(AuthorshipMarks::aiValue);
}

}  // namespace

AuthorshipStats AuthorshipMarks::count(const AttributedText& text) {
    AuthorshipStats stats;
    const qsizetype length = text.length();
    if (length == 0) {
        return stats;
    }
    const QString string = text.string();
    text.enumerateAttribute(TextAttributeKey::authorship, TextRange{0, length},
                            [&](TextRange run, const QVariant& value) {
                                // Lengths are in UTF-16 units, less the line feeds inside the run:
                                // "abc\nde" has length 6 and counts 5. A run of line feeds alone
                                // gives 0 and is skipped.
                                const qsizetype counted =
                                    run.length -
                                    QStringView(string).mid(run.location, run.length).count(u'\n');
                                if (counted < 1) {
                                    return;
                                }
                                (isAI(value) ? stats.ai : stats.mine) += counted;
                            });
    return stats;
}

void AuthorshipMarks::publishStats() {
    EditorController* controller = m_view.controller();
    if (!controller) {
        return;
    }
    controller->setAuthorshipStats(count(m_view.engine().textStorage()));
}

void AuthorshipMarks::publishAuthorshipStats(EditorEngine&) {
    publishStats();
}

TextRange AuthorshipMarks::markRange() const {
    const EditorEngine& engine = m_view.engine();
    const qsizetype length = engine.textStorage().length();
    TextRange range = engine.selectedRange();
    if (range.isEmpty()) {
        range = engine.paragraphRange(range.location);
    }
    return range.clamped(length);
}

// The two directions test differently: for AI, one run without the "ai" value is enough, while for
// Mine any string value counts, whatever it says, since marking as Mine removes the attribute
// altogether.
bool AuthorshipMarks::differs(TextRange range, bool asAI) const {
    bool found = false;
    m_view.engine().textStorage().enumerateAttribute(
        TextAttributeKey::authorship, range, [&](TextRange, const QVariant& value) {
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
    EditorEngine& engine = m_view.engine();
    const TextRange range = markRange();
    if (range.isEmpty() || !differs(range, asAI)) {
        return;
    }
    // Taken before the replacement so that it can be put back afterwards. The copy has the same
    // length as the range, so these positions still fit the text.
    const TextRange selection = engine.selectedRange();
    AttributedString copy = engine.textStorage().attributedSubstring(range);
    const TextRange whole{0, copy.length()};
    copy.removeAttribute(TextAttributeKey::authorship, whole);
    if (asAI) {
        copy.addAttribute(TextAttributeKey::authorship, QString::fromLatin1(aiValue), whole);
    }
    // Typing runs are ended on both sides of the replacement, which keeps the mark apart from the
    // typing before and after it.
    engine.endTypingRun();
    engine.replaceText(range, copy,
                       asAI ? QStringLiteral("Mark as AI") : QStringLiteral("Mark as Mine"),
                       selection.end());
    engine.endTypingRun();
    engine.setSelection(selection.location, selection.end());
    refreshAll();
    if (EditorController* controller = m_view.controller()) {
        controller->markDirty();
    }
}

void AuthorshipMarks::applyTint() {
    applyTint(TextRange{0, m_view.engine().textStorage().length()});
}

void AuthorshipMarks::applyTint(TextRange in) {
    TextDecorationLayer& layer = m_view.decorationLayer();
    const TextStorage& storage = m_view.engine().textStorage();
    const TextRange range = in.clamped(storage.length());
    // Old tints go before the setting is checked, so a call made with authorship switched off
    // still clears the range.
    layer.tints().remove(range);
    if (!MarkSettings::showAuthorship(m_view.markDefaults()) || range.isEmpty()) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    const bool dark = theme.paperIsDark();
    const bool focus = m_view.settings().focusModeEnabled;
    const TextRange caretParagraph =
        m_view.engine().paragraphRange(m_view.engine().selectedRange().end());
    storage.enumerateAttribute(
        TextAttributeKey::authorship, range, [&](TextRange run, const QVariant& value) {
            if (!isAI(value)) {
                return;
            }
            // Both ranges are half-open, so a run 0 to 10 does not touch a caret paragraph 10 to
            // 20. The test covers the run as a whole: one that reaches into the caret's paragraph
            // stays at full strength along its entire length.
            const bool touchesCaret =
                run.location < caretParagraph.end() && caretParagraph.location < run.end();
            const float alpha = focus && !touchesCaret ? 0.28f : 1.0f;
            // Colour changes every two characters and is picked by document position. A run from
            // 10 to 15 gets stretches at 10, 12 and 14, the last cut to one character.
            for (qsizetype i = run.location; i < run.end(); i += 2) {
                QColor colour = theme.authorshipAI.color(int(i), dark);
                colour.setAlphaF(alpha);
                layer.tints().set(TextRange{i, std::min<qsizetype>(2, run.end() - i)}, colour);
            }
        });
}

void AuthorshipMarks::refreshAt(qsizetype location) {
    const EditorEngine& engine = m_view.engine();
    const qsizetype length = engine.textStorage().length();
    if (length == 0) {
        m_view.decorationLayer().tints().clear();
        return;
    }
    // In focus mode a tint's strength depends on which paragraph holds the caret, so an edit can
    // change tints far from it.
    if (m_view.settings().focusModeEnabled) {
        refreshAll();
        return;
    }
    const TextRange paragraph = engine.paragraphRange(std::clamp<qsizetype>(location, 0, length));
    const qsizetype start = std::max<qsizetype>(0, paragraph.location - 1);
    const qsizetype end = std::min(paragraph.end(), length);
    if (end > start) {
        applyTint(TextRange{start, end - start});
        m_view.setNeedsDisplay();
    }
}

void AuthorshipMarks::refreshAll() {
    m_view.refreshOverlays();
    publishStats();
}

}  // namespace vivevod
