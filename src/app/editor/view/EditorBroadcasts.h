#pragma once

#include <QMetaObject>

#include <functional>
#include <vector>

class QObject;

namespace vivevod {

class CharacterColors;
class EditorEngine;
class EditorNavigator;
class EditorOverlays;
class RepaintSink;
struct EditorViewCollaborators;
struct ViewMarks;

// The settings broadcasts an editor view follows, each re-applied to the view: the title page's
// visibility and the script's metadata (inset, pagination, redraw), focus mode and its scope,
// authorship and production highlighting (the overlays), typewriter scrolling, the theme (the
// theme store's currentChanged()) and the character colours; and the jump to a cited scene
// (EditorSignals' jumpToCitation, which names the editing model of the document the citation
// belongs to). Metadata and citations of another window's controller are ignored. The
// connections end with the object.
//
// GUI thread only.
class EditorBroadcasts {
  public:
    // The parts of the view that the broadcasts reach.
    struct Parts {
        EditorEngine& document;
        RepaintSink& repaints;
        const EditorViewCollaborators& collaborators;
        ViewMarks& marks;
        EditorNavigator& navigator;
        EditorOverlays& overlays;
        CharacterColors& characterColors;
        // Places the text below the title page or back at the top margin.
        std::function<void()> titlePageChanged;
    };

    // Follows the signals for as long as the object lives; `owner` (the view) is the
    // connections' context.
    EditorBroadcasts(QObject& owner, Parts parts);
    ~EditorBroadcasts();
    EditorBroadcasts(const EditorBroadcasts&) = delete;
    EditorBroadcasts& operator=(const EditorBroadcasts&) = delete;

  private:
    void titlePageChanged();

    Parts m_parts;
    std::vector<QMetaObject::Connection> m_connections;
};

}  // namespace vivevod
