#pragma once

#include "editor/layout/TextPaint.h"
#include "marks/FocusDimming.h"
#include "marks/RangeRuns.h"

#include <QColor>

#include <vector>

namespace vivevod {

class TextStorage;

// The editor's decorations that exist only while painting, laid over the stretch of text being
// painted (as colour runs, and the underlines as character formats), in this order: focus mode's
// dimming (a dimmed run keeps its own colour, a character colour say, at the dim alpha; a run
// without a colour takes the body colour), the production highlight's colours (which carry the
// dimming of their paragraph themselves), the authorship tint (which carries its own alpha), and
// the style check's dotted underlines; the rehearsal dimming's colours lie over all of them. The
// style check's reasons ride along for the tool tips. The colours, underlines and reasons follow
// edits of the text (textReplaced()); so does the dimming until its owner recomputes it, so that
// the new dimming can be compared with the old one where the text is. Nothing reaches the text
// storage, the undo history or the saved file.
//
// Same thread as the storage.
class TextDecorationLayer {
  public:
    explicit TextDecorationLayer(const TextStorage& storage) : m_storage(storage) {}

    // Replaces the dimming; the stretches of text whose dimming changed, in text order.
    std::vector<TextRange> setFocusDims(std::vector<FocusDimming::Dim> dims);
    const std::vector<FocusDimming::Dim>& focusDims() const { return m_dims; }

    // The temporary foreground colours (production highlight).
    RangeRuns<QColor>& foregrounds() { return m_foregrounds; }
    const RangeRuns<QColor>& foregrounds() const { return m_foregrounds; }
    // The authorship tint, laid over the production highlight.
    RangeRuns<QColor>& tints() { return m_tints; }
    const RangeRuns<QColor>& tints() const { return m_tints; }
    // The rehearsal dimming: the writer's lines and the faded other parts, over everything.
    RangeRuns<QColor>& rehearsal() { return m_rehearsal; }
    const RangeRuns<QColor>& rehearsal() const { return m_rehearsal; }
    // The dotted underlines with their colours, and the reasons (style check).
    RangeRuns<QColor>& underlines() { return m_underlines; }
    const RangeRuns<QColor>& underlines() const { return m_underlines; }
    RangeRuns<QString>& reasons() { return m_reasons; }
    const RangeRuns<QString>& reasons() const { return m_reasons; }

    // Whether painting has anything to lay over the text.
    bool isEmpty() const {
        return m_dims.empty() && m_foregrounds.empty() && m_tints.empty() && m_rehearsal.empty() &&
               m_underlines.empty();
    }
    // Follows an edit of the text: `removed` characters at `location` became `added` ones.
    void textReplaced(qsizetype location, qsizetype removed, qsizetype added);

    // What painting lays over the text positions from `from` to `to`: the colour of every
    // stretch whose colour a decoration changes (the text's own colour, `bodyText` where it has
    // none, at the dimming's alpha where only the dimming changes it), and a selection with the
    // dotted underline for every underlined stretch.
    TextPaint paint(qsizetype from, qsizetype to, const QColor& bodyText) const;

  private:
    const TextStorage& m_storage;
    std::vector<FocusDimming::Dim> m_dims;
    RangeRuns<QColor> m_foregrounds;
    RangeRuns<QColor> m_tints;
    RangeRuns<QColor> m_rehearsal;
    RangeRuns<QColor> m_underlines;
    RangeRuns<QString> m_reasons;
};

}  // namespace vivevod
