#include "marks/ProductionHighlighter.h"

#include "analysis/ProductionHighlightClassifier.h"
#include "analysis/ProductionLexicon.h"
#include "analysis/ProductionTokenizer.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/layout/TextLayoutQueries.h"
#include "marks/MarkSettings.h"
#include "marks/MarkView.h"
#include "marks/TextDecorationLayer.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextBlock>
#include <QThreadPool>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcHighlight, "ziri.roredodaz.vivevod.editor.productionHighlight", QtWarningMsg)

// The one serial worker shared by every view, with the tokenizer only its jobs use.
struct TokenizerQueue {
    QThreadPool pool;
    std::unique_ptr<ProductionTokenizer> tokenizer;
    TokenizerQueue() {
        pool.setObjectName(QStringLiteral("app.vivevod.productionHighlight"));
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    ~TokenizerQueue() { pool.waitForDone(); }
    static TokenizerQueue& shared() {
        static TokenizerQueue queue;
        return queue;
    }
};

QColor categoryColor(const Theme& theme, ProductionCategory category) {
    switch (category) {
        case ProductionCategory::character:
            return QColor(theme.productionCharacter);
        case ProductionCategory::prop:
            return QColor(theme.productionProp);
        case ProductionCategory::animal:
            return QColor(theme.productionAnimal);
        case ProductionCategory::vehicle:
            return QColor(theme.productionVehicle);
        case ProductionCategory::sound:
            return QColor(theme.productionSound);
    }
    return {};
}

template <typename Map, typename Value>
void storeBounded(Map& map, const QString& key, Value value) {
    if (map.size() > ProductionHighlighter::cacheLimit) {
        map.clear();  // no partial eviction
    }
    map.insert(key, std::move(value));
}

}  // namespace

ProductionHighlighter::ProductionHighlighter(MarkView& view) : m_view(view) {}

ProductionHighlighter::~ProductionHighlighter() = default;

std::set<ProductionCategory> ProductionHighlighter::enabledCategories() const {
    return MarkSettings::productionCategories(m_view.markDefaults());
}

std::vector<QString> ProductionHighlighter::currentCueNames() const {
    // The same text gives the same names: one walk per version of the text, shared by the
    // flushes of the highlight and of the style check.
    if (m_cueNamesVersion == m_view.textEditVersion() && m_cueNamesValid) {
        return m_cueNames;
    }
    std::vector<QString> names;
    const QTextDocument& document = *m_view.document().textStorage().document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() <= 1) {
            continue;
        }
        // The first character's attributes: those of the block's first fragment.
        const QTextBlock::iterator first = block.begin();
        if (first.atEnd()) {
            continue;
        }
        const TextAttributes attributes = first.fragment().charFormat();
        const std::optional<ElementType> type = textattr::storedElementType(attributes);
        if (!type || !isAnyCharacterCue(*type)) {
            continue;
        }
        QString text = block.text();
        if (textattr::isTrue(attributes, TextAttributeKey::forceMarkerChar)) {
            text.remove(0, 1);
        }
        text.remove(QLatin1Char('\n'));
        const QString name = ProductionHighlightClassifier::normalizedCue(text);
        if (!name.isEmpty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    m_cueNames = names;
    m_cueNamesVersion = m_view.textEditVersion();
    m_cueNamesValid = true;
    return names;
}

bool ProductionHighlighter::updateCueKey() {
    std::vector<QString> names = currentCueNames();
    std::set<ProductionCategory> categories = enabledCategories();
    m_cueKeyStale = false;
    if (names == m_cueKey && categories == m_cacheCategories && m_classifier) {
        return false;
    }
    const bool changed = names != m_cueKey || categories != m_cacheCategories;
    m_matchCache.clear();
    m_cueKey = std::move(names);
    m_cacheCategories = std::move(categories);
    m_classifier = std::make_unique<ProductionHighlightClassifier>(
        m_cueKey, ProductionLexicon::standard(), m_cacheCategories);
    return changed;
}

void ProductionHighlighter::fullRepaint() {
    m_view.refreshOverlays();
}

std::optional<ProductionHighlighter::Paragraph> ProductionHighlighter::actionParagraph(
    qsizetype blockPosition) const {
    const QTextBlock block =
        m_view.document().textStorage().document()->findBlock(int(blockPosition));
    if (!block.isValid() || block.length() <= 1) {
        return std::nullopt;
    }
    const TextStorage& storage = m_view.document().textStorage();
    const TextAttributes first = storage.attributes(block.position());
    // A missing type counts as action.
    if (textattr::elementType(first) != ElementType::action) {
        return std::nullopt;
    }
    Paragraph paragraph;
    paragraph.range = TextRange{block.position(), block.length() - 1};
    paragraph.textStart = block.position();
    paragraph.text = block.text();
    if (textattr::isTrue(first, TextAttributeKey::forceMarkerChar)) {
        if (paragraph.text.size() <= 1) {
            return std::nullopt;  // the marker alone
        }
        paragraph.text.remove(0, 1);
        paragraph.textStart += 1;
    }
    return paragraph;
}

const std::vector<ProductionMatch>* ProductionHighlighter::classify(const QString& text,
                                                                    bool tokenizeNow) {
    if (const auto it = m_matchCache.constFind(text); it != m_matchCache.constEnd()) {
        return &*it;
    }
    auto token = m_tokenCache.constFind(text);
    if (token == m_tokenCache.constEnd()) {
        if (!tokenizeNow) {
            return nullptr;
        }
        if (!m_tokenizer) {
            m_tokenizer = std::make_unique<ProductionTokenizer>();
        }
        storeToken(m_tokenizer->tokenize(text));
        token = m_tokenCache.constFind(text);
    }
    if (!m_classifier) {
        updateCueKey();
    }
    storeBounded(m_matchCache, text, m_classifier->matches(*token));
    return &*m_matchCache.constFind(text);
}

void ProductionHighlighter::storeToken(ProductionTokenizedLine line) {
    const QString key = line.text;
    storeBounded(m_tokenCache, key, std::move(line));
}

void ProductionHighlighter::paint(const Paragraph& paragraph,
                                  const std::vector<ProductionMatch>& matches,
                                  std::optional<double> alpha) {
    const TextStorage& storage = m_view.document().textStorage();
    const Theme& theme = ThemeStore::shared().current();
    RangeRuns<QColor>& colours = m_view.decorationLayer().foregrounds();
    for (const ProductionMatch& match : matches) {
        const TextRange range{paragraph.textStart + match.range.location, match.range.length};
        if (range.length <= 0 || range.end() > storage.length()) {
            continue;
        }
        if (textattr::isTrue(storage.attributes(range.location), TextAttributeKey::folNote)) {
            continue;
        }
        QColor colour = categoryColor(theme, match.category);
        if (alpha) {
            colour.setAlphaF(float(*alpha));
        }
        colours.set(range, colour);
    }
}

TextRange ProductionHighlighter::visibleRange() const {
    const std::optional<QRectF> visible = m_view.visibleTextRect();
    if (!visible) {
        return {};
    }
    const QPointF top = visible->topLeft();
    const QPointF bottom = visible->bottomRight();
    const double height = bottom.y() - top.y();
    const QTextDocument& document = *m_view.document().textStorage().document();
    const qsizetype from = TextLayoutQueries::hitTest(document, QPointF(0, top.y() - height));
    const qsizetype to =
        TextLayoutQueries::hitTest(document, QPointF(bottom.x(), bottom.y() + height));
    return TextRange{from, std::max<qsizetype>(0, to - from + 1)};
}

void ProductionHighlighter::applyWholeDocument(
    const std::function<std::optional<double>(TextRange)>& dimAlpha) {
    m_view.decorationLayer().foregrounds().clear();
    const TextStorage& storage = m_view.document().textStorage();
    const std::set<ProductionCategory> enabled = enabledCategories();
    if (enabled.empty() || storage.length() == 0) {
        m_matchCache.clear();
        m_cueKey.clear();
        m_cacheCategories.clear();
        m_classifier.reset();
        m_cueKeyStale = true;
        return;
    }
    if (m_cueKeyStale || enabled != m_cacheCategories || !m_classifier) {
        updateCueKey();
    }
    const TextRange visible = visibleRange();
    const qsizetype caretBlock =
        m_view.document()
            .textStorage()
            .document()
            ->findBlock(int(std::min(m_view.selection().range().end(),
                                     std::max<qsizetype>(0, storage.length() - 1))))
            .position();
    std::vector<QString> onScreen;
    std::vector<QString> offScreen;
    const QTextDocument& document = *m_view.document().textStorage().document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const std::optional<Paragraph> paragraph = actionParagraph(block.position());
        if (!paragraph) {
            continue;
        }
        const std::vector<ProductionMatch>* matches =
            classify(paragraph->text, block.position() == caretBlock);
        if (!matches) {
            const bool shown = visible.length > 0 && paragraph->range.location < visible.end() &&
                               visible.location < paragraph->range.end() + 1;
            (shown ? onScreen : offScreen).push_back(paragraph->text);
            continue;
        }
        const std::optional<double> alpha =
            dimAlpha ? dimAlpha(TextRange{paragraph->range.location, paragraph->range.length + 1})
                     : std::nullopt;
        paint(*paragraph, *matches, alpha);
    }
    const std::size_t visibleCount = onScreen.size();
    onScreen.insert(onScreen.end(), std::make_move_iterator(offScreen.begin()),
                    std::make_move_iterator(offScreen.end()));
    if (!onScreen.empty()) {
        startJob(std::move(onScreen), visibleCount);
    }
}

void ProductionHighlighter::refresh() {
    m_cueKeyStale = true;
    fullRepaint();
}

void ProductionHighlighter::refreshAroundParagraph(qsizetype location) {
    const TextStorage& storage = m_view.document().textStorage();
    if (enabledCategories().empty() || storage.length() == 0) {
        return;
    }
    const TextRange paragraph =
        storage.paragraphRange(std::clamp<qsizetype>(location, 0, storage.length() - 1));
    if (paragraph.isEmpty()) {
        return;
    }
    m_dirty.clearWithin(paragraph);
    const std::optional<ElementType> type =
        textattr::storedElementType(storage.attributes(paragraph.location));
    if (type && isAnyCharacterCue(*type)) {
        m_cueRecheckNeeded = false;
        if (updateCueKey()) {
            fullRepaint();
            return;
        }
    } else if (m_cueRecheckNeeded) {
        m_cueRecheckNeeded = false;
        scheduleCueRecheck();
    }
    m_view.decorationLayer().foregrounds().remove(paragraph);
    if (const std::optional<Paragraph> action = actionParagraph(paragraph.location)) {
        if (const auto* matches = classify(action->text, true)) {
            paint(*action, *matches, std::nullopt);
        }
    }
    m_view.setNeedsDisplay(paragraph);
}

void ProductionHighlighter::scheduleEdit(qsizetype location, qsizetype changeLength,
                                         bool containedNewline) {
    if (enabledCategories().empty()) {
        return;
    }
    if (containedNewline) {
        m_cueRecheckNeeded = true;
    }
    m_dirty.add(TextRange{location, changeLength});
}

void ProductionHighlighter::refreshInRange(TextRange range) {
    const TextStorage& storage = m_view.document().textStorage();
    const qsizetype length = storage.length();
    if (enabledCategories().empty() || length == 0) {
        return;
    }
    if (updateCueKey()) {
        fullRepaint();
        return;
    }
    if (m_view.focusModeEnabled()) {
        m_view.refreshOverlaysWhereChanged();  // the dimming goes first
        return;
    }
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length - 1);
    const qsizetype end = std::min(range.location + std::max<qsizetype>(range.length, 1), length);
    std::vector<QString> pending;
    qsizetype position = start;
    while (position < end || position == start) {
        const TextRange paragraph = storage.paragraphRange(position);
        m_view.decorationLayer().foregrounds().remove(paragraph);
        if (const std::optional<Paragraph> action = actionParagraph(paragraph.location)) {
            if (const auto* matches = classify(action->text, false)) {
                paint(*action, *matches, std::nullopt);
            } else {
                pending.push_back(action->text);
            }
        }
        if (paragraph.end() <= position) {
            break;
        }
        position = paragraph.end();
    }
    m_view.setNeedsDisplay(TextRange{start, position - start});
    if (!pending.empty()) {
        startJob(std::move(pending));
    }
}

void ProductionHighlighter::scheduleCueRecheck() {
    if (m_cueRecheckScheduled) {
        return;
    }
    m_cueRecheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cueRecheckScheduled = false;
            if (!enabledCategories().empty() && updateCueKey()) {
                fullRepaint();
            }
        },
        Qt::QueuedConnection);
}

void ProductionHighlighter::startJob(std::vector<QString> texts, std::size_t firstBatch) {
    std::vector<QString> unique;
    QSet<QString> seen;
    std::size_t uniqueFirst = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        QString& text = texts[i];
        if (m_tokenCache.contains(text) || seen.contains(text)) {
            continue;
        }
        seen.insert(text);
        unique.push_back(std::move(text));
        if (i < firstBatch) {
            uniqueFirst = unique.size();
        }
    }
    if (unique.empty()) {
        return;
    }
    if (m_jobRunning) {
        // Not queued: the running job's end repaints, and that pass collects what is left.
        m_jobRerun = true;
        return;
    }
    m_jobRunning = true;
    const quint64 generation = m_generation;
    QPointer<ProductionHighlighter> self(this);
    qCDebug(lcHighlight, "tokenizing %zu paragraphs, generation %llu", unique.size(),
            static_cast<unsigned long long>(generation));
    TokenizerQueue::shared().pool.start([self, generation, uniqueFirst, texts = std::move(unique)] {
        TokenizerQueue& queue = TokenizerQueue::shared();
        if (!queue.tokenizer) {
            queue.tokenizer = std::make_unique<ProductionTokenizer>();
        }
        const auto send = [&self, generation](std::vector<ProductionTokenizedLine> batch,
                                              bool final) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) {
                return;  // the application is ending
            }
            QMetaObject::invokeMethod(
                app,
                [self, generation, batch = std::move(batch), final]() mutable {
                    if (self) {
                        self->batchArrived(generation, std::move(batch), final);
                    }
                },
                Qt::QueuedConnection);
        };
        std::vector<ProductionTokenizedLine> batch;
        QElapsedTimer clock;
        clock.start();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            batch.push_back(queue.tokenizer->tokenize(texts[i]));
            if (clock.elapsed() > batchMs || (i + 1 == uniqueFirst && i + 1 < texts.size())) {
                send(std::exchange(batch, {}), false);
                clock.restart();
            }
        }
        send(std::move(batch), true);
    });
}

void ProductionHighlighter::batchArrived(quint64 generation,
                                         std::vector<ProductionTokenizedLine> lines, bool final) {
    const bool current = generation == m_generation;
    if (current) {
        for (ProductionTokenizedLine& line : lines) {
            storeToken(std::move(line));
        }
    }
    // The new colours are laid over the whole text; only what they changed is repainted.
    if (!final) {
        if (current && !enabledCategories().empty()) {
            m_view.refreshOverlaysWhereChanged();
        }
        return;
    }
    m_jobRunning = false;
    const bool rerun = std::exchange(m_jobRerun, false);
    if ((current || rerun) && !enabledCategories().empty()) {
        m_view.refreshOverlaysWhereChanged();
    }
}

bool ProductionHighlighter::visibleParagraphsSettled() const {
    const TextRange visible = visibleRange();
    const QTextDocument& document = *m_view.document().textStorage().document();
    for (QTextBlock block = document.findBlock(int(visible.location));
         block.isValid() && block.position() < visible.end(); block = block.next()) {
        if (const std::optional<Paragraph> paragraph = actionParagraph(block.position())) {
            if (!m_tokenCache.contains(paragraph->text)) {
                return false;
            }
        }
    }
    return true;
}

void ProductionHighlighter::resetCaches() {
    m_tokenCache.clear();
    m_cueNamesValid = false;
    m_matchCache.clear();
    m_cueKey.clear();
    m_cacheCategories.clear();
    m_classifier.reset();
    m_cueKeyStale = true;
    ++m_generation;
    m_dirty.clear();
}

void ProductionHighlighter::settleSynchronously() {
    const QTextDocument& document = *m_view.document().textStorage().document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (const std::optional<Paragraph> paragraph = actionParagraph(block.position())) {
            if (!paragraph->text.isEmpty() && !m_tokenCache.contains(paragraph->text)) {
                if (!m_tokenizer) {
                    m_tokenizer = std::make_unique<ProductionTokenizer>();
                }
                storeToken(m_tokenizer->tokenize(paragraph->text));
            }
        }
    }
    fullRepaint();
}

}  // namespace vivevod
