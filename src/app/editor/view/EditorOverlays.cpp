/*
 * Rebuilds the colour and dimming layers over the document's text and requests the repaints they
 * need. Focus dimming runs ahead of the authorship and rehearsal hooks, and the production
 * highlights take their alpha from the dims it has just stored. The narrower refresh compares the
 * layers before and after its passes, while a theme change recolours the text first and ends in
 * the full refresh.
 */
#include "editor/view/EditorOverlays.h"

#include "editor/engine/EditorEngine.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/RepaintSink.h"
#include "marks/FocusDimming.h"
#include "marks/ProductionHighlighter.h"
#include "marks/StyleCheckMarks.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ThemeTextColors.h"
#include "marks/ViewMarks.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

namespace vivevod {

void EditorOverlays::refreshOverlays() {
    applyFocusDimming();
    if (m_collaborators.decorations) {
        m_collaborators.decorations->applyAuthorshipTint();
        m_collaborators.decorations->applyRehearseDim();
    }
    m_repaints.setNeedsDisplay();
}

void EditorOverlays::refreshOverlaysWhereChanged() {
    // These are copies taken before the passes below rewrite the decorations; references would
    // compare the new state with itself and find nothing to repaint.
    const RangeRuns<QColor> tints = m_marks.decorations.tints();
    const RangeRuns<QColor> foregrounds = m_marks.decorations.foregrounds();
    applyFocusDimming();  // repaints where the dimming changed
    if (m_collaborators.decorations) {
        m_collaborators.decorations->applyAuthorshipTint();
        m_collaborators.decorations->applyRehearseDim();
    }
    std::vector<TextRange> changed = m_marks.decorations.tints().differencesFrom(tints);
    const std::vector<TextRange> recoloured =
        m_marks.decorations.foregrounds().differencesFrom(foregrounds);
    changed.insert(changed.end(), recoloured.begin(), recoloured.end());
    m_repaints.setNeedsDisplay(changed);
}

void EditorOverlays::applyFocusDimming() {
    std::vector<FocusDimming::Dim> dims;
    // With focus mode off the list stays empty and still replaces the stored dims below. The caret
    // is taken as the selection's end: 10 with length 5 gives 15.
    if (m_settings.focusModeEnabled) {
        dims = FocusDimming::compute(m_document.textStorage(), m_document.selection().range().end(),
                                     focusScopeFromRawValue(m_settings.focusScope));
    }
    // Only where the dimming changed (both paragraphs when the caret changed paragraphs).
    m_repaints.setNeedsDisplay(m_marks.decorations.setFocusDims(dims));
    {
        const std::vector<FocusDimming::Dim>& applied = m_marks.decorations.focusDims();
        // The callback refers to the list without copying it, so it must not be kept for use after
        // the dims change again.
        m_marks.production.applyWholeDocument([&applied](TextRange range) {
            return applied.empty() ? std::nullopt : FocusDimming::dimAlpha(applied, range);
        });
    }
    if (m_collaborators.decorations) {
        const std::vector<FocusDimming::Dim>& applied = m_marks.decorations.focusDims();
        m_collaborators.decorations->applyProductionHighlight(
            [&applied](TextRange range) { return FocusDimming::dimAlpha(applied, range); });
    }
}

void EditorOverlays::themeDidChange() {
    TextStorage& storage = m_document.textStorage();
    if (storage.length() == 0) {
        // There is no text to recolour, but the paper and workspace colours also come from the
        // theme.
        m_repaints.setNeedsDisplay();
        return;
    }
    // The theme's colours go first, because the character and revision colours are laid over them.
    ThemeTextColors::apply(storage, ThemeStore::shared().current(), m_settings.showFountainMarkers);
    reapplyCharacterColors();
    if (m_collaborators.decorations) {
        m_collaborators.decorations->applyRevisionDecorations(TextRange{0, storage.length()});
    }
    refreshOverlays();
    // The underlines take the new warning colour.
    if (!m_marks.styleCheck.enabledCategories().empty()) {
        m_marks.styleCheck.refresh();
    }
}

void EditorOverlays::reapplyCharacterColors() {
    if (m_characterColors.anyCharacterColored()) {
        m_characterColors.applyCharacterColors();
    }
}

}  // namespace vivevod
