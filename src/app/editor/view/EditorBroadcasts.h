#pragma once

#include <vector>

namespace vivevod {

class EditorCanvas;
class NotificationCenter;
struct ObserverToken;

// The settings broadcasts an editor view follows, each re-applied to the view: the title page's
// visibility and the script's metadata (inset, pagination, redraw), focus mode and its scope,
// authorship and production highlighting (the overlays), typewriter scrolling, the theme and the
// character colours; and the jump to a cited scene ("vivevod.jumpToCitation", whose object is
// the editing model of the document the citation belongs to and whose "citedText" is the cited
// text). Metadata and citation broadcasts of another window's controller are ignored. The
// registrations end with the object.
//
// GUI thread only.
class EditorBroadcasts {
  public:
    EditorBroadcasts(EditorCanvas& view, NotificationCenter& center);
    ~EditorBroadcasts();
    EditorBroadcasts(const EditorBroadcasts&) = delete;
    EditorBroadcasts& operator=(const EditorBroadcasts&) = delete;

  private:
    void titlePageChanged();

    EditorCanvas& m_view;
    NotificationCenter& m_center;
    std::vector<ObserverToken> m_tokens;
};

}  // namespace vivevod
