/*
 * Moves the caret and the scroll bars of the editor view: jumps to a paragraph, page, cue or cited
 * scene, the back and forward history of those jumps, and the scroll that follows the caret. A
 * recorded jump runs an "Unrecorded" reveal inside performNavigationJump(), which stores the
 * position left behind; going back or forward restores a position without recording it. Reveals
 * hold caret-following off before they touch the selection, so that it does not move the view they
 * are about to set. Caret-following is queued by scheduleTypewriterScroll(), worked out on the
 * next event loop turn and carried out by slide(). Positions come in container, view and scroll
 * bar units, and each step converts between them through the viewport's geometry.
 */
#include "editor/view/EditorNavigator.h"

#include "editor/engine/CueParagraph.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/CitedScene.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/NavigationMenuState.h"
#include "editor/view/RepaintSink.h"
#include "model/CharacterStats.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace vivevod {

namespace {

// How far above a revealed line or page top the viewport starts, in points.
constexpr double kRevealTopMargin = 30;
// How long caret-following stays off after a load that shows the title page.
constexpr int kLoadSuppressionMs = 500;

}  // namespace

EditorNavigator::EditorNavigator(EditorEngine& document, EditorViewport& viewport,
                                 RepaintSink& repaints, const EditorViewSettings& settings)
    : m_document(document), m_viewport(viewport), m_repaints(repaints), m_settings(settings) {}

// The animation is a child of the scroll area and its finished handler writes to this object, so
// it must not run on after the navigator is gone.
EditorNavigator::~EditorNavigator() {
    if (m_animation) {
        m_animation->stop();
    }
}

// ---------------------------------------------------------------- scrolling

double EditorNavigator::scrollY() const {
    return m_viewport.geometry().viewYForScrollValue(
        m_viewport.scrollArea().verticalScrollBar()->value());
}

// Takes view points and leaves the limits to the scroll bar, which clamps to its own range. A NaN
// or infinite value has no meaningful integer scroll value, so it is logged with the caller's name
// and the view stays put.
bool EditorNavigator::scrollToViewY(double y, std::source_location caller) {
    if (!std::isfinite(y)) {
        qCWarning(lcEditor, "%s: refused to scroll to a non-finite position",
                  caller.function_name());
        return false;
    }
    m_viewport.scrollArea().verticalScrollBar()->setValue(
        m_viewport.geometry().scrollValueForViewY(y));
    return true;
}

// Scrolls by the least amount that shows the rectangle, and not at all when it is in view. View
// points become scroll values by zoom and top inset: at zoom 2 with an inset of 10, a rectangle
// from 100 to 120 spans 210 to 250, so a 200 pixel viewport at 0 moves to 50. When the top is
// above the view it wins, even if the bottom is out of sight too.
void EditorNavigator::scrollViewRectToVisible(const QRectF& viewRect) {
    const EditorPageGeometry& geometry = m_viewport.geometry();
    const double zoom = geometry.zoom();
    QScrollBar* vertical = m_viewport.scrollArea().verticalScrollBar();
    QScrollBar* horizontal = m_viewport.scrollArea().horizontalScrollBar();
    const QWidget* viewport = m_viewport.scrollArea().viewport();
    const double top = viewRect.top() * zoom + geometry.topInset();
    const double bottom = viewRect.bottom() * zoom + geometry.topInset();
    const int value = vertical->value();
    const int height = viewport->height();
    if (top < value) {
        // Rounding down here and up for the bottom edge keeps a fraction of a pixel from cutting
        // the rectangle off.
        vertical->setValue(int(std::floor(top)));
    } else if (bottom > value + height) {
        vertical->setValue(int(std::ceil(bottom - height)));
    }
    // Sideways scrolling matters only when the zoomed page is wider than the viewport. Horizontal
    // values carry no inset.
    if (viewport->width() < EditorPageGeometry::viewWidth * zoom) {
        const double left = viewRect.left() * zoom;
        const double right = viewRect.right() * zoom;
        const int h = horizontal->value();
        if (left < h) {
            horizontal->setValue(int(std::floor(left)));
        } else if (right > h + viewport->width()) {
            horizontal->setValue(int(std::ceil(right - viewport->width())));
        }
    }
}

// The caret rectangle is in container coordinates, so it is moved by the container's origin before
// it is padded and shown.
void EditorNavigator::ensureCaretVisible() {
    QRectF caret = m_viewport.caretRect().translated(m_viewport.geometry().containerOrigin());
    caret.adjust(-8, -8, 8, 8);
    scrollViewRectToVisible(caret);
}

// ---------------------------------------------------------------- reveal

void EditorNavigator::revealParagraphUnrecorded(qsizetype at) {
    // Scrolls only as far as needed, unlike revealParagraphAtTopUnrecorded(), and leaves the
    // keyboard focus to the caller. A position outside the text is clamped, so a stale one lands
    // at the nearest end.
    EditorEngine& engine = m_document;
    const qsizetype location = std::clamp<qsizetype>(at, 0, engine.textStorage().length());
    // Comes before the selection changes, so that a caret-following request made in response is
    // turned away.
    suppressTypewriterScroll(revealSuppressionMs);
    engine.selection().setRange(TextRange{location, 0});
    m_repaints.setNeedsDisplay();
    const QRectF caret = m_viewport.caretRect();
    const QPointF origin = m_viewport.geometry().containerOrigin();
    // A caret may have no width; at least one point keeps the rectangle from being empty.
    QRectF rect(caret.x() + origin.x(), caret.y() + origin.y(), std::max(1.0, caret.width()),
                caret.height());
    rect.adjust(-32, -48, 32, 48);
    scrollViewRectToVisible(rect);
}

// Puts the paragraph near the top of the view even if it was already visible. With a caret top of
// 500 and an inset of 20 the view starts at 490; near the start of the text the result is held at
// 0.
void EditorNavigator::revealParagraphAtTopUnrecorded(qsizetype at) {
    EditorEngine& engine = m_document;
    const qsizetype location = std::clamp<qsizetype>(at, 0, engine.textStorage().length());
    suppressTypewriterScroll(revealSuppressionMs);
    engine.selection().setRange(TextRange{location, 0});
    m_repaints.setNeedsDisplay();
    m_viewport.scrollArea().setFocus(Qt::OtherFocusReason);
    scrollToViewY(std::max(0.0, m_viewport.caretRect().y() + m_viewport.geometry().verticalInset() -
                                    kRevealTopMargin));
}

// Pages count from 1, and page n starts at break n - 2: page 3 starts at breaks[1]. A page past
// the end becomes the last one, so with four breaks page 9 is treated as page 5 and uses
// breaks[3]. Page 1 or lower, or a text without breaks, goes to the very start.
void EditorNavigator::revealPageUnrecorded(qsizetype page) {
    suppressTypewriterScroll(revealSuppressionMs);
    double top = 0;
    qsizetype first = 0;
    if (page > 1) {
        const std::vector<PageBreak> breaks = m_viewport.pageBreaks();
        const qsizetype n = std::min<qsizetype>(page, qsizetype(breaks.size()) + 1);
        if (n >= 2) {
            top = breaks[std::size_t(n - 2)].yPosition;
            first = firstParagraphFrom(top);
        }
    }
    // After the paragraph's leading marker (".", "@", a centred line's ">"): what is typed goes
    // into its text, never before the marker that makes it what it is.
    EditorEngine& engine = m_document;
    if (first < engine.textStorage().length() &&
        textattr::isTrue(engine.textStorage().attributes(first),
                         TextAttributeKey::forceMarkerChar)) {
        ++first;
    }
    // The caret goes to the page's first paragraph, so that the page's position in the status
    // bar follows and what is typed next lands on the page shown.
    engine.endTypingRun();
    engine.selection().setRange(TextRange{first, 0});
    m_repaints.setNeedsDisplay();
    m_viewport.scrollArea().setFocus(Qt::OtherFocusReason);
    scrollToViewY(std::max(0.0, top + m_viewport.geometry().verticalInset() - kRevealTopMargin));
}

qsizetype EditorNavigator::firstParagraphFrom(double y) const {
    // Paragraph tops grow with the position: the first position whose paragraph starts at or
    // below `y` is the start of that paragraph (the text's end when none does). The test is the
    // one the page position of the caret is published by (OutlinePublisher::publishPageInfo()).
    const ParagraphDigests& digests = m_document.digests();
    // Binary search over half-open [low, high). With paragraphs at 0, 10 and 25 whose tops are 0,
    // 20 and 40, a y of 20 gives 10: positions 0 to 9 report top 0 and are passed over, and 10 is
    // the first that is not above y.
    qsizetype low = 0;
    qsizetype high = m_document.textStorage().length();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (digests.paragraphTopY(middle) < y) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The jump has to call the unrecorded form; calling a recorded one inside it would add a second
// history entry.
void EditorNavigator::revealParagraph(qsizetype at) {
    performNavigationJump([&] { revealParagraphUnrecorded(at); });
    m_viewport.scrollArea().setFocus(Qt::OtherFocusReason);
}

void EditorNavigator::revealParagraphAtTop(qsizetype at) {
    performNavigationJump([&] { revealParagraphAtTopUnrecorded(at); });
}

void EditorNavigator::revealPage(qsizetype page) {
    performNavigationJump([&] { revealPageUnrecorded(page); });
}

// The caret must already stand at the cue, because its current rectangle is joined into the result
// and is the whole result when there is no layout view. The rectangle is in container coordinates,
// which the caller still has to translate.
QRectF EditorNavigator::cueWithSpeechRect(qsizetype cue) const {
    // The cue and the speech under it (its parentheticals and lines of dialogue, up to the first
    // paragraph of another kind): a cue on the view's last line with its words below the edge
    // tells the writer nothing. As much of the speech as the view holds, from the cue.
    const QRectF caret = m_viewport.caretRect();
    EditorViewHooks* layout = m_document.attachments().layoutView();
    if (!layout) {
        return caret;
    }
    const TextStorage& storage = m_document.textStorage();
    const qsizetype total = storage.length();
    qsizetype end = storage.paragraphRange(cue).end();
    while (end < total) {
        const TextRange next = storage.paragraphRange(end);
        const auto type = textattr::storedElementType(storage.attributes(next.location));
        // A paragraph of at most one character, such as a blank line, ends the speech. This also
        // guarantees that each pass moves `end` forward.
        if (next.length <= 1 ||
            (type != ElementType::dialogue && type != ElementType::parenthetical)) {
            break;
        }
        end = next.end();
    }
    // With the margin the caret keeps from the view's edges.
    QRectF block =
        layout->glyphBoundingRect(TextRange{cue, end - cue}).united(caret).adjusted(0, -8, 0, 8);
    // Viewport pixels become points: 800 pixels at zoom 2 hold 400. Cutting the height keeps the
    // top edge, so the cue stays in the rectangle and the end of a long speech is dropped.
    const double room = m_viewport.scrollArea().viewport()->height() / m_viewport.geometry().zoom();
    if (block.height() > room) {
        block.setHeight(room);
    }
    return block;
}

// Looks for the nearest cue of that name in the given direction without wrapping round; when there
// is none it answers false and leaves the selection alone. The move is not entered in the history.
bool EditorNavigator::revealCue(const QString& named, bool forward) {
    EditorEngine& engine = m_document;
    const TextStorage& storage = engine.textStorage();
    const qsizetype total = storage.length();
    if (total == 0) {
        return false;
    }
    // The requested name is normalized once, then compared for exact equality with the name read
    // from each cue paragraph.
    const QString target = CharacterStats::cueName(named);
    const qsizetype caretEnd = std::clamp<qsizetype>(engine.selection().range().end(), 0, total);
    const auto matches = [&](TextRange paragraph) {
        const auto type = textattr::storedElementType(storage.attributes(paragraph.location));
        return type && isAnyCharacterCue(*type) &&
               CueParagraph::editorName(storage, paragraph) == target;
    };
    std::optional<qsizetype> found;
    if (forward) {
        // Starts after the caret's own paragraph, so repeated calls advance. With matching cues at
        // 10, 50 and 90 and the caret at 50, forward gives 90.
        qsizetype position = storage.paragraphRange(caretEnd).end();
        while (position < total) {
            const TextRange p = storage.paragraphRange(position);
            if (matches(p)) {
                found = p.location;
                break;
            }
            position = p.end();
        }
    } else {
        // Walks from the start and keeps the last match that begins before the caret. From 50 in
        // the same example this gives 10, but from 55, inside the cue at 50, it gives 50 itself.
        qsizetype position = 0;
        while (position < caretEnd && position < total) {
            const TextRange p = storage.paragraphRange(position);
            if (matches(p)) {
                found = p.location;
            }
            position = p.end();
        }
    }
    if (!found) {
        return false;
    }
    engine.selection().setRange(TextRange{*found, 0});
    // Caret-following brings the cue in only while the editor has the keys; asked from
    // elsewhere (the characters tab keeps them), or during an explicit scroll of the caller's,
    // the cue is scrolled in here.
    if (m_suppressTypewriterScroll || !m_viewport.scrollArea().hasFocus()) {
        scrollViewRectToVisible(
            cueWithSpeechRect(*found).translated(m_viewport.geometry().containerOrigin()));
    }
    return true;
}

// ---------------------------------------------------------------- history

NavigationHistory::Position EditorNavigator::currentPosition() const {
    // The range has no direction, so the anchor is always the lower end and the caret the upper
    // one.
    const TextRange selection = m_document.selection().range();
    return NavigationHistory::Position{selection.location, selection.end(), scrollY()};
}

// The menu state is shared, so it is updated only while this navigator's scroll area is its active
// host; otherwise another host's state would be overwritten.
void EditorNavigator::historyChanged() {
    NavigationMenuState& menu = NavigationMenuState::shared();
    if (menu.activeHost() == &m_viewport.scrollArea()) {
        menu.update(*this);
    }
}

// Counts the paragraphs that end at or before the position, giving a zero-based index: with
// paragraphs at 0, 10 and 25, position 10 gives 1. The walk is linear in the number of paragraphs
// and stops if a range fails to advance.
qsizetype EditorNavigator::paragraphIndex(qsizetype at) const {
    const TextStorage& storage = m_document.textStorage();
    const qsizetype total = storage.length();
    const qsizetype location = std::clamp<qsizetype>(at, 0, total);
    qsizetype index = 0;
    qsizetype position = 0;
    while (position < total) {
        const TextRange paragraph = storage.paragraphRange(position);
        if (paragraph.end() > location || paragraph.end() <= position) {
            break;
        }
        ++index;
        position = paragraph.end();
    }
    return index;
}

// False means no heading matched and nothing moved. True means the heading was found, even if the
// view was already there and no history entry was made.
bool EditorNavigator::jumpToCitation(const QString& citedText) {
    const auto heading = CitedScene::headingRange(m_document.textStorage(), citedText);
    if (!heading) {
        return false;
    }
    performNavigationJump([&] { revealParagraphAtTopUnrecorded(heading->location); });
    return true;
}

// The jump must move the selection and scroll bar before it returns, because the position is
// compared right after it. A jump that changes neither leaves no entry, so going back never
// appears to do nothing on its account.
void EditorNavigator::performNavigationJump(const std::function<void()>& jump) {
    const NavigationHistory::Position before = currentPosition();
    jump();
    if (currentPosition() == before) {
        return;
    }
    m_history.record(before.anchor, before.caret, before.scrollY);
    historyChanged();
}

// The current position is handed to the history along with the request. Without a target, neither
// the view nor the menu is touched.
void EditorNavigator::goBack() {
    if (const std::optional<NavigationHistory::Position> target =
            m_history.goBack(currentPosition())) {
        restoreNavigationPosition(*target);
        historyChanged();
    }
}

void EditorNavigator::goForward() {
    if (const std::optional<NavigationHistory::Position> target =
            m_history.goForward(currentPosition())) {
        restoreNavigationPosition(*target);
        historyChanged();
    }
}

// The text may have become shorter since the position was stored, so both ends are clamped to it:
// 80 and 120 in a text of 100 select 80 to 100.
void EditorNavigator::restoreNavigationPosition(const NavigationHistory::Position& position) {
    EditorEngine& engine = m_document;
    const qsizetype length = engine.textStorage().length();
    const qsizetype anchor = std::clamp<qsizetype>(position.anchor, 0, length);
    const qsizetype caret = std::clamp<qsizetype>(position.caret, 0, length);
    suppressTypewriterScroll(revealSuppressionMs);
    engine.selection().setRange(TextRange{std::min(anchor, caret), std::abs(caret - anchor)});
    m_repaints.setNeedsDisplay();
    m_viewport.scrollArea().setFocus(Qt::OtherFocusReason);
    QScrollBar* scroller = m_viewport.scrollArea().verticalScrollBar();
    // The lower bound of 0 on the limit keeps the range valid for std::clamp, which requires its
    // upper bound not to be below its lower one.
    const double limit =
        std::max(0.0, m_viewport.geometry().viewYForScrollValue(scroller->maximum()));
    scrollToViewY(std::clamp(position.scrollY, 0.0, limit));
}

// ---------------------------------------------------------------- caret-following

void EditorNavigator::suppressTypewriterScroll(int milliseconds) {
    // Each call replaces the deadline rather than extending it, so a later call with a shorter
    // time can end the pause sooner.
    m_typewriterScrollSuppressedUntil = QDateTime::currentDateTimeUtc().addMSecs(milliseconds);
}

// Requests made before the queued scroll runs collapse into one, and the first of them decides
// whether it is animated. The time limit is checked only here, while the suppression flag is
// checked again when the scroll runs.
void EditorNavigator::scheduleTypewriterScroll(bool animated) {
    if (m_suppressTypewriterScroll) {
        return;
    }
    if (m_typewriterScrollSuppressedUntil &&
        QDateTime::currentDateTimeUtc() < *m_typewriterScrollSuppressedUntil) {
        return;
    }
    if (m_pendingTypewriterScroll) {
        return;
    }
    m_pendingTypewriterScroll = true;
    m_pendingTypewriterAnimated = animated;
    // A zero timer lets the current event finish first, so the scroll sees the final caret. With
    // the scroll area as context, the call is dropped if that widget is destroyed.
    QTimer::singleShot(0, &m_viewport.scrollArea(), [this] { runPendingTypewriterScroll(); });
}

void EditorNavigator::runPendingTypewriterScroll() {
    if (!m_pendingTypewriterScroll) {
        return;
    }
    // Cleared before scrolling, so that a request arising from the scroll itself can be queued
    // again.
    m_pendingTypewriterScroll = false;
    scrollCaretToTypewriterPosition(m_pendingTypewriterAnimated);
}

// Either centres the caret's line (typewriter scrolling) or, in the ordinary mode, moves only when
// the line comes too close to an edge. Nothing moves without keyboard focus, so a view that is not
// being typed in stays where it is.
void EditorNavigator::scrollCaretToTypewriterPosition(bool animated) {
    if (m_suppressTypewriterScroll || !m_viewport.scrollArea().hasFocus()) {
        return;
    }
    const EditorPageGeometry& geometry = m_viewport.geometry();
    const double zoom = geometry.zoom();
    const double visible = m_viewport.scrollArea().viewport()->height() / zoom;
    // Written as a negation so that NaN is refused as well as zero.
    if (!(visible > 0)) {
        return;
    }
    QScrollBar* scroller = m_viewport.scrollArea().verticalScrollBar();
    // The first caret-following scroll after a load goes to the top instead of to the caret, and
    // uses up the pin.
    if (m_loadPinsViewportToTop) {
        m_loadPinsViewportToTop = false;
        scroller->setValue(0);
        return;
    }
    const EditorEngine& engine = m_document;
    // The caret's paragraph has to be laid out before its rectangle is read, or the position below
    // could come from an outdated layout.
    TextLayoutQueries::ensureLayout(
        *m_document.textStorage().document(),
        engine.textStorage().paragraphRange(engine.selection().range().end()));
    const QRectF caret = m_viewport.caretRect();
    const double middle = geometry.verticalInset() + caret.y() + caret.height() / 2;
    const auto viewTop = [&](int value) { return double(value - geometry.topInset()) / zoom; };
    const auto valueFor = [&](double top) {
        return int(std::lround(top * zoom + geometry.topInset()));
    };
    const auto inSight = [&](double top) {
        return top + typewriterEdgeMargin <= middle &&
               middle <= top + visible - typewriterEdgeMargin;
    };
    // A scroll still under way is followed from where it is going.
    const bool sliding = m_isTypewriterAnimating && m_animation;
    const int settling = sliding ? m_animation->endValue().toInt() : scroller->value();
    // The caret's line shows in the frame of the edit: when it is out of sight, the view first
    // moves just far enough to show it, and slides on from there.
    const double now = viewTop(scroller->value());
    int from = scroller->value();
    if (!inSight(now)) {
        // The nearest position that shows the line just inside the margin. With 600 points
        // visible, a margin of 40 and the view at 0, a caret middle of 1000 gives a top of 440.
        from =
            valueFor(middle < now + typewriterEdgeMargin ? middle - typewriterEdgeMargin
                                                         : middle - visible + typewriterEdgeMargin);
    }
    double target = 0;
    if (m_settings.typewriterScrolling) {
        // With 600 points visible, a caret middle of 1000 gives a top of 700.
        target = middle - visible / 2;
    } else {
        // Judged by where a running slide will end, so a slide that already brings the line into
        // sight is not replaced. It is restarted only if the line is out of sight right now and
        // the view must first jump to it.
        const double top = viewTop(settling);
        if (inSight(top)) {
            if (sliding && from != scroller->value()) {
                slide(from, settling, animated);
            }
            return;
        }
        // A line near or above the top edge is placed the given fraction of the view below the
        // top; otherwise it is placed the same fraction above the bottom. This leaves room to keep
        // moving in that direction before the next scroll.
        target = middle < top + typewriterEdgeMargin
                     ? middle - typewriterEdgePlacement * visible
                     : middle - (1 - typewriterEdgePlacement) * visible;
        target = std::clamp(target, 0.0, std::max(0.0, m_viewport.viewHeight() - visible));
    }
    if (!std::isfinite(target)) {
        return;
    }
    const int value = valueFor(target);
    // The running slide already ends there and the line is in sight, so restarting it would only
    // reset its easing.
    if (sliding && value == settling && from == scroller->value()) {
        return;
    }
    slide(from, value, animated);
}

// Moves at once to `from`, then to `to` either directly or by animation. Both are scroll bar
// values, and the end value is read back by scrollCaretToTypewriterPosition() while the slide
// runs.
void EditorNavigator::slide(int from, int to, bool animated) {
    QScrollBar* scroller = m_viewport.scrollArea().verticalScrollBar();
    if (m_animation) {
        m_animation->stop();  // a new slide takes over from where the last one got to
    }
    scroller->setValue(from);
    if (!animated || from == to) {
        scroller->setValue(to);
        return;
    }
    m_isTypewriterAnimating = true;
    auto* animation = new QVariantAnimation(&m_viewport.scrollArea());
    animation->setDuration(typewriterAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, scroller,
                     [scroller](const QVariant& v) { scroller->setValue(v.toInt()); });
    QObject::connect(animation, &QVariantAnimation::finished, &m_viewport.scrollArea(),
                     [this] { m_isTypewriterAnimating = false; });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A pending request to skip the reset is used up by one load and leaves the scroll position alone.
// Otherwise the view is pinned to the top until either the next caret-following scroll or the
// timer below applies it.
void EditorNavigator::pinViewportToTopAfterLoad(bool titlePageShown) {
    if (m_skipLoadScrollReset) {
        m_skipLoadScrollReset = false;
        m_loadPinsViewportToTop = false;
        return;
    }
    m_loadPinsViewportToTop = true;
    if (titlePageShown) {
        suppressTypewriterScroll(kLoadSuppressionMs);
    }
    QTimer::singleShot(0, &m_viewport.scrollArea(), [this] {
        // The pin may already have been used by a caret-following scroll that ran first; resetting
        // again would undo any scrolling done since.
        if (m_loadPinsViewportToTop) {
            m_loadPinsViewportToTop = false;
            m_viewport.scrollArea().verticalScrollBar()->setValue(0);
        }
    });
}

}  // namespace vivevod
