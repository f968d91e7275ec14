#pragma once

namespace vivevod {

class EditorController;
struct EditorViewSettings;

// What the owner of an editor view (the window's editor host and content view) sets on it
// beyond its page column: its settings and the window's controller. The view implements it.
//
// GUI thread only.
class EditorViewSetup {
  public:
    virtual ~EditorViewSetup() = default;

    virtual const EditorViewSettings& settings() const = 0;
    virtual void setSettings(const EditorViewSettings& settings) = 0;
    virtual EditorController* controller() const = 0;
    // Sets the window's controller (held weakly) and wires its requests to reveal places.
    virtual void setController(EditorController* controller) = 0;
};

}  // namespace vivevod
