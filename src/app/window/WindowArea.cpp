/*
 * Joins a list of areas to a window in two passes, so that connecting starts only once every
 * attach has run, and leaves the detaching to a handler on the view's closingDown signal.
 */
#include "window/WindowArea.h"

#include "window/ContentView.h"

#include <vector>

namespace vivevod {

void attachWindowAreas(ContentView& view, std::span<const WindowArea> areas) {
    for (const WindowArea& area : areas) {
        if (area.attach) {
            area.attach(view);
        }
    }
    for (const WindowArea& area : areas) {
        if (area.connectToOthers) {
            area.connectToOthers(view);
        }
    }
    // Copied, because `areas` only refers to the caller's list, which may be gone when the window
    // closes.
    std::vector<std::function<void(ContentView&)>> detaches;
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
        if (it->detach) {
            detaches.push_back(it->detach);
        }
    }
    if (!detaches.empty()) {
        QObject::connect(&view, &ContentView::closingDown, &view,
                         [&view, detaches = std::move(detaches)] {
                             for (const auto& detach : detaches) {
                                 detach(view);
                             }
                         });
    }
}

}  // namespace vivevod
