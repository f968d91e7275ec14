/*
 * Runs the prose style checker over scenes of the document and lays its findings into the view's
 * decoration layer as underlines and reasons. Edits arrive through three routes: typing waits for
 * a pause, other edits gather in a dirty range, and changed cue names lead to a queued check of
 * the whole text. All of them end in removing the old marks of a block and applying new ones, with
 * paragraphs turned into checker lines and matches mapped back to text positions. The checker and
 * its line cache depend on the cue names and the enabled categories, so they are renewed together
 * when either changes.
 */
#include "marks/StyleCheckMarks.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "marks/MarkSettings.h"
#include "marks/MarkView.h"
#include "marks/ProductionHighlighter.h"
#include "marks/TextDecorationLayer.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QLoggingCategory>
#include <QPointer>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcStyleCheck, "ziri.roredodaz.vivevod.editor.styleCheck", QtWarningMsg)

// White space, line breaks, control characters and marks that carry no base letter.
bool trims(QChar c) {
    if (c.isSpace() || c.category() == QChar::Other_Control) {
        return true;
    }
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Narrows a range to the part worth underlining: " slowly" at 10 with length 7 becomes 11 with
// length 6. Surrogates stop the trimming, so a pair is never cut in half. A range of nothing but
// trimmed characters comes back with length 0, which applyMarks does not underline.
TextRange trimmed(const TextStorage& storage, TextRange range) {
    const QString text = storage.substring(range);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && !text.at(start).isSurrogate() && trims(text.at(start))) {
        ++start;
    }
    while (end > start && !text.at(end - 1).isSurrogate() && trims(text.at(end - 1))) {
        --end;
    }
    return TextRange{range.location + start, end - start};
}

}  // namespace

StyleCheckMarks::StyleCheckMarks(MarkView& view, const ProductionHighlighter& production)
    : m_view(view), m_production(production) {
    m_deferred.setSingleShot(true);
    m_deferred.setInterval(deferredMs);
    connect(&m_deferred, &QTimer::timeout, this, [this] { deferredRecheck(); });
}

StyleCheckMarks::~StyleCheckMarks() = default;

StyleChecker::Options StyleCheckMarks::checkerOptions() {
    return StyleChecker::Options{4, 60, 6, 35, 5};
}

std::set<StyleCheckCategory> StyleCheckMarks::enabledCategories() const {
    return MarkSettings::styleCheckCategories(m_view.markDefaults());
}

// Returns true just when the cue names differ, which callers take as the sign that marks elsewhere
// in the document may be out of date. Changed categories or an absent checker also rebuild the
// checker, but give false.
bool StyleCheckMarks::updateCueKey() {
    std::vector<QString> names = m_production.currentCueNames();
    std::set<StyleCheckCategory> categories = enabledCategories();
    m_cueKeyStale = false;
    if (names == m_cueKey && categories == m_cachedCategories && m_checker) {
        return false;
    }
    const bool namesChanged = names != m_cueKey;
    m_cueKey = std::move(names);
    m_cachedCategories = std::move(categories);
    m_checker = std::make_unique<StyleChecker>(m_cueKey, m_cachedCategories, checkerOptions());
    // Cached results were made with the old names or categories and would otherwise be served
    // again for unchanged paragraphs.
    m_lineCache.removeAll();
    return namesChanged;
}

// Compares the categories on each call, so a changed setting takes effect at the next check even
// if nobody called refresh. The reference holds until the checker is next rebuilt or reset.
const StyleChecker& StyleCheckMarks::currentChecker() {
    if (m_cueKeyStale) {
        updateCueKey();
    }
    std::set<StyleCheckCategory> categories = enabledCategories();
    if (m_checker && categories == m_cachedCategories) {
        return *m_checker;
    }
    m_cachedCategories = std::move(categories);
    m_checker = std::make_unique<StyleChecker>(m_cueKey, m_cachedCategories, checkerOptions());
    m_lineCache.removeAll();
    return *m_checker;
}

StyleCheckMarks::Block StyleCheckMarks::sceneBlock(qsizetype location, qsizetype limit,
                                                   bool unbounded) const {
    const TextStorage& storage = m_view.document().textStorage();
    const qsizetype length = storage.length();
    const auto isHeading = [&](TextRange paragraph) {
        return !paragraph.isEmpty() &&
               textattr::elementType(storage.attributes(paragraph.location)) ==
                   ElementType::sceneHeading;
    };
    Block block;
    const TextRange startParagraph =
        storage.paragraphRange(std::clamp<qsizetype>(location, 0, length));
    TextRange first = startParagraph;
    while (!isHeading(first) && first.location > 0) {
        // The limit is tested before stepping back, so the block can exceed it by the rest of one
        // paragraph. With a limit of 3000 and a start at 5000, a paragraph at 2100 is 2900 away
        // and the walk takes one more; if that begins at 1500, the distance is 3500 and it stops.
        if (!unbounded && startParagraph.location - first.location >= limit) {
            block.cutShort = true;
            break;
        }
        first = storage.paragraphRange(first.location - 1);
    }
    qsizetype end = startParagraph.end();
    while (end < length) {
        // The forward distance counts from the end of the starting paragraph, so a long starting
        // paragraph does not use up its own allowance. Since this test comes before the heading
        // test, cutShort can be set even where the scene happens to end.
        if (!unbounded && end - startParagraph.end() >= limit) {
            block.cutShort = true;
            break;
        }
        const TextRange next = storage.paragraphRange(end);
        // An empty paragraph would leave end where it is and loop forever, so it ends the block as
        // a heading does.
        if (next.isEmpty() || isHeading(next)) {
            break;
        }
        end = next.end();
    }
    block.range = TextRange{first.location, end - first.location};
    return block;
}

std::vector<StyleCheckMarks::Line> StyleCheckMarks::lines(TextRange range) const {
    const TextStorage& storage = m_view.document().textStorage();
    const qsizetype length = storage.length();
    std::vector<Line> out;
    if (length == 0) {
        return out;
    }
    qsizetype position = std::clamp<qsizetype>(range.location, 0, length - 1);
    const qsizetype end = std::min(range.end(), length);
    // The body runs at least once, so an empty range still yields the paragraph at its position.
    // Paragraphs are taken whole, even if the range starts or ends inside one.
    do {
        const TextRange paragraph = storage.paragraphRange(position);
        if (paragraph.isEmpty()) {
            break;
        }
        const TextAttributes first = storage.attributes(paragraph.location);
        QString text = storage.substring(paragraph);
        qsizetype start = paragraph.location;
        // The marker character is hidden from the checker, and start moves along with it to keep
        // offsets right: for a paragraph at 100 the line starts at 101, so a match at offset 4
        // lands at 105 in the text.
        if (textattr::isTrue(first, TextAttributeKey::forceMarkerChar)) {
            text.remove(0, 1);
            start += 1;
        }
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
        out.push_back(Line{StyleChecker::Line(textattr::elementType(first), text), start});
        position = paragraph.end();
    } while (position < end);
    return out;
}

void StyleCheckMarks::removeMarks(TextRange range) {
    if (range.length <= 0) {
        return;
    }
    TextDecorationLayer& layer = m_view.decorationLayer();
    layer.underlines().remove(range);
    layer.reasons().remove(range);
}

void StyleCheckMarks::applyMarks(TextRange range) {
    const std::vector<Line> all = lines(range);
    if (all.empty()) {
        return;
    }
    const StyleChecker& checker = currentChecker();
    std::vector<StyleChecker::Line> input;
    input.reserve(all.size());
    for (const Line& line : all) {
        input.push_back(line.line);
    }
    const std::vector<std::vector<StyleCheckMatch>> results = checker.check(input, &m_lineCache);
    const QColor warning(ThemeStore::shared().current().statusWarning);
    const TextStorage& storage = m_view.document().textStorage();
    TextDecorationLayer& layer = m_view.decorationLayer();
    std::size_t marked = 0;
    for (std::size_t i = 0; i < results.size() && i < all.size(); ++i) {
        const Line& line = all[i];
        for (const StyleCheckMatch& match : results[i]) {
            // Drops a match that is empty or runs past the line it was reported for, since it
            // could not be mapped to a valid text range.
            if (match.range.length <= 0 || match.range.end() > line.line.text.size()) {
                continue;
            }
            const TextRange where{line.textStart + match.range.location, match.range.length};
            QString reason = match.reason;
            // Matches below paragraph level add their reason to one already there, on a line of
            // its own, unless the two are equal. The reason at the first character decides for the
            // whole match; a paragraph-level reason is set as it stands.
            if (!isParagraphLevel(match.category)) {
                if (const std::optional<QString> existing = layer.reasons().at(where.location);
                    existing && *existing != reason) {
                    reason = *existing + QLatin1Char('\n') + reason;
                }
            }
            // Set before the underline test below, so a match that starts in text the writer
            // underlined still gets its reason for the tool tip.
            layer.reasons().set(where, reason);
            // A character underlined by the writer keeps its own underline.
            if (storage.attributes(where.location).fontUnderline()) {
                continue;
            }
            const TextRange underline = trimmed(storage, where);
            if (underline.length > 0) {
                layer.underlines().set(underline, warning);
            }
            ++marked;
        }
    }
    qCDebug(lcStyleCheck, "checked %zu paragraphs at %lld, %zu marks", all.size(),
            static_cast<long long>(range.location), marked);
}

void StyleCheckMarks::recheck(TextRange block) {
    const RangeRuns<QColor>& underlines = m_view.decorationLayer().underlines();
    // Taken before the marks are removed, because underlines refers to the live layer; without
    // this copy there would be nothing to compare the new marks with.
    const RangeRuns<QColor> before = underlines.within(block);
    removeMarks(block);
    applyMarks(block);
    m_toolTipInstalled = true;
    // The text under the marks repaints itself where it changed; a scene's marks seldom change
    // beyond the edited paragraph, so the rest of the scene is left alone.
    m_view.setNeedsDisplay(underlines.within(block).differencesFrom(before));
}

void StyleCheckMarks::refresh() {
    const qsizetype length = m_view.document().textStorage().length();
    removeMarks(TextRange{0, length});
    // A full check covers whatever was waiting, so the dirty range, both timers and the pending
    // flag are dropped before the work starts.
    m_dirty.clear();
    m_deferred.stop();
    m_pause.stop();
    m_fullRepaintPending = false;
    if (!enabledCategories().empty() && length > 0) {
        updateCueKey();
        applyMarks(TextRange{0, length});
        m_toolTipInstalled = true;
    } else {
        // With no categories enabled or no text, the checker is released and the key marked stale,
        // so the next check builds it anew.
        m_checker.reset();
        m_cueKeyStale = true;
        m_toolTipInstalled = false;
    }
    m_view.setNeedsDisplay();
}

void StyleCheckMarks::typedAt(qsizetype location) {
    const TextStorage& storage = m_view.document().textStorage();
    if (enabledCategories().empty() || storage.length() == 0) {
        return;
    }
    // The edit's own flush waits for the pause with the rest: an input action changes the
    // caret's paragraph, or with a line break or a join the one before it too.
    const TextRange paragraph =
        storage.paragraphRange(std::clamp<qsizetype>(location, 0, storage.length() - 1));
    // Reaches back over the previous paragraph. With paragraphs 0 to 20 and 20 to 45 and the caret
    // at 30, dirty ranges within 0 to 45 are cleared and left to the typing pause.
    const qsizetype from =
        paragraph.location > 0 ? storage.paragraphRange(paragraph.location - 1).location : 0;
    m_dirty.clearWithin(TextRange{from, paragraph.end() - from});
    m_pause.typed(location);
}

void StyleCheckMarks::typingPaused() {
    const TextStorage& storage = m_view.document().textStorage();
    const qsizetype length = storage.length();
    if (length == 0) {
        return;
    }
    // The text may have become shorter since the last input action, so the remembered location is
    // held to the last character.
    const qsizetype at = std::min(m_pause.location(), length - 1);
    refreshAroundParagraph(at);
    // A heading starts the scene checked: the paragraph before it ends another one.
    const TextRange paragraph = storage.paragraphRange(at);
    if (paragraph.location > 0 && textattr::elementType(storage.attributes(paragraph.location)) ==
                                      ElementType::sceneHeading) {
        refreshAroundParagraph(paragraph.location - 1);
    }
}

// Settles the cue names first, then checks the scene around the location straight away. A stale
// key is just rebuilt; in a cue paragraph the names are compared at once; elsewhere an earlier
// edit with a line break queues that comparison.
void StyleCheckMarks::refreshAroundParagraph(qsizetype location) {
    const qsizetype length = m_view.document().textStorage().length();
    if (enabledCategories().empty() || length == 0) {
        return;
    }
    const qsizetype at = std::clamp<qsizetype>(location, 0, length - 1);
    const TextStorage& storage = m_view.document().textStorage();
    const TextRange paragraph = storage.paragraphRange(at);
    const std::optional<ElementType> type =
        textattr::storedElementType(storage.attributes(paragraph.location));
    if (m_cueKeyStale) {
        updateCueKey();
    } else if (!paragraph.isEmpty() && type && isAnyCharacterCue(*type)) {
        m_cueRecheckNeeded = false;
        if (updateCueKey()) {
            // updateCueKey has already stored the new names, so the queued call will see no
            // difference. This flag is what tells it that the whole document still has to be
            // checked.
            m_fullRepaintPending = true;
            scheduleCueRecheck();
        }
    } else if (m_cueRecheckNeeded) {
        m_cueRecheckNeeded = false;
        scheduleCueRecheck();
    }
    const Block block = sceneBlock(at, caretLimit, false);
    // The rest of a long scene is checked later. Starting the timer again restarts its wait, and
    // one location is kept, so the latest cut-short check decides which scene is completed.
    if (block.cutShort) {
        m_deferredLocation = at;
        m_deferred.start();
    }
    // This check covers the block already, so the flush need not repeat it.
    m_dirty.clearWithin(block.range);
    recheck(block.range);
}

void StyleCheckMarks::deferredRecheck() {
    const qsizetype length = m_view.document().textStorage().length();
    if (enabledCategories().empty() || length == 0) {
        return;
    }
    // The text may have changed while the timer ran, hence the clamp. The limit of 0 has no effect
    // in an unbounded walk.
    recheck(sceneBlock(std::clamp<qsizetype>(m_deferredLocation, 0, length - 1), 0, true).range);
}

void StyleCheckMarks::scheduleEdit(qsizetype location, qsizetype changeLength,
                                   bool containedNewline) {
    if (enabledCategories().empty()) {
        return;
    }
    // Remembered rather than acted on here: the next refreshAroundParagraph or refreshInRange
    // takes up the flag and looks at the cue names again.
    if (containedNewline) {
        m_cueRecheckNeeded = true;
    }
    m_dirty.add(TextRange{location, changeLength});
}

void StyleCheckMarks::refreshInRange(TextRange range) {
    const qsizetype length = m_view.document().textStorage().length();
    if (enabledCategories().empty() || length == 0) {
        return;
    }
    m_cueRecheckNeeded = false;
    // New cue names, or a full check still owed from before, make a check of single scenes
    // insufficient.
    if (updateCueKey() || m_fullRepaintPending) {
        refresh();
        return;
    }
    // An empty range counts as one character, so a pure deletion still has a scene to check. For
    // location 100 and length 50 the second lookup is at 149, because 150 may already belong to
    // the next scene.
    const qsizetype span = std::max<qsizetype>(range.length, 1);
    const Block first = sceneBlock(std::clamp<qsizetype>(range.location, 0, length - 1), 0, true);
    const Block last =
        sceneBlock(std::clamp<qsizetype>(range.location + span - 1, 0, length - 1), 0, true);
    recheck(first.range.united(last.range));
}

void StyleCheckMarks::scheduleCueRecheck() {
    // Several requests before the queued call runs share that one call. The flag is cleared first
    // thing in the call, so a request made during the check can queue another.
    if (m_cueRecheckScheduled) {
        return;
    }
    m_cueRecheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cueRecheckScheduled = false;
            if (!enabledCategories().empty() && (updateCueKey() || m_fullRepaintPending)) {
                refresh();
            }
        },
        Qt::QueuedConnection);
}

// Forgets everything derived from the old text and stops both timers, so that no delayed check
// runs with a location from it. The marks themselves are not touched here; a stale key makes the
// next check rebuild the checker.
void StyleCheckMarks::resetCaches() {
    m_dirty.clear();
    m_cueKey.clear();
    m_cueKeyStale = true;
    m_checker.reset();
    m_lineCache.removeAll();
    m_cueRecheckNeeded = false;
    m_fullRepaintPending = false;
    m_deferred.stop();
    m_pause.stop();
}

std::optional<QString> StyleCheckMarks::reasonAt(qsizetype index) const {
    if (index < 0 || index >= m_view.document().textStorage().length()) {
        return std::nullopt;
    }
    return m_view.decorationLayer().reasons().at(index);
}

}  // namespace vivevod
