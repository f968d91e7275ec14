#include "pagination/LivePaginator.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/BlockChange.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/layout/ScreenplayTextSystem.h"
#include "model/CueNameRules.h"
#include "pagemodel/Pagination.h"
#include "pagemodel/PrintedParagraphs.h"
#include "pagination/PDFExporter.h"
#include "pagination/PrintLayout.h"
#include "renderkit/ParagraphLineBreaker.h"
#include "text/ScreenplayText.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace vivevod {

LivePaginator::LivePaginator(EditorEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_document(engine.textStorage().document()) {
    ScreenplayTextSystem::install(engine);
    m_queue.setMaxThreadCount(1);  // one serial worker: results come back in request order
    connect(&engine, &EditorEngine::loadStarting, this, [this] { ++m_loads; });
    if (m_document) {
        if (auto* layout = qobject_cast<ScreenplayDocumentLayout*>(m_document->documentLayout())) {
            connect(layout, &ScreenplayDocumentLayout::blocksRelaidOut, this,
                    &LivePaginator::blocksChanged);
            connect(layout, &ScreenplayDocumentLayout::pendingLayoutFinished, this, [this] {
                if (m_awaitingLayout) {
                    m_awaitingLayout = false;
                    recomputeNow();
                }
            });
        } else {
            connect(m_document, &QTextDocument::contentsChange, this,
                    [this](int position, int removed, int added) {
                        documentDidChange(position, removed, added);
                    });
        }
    }
}

LivePaginator::~LivePaginator() {
    if (m_attached && m_attached->attachments().pagination() == this) {
        m_attached->attachments().setPagination(nullptr);
    }
    m_queue.waitForDone();
}

std::unique_ptr<LivePaginator> LivePaginator::attach(EditorEngine& document) {
    auto paginator = std::make_unique<LivePaginator>(document);
    paginator->m_attached = &document;
    document.attachments().setPagination(paginator.get());
    paginator->onUpdate = [engine = QPointer<EditorEngine>(&document)](bool changed) {
        if (engine) {
            engine->outlinePublisher().paginationDidUpdate(changed);
        }
    };
    paginator->recomputeNow();
    return paginator;
}

namespace {

// The event that runs a scheduled recompute.
const QEvent::Type kRecomputeEvent = QEvent::Type(QEvent::registerEventType());

// The records' paragraphs with their ranges in a text `textLength` long, in text order, into
// `typed` (emptied first).
void fillTypedParagraphs(const std::vector<LivePaginator::Paragraph>& paragraphs,
                         qsizetype textLength, std::vector<PDFExporter::TypedParagraph>& typed) {
    // The paragraphs of the text (the empty block after a final line feed is none).
    typed.clear();
    if (typed.capacity() < paragraphs.size()) {
        // With room for the paragraphs the writer adds next, as the records have.
        typed.reserve(paragraphs.size() + paragraphs.size() / 8);
    }
    for (qsizetype at = 0; const LivePaginator::Paragraph& paragraph : paragraphs) {
        if (at >= textLength) {
            break;
        }
        typed.push_back(PDFExporter::TypedParagraph{
            TextRange{at, std::min<qsizetype>(paragraph.length, textLength - at)},
            paragraph.elementType});
        at += paragraph.length;
    }
}

std::vector<PDFExporter::TypedParagraph> typedParagraphs(
    const std::vector<LivePaginator::Paragraph>& paragraphs, qsizetype textLength) {
    std::vector<PDFExporter::TypedParagraph> typed;
    fillTypedParagraphs(paragraphs, textLength, typed);
    return typed;
}

}  // namespace

void LivePaginator::scheduleRecompute() {
    if (m_recomputePosted) {
        return;
    }
    m_recomputePosted = true;
    // Low priority, as the repaint requests are posted: delivered after the edit's frame is
    // painted.
    QCoreApplication::postEvent(this, new QEvent(kRecomputeEvent), Qt::LowEventPriority);
}

bool LivePaginator::event(QEvent* event) {
    if (event->type() == kRecomputeEvent) {
        m_recomputePosted = false;
        recomputeNow();
        return true;
    }
    return QObject::event(event);
}

double LivePaginator::endOf(const std::vector<ParagraphMeasurement>& measurements) {
    return measurements.empty() ? 0 : measurements.back().yStart + measurements.back().height;
}

void LivePaginator::recomputeNow() {
    if (!m_document) {
        return;
    }
    // Reading the paragraphs of a text still being laid out in slices would lay all of it out
    // here at once; the pass waits for the last slice instead.
    if (const auto* layout =
            qobject_cast<const ScreenplayDocumentLayout*>(m_document->documentLayout());
        layout && layout->hasPendingLayout()) {
        m_awaitingLayout = true;
        return;
    }
    m_awaitingLayout = false;
    refreshParagraphs();
    std::vector<PDFExporter::DualContainer> pairs = readPairContent();
    const qsizetype length = m_engine.textStorage().length();
    // The worker's copy of the records goes into a buffer an earlier pass gave back: memory
    // already in use, so the copy takes no fresh pages (a page fault each) on this thread.
    std::vector<Paragraph> records;
    if (!m_spareRecords.empty()) {
        records = std::move(m_spareRecords.back());
        m_spareRecords.pop_back();
    } else {
        ++m_recordBuffers;
    }
    const std::size_t wanted = m_paragraphs.size() + m_paragraphs.size() / 8;
    if (records.capacity() < m_paragraphs.size()) {
        records = {};
        records.reserve(wanted);
    }
    records.assign(m_paragraphs.begin(), m_paragraphs.end());
    // While fewer buffers exist than passes may be in flight, the worker prepares one more.
    const bool prepareAnother = m_recordBuffers < maxRecordBuffers;
    if (prepareAnother) {
        ++m_recordBuffers;
    }
    QPointer<LivePaginator> self(this);
    m_queue.start([self, length, paragraphs = std::move(records), pairs = std::move(pairs),
                   loads = m_loads, prepareAnother, wanted]() mutable {
        const std::vector<ParagraphMeasurement> measurements =
            measurementsOf(paragraphs, pairs, length);
        const double end = endOf(measurements);
        std::vector<PageBreak> breaks = Pagination::computeBreaks(measurements, contentHeight);
        // The records are let go of here; their buffer goes back with the result.
        paragraphs.clear();
        std::vector<std::vector<Paragraph>> buffers;
        buffers.push_back(std::move(paragraphs));
        if (prepareAnother) {
            // Filled once and emptied, so that its pages are in memory before the GUI thread
            // copies into it.
            std::vector<Paragraph> another(wanted);
            another.clear();
            buffers.push_back(std::move(another));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, end, breaks = std::move(breaks), loads, buffers = std::move(buffers)]() mutable {
                if (!self) {
                    return;
                }
                for (std::vector<Paragraph>& buffer : buffers) {
                    if (self->m_spareRecords.size() < maxRecordBuffers) {
                        self->m_spareRecords.push_back(std::move(buffer));
                    } else {
                        --self->m_recordBuffers;
                    }
                }
                // A pass of the text before a load (one started as the view was made, say)
                // would show its page count until the pass of the loaded text lands.
                if (self->m_loads == loads) {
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
    if (!m_document || m_readAll) {
        return;
    }
    const BlockChange change =
        BlockChange::of(*m_document, position, charsAdded, int(m_paragraphs.size()));
    blocksChanged(change.first, change.last, change.oldLast);
}

void LivePaginator::blocksChanged(int first, int last, int oldLast) {
    const int oldCount = int(m_paragraphs.size());
    if (m_readAll) {
        return;
    }
    if (oldCount == 0 || first < 0 || last < first || oldLast < first - 1 || oldLast >= oldCount) {
        m_readAll = true;
        return;
    }
    const auto at = m_paragraphs.begin() + first;
    if (last == oldLast) {
        std::for_each(at, at + (last - first + 1), [](Paragraph& p) { p.dirty = true; });
    } else {
        // The paragraphs both texts have there are read again; only the difference in their
        // number moves the records below (once).
        const int kept = std::min(last, oldLast) - first + 1;
        std::fill(at, at + kept, Paragraph{});
        if (last > oldLast) {
            m_paragraphs.insert(at + kept, std::size_t(last - oldLast), Paragraph{});
        } else {
            m_paragraphs.erase(at + kept, at + kept + (oldLast - last));
        }
    }
    m_staleFrom = std::min(m_staleFrom, std::size_t(first));
}

LivePaginator::Paragraph LivePaginator::readParagraph(const QTextBlock& block,
                                                      qsizetype textLength) {
    const TextStorage& storage = m_engine.textStorage();
    Paragraph paragraph;
    paragraph.dirty = false;
    const qsizetype start = block.position();
    paragraph.length = block.length();
    const QRectF box = m_document->documentLayout()->blockBoundingRect(block);
    paragraph.yStart = box.y();
    paragraph.height = box.height();
    if (const QTextLayout* layout = block.layout()) {
        paragraph.lineBottoms = std::make_shared<const std::vector<double>>(
            ParagraphLineBreaker::lineBottoms(*layout, paragraph.height));
    }
    if (start >= textLength) {
        return paragraph;  // the empty block after the final line feed
    }
    const TextAttributes attributes = storage.attributes(start);
    paragraph.proposed = textattr::has(attributes, TextAttributeKey::proposedEdit);
    paragraph.elementType = textattr::elementType(attributes);
    paragraph.blank = paragraph.elementType != ElementType::pageBreak &&
                      text::trimmedWhitespaceAndNewlines(block.text()).isEmpty();
    if (paragraph.elementType == ElementType::character) {
        paragraph.characterName = cueNameText(
            block.text(), textattr::isTrue(attributes, TextAttributeKey::forceMarkerChar));
    }
    if (paragraph.elementType == ElementType::dialogue &&
        paragraph.height >= PrintLayout::sentenceCutMinimumHeight) {
        if (!m_bodyFont) {
            m_bodyFont = std::make_unique<PrintLayout::BodyFont>();
        }
        std::vector<ParagraphMeasurement::Sentence> sentences = PrintLayout::sentences(
            storage, TextRange{start, std::min<qsizetype>(block.length(), textLength - start)},
            paragraph.height, *m_bodyFont);
        if (!sentences.empty()) {
            paragraph.sentences =
                std::make_shared<const std::vector<ParagraphMeasurement::Sentence>>(
                    std::move(sentences));
        }
    }
    ++m_measured;
    return paragraph;
}

std::vector<PDFExporter::DualContainer> LivePaginator::readPairContent() {
    const TextStorage& storage = m_engine.textStorage();
    // Into the buffer of the last pass: no fresh memory on this thread.
    fillTypedParagraphs(m_paragraphs, storage.length(), m_typedScratch);
    const std::vector<PDFExporter::TypedParagraph>& typed = m_typedScratch;
    const auto byLocation = [](const PDFExporter::TypedParagraph& paragraph, qsizetype location) {
        return paragraph.range.location < location;
    };
    std::vector<PDFExporter::DualContainer> pairs = PDFExporter::detectDualDialogue(typed);
    for (const PDFExporter::DualContainer& pair : pairs) {
        const auto first =
            std::lower_bound(typed.begin(), typed.end(), pair.leftRange.location, byLocation);
        const auto last = std::lower_bound(first, typed.end(), pair.rightRange.end(), byLocation);
        for (auto it = first; it != last; ++it) {
            Paragraph& paragraph = m_paragraphs[std::size_t(it - typed.begin())];
            if (!paragraph.content) {
                paragraph.content = std::make_shared<const AttributedString>(
                    storage.attributedSubstring(it->range));
            }
        }
    }
    return pairs;
}

void LivePaginator::refreshParagraphs() {
    QTextDocument* doc = m_document;
    if (!doc) {
        return;
    }
    const qsizetype length = m_engine.textStorage().length();
    const double width = doc->textWidth();
    if (std::abs(width - m_lastContainerWidth) > 0.5) {
        m_readAll = true;
        m_lastContainerWidth = width;
    }
    if (const auto* layout = qobject_cast<ScreenplayDocumentLayout*>(doc->documentLayout())) {
        if (layout->layoutGeneration() != m_layoutGeneration) {
            m_readAll = true;
            m_layoutGeneration = layout->layoutGeneration();
        }
    }
    if (!m_readAll && m_paragraphs.size() != std::size_t(doc->blockCount())) {
        m_readAll = true;  // the records lost track of the blocks
    }
    if (m_readAll) {
        m_paragraphs.clear();
        // With room for the paragraphs the writer adds next, so that an edit that adds one
        // moves no records to fresh memory.
        m_paragraphs.reserve(std::size_t(doc->blockCount()) + std::size_t(doc->blockCount()) / 8);
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            m_paragraphs.push_back(readParagraph(block, length));
        }
        m_readAll = false;
        m_staleFrom = m_paragraphs.size();
        return;
    }
    // Runs of touched records are read again; each run of untouched records below moves by
    // the distance its first record moved.
    std::size_t i = m_staleFrom;
    while (i < m_paragraphs.size()) {
        if (!m_paragraphs[i].dirty) {
            ++i;
            continue;
        }
        QTextBlock block = doc->findBlockByNumber(int(i));
        for (; i < m_paragraphs.size() && m_paragraphs[i].dirty && block.isValid();
             ++i, block = block.next()) {
            m_paragraphs[i] = readParagraph(block, length);
        }
        if (i >= m_paragraphs.size() || !block.isValid()) {
            break;
        }
        Paragraph& below = m_paragraphs[i];
        const QRectF box = doc->documentLayout()->blockBoundingRect(block);
        const double moved = box.y() - below.yStart;
        below.yStart = box.y();
        if (below.height != box.height() && block.layout()) {
            below.lineBottoms = std::make_shared<const std::vector<double>>(
                ParagraphLineBreaker::lineBottoms(*block.layout(), box.height()));
        }
        below.height = box.height();
        for (++i; i < m_paragraphs.size() && !m_paragraphs[i].dirty; ++i) {
            m_paragraphs[i].yStart += moved;
        }
    }
    m_staleFrom = m_paragraphs.size();
}

std::vector<ParagraphMeasurement> LivePaginator::measureParagraphs() {
    if (!m_document) {
        return {};
    }
    refreshParagraphs();
    const std::vector<PDFExporter::DualContainer> pairs = readPairContent();
    return measurementsOf(m_paragraphs, pairs, m_engine.textStorage().length());
}

std::vector<ParagraphMeasurement> LivePaginator::measurementsOf(
    const std::vector<Paragraph>& paragraphs,
    const std::vector<PDFExporter::DualContainer>& dualPairs, qsizetype textLength) {
    std::vector<ParagraphMeasurement> out;
    const std::vector<PDFExporter::TypedParagraph> typed = typedParagraphs(paragraphs, textLength);
    // Dual-dialogue pairs, by the position of their first paragraph.
    std::map<qsizetype, PDFExporter::DualContainer> pairs;
    for (const PDFExporter::DualContainer& pair : dualPairs) {
        pairs.emplace(pair.leftRange.location, pair);
    }
    // The line bottoms of a column of paragraphs [from, to) laid out side by side in print.
    const auto columnLineBottoms = [&](std::size_t from, std::size_t to) {
        AttributedString column;
        std::vector<TextRange> ranges;
        for (std::size_t k = from; k < to; ++k) {
            const qsizetype start = column.length();
            if (paragraphs[k].content) {
                column.append(*paragraphs[k].content);
            }
            ranges.push_back(TextRange{start, column.length() - start});
        }
        return PrintLayout::columnLineBottoms(column, ranges);
    };
    // What a print with the default options leaves out takes no room on its pages.
    std::vector<PrintedParagraphs::Kind> kinds;
    kinds.reserve(typed.size());
    std::vector<std::size_t> kindOf(typed.size(), 0);  // a record's entry in kinds
    const PDFExportOptions print;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const Paragraph& paragraph = paragraphs[i];
        if (!paragraph.proposed) {
            kindOf[i] = kinds.size();
            kinds.push_back(PrintedParagraphs::kind(paragraph.elementType, paragraph.blank, print));
        }
    }
    const std::vector<bool> withoutRoom = PrintedParagraphs::withoutRoom(kinds);
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const Paragraph& paragraph = paragraphs[i];
        if (const auto pair = pairs.find(typed[i].range.location); pair != pairs.end()) {
            // One unit as tall as the taller column, typed like an action.
            const PDFExporter::DualContainer& container = pair->second;
            const auto indexAt = [&](qsizetype location) {
                std::size_t k = i;
                while (k < typed.size() && typed[k].range.location < location) {
                    ++k;
                }
                return k;
            };
            const std::size_t rightStart = indexAt(container.rightRange.location);
            const std::size_t rightEnd = indexAt(container.rightRange.end());
            const std::vector<double> left = columnLineBottoms(
                indexAt(container.leftRange.location), indexAt(container.leftRange.end()));
            const std::vector<double> right = columnLineBottoms(rightStart, rightEnd);
            ParagraphMeasurement unit;
            unit.yStart = paragraph.yStart;
            unit.height =
                std::max(left.empty() ? 0.0 : left.back(), right.empty() ? 0.0 : right.back());
            unit.lineBottoms = PrintLayout::pairLineBottoms(left, right);
            unit.elementType = ElementType::action;
            out.push_back(unit);
            i = std::max(i, rightEnd - 1);
            continue;
        }
        if (paragraph.proposed) {
            continue;  // a proposal shown in the text adds nothing to the page fill
        }
        if (withoutRoom[kindOf[i]]) {
            continue;
        }
        ParagraphMeasurement measurement;
        measurement.yStart = paragraph.yStart;
        measurement.height = paragraph.height;
        measurement.elementType = paragraph.elementType;
        measurement.characterName = paragraph.characterName;
        measurement.blank = paragraph.blank;
        if (paragraph.lineBottoms) {
            measurement.lineBottoms = *paragraph.lineBottoms;
        }
        if (paragraph.sentences) {
            measurement.sentences = *paragraph.sentences;
        }
        out.push_back(std::move(measurement));
    }
    return out;
}

}  // namespace vivevod
