/*
 * Shows the completion list under the caret and writes the chosen entry into the script. A refresh
 * updates the vocabulary, asks the completion engine for candidates and either shows them in a
 * small window or hides it. The model holds the candidates and the selected row; the window paints
 * from it and the controller reads it when a row is accepted. Accepting replaces the typed
 * fragment with the whole entry as one undo group, then schedules pagination and a repaint. The
 * view can go away before the controller, so the methods that use it first check that it is live.
 */
#include "find/AutocompletePopoverController.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/RepaintSink.h"
#include "text/ScreenplayText.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// The list: one row per candidate, the typed part in the secondary colour and the rest in
// semibold; the selected row on a rounded accent band with white text. Rows take no clicks. Its
// measures are points of the page it completes, drawn at that page's zoom (`scale` pixels to the
// point), so that its text stands as large as the page's.
class AutocompletePopoverView final : public QWidget {
  public:
    void setScale(double scale) {
        if (scale != m_scale) {
            m_scale = scale;
            update();
        }
    }

    // The window has no parent and must not take the focus: refreshAutocomplete() hides the list
    // when the editor view has lost it, so a list that took focus would close itself at the next
    // refresh.
    explicit AutocompletePopoverView(AutocompletePopoverModel& model)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
          m_model(model) {
        setObjectName(QStringLiteral("autocompletePanel"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        QObject::connect(&model, &AutocompletePopoverModel::changed, this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double k = m_scale;
        // The inset is half the width of the 0.5 pen, so the border's outer edge stays inside the
        // widget instead of being cut off.
        const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath shape;
        shape.addRoundedRect(bounds, 10 * k, 10 * k);
        QColor glass = palette().color(QPalette::Window);
        glass.setAlphaF(0.92f);
        painter.fillPath(shape, glass);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.08f);
        painter.setPen(QPen(border, 0.5));
        painter.drawPath(shape);
        // Whatever is painted from here on stays within the rounded corners, including the
        // selected row's band.
        painter.setClipPath(shape);

        // The system's monospaced font at 12 points of the page.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Qt refuses a pixel size of zero or less, which a very small zoom would otherwise round
        // to.
        font.setPixelSize(std::max(1, int(std::lround(12 * k))));
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        const QColor primary = palette().color(QPalette::WindowText);
        QColor secondary = primary;
        secondary.setAlphaF(0.55f);
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.85f);
        const auto& candidates = m_model.candidates();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const AutocompleteCandidate& c = candidates[i];
            // The same padding and row height give the window its height in show(); a change in
            // one place has to be matched in the other, or rows are cut off.
            const QRectF row(0,
                             k * (AutocompletePopoverController::vPadding +
                                  double(i) * AutocompletePopoverController::rowHeight),
                             width(), k * AutocompletePopoverController::rowHeight);
            const bool selected = int(i) == m_model.selectedIndex();
            if (selected) {
                QPainterPath band;
                band.addRoundedRect(row.adjusted(5 * k, 0, -5 * k, 0), 5 * k, 5 * k);
                painter.fillPath(band, accent);
            }
            // The candidate doesn't carry the typed length, so it is worked out from the
            // difference: "NIGHT" with the suffix "GHT" has two typed characters.
            const qsizetype typedCharacters =
                text::graphemeCount(c.display) - text::graphemeCount(c.suffix);
            const std::vector<qsizetype> breaks = text::graphemeBoundaries(c.display);
            // Turns the character count into a UTF-16 offset, so that a letter and its combining
            // marks are never drawn in different weights. The clamp keeps the index within the
            // boundaries.
            const qsizetype split = breaks[std::size_t(
                std::clamp<qsizetype>(typedCharacters, 0, qsizetype(breaks.size()) - 1))];
            const QString typed = c.display.left(split);
            const QString rest = c.display.mid(split);
            double x = 12 * k;
            painter.setFont(font);
            painter.setPen(selected ? QColor(Qt::white) : secondary);
            painter.drawText(QRectF(x, row.y(), row.width() - x, row.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, typed);
            // The advance is measured in the regular font, the one the typed part was drawn in, so
            // the semibold rest follows without a gap.
            x += QFontMetricsF(font).horizontalAdvance(typed);
            painter.setFont(bold);
            painter.setPen(selected ? QColor(Qt::white) : primary);
            painter.drawText(QRectF(x, row.y(), row.width() - x, row.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, rest);
        }
    }

  private:
    // Not owned: the model must outlive this window.
    AutocompletePopoverModel& m_model;
    double m_scale = 1;
};

}  // namespace

// Registers the controller with the view's collaborators, as a completion mark hook and, through
// its engine, as the receiver of the vocabulary. These are raw pointers into this object, which
// the destructor has to take back.
AutocompletePopoverController::AutocompletePopoverController(const EditorViewParts& view,
                                                             QObject* parent)
    : QObject(parent), m_view(view) {
    view.collaborators->autocomplete = this;
    EditorEngine& engine = *view.document;
    engine.attachments().addMarks(EditorMarkHooks{.completion = this});
    engine.outlinePublisher().setCompletionSink(&m_engine);
    // Every change of the text or of the view's selection passes here; those no input action
    // made close the list (see the class comment).
    connect(&engine, &EditorEngine::textReplaced, this, [this] { closeAfterOutsideChange(); });
    connect(&engine, &EditorEngine::loadStarting, this, [this] { closeAfterOutsideChange(); });
    // Moving the caret leaves the candidates without the fragment they were made for, even though
    // no text changed.
    connect(view.selection, &EditorSelection::changed, this, [this] { closeAfterOutsideChange(); });
}

AutocompletePopoverController::~AutocompletePopoverController() {
    if (m_view.isLive()) {
        // Another controller may have taken this place since, and its registration must stay.
        if (m_view.collaborators->autocomplete == this) {
            m_view.collaborators->autocomplete = nullptr;
        }
        EditorEngine& engine = *m_view.document;
        engine.attachments().removeMarks(EditorMarkHooks{.completion = this});
        engine.outlinePublisher().setCompletionSink(nullptr);
    }
}

QWidget* AutocompletePopoverController::panel() const {
    // Null until the list is first shown.
    return m_panel.get();
}

QWidget* AutocompletePopoverController::ensurePanel() {
    if (!m_panel) {
        m_panel = std::make_unique<AutocompletePopoverView>(m_model);
        // A provisional size; show() sets the real one from the rows and the zoom.
        m_panel->resize(width, rowHeight);
    }
    return m_panel.get();
}

double AutocompletePopoverController::scale() const {
    if (!m_view.isLive()) {
        return 1;
    }
    const double zoom = m_view.viewport->geometry().zoom();
    // A zoom that is zero, negative or not finite would give the window a meaningless size, so it
    // counts as 1.
    return std::isfinite(zoom) && zoom > 0 ? zoom : 1;
}

void AutocompletePopoverController::show(const std::vector<AutocompleteCandidate>& candidates,
                                         QPoint at) {
    if (candidates.empty()) {
        hide();
        return;
    }
    // Read before anything changes, because it decides below whether the selection is kept and
    // whether the window has to be raised.
    const bool wasVisible = isVisible();
    m_model.setCandidates(candidates);
    // While the list stays open, the selected row number survives further typing as long as it
    // exists: row 3 falls back to row 0 when two candidates are left.
    if (!wasVisible || m_model.selectedIndex() >= int(candidates.size())) {
        m_model.setSelectedIndex(0);
    }
    QWidget* shown = ensurePanel();
    const int rows = int(std::min(candidates.size(), AutocompleteEngine::maxCandidates));
    const double k = scale();
    static_cast<AutocompletePopoverView*>(shown)->setScale(k);
    // Page points become pixels only here, after padding and rows are added up, so rounding
    // happens once rather than per row.
    shown->resize(int(std::lround(width * k)),
                  int(std::lround((rowHeight * rows + 2 * vPadding) * k)));
    // Moved before it is shown, so that it doesn't appear at its old place first.
    shown->move(at);
    if (!wasVisible) {
        shown->show();
        shown->raise();
    }
}

void AutocompletePopoverController::hide() {
    if (m_panel) {
        m_panel->hide();
    }
    // Emptying the model is part of closing: closeAfterOutsideChange() takes a model with
    // candidates as an open list. This also works when no window was ever created.
    m_model.setCandidates({});
    m_model.setSelectedIndex(0);
}

void AutocompletePopoverController::closeAfterOutsideChange() {
    // An input action changes the text as well, but there the list has to survive the signal so
    // that the next refresh can narrow it and keep the selected row.
    if (!m_model.candidates().empty() && m_view.isLive() && !m_view.document->isApplyingAction()) {
        hide();
    }
}

bool AutocompletePopoverController::isVisible() const {
    return m_panel && m_panel->isVisible();
}

bool AutocompletePopoverController::hasSelectedCandidate() const {
    return m_model.selectedCandidate().has_value();
}

void AutocompletePopoverController::acceptSelectedCandidate() {
    if (const std::optional<AutocompleteCandidate> candidate = m_model.selectedCandidate()) {
        acceptAutocomplete(*candidate);
    }
}

// ---------------------------------------------------------------- the editor's side

void AutocompletePopoverController::refreshAutocomplete(EditorEngine&) {
    refreshAutocomplete();
}

void AutocompletePopoverController::showRequested() {
    // An explicit request lifts the threshold of shouldOfferAutocomplete(), so one typed letter is
    // enough for a name or a location.
    refreshAutocomplete(true);
}

void AutocompletePopoverController::refreshAutocomplete(bool requested) {
    // The vocabulary comes first, so that the candidates are drawn from the script as it stands
    // now.
    refreshAutocompleteVocabulary();
    const std::vector<AutocompleteCandidate> candidates = currentAutocompleteCandidates(requested);
    if (!candidates.empty() && m_view.isLive() && m_view.view->window() &&
        m_view.view->hasFocus()) {
        if (const std::optional<QPoint> at = autocompleteAnchorPoint()) {
            show(candidates, *at);
            return;
        }
    }
    // Reached when there are no candidates, no focus or no anchor point; an older list must not
    // stay on screen in these cases.
    hide();
}

void AutocompletePopoverController::refreshAutocompleteVocabulary() {
    if (!m_view.isLive()) {
        return;
    }
    EditorEngine& engine = *m_view.document;
    const TextStorage& storage = engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    const TextRange paragraph = storage.paragraphRange(m_view.selection->range().end());
    const ElementType type = textattr::elementType(storage.attributes(paragraph.location));
    // The engine proposes nothing for other paragraph types, so the digests needn't be brought up
    // to date for them.
    if (type != ElementType::sceneHeading && type != ElementType::character) {
        return;
    }
    const DigestSummary summary = engine.digests().updateParagraphDigests();
    m_engine.setCharacterCues(summary.characterCues);
    m_engine.setLocations(summary.locations);
}

std::vector<AutocompleteCandidate> AutocompletePopoverController::currentAutocompleteCandidates(
    bool requested) const {
    if (!m_view.isLive()) {
        return {};
    }
    const EditorEngine& engine = *m_view.document;
    const TextStorage& storage = engine.textStorage();
    if (storage.length() == 0) {
        return {};
    }
    // With a range selected, its end counts as the caret, here as in the vocabulary refresh and on
    // acceptance.
    const qsizetype caret = m_view.selection->range().end();
    const TextRange paragraph = storage.paragraphRange(caret);
    if (paragraph.isEmpty()) {
        return {};
    }
    AutocompleteContext context;
    context.paragraphType = textattr::elementType(storage.attributes(paragraph.location));
    context.paragraphText = storage.substring(paragraph);
    // The paragraph's range can include its line break, which would keep the caret from ever
    // counting as at the end: in "INT. H" plus a break, offset 6 is the end once the break is
    // gone.
    context.paragraphText.remove(QLatin1Char('\n'));
    context.caretOffsetInParagraph = caret - paragraph.location;
    context.caretAtEnd = context.caretOffsetInParagraph == context.paragraphText.size();
    std::vector<AutocompleteCandidate> candidates = m_engine.suggestions(context);
    return requested || shouldOfferAutocomplete(candidates) ? candidates
                                                            : std::vector<AutocompleteCandidate>{};
}

bool AutocompletePopoverController::shouldOfferAutocomplete(
    const std::vector<AutocompleteCandidate>& candidates) {
    if (candidates.empty()) {
        return false;
    }
    // The first candidate can speak for the whole list because the engine returns one kind at a
    // time.
    const AutocompleteCandidate& first = candidates.front();
    using K = AutocompleteSuggestion::Kind;
    if (first.kind == K::sceneTimeOfDay || first.kind == K::characterExtension) {
        return true;
    }
    // Names and locations wait for two typed UTF-16 units, so that the list doesn't open at the
    // first letter: "ANNA" with the suffix "NA" is offered, with "NNA" it isn't.
    return first.display.size() - first.suffix.size() >= 2;
}

std::optional<QPoint> AutocompletePopoverController::autocompleteAnchorPoint() const {
    if (!m_view.isLive() || !m_view.view->window()) {
        return std::nullopt;
    }
    const QRectF caret = m_view.viewport->caretRect();
    // The caret's rectangle is relative to the text container. It is shifted by the container's
    // origin into the view, then mapped to the visible viewport and from there to the screen;
    // leaving out a step misplaces the list in a scrolled or moved window.
    const QPointF viewPoint =
        m_view.viewport->geometry().containerOrigin() + QPointF(caret.x(), caret.bottom() + 2);
    const QPointF inViewport = m_view.viewport->mapFromView(viewPoint);
    return m_view.view->viewport()->mapToGlobal(inViewport.toPoint());
}

void AutocompletePopoverController::acceptAutocomplete(const AutocompleteCandidate& chosen) {
    if (!m_view.isLive()) {
        return;
    }
    // The list empties as the text changes below; `chosen` may be one of its rows.
    const AutocompleteCandidate candidate = chosen;
    EditorEngine& engine = *m_view.document;
    const TextStorage& storage = engine.textStorage();
    const qsizetype typed =
        std::max<qsizetype>(0, candidate.display.size() - candidate.suffix.size());
    const qsizetype caret = m_view.selection->range().end();
    // The typed fragment is replaced too, not just completed, so the entry ends up in its list
    // spelling. For "NIGHT" with the suffix "HT" and the caret at 20, the range 17 to 20 is
    // replaced and the caret goes to 22.
    const qsizetype start = caret - typed;
    const qsizetype paragraphStart = storage.paragraphRange(caret).location;
    if (start < paragraphStart) {
        // The typed letters are no longer before the caret: the entry would replace text of
        // another line.
        hide();
        return;
    }
    // Read before the replacement: a character cue starts at the paragraph's start, so the text
    // carrying these attributes is about to be removed.
    const TextAttributes attributes = storage.attributes(paragraphStart);
    const ElementType type = textattr::elementType(attributes);
    const bool forced = textattr::isTrue(attributes, TextAttributeKey::forced);
    const bool centered = textattr::isTrue(attributes, TextAttributeKey::isCentered);
    engine.selection().setActive(m_view.selection);  // the completion is typed in its view
    // Ending the typing run here and again after the group keeps the letters typed before and
    // after out of the completion's undo step.
    engine.endTypingRun();
    {
        // The inner braces set the group's lifetime: replacement, element type and force marker
        // are undone together, and the group closes before the follow-up work starts.
        UndoGroup group(engine);
        engine.replaceText(TextRange{start, caret - start},
                           AttributedString(candidate.display, attributes),
                           QStringLiteral("Autocomplete"), start + candidate.display.size());
        // Puts back the type and flags read above. The paragraph's start is still valid, because
        // the replacement begins at or after it.
        engine.elementTypes().set(type, paragraphStart, forced, centered);
        // The line shows the marker its completed text needs, as typed text does.
        engine.elementTypes().forceMarkers().ensureForceMarker(paragraphStart);
        // Named once more at the end of the group, so that the type and marker changes can't leave
        // another name on the step.
        engine.undoRecorder().setActionName(QStringLiteral("Autocomplete"));
    }
    engine.endTypingRun();
    // Pagination is optional, and so is the controller below; without them the completion still
    // goes through.
    if (LivePagination* pagination = m_view.document->attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    if (EditorController* controller = m_view.collaborators->controller.data()) {
        controller->markDirty();
    }
    m_view.repaints->setNeedsDisplay();
    // The text change may have closed the list already; hiding it twice does no harm.
    hide();
}

}  // namespace vivevod
