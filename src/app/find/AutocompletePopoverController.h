#pragma once

#include "editor/engine/CompletionRefresh.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorViewParts.h"
#include "find/AutocompleteEngine.h"
#include "find/AutocompletePopoverModel.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vivevod {

// Completion while typing in one editor view: the view's completion engine, the list model and
// the borderless floating panel that shows it under the caret, and the editor's side of it (when
// a list is offered after an input action, which candidates, where the panel goes, and how an
// accepted candidate enters the text). Attaching it to an editor view makes it the view's
// popover (the view routes Return, Enter, Tab, Escape and the arrows to it while the panel is
// shown), the engine's completion refresh and the receiver of the digests' name and location
// lists.
//
// The list describes the letters typed before the caret when it was last asked for, at the end
// of an input action: any other change of the text or of the view's selection (undo, redo, a
// paste or cut, a click or a caret key, Replace, the assistant, an edit in another view of the
// document) closes it, and an accepted entry never replaces text outside the caret's line.
//
// The panel never takes the keyboard focus and never activates its window; it is created on
// the first show and reused, 280 points wide and 22 points per row (at most eight) plus 6 above
// and below, its text in the system's monospaced font at 12 points: points of the page, drawn at
// the editor's zoom, so that the list reads as large as the text it completes.
//
// GUI thread only.
class AutocompletePopoverController final : public QObject,
                                            public AutocompletePopover,
                                            public CompletionRefresh {
    Q_OBJECT

  public:
    static constexpr int rowHeight = 22;
    static constexpr int width = 280;
    static constexpr int vPadding = 6;

    explicit AutocompletePopoverController(const EditorViewParts& view, QObject* parent = nullptr);
    ~AutocompletePopoverController() override;

    AutocompleteEngine& engine() { return m_engine; }
    AutocompletePopoverModel& model() { return m_model; }
    // The panel, once shown.
    QWidget* panel() const;

    // Shows `candidates` with the panel's top-left corner at `at` (screen coordinates); an empty
    // list hides. The selection stays on its row when the panel was shown and the row still
    // exists, else it goes to the first.
    void show(const std::vector<AutocompleteCandidate>& candidates, QPoint at);
    QWidget* ensurePanel();
    // Pixels to the point of the panel: the editor's zoom (1 without a live view).
    double scale() const;

    // --- AutocompletePopover
    bool isVisible() const override;
    bool hasSelectedCandidate() const override;
    void acceptSelectedCandidate() override;
    void hide() override;
    void moveSelection(int by) override { m_model.moveSelection(by); }
    void showRequested() override;

    // --- CompletionRefresh: the step after each input action.
    void refreshAutocomplete(EditorEngine& engine) override;

    // --- the editor's side
    // `requested`: the writer asked for the list, which then shows from the first typed
    // character on.
    void refreshAutocomplete(bool requested = false);
    // In a scene heading or a cue, brings the digests up to date and copies their lists into
    // the engine.
    void refreshAutocompleteVocabulary();
    std::vector<AutocompleteCandidate> currentAutocompleteCandidates(bool requested = false) const;
    // Names and locations are offered from the second typed character on (a three-letter name
    // is complete at the third), times of day and extensions at once.
    static bool shouldOfferAutocomplete(const std::vector<AutocompleteCandidate>& candidates);
    // The screen point 2 points under the caret's line, at the caret; none without a window.
    std::optional<QPoint> autocompleteAnchorPoint() const;
    // Replaces the typed letters with the candidate's entry as one undo step named
    // "Autocomplete"; the paragraph keeps its element type and flags.
    void acceptAutocomplete(const AutocompleteCandidate& candidate);

  private:
    // Closes the list after a change of the text or the view's selection that no input action
    // made (an input action asks for the list again at its end).
    void closeAfterOutsideChange();

    EditorViewParts m_view;
    AutocompleteEngine m_engine;
    AutocompletePopoverModel m_model;
    std::unique_ptr<QWidget> m_panel;
};

}  // namespace vivevod
