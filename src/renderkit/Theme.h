#pragma once

#include "renderkit/AuthorshipTint.h"
#include "renderkit/StartupAppearance.h"
#include "renderkit/ThemeColor.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

namespace vivevod {

// A named palette for everything the application draws. Plain value: copying a theme copies its
// colours. The five built-in themes are built once, on first use, and shared afterwards.
struct Theme {
    QString id;           // stable identifier, stored by the theme store
    QString displayName;  // the name shown to the writer
    ThemeColor paperBackground;
    ThemeColor paperAlt;
    ThemeColor workspaceBackground;
    ThemeColor bodyText;  // screenplay text; also the fallback revision colour
    ThemeColor secondaryText;
    ThemeColor tertiaryText;
    ThemeColor divider;
    ThemeColor selection;
    ThemeColor caret;
    ThemeColor accent;  // also the default start-window tint
    ThemeColor findMatch;
    ThemeColor findActiveMatch;
    ThemeColor dimGlyph;
    ThemeColor chromeText;
    ThemeColor chromeMutedText;
    ThemeColor folSection;
    ThemeColor folSynopsis;
    ThemeColor folNote;
    ThemeColor folHighlight;
    ThemeColor folPendingAdd;
    ThemeColor folPendingDelete;
    ThemeColor productionCharacter;
    ThemeColor productionProp;
    ThemeColor productionAnimal;
    ThemeColor productionVehicle;
    ThemeColor productionSound;
    std::vector<ThemeColor> revisionGenerationColors;  // generation 1 first
    AuthorshipTint authorshipAI;
    ThemeColor statusSuccess;
    ThemeColor statusWarning;
    ThemeColor statusError;
    ThemeColor panelBackground;
    ThemeColor panelBorder;
    ThemeColor vevozAssistantBubble;
    std::vector<ThemeColor> navLevels;  // level 1 first
    ThemeColor scrollBar;
    ThemeColor scrollHandle;
    ThemeColor scrollCursor;
    ThemeColor scrollScene;
    ThemeColor scrollSelection;
    ThemeColor scrollChange;
    ThemeColor scrollFind;

    // The built-in themes.
    static const Theme& system();
    static const Theme& light();
    static const Theme& sepia();
    static const Theme& focus();
    static const Theme& midnight();
    // system, light, sepia, focus, midnight: the order in which they are offered.
    static const std::vector<Theme>& all();
    // The built-in theme with this id (exact comparison), else system.
    static const Theme& byID(QStringView id);

    static const std::vector<ThemeColor>& lightRevisionPalette();
    static const std::vector<ThemeColor>& sepiaRevisionPalette();
    static const std::vector<ThemeColor>& darkRevisionPalette();

    // Generation g (1 first) in its revision colour; bodyText outside the list.
    ThemeColor revisionColor(int generation) const;
    // Whether the workspace, or the paper, is dark (sRGB luma below 0.5). Colours that follow
    // the appearance answer for the appearance in force, or for the one given.
    bool isDark() const;
    bool paperIsDark() const;
    bool isDark(Appearance appearance) const;
    bool paperIsDark(Appearance appearance) const;
    StartupAppearance startup() const;

    // Whether a colour is dark by the rule above; false for a colour with no sRGB value.
    static bool isDarkColor(const QColor& color);

    friend bool operator==(const Theme&, const Theme&) = default;
};

std::size_t qHash(const Theme& theme, std::size_t seed = 0);

}  // namespace vivevod
