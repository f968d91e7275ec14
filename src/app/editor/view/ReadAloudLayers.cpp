/*
 * Holds what a table read lays over an editor view and writes the rehearsal colours into the
 * decoration layer. Setting a dimming stores it and lays it at once. Each laying rebuilds the
 * whole rehearsal layer from the stored ranges, the current text and the current theme, so it can
 * be repeated whenever one of them changes.
 */
#include "editor/view/ReadAloudLayers.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/RepaintSink.h"
#include "marks/TextDecorationLayer.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QBrush>
#include <QWidget>

namespace vivevod {

void ReadAloudLayers::setTextUnderlay(TextUnderlay underlay) {
    m_textUnderlay = std::move(underlay);
    m_viewport.update();
}

void ReadAloudLayers::setRehearseDim(RehearseDim dim) {
    m_rehearseDim = std::move(dim);
    layRehearseDim();
}

void ReadAloudLayers::removeRehearseDim() {
    if (!m_rehearseDim) {
        return;
    }
    // Dropped before the refresh, so that a rebuild which lays the dimming again finds none and
    // the colours stay off.
    m_rehearseDim.reset();
    m_overlays.refreshOverlays();
}

void ReadAloudLayers::layRehearseDim() {
    RangeRuns<QColor>& layer = m_decorations.rehearsal();
    if (!m_rehearseDim) {
        if (!layer.empty()) {
            layer.clear();
            m_repaints.setNeedsDisplay();
        }
        return;
    }
    layer.clear();
    const TextStorage& storage = m_document.textStorage();
    const qsizetype length = storage.length();
    const Theme& theme = ThemeStore::shared().current();
    const QColor body = theme.bodyText;
    for (const TextRange& range : m_rehearseDim->others) {
        // A range that does not fit is skipped whole, not trimmed: in a text of 100 characters, 90
        // with length 10 is kept, with length 11 skipped.
        if (range.location < 0 || range.length <= 0 || range.end() > length) {
            continue;
        }
        // Each run keeps its own colour (a character colour, say), faded.
        storage.enumerateAttribute(QTextFormat::ForegroundBrush, range,
                                   [&](TextRange run, const QVariant& value) {
                                       QColor colour = body;
                                       if (value.canConvert<QBrush>()) {
                                           const QBrush brush = value.value<QBrush>();
                                           if (brush.style() != Qt::NoBrush) {
                                               colour = brush.color();
                                           }
                                       }
                                       // Replaces the colour's own alpha instead of scaling it:
                                       // 0.3 becomes 0.6 too.
                                       colour.setAlphaF(0.6f);
                                       layer.set(run, colour);
                                   });
    }
    const QColor accent = theme.accent;
    // Set after the others, so a range in both lists gets the accent last.
    for (const TextRange& range : m_rehearseDim->mine) {
        if (range.location < 0 || range.length <= 0 || range.end() > length) {
            continue;
        }
        layer.set(range, accent);
    }
    m_repaints.setNeedsDisplay();
}

}  // namespace vivevod
