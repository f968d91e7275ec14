#include "editor/layout/ScreenplayDocumentLayout.h"

#include "editor/layout/BlockChange.h"
#include "editor/layout/ColouredText.h"
#include "editor/layout/DecorationGuard.h"
#include "editor/layout/PaintedPixels.h"
#include "renderkit/ParagraphLineBreaker.h"

#include <QElapsedTimer>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

QT_BEGIN_NAMESPACE
// The resolution Qt's text layout relates paint-device resolutions to (its spacing between
// paragraphs and its line distances scale by the device's resolution over this one).
Q_GUI_EXPORT int qt_defaultDpi();
QT_END_NAMESPACE

namespace vivevod {

namespace {

// Vertical and horizontal positions are computed in 1/64 points, truncating each measurement
// the way Qt's text layout does, so that sums are exact and agree with it to the last unit.
qint64 fixed(qreal value) {
    return qint64(int(value * qreal(64)));
}

qreal real(qint64 value) {
    return qreal(value) / qreal(64);
}

enum class Hit { before, after, inside, exact };

Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment) {
    if (!(alignment & Qt::AlignHorizontal_Mask)) {
        alignment |= Qt::AlignLeft;
    }
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft) {
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        }
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

}  // namespace

ScreenplayDocumentLayout::ScreenplayDocumentLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document) {}

ScreenplayDocumentLayout::~ScreenplayDocumentLayout() = default;

qreal ScreenplayDocumentLayout::leftEdge() const {
    return document()->documentMargin();
}

qreal ScreenplayDocumentLayout::rightEdge() const {
    const qreal width = document()->pageSize().width();
    if (width < 0) {
        return qreal(1 << 24);
    }
    return real(fixed(width) - fixed(document()->documentMargin()));
}

qreal ScreenplayDocumentLayout::deviceScale() const {
    const QPaintDevice* device = paintDevice();
    if (!device) {
        return 1;
    }
    return qreal(device->logicalDpiY()) / qreal(qt_defaultDpi());
}

qint64 ScreenplayDocumentLayout::layoutBlock(const QTextBlock& block,
                                             const QTextBlockFormat& format) const {
    return fixed(breakLines(*block.layout(), block.textDirection(), format));
}

qreal ScreenplayDocumentLayout::emptyLineCaretX(const QTextBlock& block,
                                                const QTextBlockFormat& format) const {
    QTextLayout layout(QString(), block.charFormat().font());
    breakLines(layout, block.textDirection(), format);
    if (layout.lineCount() == 0) {
        return leftEdge();
    }
    // Placed as placeBlock() places a paragraph.
    return real(fixed(leftEdge())) + layout.lineAt(0).cursorToX(0);
}

qreal ScreenplayDocumentLayout::breakLines(QTextLayout& layout, Qt::LayoutDirection direction,
                                           const QTextBlockFormat& format) const {
    const QTextOption defaults = document()->defaultTextOption();
    QTextOption option = defaults;
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = defaults.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
        alignment = format.alignment();
    }
    if (format.nonBreakableLines() || document()->pageSize().width() < 0) {
        option.setWrapMode(QTextOption::ManualWrap);
    }
    layout.setTextOption(option);
    // The paragraph keeps the glyphs the line breaking shaped: drawing, hit tests and caret
    // places use them instead of shaping the text again each time (every paint of it, else).
    // An edit of the paragraph drops them with the rest of its layout. The cost is memory: about
    // 12 MB for a 200-page script laid out whole.
    layout.setCacheEnabled(true);

    const qint64 xLeft = fixed(leftEdge());
    const qint64 xRight = fixed(rightEdge());
    qint64 indent = 0;
    if (format.indent() != 0) {
        indent = fixed(qreal(format.indent()) * deviceScale() * document()->indentWidth());
    }
    const bool rightToLeft = direction == Qt::RightToLeft;
    const qint64 left0 = xLeft + fixed(format.leftMargin()) + (rightToLeft ? 0 : indent);
    const qint64 right0 = xRight - (fixed(format.rightMargin()) + (rightToLeft ? indent : 0));
    const qint64 textIndent = fixed(format.textIndent());
    const qint64 firstLeft = left0 + (rightToLeft ? 0 : textIndent);
    const qint64 firstRight = right0 - (rightToLeft ? textIndent : 0);

    // The one line breaker of the rendering kit breaks the paragraph, as it does for the
    // preview, the pagination and the PDF.
    ParagraphLineBreaker::Box box;
    box.firstLineLeft = real(firstLeft - xLeft);
    box.firstLineWidth = real(firstRight - firstLeft);
    box.left = real(left0 - xLeft);
    box.width = real(right0 - left0);
    box.alignment = visualAlignment(direction, alignment);
    return ParagraphLineBreaker::breakLines(layout, box);
}

std::vector<ScreenplayDocumentLayout::LineGeometry> ScreenplayDocumentLayout::linesBefore(
    const QTextBlock& block, int position) const {
    std::vector<LineGeometry> lines;
    const QTextLayout* layout = block.layout();
    if (!layout) {
        return lines;
    }
    const int relative = position - block.position();
    // The lines wholly before the line that holds the position.
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (line.textStart() + line.textLength() > relative) {
            break;
        }
        lines.push_back({line.textStart(), line.textLength(), fixed(line.x()), fixed(line.y()),
                         fixed(line.naturalTextWidth())});
    }
    return lines;
}

ScreenplayDocumentLayout::Entry ScreenplayDocumentLayout::entryFor(
    const QTextBlock& block, const Entry* above, std::optional<qint64> estimate) const {
    const QTextBlockFormat format = block.blockFormat();
    Entry entry;
    entry.topMargin = format.topMargin();
    entry.bottomMargin = format.bottomMargin();
    entry.content = estimate ? *estimate : layoutBlock(block, format);
    entry.gap = gapFor(above, entry);
    return entry;
}

qint64 ScreenplayDocumentLayout::gapFor(const Entry* above, const Entry& entry) const {
    if (!above) {
        return 0;
    }
    qreal margin = std::max(entry.topMargin, above->bottomMargin);
    if (margin > 0 && paintDevice()) {
        margin *= deviceScale();
    }
    return fixed(margin);
}

bool ScreenplayDocumentLayout::indexCoversDocument() const {
    return !m_index.empty() && m_index.size() == document()->blockCount();
}

qint64 ScreenplayDocumentLayout::placeBlock(const QTextBlock& block, int index) const {
    const qint64 top = m_index.top(index) + m_index.at(index).gap;
    QTextLayout* layout = block.layout();
    const QPointF wanted(real(fixed(leftEdge())), real(top));
    if (layout->position() != wanted) {
        layout->setPosition(wanted);
    }
    return top;
}

void ScreenplayDocumentLayout::relayoutAll() {
    QTextDocument* doc = document();
    if (m_pendingFrom >= 0) {
        m_pendingFrom = -1;
        queuePendingNotice();  // nothing waits any more
    }
    ++m_layoutGeneration;
    m_index.clear();
    if (doc->pageSize().isNull()) {
        return;
    }
    std::vector<Entry> entries;
    entries.reserve(size_t(doc->blockCount()));
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const Entry entry = entryFor(block, entries.empty() ? nullptr : &entries.back());
        entries.push_back(entry);
    }
    m_index.assign(entries);
}

void ScreenplayDocumentLayout::holdLayout() {
    m_held = true;
}

void ScreenplayDocumentLayout::releaseLayout(qreal firstScreenHeight) {
    if (!m_held) {
        return;
    }
    m_held = false;
    if (!m_changedWhileHeld) {
        return;
    }
    m_changedWhileHeld = false;
    if (!std::isfinite(firstScreenHeight) || document()->pageSize().isNull()) {
        documentChanged(0, 0, document()->characterCount());
        return;
    }
    const QSizeF oldSize = m_lastSize;
    layoutFirstScreen(fixed(std::max<qreal>(0, firstScreenHeight)));
    m_lastSize = documentSize();
    emit update(QRectF(0, 0, rightEdge() + leftEdge(), real(totalHeight())));
    if (m_lastSize != oldSize) {
        emit documentSizeChanged(m_lastSize);
    }
    if (m_pendingFrom >= 0) {
        QTimer::singleShot(0, this, &ScreenplayDocumentLayout::continuePendingLayout);
    }
}

void ScreenplayDocumentLayout::layoutFirstScreen(qint64 limit) {
    QTextDocument* doc = document();
    ++m_layoutGeneration;
    m_index.clear();
    m_pendingFrom = -1;
    std::vector<Entry> entries;
    entries.reserve(size_t(doc->blockCount()));
    qint64 bottom = 0;
    qint64 sampleHeight = 0;
    qint64 sampleLength = 0;
    qint64 lineHeight = 0;
    QTextBlock block = doc->begin();
    for (; block.isValid() && bottom <= limit; block = block.next()) {
        const Entry entry = entryFor(block, entries.empty() ? nullptr : &entries.back());
        entries.push_back(entry);
        bottom += entry.advance();
        sampleHeight += entry.content;
        sampleLength += block.length();
        if (block.layout()->lineCount() == 1 && (lineHeight == 0 || entry.content < lineHeight)) {
            lineHeight = entry.content;
        }
    }
    if (block.isValid()) {
        // The rest: the height the first screen's paragraphs have per character, at least one
        // line each.
        m_pendingFrom = int(entries.size());
        const double perCharacter =
            sampleLength > 0 ? double(sampleHeight) / double(sampleLength) : 0.0;
        for (; block.isValid(); block = block.next()) {
            entries.push_back(
                entryFor(block, entries.empty() ? nullptr : &entries.back(),
                         std::max(lineHeight, qint64(perCharacter * double(block.length() - 1)))));
        }
    }
    m_index.assign(entries);
}

bool ScreenplayDocumentLayout::layoutPendingFor(qint64 budgetMs) {
    if (m_pendingFrom < 0) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const int first = m_pendingFrom;
    std::vector<Entry> entries;
    std::optional<Entry> above;
    if (first > 0) {
        above = m_index.at(first - 1);
    }
    QTextBlock block = document()->findBlockByNumber(first);
    for (; block.isValid(); block = block.next()) {
        entries.push_back(
            entryFor(block, entries.empty() ? (above ? &*above : nullptr) : &entries.back()));
        if (budgetMs >= 0 && entries.size() % 16 == 0 && clock.elapsed() >= budgetMs) {
            block = block.next();
            break;
        }
    }
    m_index.replace(first, int(entries.size()), entries);
    m_pendingFrom = block.isValid() ? first + int(entries.size()) : -1;
    return m_pendingFrom >= 0;
}

void ScreenplayDocumentLayout::continuePendingLayout() {
    if (m_pendingFrom < 0) {
        return;
    }
    // A few milliseconds a turn, so that keys and paints wait no longer than that.
    if (layoutPendingFor(4)) {
        QTimer::singleShot(0, this, &ScreenplayDocumentLayout::continuePendingLayout);
    } else {
        queuePendingNotice();
    }
}

void ScreenplayDocumentLayout::finishPendingLayout() {
    if (m_pendingFrom < 0) {
        return;
    }
    layoutPendingFor(-1);
    queuePendingNotice();
}

void ScreenplayDocumentLayout::ensureLaidOut(int index) const {
    if (m_pendingFrom >= 0 && index >= m_pendingFrom) {
        // Asking is not changing: the rest is laid out as it would have been a moment later.
        const_cast<ScreenplayDocumentLayout*>(this)->finishPendingLayout();
    }
}

void ScreenplayDocumentLayout::queuePendingNotice() {
    if (m_pendingNoticeQueued) {
        return;
    }
    m_pendingNoticeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_pendingNoticeQueued = false;
        if (!document()->pageSize().isNull()) {
            const QSizeF size = documentSize();
            emit update(QRectF(0, 0, rightEdge() + leftEdge(), real(totalHeight())));
            if (size != m_lastSize) {
                m_lastSize = size;
                emit documentSizeChanged(size);
            }
        }
        if (m_pendingFrom < 0) {
            emit pendingLayoutFinished();
        }
    });
}

void ScreenplayDocumentLayout::documentChanged(int position, int charsRemoved, int charsAdded) {
    QTextDocument* doc = document();
    const QSizeF oldSize = m_lastSize;
    if (m_held) {
        ++m_layoutGeneration;  // the release lays everything out; readers start again then
        m_index.clear();
        m_pendingFrom = -1;
        m_changedWhileHeld = true;
        return;
    }
    if (m_pendingFrom >= 0) {
        // An edit before the late paragraphs were laid out: those first, then the edit.
        finishPendingLayout();
    }
    if (doc->pageSize().isNull()) {
        ++m_layoutGeneration;  // nothing is laid out; readers start again
        m_index.clear();
        return;
    }
    const int newCount = doc->blockCount();
    const int oldCount = m_index.size();
    const BlockChange change = BlockChange::of(*doc, position, charsAdded, oldCount);
    const auto [first, last, oldLast] = change;
    const QTextBlock firstBlock = doc->findBlockByNumber(first);

    QRectF dirty;
    if (!change.followable(oldCount)) {
        relayoutAll();
        dirty = QRectF(0, 0, rightEdge() + leftEdge(), real(totalHeight()));
    } else {
        const qint64 oldTop = m_index.top(first);
        // Characters of one paragraph restyled in place (a colour, a revision stamp): when all
        // its lines keep their characters and places, only the lines of those characters change.
        const bool restyled = first == last && newCount == oldCount && charsRemoved == charsAdded;
        const int blockEnd = firstBlock.position() + firstBlock.length();
        const std::vector<LineGeometry> oldAllLines =
            restyled ? linesBefore(firstBlock, blockEnd) : std::vector<LineGeometry>();
        const qint64 oldTotal = totalHeight();
        // An edit leaves the lines of its first paragraph above the line before the edited one
        // where they were (breaking is greedy; the line before may take a word back), whether it
        // stays inside that paragraph, splits it (Return, a paste) or joins the next one to it:
        // that paragraph keeps its block, whose layout still holds the lines from before the
        // edit. Their geometry is kept to check that afterwards.
        const std::vector<LineGeometry> oldLines =
            first <= oldLast ? linesBefore(firstBlock, position) : std::vector<LineGeometry>();
        const qint64 oldGap = first <= oldLast ? m_index.at(first).gap : -1;
        // The paragraphs [first, oldLast] of the old text are [first, last] of the new one: their
        // entries are replaced, and the ones below move with the index's sums.
        // Where the first block below the change began (its space above it left out); -1 when
        // the change reaches the last block.
        const int oldAfter = oldLast + 1;
        const qint64 oldBelow =
            oldAfter < oldCount ? m_index.top(oldAfter) + m_index.at(oldAfter).gap : -1;
        std::vector<Entry> entries;
        entries.reserve(size_t(last - first + 1));
        std::optional<Entry> above;
        if (first > 0) {
            above = m_index.at(first - 1);
        }
        QTextBlock block = firstBlock;
        for (int i = first; i <= last && block.isValid(); ++i, block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            Entry entry;
            entry.topMargin = format.topMargin();
            entry.bottomMargin = format.bottomMargin();
            entry.content = layoutBlock(block, format);
            entry.gap =
                gapFor(entries.empty() ? (above ? &*above : nullptr) : &entries.back(), entry);
            entries.push_back(entry);
        }
        m_index.replace(first, oldLast - first + 1, entries);
        // The space above the paragraph after the change follows the last one's spacing.
        const int gapEnd = std::min(last + 1, newCount - 1);
        if (gapEnd > last && !entries.empty()) {
            Entry after = m_index.at(gapEnd);
            after.gap = gapFor(&entries.back(), after);
            m_index.set(gapEnd, after);
        }
        // Paragraphs below the change moved unless the changed ones kept their total height.
        const qint64 newTotal = totalHeight();
        qint64 bottom = newTotal == oldTotal && newCount == oldCount ? m_index.top(gapEnd + 1)
                                                                     : std::max(newTotal, oldTotal);
        if (oldBelow >= 0 && last + 1 < newCount) {
            const qint64 newBelow = m_index.top(last + 1) + m_index.at(last + 1).gap;
            if (newBelow != oldBelow) {
                emit blocksMoved(real(oldBelow), real(newBelow - oldBelow));
            }
            // The blocks below only moved, if at all: the change ends where they begin now.
            bottom = newBelow;
        }
        qint64 dirtyTop = oldTop;
        if (oldLines.size() >= 2 && m_index.at(first).gap == oldGap) {
            // Lines above the line before the edited one that kept their place and characters
            // need no repaint.
            const std::vector<LineGeometry> newLines = linesBefore(firstBlock, position);
            if (newLines.size() + 1 >= oldLines.size() &&
                std::equal(oldLines.begin(), oldLines.end() - 1, newLines.begin())) {
                dirtyTop = oldTop + m_index.at(first).gap + oldLines.back().top;
            }
        }
        if (restyled && newTotal == oldTotal && linesBefore(firstBlock, blockEnd) == oldAllLines) {
            const QTextLayout* layout = firstBlock.layout();
            const int from = position - firstBlock.position();
            const QTextLine top = layout->lineForTextPosition(from);
            const QTextLine foot =
                layout->lineForTextPosition(std::max(from, from + charsAdded - 1));
            if (top.isValid() && foot.isValid()) {
                const qint64 blockTop = m_index.top(first) + m_index.at(first).gap;
                dirtyTop = blockTop + fixed(top.y());
                bottom = blockTop + fixed(foot.y() + foot.height());
            }
        }
        dirty = QRectF(0, real(dirtyTop), rightEdge() + leftEdge(), real(bottom - dirtyTop));
        emit blocksRelaidOut(first, last, oldLast);
    }
    m_lastSize = documentSize();
    emit update(dirty);
    if (m_lastSize != oldSize) {
        emit documentSizeChanged(m_lastSize);
    }
}

QSizeF ScreenplayDocumentLayout::documentSize() const {
    const QTextDocument* doc = document();
    if (doc->pageSize().isNull()) {
        return QSizeF();
    }
    return QSizeF(std::max<qreal>(0, doc->pageSize().width()), real(totalHeight()));
}

QRectF ScreenplayDocumentLayout::frameBoundingRect(QTextFrame* frame) const {
    if (document()->pageSize().isNull() || frame != document()->rootFrame()) {
        return QRectF();
    }
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF ScreenplayDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    if (document()->pageSize().isNull() || !block.isValid() || !block.isVisible()) {
        return QRectF();
    }
    const int index = block.blockNumber();
    if (index < 0 || index >= m_index.size()) {
        return QRectF();
    }
    ensureLaidOut(index);
    placeBlock(block, index);
    const QTextLayout* layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

std::optional<qreal> ScreenplayDocumentLayout::blockTop(int index) const {
    const QTextDocument* doc = document();
    if (doc->pageSize().isNull() || index < 0 || index >= m_index.size() ||
        m_index.size() != doc->blockCount()) {
        return std::nullopt;
    }
    ensureLaidOut(index);
    return real(m_index.top(index) + m_index.at(index).gap);
}

int ScreenplayDocumentLayout::hitTestBlock(const QTextBlock& block, QPointF point,
                                           QTextLayout** hitLayout, int* position) const {
    QTextLayout* layout = block.layout();
    QRectF textRect = layout->boundingRect();
    textRect.translate(layout->position());
    *position = block.position();
    if (point.y() < textRect.top()) {
        return int(Hit::before);
    }
    if (point.y() > textRect.bottom()) {
        *position += block.length();
        return int(Hit::after);
    }
    const QPointF local = point - layout->position();
    Hit hit = Hit::inside;
    *hitLayout = layout;
    int offset = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF lineRect = line.naturalTextRect();
        if (lineRect.top() > local.y()) {
            offset = std::min(offset, line.textStart());
        } else if (lineRect.bottom() <= local.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            if (lineRect.left() <= local.x() && lineRect.right() >= local.x()) {
                hit = Hit::exact;
            }
            offset = line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    *position += offset;
    return int(hit);
}

int ScreenplayDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    QTextDocument* doc = document();
    if (!indexCoversDocument()) {
        return accuracy == Qt::ExactHit ? -1 : 0;
    }
    if (m_pendingFrom >= 0 && fixed(point.y()) >= m_index.top(m_pendingFrom)) {
        ensureLaidOut(m_pendingFrom);
    }
    // From the paragraph whose band (its space above and its lines) holds the point, on down
    // while the point lies below the paragraphs looked at.
    const QPointF fixedPoint(real(fixed(point.x())), real(fixed(point.y())));
    // A point on the boundary between two paragraphs belongs to the upper one: start one up.
    int index = std::max(0, m_index.indexAt(fixed(point.y())) - 1);
    QTextBlock block = doc->findBlockByNumber(index);
    int position = block.position();
    Hit hit = Hit::before;
    QTextLayout* hitLayout = nullptr;
    for (; block.isValid(); block = block.next(), ++index) {
        placeBlock(block, index);
        int blockPosition = -1;
        const Hit blockHit = Hit(hitTestBlock(block, fixedPoint, &hitLayout, &blockPosition));
        if (blockHit == Hit::inside || blockHit == Hit::exact) {
            hit = blockHit;
            position = blockPosition;
            break;
        }
        if (blockHit == Hit::before) {
            break;  // every later paragraph lies further down still
        }
        if (blockPosition > position) {
            position = blockPosition;
            hit = blockHit;
        }
    }
    if (accuracy == Qt::ExactHit && hit != Hit::exact) {
        return -1;
    }
    int lastPosition = doc->rootFrame()->lastPosition();
    if (hitLayout && !hitLayout->preeditAreaText().isEmpty()) {
        lastPosition += int(hitLayout->preeditAreaText().size());
    }
    return std::clamp(position, 0, std::max(0, lastPosition));
}

void ScreenplayDocumentLayout::drawBlock(QPainter* painter, const PaintContext& context,
                                         const QTextBlock& block,
                                         std::span<const TextPaint::ColourRun> colours) const {
    const QTextLayout* layout = block.layout();
    const int blockPosition = block.position();
    const int blockLength = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection& range : context.selections) {
        const int start = range.cursor.selectionStart() - blockPosition;
        const int end = range.cursor.selectionEnd() - blockPosition;
        if (start < blockLength && end > 0 && end > start) {
            QTextLayout::FormatRange format;
            format.start = start;
            format.length = end - start;
            format.format = range.format;
            selections.append(format);
        } else if (!range.cursor.hasSelection() &&
                   range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   block.contains(range.cursor.position())) {
            // A full-width selection without text: the line of the cursor.
            QTextLayout::FormatRange format;
            const QTextLine line =
                layout->lineForTextPosition(range.cursor.position() - blockPosition);
            if (line.isValid()) {
                format.start = line.textStart();
                format.length = std::max(1, line.textLength());
                format.format = range.format;
                selections.append(format);
            }
        }
    }
    // The colour runs inside the paragraph's text.
    std::vector<TextPaint::ColourRun> local;
    local.reserve(colours.size());
    for (const TextPaint::ColourRun& run : colours) {
        const int start = std::max(0, run.location - blockPosition);
        const int end = std::min(blockLength - 1, run.end() - blockPosition);
        if (start < end) {
            local.push_back(TextPaint::ColourRun{start, end - start, run.colour});
        }
    }
    const QColor textColour = context.palette.color(QPalette::Text);
    const QPen oldPen = painter->pen();
    painter->setPen(textColour);
    if (!layout->preeditAreaText().isEmpty()) {
        // Text being composed by an input method is drawn as the input method shows it, the
        // colours as Qt's selections under the others.
        QList<QTextLayout::FormatRange> all;
        for (const TextPaint::ColourRun& run : local) {
            QTextLayout::FormatRange format;
            format.start = run.location;
            format.length = run.length;
            format.format.setForeground(run.colour);
            all.append(format);
        }
        all.append(selections);
        layout->draw(painter, QPointF(0, 0), all, context.clip);
    } else if (DecorationGuard::decorates(block, selections)) {
        // Underlines and strikethroughs are drawn only where their geometry is sound.
        DecorationGuard::draw(painter, block, selections, local, context.clip, textColour,
                              paintDevice(), m_underlineAudit);
    } else {
        ColouredText::draw(painter, block, *layout, selections, local, context.clip, textColour);
    }
    const int cursor = context.cursorPosition;
    if ((cursor >= blockPosition && cursor < blockPosition + blockLength) ||
        (cursor < -1 && !layout->preeditAreaText().isEmpty())) {
        const int relative =
            cursor < -1 ? layout->preeditAreaPosition() - (cursor + 2) : cursor - blockPosition;
        layout->drawCursor(painter, QPointF(0, 0), relative, 1);
    }
    painter->setPen(oldPen);
}

void ScreenplayDocumentLayout::draw(QPainter* painter, const PaintContext& context) {
    draw(painter, context, {});
}

void ScreenplayDocumentLayout::draw(QPainter* painter, const PaintContext& context,
                                    std::span<const TextPaint::ColourRun> colours) {
    QTextDocument* doc = document();
    if (!indexCoversDocument()) {
        return;
    }
    const QRectF& clip = context.clip;
    if (m_pendingFrom >= 0 &&
        (!clip.isValid() || fixed(clip.bottom()) >= m_index.top(m_pendingFrom))) {
        finishPendingLayout();
    }
    // The paragraphs between two bands far apart that a paint's clip spans are left out.
    const PaintedPixels painted(*painter);
    int index = clip.isValid() ? std::max(0, m_index.indexAt(fixed(clip.top())) - 1) : 0;
    for (QTextBlock block = doc->findBlockByNumber(index); block.isValid();
         block = block.next(), ++index) {
        placeBlock(block, index);
        const QTextLayout* layout = block.layout();
        const QRectF rect = layout->boundingRect().translated(layout->position());
        if (clip.isValid() && rect.top() > clip.bottom()) {
            break;
        }
        if (clip.isValid() && rect.bottom() < clip.top()) {
            continue;
        }
        // A few pixels either side for glyphs and underlines that reach past the lines' boxes.
        if (!painted.reach(rect, 4)) {
            continue;
        }
        // The runs that reach the block: from the first ending inside it or later to the first
        // starting after it.
        const int blockStart = block.position();
        const int blockEnd = blockStart + block.length();
        const auto first = std::partition_point(
            colours.begin(), colours.end(),
            [&](const TextPaint::ColourRun& run) { return run.end() <= blockStart; });
        const auto last = std::partition_point(
            first, colours.end(),
            [&](const TextPaint::ColourRun& run) { return run.location < blockEnd; });
        drawBlock(painter, context, block, std::span(first, last));
    }
}

}  // namespace vivevod
