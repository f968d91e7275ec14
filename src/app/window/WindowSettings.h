#pragma once

#include <QString>

namespace vivevod {

class UserDefaults;

// The view settings of the document windows: user defaults shared by every window and by the
// menus, so a change shows in all windows at once.
struct WindowSettings {
    WindowSettings() = delete;

    static inline const QString autosaveEnabled = QStringLiteral("vivevod.autosaveEnabled");
    static inline const QString outlineDrawerVisible =
        QStringLiteral("vivevod.outlineDrawerVisible");
    static inline const QString vevozPanelVisible = QStringLiteral("vivevod.vevozPanelVisible");
    static inline const QString cardsModeVisible = QStringLiteral("vivevod.cardsModeVisible");
    static inline const QString zoom = QStringLiteral("vivevod.zoom");
    static inline const QString zoomFit = QStringLiteral("vivevod.zoomFit");
    static inline const QString focusModeEnabled = QStringLiteral("vivevod.focusModeEnabled");
    static inline const QString tabCyclesElementType =
        QStringLiteral("vivevod.tabCyclesElementType");
    static inline const QString showFountainMarkers = QStringLiteral("vivevod.showFountainMarkers");
    static inline const QString spellcheckEnabled = QStringLiteral("vivevod.spellcheckEnabled");
    static inline const QString voiceDriftHintsEnabled =
        QStringLiteral("vivevod.voiceDriftHintsEnabled");
    static inline const QString titlePageVisible = QStringLiteral("vivevod.titlePageVisible");
    static inline const QString outlineColumnWidth = QStringLiteral("vivevod.outlineColumnWidth");
    static inline const QString vevozColumnWidth = QStringLiteral("vivevod.vevozColumnWidth");
    static inline const QString scrollmapEnabled = QStringLiteral("vivevod.scrollmapEnabled");
    static inline const QString scrollmapAlwaysVisible =
        QStringLiteral("vivevod.scrollmapAlwaysVisible");

    // Registers the defaults of every setting above (not stored; later registrations win).
    static void registerDefaults(UserDefaults& defaults);

    // The view menu's commands that only change these settings, by notification name: the
    // outline and Vevoz toggles and the zoom (fit, actual size, in and out by a tenth, from a
    // quarter to four times). False for any other name.
    static bool performViewCommand(UserDefaults& defaults, const QString& name);
};

}  // namespace vivevod
