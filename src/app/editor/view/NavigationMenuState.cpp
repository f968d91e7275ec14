/*
 * Copies a navigator's back and forward availability into the flags of one process-wide object and
 * signals only the flags that flipped.
 */
#include "editor/view/NavigationMenuState.h"

#include "editor/view/EditorNavigator.h"

namespace vivevod {

NavigationMenuState& NavigationMenuState::shared() {
    // Created on the first call and not deleted here, so no destructor runs for it at exit.
    static NavigationMenuState* state = new NavigationMenuState;
    return *state;
}

void NavigationMenuState::update(EditorNavigator& navigator) {
    const NavigationHistory& history = navigator.navigationHistory();
    if (history.canGoBack() != m_canGoBack) {
        // Stored before the signal, so a slot that reads the flag already sees the new value.
        m_canGoBack = history.canGoBack();
        emit canGoBackChanged();
    }
    if (history.canGoForward() != m_canGoForward) {
        m_canGoForward = history.canGoForward();
        emit canGoForwardChanged();
    }
}

}  // namespace vivevod
