#include "window/WindowSettings.h"

#include "UserDefaults.h"

namespace vivevod {

void WindowSettings::registerDefaults(UserDefaults& defaults) {
    defaults.registerDefaults({
        {autosaveEnabled, JSONValue(true)},
        {outlineDrawerVisible, JSONValue(true)},
        {vevozPanelVisible, JSONValue(false)},
        {cardsModeVisible, JSONValue(false)},
        {zoom, JSONValue(1.0)},
        {zoomFit, JSONValue(true)},
        {focusModeEnabled, JSONValue(false)},
        {tabCyclesElementType, JSONValue(true)},
        {showFountainMarkers, JSONValue(true)},
        {spellcheckEnabled, JSONValue(true)},
        {voiceDriftHintsEnabled, JSONValue(false)},
        {titlePageVisible, JSONValue(true)},
        {outlineColumnWidth, JSONValue(296.0)},
        {vevozColumnWidth, JSONValue(296.0)},
        {scrollmapEnabled, JSONValue(true)},
        {scrollmapAlwaysVisible, JSONValue(false)},
    });
}

}  // namespace vivevod
