#pragma once

#include "analysis/StyleCheckCategory.h"
#include "analysis/StyleCheckLineCache.h"
#include "analysis/StyleChecker.h"
#include "editor/engine/TextRange.h"
#include "marks/DirtyRangeScheduler.h"
#include "marks/TypingPause.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class MarkView;
class ProductionHighlighter;

// The style-check marks of one editor view: the prose style checker's findings (passive voice,
// adverbs, unfilmable phrasing, long action, long speeches, repeated words) as dotted underlines
// in the theme's warning colour, with the checker's reason under every marked character for the
// view's tool tip. Marks are temporary decorations of the view, never part of the text.
//
// The unit of checking is the scene around a place (its heading up to the next heading). Typing
// checks nothing while it goes on (the marks move with their characters); once it pauses
// (TypingPause after the last input action) the scene of the last one is checked, bounded to
// 3000 characters either side of its paragraph; the rest of a longer scene follows 0.35 s after
// the last such check.
// Edits are merged into one dirty range and flushed once per turn of the event loop; a change
// of the cue names re-checks the whole document. Checks run on the main thread; a line cache
// keeps the per-paragraph work of unchanged paragraphs.
//
// Main thread only.
class StyleCheckMarks : public QObject {
    Q_OBJECT
  public:
    static constexpr qsizetype caretLimit = 3000;
    static constexpr int deferredMs = 350;
    static constexpr qsizetype lineCacheCapacity = 20000;

    // `production` gives the cue names (its cache is shared).
    StyleCheckMarks(MarkView& view, const ProductionHighlighter& production);
    ~StyleCheckMarks() override;

    static StyleChecker::Options checkerOptions();
    std::set<StyleCheckCategory> enabledCategories() const;

    // Full re-check of the document (settings or theme changed).
    void refresh();
    // After an input action at `location`: its scene once the typing pauses.
    void typedAt(qsizetype location);
    // The scene around `location` at once (bounded as above).
    void refreshAroundParagraph(qsizetype location);
    // An edit of the text: merged into the dirty range, flushed once per event-loop turn.
    void scheduleEdit(qsizetype location, qsizetype changeLength, bool containedNewline);
    // Re-checks the scenes that `range` touches (the flush).
    void refreshInRange(TextRange range);
    // A new text was loaded.
    void resetCaches();

    // The reason under a character, or none.
    std::optional<QString> reasonAt(qsizetype index) const;
    bool hasDeferredWork() const { return m_deferred.isActive(); }
    // Whether the view answers tool tips with reasons (marks were laid).
    bool toolTipInstalled() const { return m_toolTipInstalled; }

    // The block of paragraphs around `location`: from the scene heading at or before it (or the
    // text's start) to the next heading (or the text's end); bounded walks stop `limit`
    // characters from the starting paragraph and say so.
    struct Block {
        TextRange range;
        bool cutShort = false;
    };
    Block sceneBlock(qsizetype location, qsizetype limit, bool unbounded) const;

  private:
    struct Line {
        StyleChecker::Line line;
        qsizetype textStart;
    };

    bool updateCueKey();
    const StyleChecker& currentChecker();
    void removeMarks(TextRange range);
    void applyMarks(TextRange range);
    // Checks `block` again and repaints only where its underlines changed.
    void recheck(TextRange block);
    std::vector<Line> lines(TextRange range) const;
    void scheduleCueRecheck();
    void deferredRecheck();
    // The typing paused: the scene of its last input action.
    void typingPaused();

    MarkView& m_view;
    const ProductionHighlighter& m_production;
    std::vector<QString> m_cueKey;
    bool m_cueKeyStale = true;
    std::set<StyleCheckCategory> m_cachedCategories;
    std::unique_ptr<StyleChecker> m_checker;
    StyleCheckLineCache m_lineCache{lineCacheCapacity};
    DirtyRangeScheduler m_dirty{*this, [this](TextRange range) { refreshInRange(range); }};
    bool m_cueRecheckNeeded = false;
    bool m_cueRecheckScheduled = false;
    bool m_fullRepaintPending = false;
    bool m_toolTipInstalled = false;
    QTimer m_deferred;
    qsizetype m_deferredLocation = 0;
    TypingPause m_pause{[this] { typingPaused(); }};
};

}  // namespace vivevod
