#pragma once

#include <functional>
#include <span>

namespace vivevod {

class ContentView;

// What one area of the application (the assistant, the embeddings, the table reads, the
// prompter, the sync bar and chip...) adds to each document window, in three steps:
// - attach: the area's own part of the window (its models, widgets and links to the session);
// - connectToOthers: links from that part to what the other areas attached, once every area has
//   attached (the prompter borrows the window's table reads here);
// - detach: lets go of the window while all of its parts still stand, before they go.
// A step an area does not need is left empty.
struct WindowArea {
    std::function<void(ContentView&)> attach;
    std::function<void(ContentView&)> connectToOthers;
    std::function<void(ContentView&)> detach;
};

// Runs the steps of `areas` on `view`: every attach in the list's order, then every
// connectToOthers in the same order; when the view starts to close down, every detach in the
// reverse order. The order of the list is the only order there is. Main thread only.
void attachWindowAreas(ContentView& view, std::span<const WindowArea> areas);

}  // namespace vivevod
