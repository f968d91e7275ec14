/*
 * Colours the matches found in action paragraphs, as temporary foregrounds in the view's
 * decoration layer. Paragraph text passes through two caches: tokens, which depend on the text
 * alone, and matches, which also depend on the cue names and the enabled categories. Text without
 * tokens goes to a background worker, whose batches return to batchArrived and lead to another
 * colouring pass. An edit is noted by scheduleEdit, coloured from the caches by typedAt, and
 * finished by typingPaused, which starts the work put off during typing. A generation number keeps
 * results from before resetCaches out of the caches.
 */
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
#include "model/CueNameRules.h"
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

// The threshold is warnings, so the debug line in startJob stays silent unless logging rules
// enable it.
Q_LOGGING_CATEGORY(lcHighlight, "ziri.roredodaz.vivevod.editor.productionHighlight", QtWarningMsg)

// The one serial worker shared by every view, with the tokenizer only its jobs use.
struct TokenizerQueue {
    QThreadPool pool;
    std::unique_ptr<ProductionTokenizer> tokenizer;
    TokenizerQueue() {
        pool.setObjectName(QStringLiteral("app.vivevod.productionHighlight"));
        // A single thread runs the jobs one after another, which is why the shared tokenizer needs
        // no lock.
        pool.setMaxThreadCount(1);
        // A negative timeout keeps the thread alive between jobs.
        pool.setExpiryTimeout(-1);
    }
    // Members are destroyed after this body, so waiting here keeps the tokenizer alive until the
    // last job has finished with it.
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
    // Reached only by a value outside the enumerators; the result is an invalid colour.
    return {};
}

template <typename Map, typename Value>
void storeBounded(Map& map, const QString& key, Value value) {
    // The size is checked before the insertion, so a map holds at most cacheLimit + 1 entries: at
    // cacheLimit one more still goes in, and the next call empties the map first. Any pointer or
    // iterator into the map must be taken again after a call.
    if (map.size() > ProductionHighlighter::cacheLimit) {
        map.clear();  // no partial eviction
    }
    map.insert(key, std::move(value));
}

}  // namespace

ProductionHighlighter::ProductionHighlighter(MarkView& view) : m_view(view) {}

ProductionHighlighter::~ProductionHighlighter() = default;

// Read from the settings at each call, so callers compare the result with m_cacheCategories to
// notice a switch that changed.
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
        // A block's length counts its separator, so 1 means an empty paragraph.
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
        const QString name = ProductionHighlightClassifier::normalizedCue(cueNameText(
            block.text(), textattr::isTrue(attributes, TextAttributeKey::forceMarkerChar)));
        // Duplicates are dropped and the order of first appearance is kept. updateCueKey compares
        // the lists in order, so two cues that swap their first appearances count as a change.
        if (!name.isEmpty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    m_cueNames = names;
    m_cueNamesVersion = m_view.textEditVersion();
    m_cueNamesValid = true;
    return names;
}

// Brings the classifier up to date with the cue names and categories. It returns true only if one
// of these differs from the last key; a classifier that was merely missing is rebuilt and gives
// false, so callers do not repaint the whole text for it.
bool ProductionHighlighter::updateCueKey() {
    std::vector<QString> names = currentCueNames();
    std::set<ProductionCategory> categories = enabledCategories();
    m_cueKeyStale = false;
    if (names == m_cueKey && categories == m_cacheCategories && m_classifier) {
        return false;
    }
    // Must be worked out before the moves below overwrite the old key.
    const bool changed = names != m_cueKey || categories != m_cacheCategories;
    // Matches came from the old classifier and are void now. The token cache stays, since tokens
    // do not depend on names or categories.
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

// Gives the paragraph to classify, or nothing if it is empty or not action. `range` leaves out the
// separator, and `textStart` is the document position of the first character of `text`. For a
// block at 40 holding a marker and "He runs", the range is {40, 8}, textStart is 41 and the text
// is "He runs".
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
        // The marker is taken off the text but not off the range, so textStart has to move along
        // or each match would be painted one character too early.
        paragraph.text.remove(0, 1);
        paragraph.textStart += 1;
    }
    return paragraph;
}

// Returns the matches for a text, or null if its tokens are not cached and `tokenizeNow` is false.
// Null means "not known yet", unlike an empty list, which means that nothing matched. The pointer
// leads into m_matchCache, so use it before the next call, which may clear that cache.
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
        // This tokenizer belongs to the highlighter; the worker has its own, so the two threads
        // share none.
        if (!m_tokenizer) {
            m_tokenizer = std::make_unique<ProductionTokenizer>();
        }
        storeToken(m_tokenizer->tokenize(text));
        // The old iterator was the end, and storing may have cleared the cache, so the entry is
        // looked up again by the same text.
        token = m_tokenCache.constFind(text);
    }
    if (!m_classifier) {
        // This clears only the match cache, so the iterator into the token cache stays good.
        updateCueKey();
    }
    storeBounded(m_matchCache, text, m_classifier->matches(*token));
    return &*m_matchCache.constFind(text);
}

void ProductionHighlighter::storeToken(ProductionTokenizedLine line) {
    // Copied first, because the line that owns the text is moved away in the next statement.
    const QString key = line.text;
    storeBounded(m_tokenCache, key, std::move(line));
}

// Adds the colours of one paragraph without removing older ones; the callers clear beforehand. No
// alpha leaves the theme colour as it is.
void ProductionHighlighter::paint(const Paragraph& paragraph,
                                  const std::vector<ProductionMatch>& matches,
                                  std::optional<double> alpha) {
    const TextStorage& storage = m_view.document().textStorage();
    const Theme& theme = ThemeStore::shared().current();
    RangeRuns<QColor>& colours = m_view.decorationLayer().foregrounds();
    for (const ProductionMatch& match : matches) {
        // Matches count from the start of the classified text: with textStart 41, a match at {3,
        // 4} lands on {44, 4} in the document.
        const TextRange range{paragraph.textStart + match.range.location, match.range.length};
        if (range.length <= 0 || range.end() > storage.length()) {
            continue;
        }
        // Only the first character of the match is asked; if it belongs to a note, the whole match
        // stays uncoloured.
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

// The text on screen plus one viewport height above and below. A viewport from y 1000 to 1600
// gives hits at 400 and 2200. The result is empty while the view reports no visible rectangle.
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
    // The character hit at the lower edge is included, hence the 1.
    return TextRange{from, std::max<qsizetype>(0, to - from + 1)};
}

// Lays the colours for the whole text from scratch. Paragraphs with known tokens are painted now;
// the rest are collected for the worker, those near the screen first. `dimAlpha` may be empty, and
// then nothing is dimmed.
void ProductionHighlighter::applyWholeDocument(
    const std::function<std::optional<double>(TextRange)>& dimAlpha) {
    m_view.decorationLayer().foregrounds().clear();
    const TextStorage& storage = m_view.document().textStorage();
    const std::set<ProductionCategory> enabled = enabledCategories();
    if (enabled.empty() || storage.length() == 0) {
        // Everything derived from names and categories goes, and the stale mark forces a rebuild
        // once there is something to colour. The tokens are kept, so switching on again need not
        // read the same text twice.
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
    // A caret at the very end of the text is moved back onto the last character, so that a block
    // is found for it.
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
        // Only the caret's paragraph is tokenized on the spot; any other uncached text would hold
        // up this pass and is left to the worker.
        const std::vector<ProductionMatch>* matches =
            classify(paragraph->text, block.position() == caretBlock);
        if (!matches) {
            // The 1 counts the separator, so a paragraph whose line end alone lies in the range is
            // still on screen.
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
    // Taken before the two lists are joined, as it marks where the first batch ends.
    const std::size_t visibleCount = onScreen.size();
    onScreen.insert(onScreen.end(), std::make_move_iterator(offScreen.begin()),
                    std::make_move_iterator(offScreen.end()));
    if (!onScreen.empty()) {
        startJob(std::move(onScreen), visibleCount);
    }
}

void ProductionHighlighter::refresh() {
    // Forces the next whole pass to read the names again, even if the categories are unchanged.
    m_cueKeyStale = true;
    fullRepaint();
}

// Colours the edited paragraph at once from the caches. The slower steps, reading all cue names
// and tokenizing new text, are left to typingPaused.
void ProductionHighlighter::typedAt(qsizetype location) {
    const TextStorage& storage = m_view.document().textStorage();
    if (enabledCategories().empty() || storage.length() == 0) {
        return;
    }
    // Typing at the end of the text gives a location equal to the length, which is pulled back to
    // the last character.
    const TextRange paragraph =
        storage.paragraphRange(std::clamp<qsizetype>(location, 0, storage.length() - 1));
    if (paragraph.isEmpty()) {
        return;
    }
    m_dirty.clearWithin(paragraph);
    const std::optional<ElementType> type =
        textattr::storedElementType(storage.attributes(paragraph.location));
    // Names can change when the edited paragraph is a cue, or when an earlier edit contained a
    // newline and so may have split or joined paragraphs.
    if ((type && isAnyCharacterCue(*type)) || m_cueRecheckNeeded) {
        // The names are read from the whole text: once the typing pauses.
        m_cueRecheckNeeded = false;
        m_cueCheckAtPause = true;
    }
    m_pause.typed(location);
    // Without clearing, a paragraph whose new text has no tokens yet keeps its present colours
    // until they arrive.
    recolour(paragraph.location, paragraph.end(), false, false);
}

void ProductionHighlighter::typingPaused() {
    const TextStorage& storage = m_view.document().textStorage();
    const qsizetype length = storage.length();
    // Taken and reset before the early return, so a check does not linger while the highlight is
    // off.
    const bool cueCheck = std::exchange(m_cueCheckAtPause, false);
    if (enabledCategories().empty() || length == 0) {
        m_awaited.reset();
        return;
    }
    // Changed names can affect matches in any paragraph, so recolouring the edited one would not
    // do.
    if (cueCheck && updateCueKey()) {
        fullRepaint();
        return;
    }
    const TextRange edited =
        storage.paragraphRange(std::clamp<qsizetype>(m_pause.location(), 0, length - 1));
    const TextRange where = awaitedWith(edited);
    // Emptied after it was read and before the recolouring, which records again whatever still has
    // to wait for tokens.
    m_awaited.reset();
    recolourWithin(where, true);
}

// Only takes notes; the colouring follows in typedAt, which clears the noted range within its
// paragraph and uses up the newline mark.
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
    // At least one character is covered: {5, 0} in a text of 10 gives 5 to 6, and {10, 0} gives 9
    // to 10.
    const qsizetype end = std::min(range.location + std::max<qsizetype>(range.length, 1), length);
    recolour(start, end, true, true);
}

// Recolours the paragraphs from the one at `start` up to `end` and returns the position reached.
// `clear` removes the old colours even where the new ones are not known yet. `readNow` sends
// unknown text to the worker at once; otherwise it waits for the typing pause. The text must not
// be empty.
qsizetype ProductionHighlighter::recolour(qsizetype start, qsizetype end, bool clear,
                                          bool readNow) {
    const TextStorage& storage = m_view.document().textStorage();
    RangeRuns<QColor>& colours = m_view.decorationLayer().foregrounds();
    std::vector<TextRange> changed;
    std::vector<QString> pending;
    qsizetype position = start;
    // The second condition walks one paragraph even if `start` equals `end`.
    while (position < end || position == start) {
        const TextRange paragraph = storage.paragraphRange(position);
        // A copy from before the change, compared below so that only text whose colour really
        // differs is repainted.
        const RangeRuns<QColor> before = colours.within(paragraph);
        const std::optional<Paragraph> action = actionParagraph(paragraph.location);
        const std::vector<ProductionMatch>* matches =
            action ? classify(action->text, false) : nullptr;
        if (!action || matches || clear) {
            colours.remove(paragraph);
        }
        if (matches) {
            paint(*action, *matches, std::nullopt);
        } else if (action) {
            pending.push_back(action->text);
        }
        const std::vector<TextRange> recoloured = colours.within(paragraph).differencesFrom(before);
        changed.insert(changed.end(), recoloured.begin(), recoloured.end());
        // A paragraph that does not move the position forward would keep the loop going forever.
        if (paragraph.end() <= position) {
            break;
        }
        position = paragraph.end();
    }
    m_view.setNeedsDisplay(changed);
    const TextRange walked{start, position - start};
    if (pending.empty()) {
        return position;
    }
    if (readNow) {
        startJob(std::move(pending), 0, false, walked);
    } else {
        m_awaited = awaitedWith(walked);
        m_pause.restart();
    }
    return position;
}

TextRange ProductionHighlighter::awaitedWith(TextRange range) const {
    return m_awaited ? m_awaited->united(range) : range;
}

// The text must not be empty, as std::clamp needs an upper bound of at least 0; both callers check
// this. An empty range is widened to one character.
void ProductionHighlighter::recolourWithin(TextRange where, bool readNow) {
    const qsizetype length = m_view.document().textStorage().length();
    where = where.clamped(length);
    recolour(std::clamp<qsizetype>(where.location, 0, length - 1),
             std::max(where.end(), where.location + 1), false, readNow);
}

// Sends the texts that have no tokens to the worker, each once. `firstBatch` counts the leading
// texts wanted first. `whole` says that the result calls for a pass over the whole document;
// otherwise `awaited` is the range to recolour when it arrives.
void ProductionHighlighter::startJob(std::vector<QString> texts, std::size_t firstBatch, bool whole,
                                     TextRange awaited) {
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
        // Carries the first batch over to the list without repeats: for a, b, a, c with a first
        // batch of 3, the list is a, b, c and the count becomes 2.
        if (i < firstBatch) {
            uniqueFirst = unique.size();
        }
    }
    if (unique.empty()) {
        return;
    }
    // Recorded before the check for a running job, so that the job's end finds this range too.
    if (!whole) {
        m_awaited = awaitedWith(awaited);
    }
    if (m_jobRunning) {
        // Not queued: the running job's end collects what is left, over the whole document or
        // where edits wait.
        m_jobRerun = m_jobRerun || whole;
        return;
    }
    m_jobRunning = true;
    m_jobWhole = whole;
    const quint64 generation = m_generation;
    // The worker only passes this pointer along; it is tested on the application's thread, where
    // the highlighter may be gone by then.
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
            // Posted to the application object, which does not depend on the highlighter still
            // existing.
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
            // A batch leaves when it has taken longer than batchMs, or when the texts wanted first
            // are done. If those are all the texts, the final batch below carries them.
            if (clock.elapsed() > batchMs || (i + 1 == uniqueFirst && i + 1 < texts.size())) {
                send(std::exchange(batch, {}), false);
                clock.restart();
            }
        }
        // Sent even if empty, because only the final batch lets batchArrived mark the job as
        // ended.
        send(std::move(batch), true);
    });
}

// Takes in the worker's results. Lines of an older generation are dropped, but their final batch
// still ends the job, since resetCaches leaves m_jobRunning set.
void ProductionHighlighter::batchArrived(quint64 generation,
                                         std::vector<ProductionTokenizedLine> lines, bool final) {
    const bool current = generation == m_generation;
    if (current) {
        for (ProductionTokenizedLine& line : lines) {
            storeToken(std::move(line));
        }
    }
    // A whole-document pass lays the new colours over the whole text; only what they changed is
    // repainted.
    if (!final) {
        if (current && m_jobWhole && !enabledCategories().empty()) {
            m_view.refreshOverlaysWhereChanged();
        }
        return;
    }
    // Cleared before any repaint, because startJob starts nothing while this is set.
    m_jobRunning = false;
    const bool rerun = std::exchange(m_jobRerun, false);
    const bool whole = std::exchange(m_jobWhole, false);
    const std::optional<TextRange> awaited = std::exchange(m_awaited, std::nullopt);
    if (enabledCategories().empty()) {
        return;
    }
    // A whole pass covers the awaited range as well, so that range may be dropped here.
    if ((current && whole) || rerun) {
        m_view.refreshOverlaysWhereChanged();
        return;
    }
    const TextStorage& storage = m_view.document().textStorage();
    const qsizetype length = storage.length();
    if (!awaited || length == 0 || m_view.focusModeEnabled()) {
        if (awaited && length > 0) {
            m_view.refreshOverlaysWhereChanged();  // the dimming goes first
        }
        return;
    }
    // The edits' paragraphs, and the caret's (where typing goes on), from the caches now; what
    // changed again meanwhile waits for the next pause.
    const TextRange caret = storage.paragraphRange(
        std::clamp<qsizetype>(m_view.selection().range().end(), 0, length - 1));
    recolourWithin(awaited->united(caret), false);
}

// Checks for tokens, not for colours, and covers the same margin above and below the screen as
// visibleRange.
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
    // A job still running was started for the old caches; the new number makes batchArrived ignore
    // its lines.
    ++m_generation;
    m_dirty.clear();
    m_awaited.reset();
    m_pause.stop();
    m_cueCheckAtPause = false;
}

// Tokenizes everything missing on the calling thread, without the worker, and then repaints, so it
// blocks for as long as the uncached text takes.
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
