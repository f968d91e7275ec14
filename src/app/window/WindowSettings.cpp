/*
 * Registers the starting values of the window settings and carries out view commands by changing
 * those values in the given store. No widget is touched here. The result tells the caller whether
 * the name was one of these commands.
 */
#include "window/WindowSettings.h"

#include "platform/UserDefaults.h"
#include "windowing/CommandNames.h"

#include <algorithm>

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
        {titlePageVisible, JSONValue(false)},
        {outlineColumnWidth, JSONValue(296.0)},
        {vevozColumnWidth, JSONValue(296.0)},
        {scrollmapEnabled, JSONValue(true)},
        {scrollmapAlwaysVisible, JSONValue(false)},
    });
}

bool WindowSettings::performViewCommand(UserDefaults& d, const QString& name) {
    auto toggle = [&d](const QString& key) { d.setBool(key, !d.boolForKey(key)); };
    if (name == QLatin1String(CommandNames::toggleOutline)) {
        toggle(outlineDrawerVisible);
    } else if (name == QLatin1String(CommandNames::toggleVevoz)) {
        toggle(vevozPanelVisible);
    } else if (name == QLatin1String(CommandNames::zoomFit)) {
        // The stored zoom is left alone, so a later zoom in or out starts from it.
        d.setBool(zoomFit, true);
    } else if (name == QLatin1String(CommandNames::zoomReset)) {
        d.setBool(zoomFit, false);
        d.setDouble(zoom, 1.0);
    } else if (name == QLatin1String(CommandNames::zoomIn)) {
        d.setBool(zoomFit, false);
        // Steps multiply, 1.0 going to 1.1 and then 1.21, up to the cap: 3.8 gives 4.0, not 4.18.
        d.setDouble(zoom, std::min(d.doubleForKey(zoom) * 1.1, 4.0));
    } else if (name == QLatin1String(CommandNames::zoomOut)) {
        d.setBool(zoomFit, false);
        // Undoes one step in, with 0.25 as the floor: 0.26 gives 0.25, not 0.236.
        d.setDouble(zoom, std::max(d.doubleForKey(zoom) / 1.1, 0.25));
    } else {
        return false;
    }
    return true;
}

}  // namespace vivevod
