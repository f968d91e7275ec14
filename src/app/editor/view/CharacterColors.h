#pragma once

#include "editor/engine/CaretDecorations.h"

#include <QColor>
#include <QString>

#include <optional>

namespace vivevod {

class AuthorshipMarks;
class EditorEngine;
class RepaintSink;
struct EditorViewCollaborators;
struct EditorViewSettings;
struct Theme;

// Character colours in the editor: every cue and the speech under it (dialogue and
// parentheticals, plain or dual) take the highlight colour of the speaking character from the
// controller's character data; other text takes the theme's body colour, notes the note colour
// and visible force markers the dim glyph colour. Synopses and sections are left as the theme
// drew them. The colours are the foreground attribute of the editor's text: presentation only,
// never saved.
//
// The whole-text pass runs after a load, a theme change and a change of colours; the block pass
// (recolorCueBlock) runs after every input action, through the engine's caret decorations, and
// touches only the speech around the caret. Focus dimming follows the text through the view
// itself; the authorship tint (AuthorshipMarks) is laid again around the caret.
//
// GUI thread only.
class CharacterColors final : public CaretDecorations {
  public:
    CharacterColors(EditorEngine& document, RepaintSink& repaints,
                    const EditorViewSettings& settings,
                    const EditorViewCollaborators& collaborators, AuthorshipMarks& authorship)
        : m_document(document),
          m_repaints(repaints),
          m_settings(settings),
          m_collaborators(collaborators),
          m_authorship(authorship) {}

    // The text colour of a palette name; nothing for "None" and names outside the palette.
    static std::optional<QColor> highlightColor(const QString& named);
    // The colour of a character's text: its highlight colour, else the theme's body colour.
    QColor characterColor(const QString& forCharacter, const Theme& theme) const;

    // Colours the whole text (nothing for an empty text).
    void applyCharacterColors();
    // Whether any character of the controller's data has a colour of the palette: when none
    // has, the theme's own pass has already drawn the text as the whole-text pass would.
    bool anyCharacterColored() const;
    // Recolours the speech block holding `location`, when there is one and a controller.
    void recolorCueBlock(qsizetype location) override;
    void refreshFocusAndAuthorship(qsizetype location) override;

  private:
    EditorEngine& m_document;
    RepaintSink& m_repaints;
    const EditorViewSettings& m_settings;
    const EditorViewCollaborators& m_collaborators;
    AuthorshipMarks& m_authorship;
};

}  // namespace vivevod
