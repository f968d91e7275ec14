#include "pagination/LivePaginator.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorCanvas.h"
#include "pagination/PDFExporter.h"
#include "pagination/Pagination.h"
#include "pagination/PrintLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace vivevod {

LivePaginator::LivePaginator(EditorEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_document(engine.document()) {
    m_queue.setMaxThreadCount(1);  // one serial worker: results come back in request order
    m_pendingTimer.setSingleShot(true);
    m_pendingTimer.setInterval(debounceMilliseconds);
    connect(&m_pendingTimer, &QTimer::timeout, this, [this] { recomputeNow(); });
    if (m_document) {
        connect(m_document, &QTextDocument::contentsChange, this,
                [this](int position, int removed, int added) {
                    documentDidChange(position, removed, added);
                });
    }
}

LivePaginator::~LivePaginator() {
    m_queue.waitForDone();
}

std::unique_ptr<LivePaginator> LivePaginator::attach(EditorCanvas& canvas) {
    auto paginator = std::make_unique<LivePaginator>(canvas.engine());
    canvas.setPagination(paginator.get());
    paginator->onUpdate = [view = QPointer<EditorCanvas>(&canvas)](bool changed) {
        if (view) {
            view->paginatorDidUpdate(changed);
        }
    };
    paginator->recomputeNow();
    return paginator;
}

void LivePaginator::scheduleRecompute() {
    m_pendingTimer.start();  // restarts a pending one
}

double LivePaginator::endOf(const std::vector<ParagraphMeasurement>& measurements) {
    return measurements.empty() ? 0 : measurements.back().yStart + measurements.back().height;
}

void LivePaginator::recomputeNow() {
    if (!m_document) {
        return;
    }
    std::vector<ParagraphMeasurement> measurements = measureParagraphs();
    const double end = endOf(measurements);
    QPointer<LivePaginator> self(this);
    m_queue.start([self, end, measurements = std::move(measurements)] {
        std::vector<PageBreak> breaks = Pagination::computeBreaks(measurements, contentHeight);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, end, breaks = std::move(breaks)]() mutable {
                if (self) {
                    self->apply(std::move(breaks), end);
                }
            },
            Qt::QueuedConnection);
    });
}

std::vector<PageBreak> LivePaginator::computeBreaksSync() {
    if (!m_document) {
        return {};
    }
    const std::vector<ParagraphMeasurement> measurements = measureParagraphs();
    m_pageBreaks = Pagination::computeBreaks(measurements, contentHeight);
    m_documentEndY = endOf(measurements);
    return m_pageBreaks;
}

void LivePaginator::apply(std::vector<PageBreak> breaks, double documentEndY) {
    const bool changed = breaks != m_pageBreaks;
    m_pageBreaks = std::move(breaks);
    m_documentEndY = documentEndY;
    if (onUpdate) {
        onUpdate(changed);
    }
}

void LivePaginator::documentDidChange(int position, int charsRemoved, int charsAdded) {
    Q_UNUSED(charsRemoved);
    Q_UNUSED(charsAdded);
    if (!m_document || m_measurementCache.empty()) {
        return;
    }
    // Everything from the edited paragraph on may have moved. (Formatting inside
    // a paragraph is not told apart from typing: the document reports both
    // alike.)
    const QTextBlock block = m_document->findBlock(position);
    const int start = block.isValid() ? block.position() : position;
    m_measurementCache.erase(m_measurementCache.lower_bound(start), m_measurementCache.end());
}

std::vector<ParagraphMeasurement> LivePaginator::measureParagraphs() {
    std::vector<ParagraphMeasurement> out;
    QTextDocument* doc = m_document;
    const TextStorage& storage = m_engine.textStorage();
    const qsizetype length = storage.length();
    if (!doc || length == 0) {
        return out;
    }
    const double width = doc->textWidth();
    if (std::abs(width - m_lastContainerWidth) > 0.5) {
        m_measurementCache.clear();
        m_lastContainerWidth = width;
    }
    // Dual-dialogue pairs, by the position of their first paragraph.
    std::map<int, PDFExporter::DualContainer> pairs;
    for (const PDFExporter::DualContainer& pair : PDFExporter::detectDualDialogue(storage)) {
        pairs.emplace(int(pair.leftRange.location), pair);
    }
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int start = block.position();
        if (start >= length) {
            break;  // the empty block after the final line feed
        }
        if (const auto pair = pairs.find(start); pair != pairs.end()) {
            // One unit as tall as the taller column, typed like an action.
            const PDFExporter::DualContainer& container = pair->second;
            const auto paragraphs = [&](TextRange range) {
                std::vector<TextRange> ranges;
                for (qsizetype at = range.location; at < range.end();) {
                    const TextRange paragraph = storage.paragraphRange(at);
                    if (paragraph.end() <= at) {
                        break;
                    }
                    ranges.push_back(paragraph);
                    at = paragraph.end();
                }
                return ranges;
            };
            ParagraphMeasurement unit;
            unit.yStart = layout->blockBoundingRect(block).y();
            unit.height =
                std::max(PrintLayout::columnHeight(storage, paragraphs(container.leftRange)),
                         PrintLayout::columnHeight(storage, paragraphs(container.rightRange)));
            unit.elementType = ElementType::action;
            out.push_back(unit);
            const qsizetype end = container.rightRange.end();
            while (block.next().isValid() && block.next().position() < end) {
                block = block.next();
            }
            continue;
        }
        if (const auto cached = m_measurementCache.find(start);
            cached != m_measurementCache.end()) {
            out.push_back(cached->second);
            continue;
        }
        const TextAttributes attributes = storage.attributes(start);
        if (textattr::has(attributes, TextAttributeKey::proposedEdit)) {
            continue;  // a proposal shown in the text adds nothing to the page fill
        }
        const QRectF box = layout->blockBoundingRect(block);
        ParagraphMeasurement measurement;
        measurement.yStart = box.y();
        measurement.height = box.height();
        measurement.elementType = textattr::elementType(attributes);
        if (measurement.elementType == ElementType::character) {
            measurement.characterName = PrintLayout::cueName(
                block.text(), textattr::isTrue(attributes, TextAttributeKey::forceMarkerChar));
        }
        ++m_measured;
        m_measurementCache.emplace(start, measurement);
        out.push_back(measurement);
    }
    return out;
}

}  // namespace vivevod
