#pragma once

namespace vivevod {

class CharacterColors;
class EditorEngine;
class RepaintSink;
struct EditorViewCollaborators;
struct EditorViewSettings;
struct ViewMarks;

// What an editor view lays over its document's text without changing it, refreshed as a whole:
// the theme's colours, focus mode's dimming, the character colours and the overlays of other
// subsystems (revision colours, authorship tint, production highlight, rehearsal dimming),
// each followed by the repaint of what changed.
//
// GUI thread only.
class EditorOverlays {
  public:
    EditorOverlays(EditorEngine& document, ViewMarks& marks, CharacterColors& characterColors,
                   const EditorViewSettings& settings, const EditorViewCollaborators& collaborators,
                   RepaintSink& repaints)
        : m_document(document),
          m_marks(marks),
          m_characterColors(characterColors),
          m_settings(settings),
          m_collaborators(collaborators),
          m_repaints(repaints) {}

    // Re-applies the theme in force to the whole text and the view.
    void themeDidChange();
    // Focus dimming, then the overlays of other subsystems, then a redraw.
    void refreshOverlays();
    // The same, repainting only the text whose dimming, tint or highlight changed (after an
    // edit or a caret move).
    void refreshOverlaysWhereChanged();
    // Recomputes focus mode's dimming for the caret (none while focus mode is off).
    void applyFocusDimming();
    // Lays the character colours over the text again, when any character has one.
    void reapplyCharacterColors();

  private:
    EditorEngine& m_document;
    ViewMarks& m_marks;
    CharacterColors& m_characterColors;
    const EditorViewSettings& m_settings;
    const EditorViewCollaborators& m_collaborators;
    RepaintSink& m_repaints;
};

}  // namespace vivevod
