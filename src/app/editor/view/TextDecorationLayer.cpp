/*
 * Builds the focus dimming as paint-time selections. setFocusDims() keeps the ranges, and
 * selections() later clips them to the painted stretch and splits them by stored foreground,
 * giving one selection per run.
 */
#include "editor/view/TextDecorationLayer.h"

#include "editor/engine/TextStorage.h"

#include <QBrush>
#include <QTextCursor>

namespace vivevod {

bool TextDecorationLayer::setFocusDims(std::vector<FocusDimming::Dim> dims) {
    // Vector equality is by order too, so the same dims in another order count as a change.
    if (dims == m_dims) {
        return false;
    }
    m_dims = std::move(dims);
    return true;
}

QList<QAbstractTextDocumentLayout::Selection> TextDecorationLayer::selections(
    qsizetype from, qsizetype to, const QColor& bodyText) const {
    QList<QAbstractTextDocumentLayout::Selection> out;
    QTextDocument* document = m_storage.document();
    for (const FocusDimming::Dim& dim : m_dims) {
        const qsizetype start = std::max(dim.range.location, from);
        const qsizetype end = std::min(dim.range.end(), to);
        // A dim over 10 to 50 painted from 40 to 80 gives 40 to 50; one ending at 40 gives
        // nothing.
        if (end <= start) {
            continue;
        }
        m_storage.enumerateAttribute(QTextFormat::ForegroundBrush, TextRange{start, end - start},
                                     [&](TextRange run, const QVariant& value) {
                                         QColor color = bodyText;
                                         if (value.canConvert<QBrush>()) {
                                             const QBrush brush = value.value<QBrush>();
                                             // A brush without a style still reports a colour,
                                             // black by default, so it must not replace the body
                                             // colour.
                                             if (brush.style() != Qt::NoBrush) {
                                                 color = brush.color();
                                             }
                                         }
                                         // Replaces the colour's own alpha; the two are not
                                         // multiplied.
                                         color.setAlphaF(float(dim.alpha));
                                         QAbstractTextDocumentLayout::Selection selection;
                                         selection.cursor = QTextCursor(document);
                                         selection.cursor.setPosition(int(run.location));
                                         // Keeping the anchor at the run's start is what makes the
                                         // cursor span the run.
                                         selection.cursor.setPosition(int(run.end()),
                                                                      QTextCursor::KeepAnchor);
                                         selection.format.setForeground(color);
                                         out.append(selection);
                                     });
    }
    return out;
}

}  // namespace vivevod
