#pragma once

#include "analysis/ProductionCategory.h"
#include "analysis/ProductionMatch.h"
#include "analysis/ProductionTokenizedLine.h"
#include "editor/engine/TextRange.h"
#include "marks/DirtyRangeScheduler.h"
#include "marks/TypingPause.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class MarkView;
class ProductionHighlightClassifier;
class ProductionTokenizer;

// Production highlight of one editor view: inside action paragraphs it colours the words that
// name a character of the script, a prop, an animal, a vehicle or a sound, each category in its
// theme colour, as temporary colours of the view's decoration layer (never in the text, the
// undo history or the file).
//
// Tokenizing a paragraph (the costly step, a language tagger) is cached by paragraph text, and
// so is classifying it (valid for one list of cue names and one set of categories). A
// whole-document pass (a load, a change of settings, of the dimming or of the cue names) tokenizes
// the caret's paragraph at once; every other uncached paragraph goes to one serial worker thread
// shared by all views, the visible ones (one screen above and below included) first. The worker
// hands the visible ones back as soon as they are done, the rest in batches (every 40 ms of
// work); each batch of a whole-document pass is merged on the main thread and repaints the
// document from the caches. Results are keyed by text, and a batch of an older generation (the
// text was replaced by a load) or for a view that has gone is dropped, so no result is ever laid
// over ranges that have moved.
//
// Typing never tokenizes on the main thread and never walks the whole text: the edited
// paragraph is coloured from the caches when its text is known, else it keeps the colours that
// moved with its characters until the typing pauses (TypingPause); then the worker reads it,
// and only the edited paragraphs (with the caret's) are coloured again when the words come back.
// An edit of a cue, or one that adds or removes a line break, re-reads the cue names at that
// pause too. Other edits are merged into one dirty range and flushed once per turn of the event
// loop. Only what changed colour is repainted.
//
// Main thread only, except the worker's tokenizing of copied texts.
class ProductionHighlighter : public QObject {
    Q_OBJECT
  public:
    static constexpr qsizetype cacheLimit = 20000;
    static constexpr int batchMs = 40;

    explicit ProductionHighlighter(MarkView& view);
    ~ProductionHighlighter() override;

    // The enabled categories (empty: the highlight is off).
    std::set<ProductionCategory> enabledCategories() const;

    // The whole-document pass, run by focus dimming: `dimAlpha` gives the dimming of a
    // paragraph (its highlight takes that alpha).
    void applyWholeDocument(const std::function<std::optional<double>(TextRange)>& dimAlpha);
    // Full refresh (settings changed): re-reads the cue names and repaints.
    void refresh();
    // After an input action at `location`: its paragraph from the caches at once; reading words
    // that are not cached, and the cue names after an edit of a cue or a line break, wait for a
    // pause in typing.
    void typedAt(qsizetype location);
    // An edit of the text: merged into the dirty range, flushed once per event-loop turn.
    void scheduleEdit(qsizetype location, qsizetype changeLength, bool containedNewline);
    // Re-classifies the paragraphs of `range` (the flush).
    void refreshInRange(TextRange range);
    // A new text was loaded: caches emptied, running work outdated.
    void resetCaches();
    // Tokenizes every uncached action paragraph now, then repaints.
    void settleSynchronously();

    bool isTokenizing() const { return m_jobRunning; }
    // Whether every action paragraph on screen has its colours.
    bool visibleParagraphsSettled() const;
    qsizetype tokenCacheSize() const { return m_tokenCache.size(); }
    bool isTokenized(const QString& paragraphText) const {
        return m_tokenCache.contains(paragraphText);
    }
    qsizetype matchCacheSize() const { return m_matchCache.size(); }
    quint64 generation() const { return m_generation; }

    // The script's character names, each once, in document order.
    std::vector<QString> currentCueNames() const;

  private:
    struct Paragraph {
        TextRange range;      // the whole paragraph (its line break excluded)
        qsizetype textStart;  // where the classified text starts (after a force marker)
        QString text;
    };

    bool updateCueKey();
    void fullRepaint();
    std::optional<Paragraph> actionParagraph(qsizetype blockPosition) const;
    const std::vector<ProductionMatch>* classify(const QString& text, bool tokenizeNow);
    void paint(const Paragraph& paragraph, const std::vector<ProductionMatch>& matches,
               std::optional<double> alpha);
    // Colours the paragraphs from `start` up to `end` (at least the one at `start`) from the
    // caches; where a paragraph's words are not read yet, it keeps its colours unless `clear`,
    // and its text goes to the worker, now if `readNow`, else at the next pause in typing.
    // Repaints where the colours changed; returns where the walk stopped.
    qsizetype recolour(qsizetype start, qsizetype end, bool clear, bool readNow);
    // recolour() over `where` (clamped to the text, at least one paragraph), keeping colours
    // whose words are not read yet.
    void recolourWithin(TextRange where, bool readNow);
    // The paragraphs waiting for the worker's words, with `range`.
    TextRange awaitedWith(TextRange range) const;
    // The typing paused: the cue names if a cue was edited, then the edited paragraphs' words.
    void typingPaused();
    // `firstBatch` texts (the visible ones) are handed back as soon as they are done. A job of
    // the whole document repaints the document as its batches arrive; another (an edit's)
    // colours again only `awaited`, and the caret's paragraph, when it ends.
    void startJob(std::vector<QString> texts, std::size_t firstBatch = 0, bool whole = true,
                  TextRange awaited = {});
    void batchArrived(quint64 generation, std::vector<ProductionTokenizedLine> lines, bool final);
    void storeToken(ProductionTokenizedLine line);
    TextRange visibleRange() const;

    MarkView& m_view;

    std::vector<QString> m_cueKey;
    std::set<ProductionCategory> m_cacheCategories;
    bool m_cueKeyStale = true;
    QHash<QString, std::vector<ProductionMatch>> m_matchCache;
    QHash<QString, ProductionTokenizedLine> m_tokenCache;
    std::unique_ptr<ProductionHighlightClassifier> m_classifier;
    DirtyRangeScheduler m_dirty{*this, [this](TextRange range) { refreshInRange(range); }};
    bool m_cueRecheckNeeded = false;
    bool m_cueCheckAtPause = false;
    TypingPause m_pause{[this] { typingPaused(); }};
    bool m_jobRunning = false;
    bool m_jobRerun = false;
    bool m_jobWhole = false;
    // Where an edit's paragraphs wait for the worker's words.
    std::optional<TextRange> m_awaited;
    quint64 m_generation = 0;
    std::unique_ptr<ProductionTokenizer> m_tokenizer;
    mutable std::vector<QString> m_cueNames;
    mutable quint64 m_cueNamesVersion = 0;
    mutable bool m_cueNamesValid = false;
};

}  // namespace vivevod
