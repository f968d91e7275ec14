// The values of the built-in themes and of the revision palettes they use.
#include "renderkit/Theme.h"

#include <array>
#include <initializer_list>

namespace vivevod {
namespace {

using Role = ThemeColor::Role;

// A colour given as 0xRRGGBB, the same in either appearance. The number carries no opacity: that
// is the second argument, so hex(0x99D6B7, 0.26) is a tint about a quarter opaque.
ThemeColor hex(unsigned rgb, qreal alpha = 1) {
    return ThemeColor::rgb(rgb, alpha);
}

// Without an alpha the role keeps its own opacity. With one the role's opacity is replaced, not
// multiplied: sem(Role::separator, 0.6) is 0.6 opaque although the separator role by itself is a
// tenth opaque.
ThemeColor sem(Role role, std::optional<qreal> alpha = std::nullopt) {
    return ThemeColor::semantic(role, alpha);
}

// Builds the plain QColor that ThemeColor::dynamic() takes for each of its halves.
QColor qhex(unsigned rgb) {
    // Each shift brings one channel into the low eight bits and the mask drops the rest, so
    // 0xE8E4DC gives 232, 228, 220. Bits above the lowest 24 are ignored and the colour is opaque.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The argument order matters, since both are bare numbers and a swap compiles: light appearance
// first, dark second. Both halves are opaque; a pair that needs an alpha has to call
// ThemeColor::dynamic() with its own QColors.
ThemeColor lightDark(unsigned light, unsigned dark) {
    return ThemeColor::dynamic(qhex(light), qhex(dark));
}

// Shared by system() and light(), so an edit changes both. The colours are fixed, which means the
// navigation levels of the system theme stay the same when the appearance changes.
std::vector<ThemeColor> navLevelsA() {
    return {hex(0x1F79FF), hex(0x38BDF8), hex(0x34D399), hex(0xA78BFA), hex(0xFBBF24)};
}

// Used by sepia(). Like the other two sets it has five entries; keep their order, as a colour is
// told from its neighbours only by its position.
std::vector<ThemeColor> navLevelsB() {
    return {hex(0x5278C8), hex(0x5AA0B4), hex(0x50AA82), hex(0x9678BE), hex(0xC8963C)};
}

// Shared by focus() and midnight(), the two themes whose panels are near black, so a colour chosen
// here has to work in both.
std::vector<ThemeColor> navLevelsC() {
    return {hex(0x5F6FFF), hex(0x67E8F9), hex(0x6EE7B7), hex(0xC4B5FD), hex(0xFCD34D)};
}

// Turns rows of red, green and blue, each from 0 to 1, into opaque fixed colours in the same
// order. A row such as {0.2, 0.4, 0.85} is about 51, 102, 217 in eight-bit channels. A row with
// fewer than three numbers still compiles and its missing channels become 0.
std::vector<ThemeColor> palette(std::initializer_list<std::array<qreal, 3>> components) {
    std::vector<ThemeColor> colors;
    // The rows behind an initializer_list live only until the call's full expression ends, so they
    // are converted to colours here and not kept.
    for (const auto& c : components) {
        colors.push_back(ThemeColor::sRGB(c[0], c[1], c[2], 1));
    }
    return colors;
}

}  // namespace

// Shared by system(), sepia() and focus(), so an edit here reaches all three themes. The position
// in the list is all that identifies an entry: append or reorder in step with the other two
// palettes, which also hold nine.
const std::vector<ThemeColor>& Theme::lightRevisionPalette() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Being local to the function, it is also ready whenever a theme's initializer asks for
    // it, whatever the order in which the themes are first used.
    static const std::vector<ThemeColor> colors = palette({
        {0.2, 0.4, 0.85},
        {0.85, 0.3, 0.55},
        {0.72, 0.55, 0.05},
        {0.18, 0.55, 0.25},
        {0.65, 0.5, 0.1},
        {0.55, 0.45, 0.1},
        {0.85, 0.45, 0.35},
        {0.82, 0.2, 0.32},
        {0.55, 0.4, 0.2},
    });
    return colors;
}

// Taken by light(). Its components are lower overall than those of the light palette, giving
// deeper inks: the first entry has blue 0.62 here against 0.85 there.
const std::vector<ThemeColor>& Theme::sepiaRevisionPalette() {
    static const std::vector<ThemeColor> colors = palette({
        {0.2, 0.3, 0.62},
        {0.62, 0.2, 0.4},
        {0.45, 0.32, 0.05},
        {0.2, 0.42, 0.18},
        {0.45, 0.3, 0.05},
        {0.38, 0.3, 0.1},
        {0.62, 0.28, 0.2},
        {0.55, 0.15, 0.22},
        {0.38, 0.25, 0.1},
    });
    return colors;
}

// Taken by midnight(), whose paper is dark. Every entry therefore has high components, with none
// below 0.45, so that the colours stand out from the background.
const std::vector<ThemeColor>& Theme::darkRevisionPalette() {
    static const std::vector<ThemeColor> colors = palette({
        {0.55, 0.74, 1},
        {1, 0.62, 0.78},
        {1, 0.86, 0.45},
        {0.55, 0.92, 0.62},
        {0.95, 0.83, 0.45},
        {0.98, 0.92, 0.65},
        {1, 0.74, 0.65},
        {1, 0.55, 0.62},
        {0.92, 0.84, 0.72},
    });
    return colors;
}

// The theme that follows the desktop. Its roles and light and dark pairs are stored unresolved and
// turned into a QColor when they are used, so this one object serves both appearances and need not
// be rebuilt when the appearance changes. The entries made with hex() stay the same in both.
const Theme& Theme::system() {
    // Designated initializers must follow the order in which Theme declares its members, and Theme
    // must stay an aggregate. A member left out is no error: it silently takes its default. A
    // colour added to Theme therefore needs an entry at the matching place in all five themes.
    static const Theme theme{
        .id = QStringLiteral("system"),
        .displayName = QStringLiteral("System"),
        .paperBackground = sem(Role::textBackground),
        .paperAlt = ThemeColor::dynamic(qhex(0xE8E4DC), QColor::fromRgbF(0.13f, 0.13f, 0.13f)),
        .workspaceBackground = sem(Role::underPageBackground),
        .bodyText = sem(Role::label),
        .secondaryText = sem(Role::secondaryLabel),
        .tertiaryText = sem(Role::tertiaryLabel),
        .divider = sem(Role::separator, 0.6),
        .selection = sem(Role::selectedTextBackground),
        .caret = sem(Role::label),
        .accent = sem(Role::controlAccent),
        .findMatch = sem(Role::systemYellow, 0.35),
        .findActiveMatch = sem(Role::systemOrange, 0.55),
        .dimGlyph = sem(Role::tertiaryLabel),
        .chromeText = sem(Role::label),
        .chromeMutedText = sem(Role::secondaryLabel),
        .folSection = hex(0x3466C6),
        .folSynopsis = hex(0xAA8228),
        .folNote = hex(0x149785),
        .folHighlight = hex(0x99D6B7, 0.26),
        .folPendingAdd = hex(0xC7ECC1, 0.83),
        .folPendingDelete = hex(0xF8C5B7, 0.68),
        .productionCharacter = lightDark(0xB03078, 0xF082BE),
        .productionProp = lightDark(0xC46214, 0xFAAA5A),
        .productionAnimal = lightDark(0x24803E, 0x82DC96),
        .productionVehicle = lightDark(0x2660BE, 0x82B4FF),
        .productionSound = lightDark(0x7042B0, 0xC8A0FF),
        .revisionGenerationColors = lightRevisionPalette(),
        .authorshipAI = AuthorshipTint::ai(),
        .statusSuccess = hex(0x8BAF9B),
        .statusWarning = hex(0xC89632),
        .statusError = hex(0xB95555),
        .panelBackground = sem(Role::windowBackground),
        .panelBorder = sem(Role::separator),
        .vevozAssistantBubble = lightDark(0xF4F4F0, 0x2D2D2F),
        .navLevels = navLevelsA(),
        .scrollBar = lightDark(0xFFFFFF, 0x1C1C1A),
        .scrollHandle = lightDark(0xA1A1A1, 0xC6C6C6),
        .scrollCursor = hex(0x2E4C2D, 0.8),
        .scrollScene = hex(0xDAA520, 0.8),
        .scrollSelection = hex(0xA7C6B6),
        .scrollChange = hex(0xFFF201),
        .scrollFind = hex(0x3B7FF4),
    };
    return theme;
}

// The colours written out here are fixed, so the theme stays light in a dark appearance. Its
// production colours repeat the light halves of the pairs in system(), and a change to one should
// be carried to the other.
const Theme& Theme::light() {
    // The caret repeats the body text colour and the divider is that colour at a low alpha, here
    // 0x2E4C2D at 0.18. The sepia, focus and midnight themes do the same, so a new body text
    // colour means changing three entries.
    static const Theme theme{
        .id = QStringLiteral("light"),
        .displayName = QStringLiteral("Light"),
        .paperBackground = hex(0xFFFFFF),
        .paperAlt = hex(0xFFFFFF),
        .workspaceBackground = hex(0xFAF9F5),
        .bodyText = hex(0x2E4C2D),
        .secondaryText = hex(0x666666),
        .tertiaryText = hex(0x8BAF9B),
        .divider = hex(0x2E4C2D, 0.18),
        .selection = hex(0x99D6B7, 0.4),
        .caret = hex(0x2E4C2D),
        .accent = hex(0x2E4C2D),
        .findMatch = hex(0xDAA520, 0.45),
        .findActiveMatch = hex(0xDA8220, 0.65),
        .dimGlyph = hex(0x666666),
        .chromeText = hex(0x2E4C2D),
        .chromeMutedText = hex(0x666666),
        .folSection = hex(0x3466C6),
        .folSynopsis = hex(0xAA8228),
        .folNote = hex(0x149785),
        .folHighlight = hex(0x99D6B7, 0.26),
        .folPendingAdd = hex(0xC7ECC1, 0.83),
        .folPendingDelete = hex(0xF8C5B7, 0.68),
        .productionCharacter = hex(0xB03078),
        .productionProp = hex(0xC46214),
        .productionAnimal = hex(0x24803E),
        .productionVehicle = hex(0x2660BE),
        .productionSound = hex(0x7042B0),
        .revisionGenerationColors = sepiaRevisionPalette(),
        .authorshipAI = AuthorshipTint::ai(),
        .statusSuccess = hex(0x8BAF9B),
        .statusWarning = hex(0xC89632),
        .statusError = hex(0xB95555),
        .panelBackground = hex(0xFFFFFA),
        .panelBorder = hex(0xEBEAE6),
        .vevozAssistantBubble = hex(0xF8F6F0),
        .navLevels = navLevelsA(),
        .scrollBar = hex(0xFFFFFF),
        .scrollHandle = hex(0xA1A1A1),
        .scrollCursor = hex(0x2E4C2D, 0.8),
        .scrollScene = hex(0xDAA520, 0.8),
        .scrollSelection = hex(0xA7C6B6),
        .scrollChange = hex(0xFFF201),
        .scrollFind = hex(0x3B7FF4),
    };
    return theme;
}

// Light paper within dark surroundings: bodyText is dark for the paper, while chromeText is light
// for the panels. The two can't stand in for each other, as 0x3D2F1F text would hardly show on the
// 0x3D332A panel.
const Theme& Theme::sepia() {
    // Some surfaces share a value on purpose of blending: paperAlt, panelBackground and scrollBar
    // are all 0x3D332A, and panelBorder equals workspaceBackground. This is also the one theme
    // that takes the aiSepia() tint.
    static const Theme theme{
        .id = QStringLiteral("sepia"),
        .displayName = QStringLiteral("Sepia"),
        .paperBackground = hex(0xF5F0E8),
        .paperAlt = hex(0x3D332A),
        .workspaceBackground = hex(0x2D2520),
        .bodyText = hex(0x3D2F1F),
        .secondaryText = hex(0x8B7355),
        .tertiaryText = hex(0xB48C3C),
        .divider = hex(0x3D2F1F, 0.22),
        .selection = hex(0x95A58B, 0.3),
        .caret = hex(0x3D2F1F),
        .accent = hex(0x9B7123),
        .findMatch = hex(0xB8860B, 0.4),
        .findActiveMatch = hex(0xB8640B, 0.6),
        .dimGlyph = hex(0x8B7355),
        .chromeText = hex(0xD4C4A0),
        .chromeMutedText = hex(0x9A8670),
        .folSection = hex(0x5A82C8),
        .folSynopsis = hex(0xB48C3C),
        .folNote = hex(0x963C14),
        .folHighlight = hex(0x95A58B, 0.25),
        .folPendingAdd = hex(0xC8D6AD),
        .folPendingDelete = hex(0xE6BAA9),
        .productionCharacter = hex(0x962860),
        .productionProp = hex(0xA85412),
        .productionAnimal = hex(0x347030),
        .productionVehicle = hex(0x285496),
        .productionSound = hex(0x683A8C),
        .revisionGenerationColors = lightRevisionPalette(),
        .authorshipAI = AuthorshipTint::aiSepia(),
        .statusSuccess = hex(0x8BAF9B),
        .statusWarning = hex(0xC89632),
        .statusError = hex(0xB95555),
        .panelBackground = hex(0x3D332A),
        .panelBorder = hex(0x2D2520),
        .vevozAssistantBubble = hex(0x4E4034),
        .navLevels = navLevelsB(),
        .scrollBar = hex(0x3D332A),
        .scrollHandle = hex(0xD4BC9E),
        .scrollCursor = hex(0xF5F0E8, 0.876),
        .scrollScene = hex(0xDAA520, 0.8),
        .scrollSelection = hex(0xA7C6B6),
        .scrollChange = hex(0xFFF201),
        .scrollFind = hex(0x3B7FF4, 0.8),
    };
    return theme;
}

// White paper on a near-black workspace. The text, selection, find and production colours on the
// paper equal those of light(), while the chrome, panel and scroll bar colours suit the dark
// surroundings.
const Theme& Theme::focus() {
    // The workspace, paperAlt and the scroll bar share 0x1C1C1A, so the bar has no visible edge
    // against the workspace; change them together to keep that.
    static const Theme theme{
        .id = QStringLiteral("focus"),
        .displayName = QStringLiteral("Focus"),
        .paperBackground = hex(0xFFFFFF),
        .paperAlt = hex(0x1C1C1A),
        .workspaceBackground = hex(0x1C1C1A),
        .bodyText = hex(0x2E4C2D),
        .secondaryText = hex(0x666666),
        .tertiaryText = hex(0x8BAF9B),
        .divider = hex(0x2E4C2D, 0.2),
        .selection = hex(0x99D6B7, 0.4),
        .caret = hex(0x2E4C2D),
        .accent = hex(0xA7C6B6),
        .findMatch = hex(0xDAA520, 0.45),
        .findActiveMatch = hex(0xDA8220, 0.65),
        .dimGlyph = hex(0x666666),
        .chromeText = hex(0xE8E8E8),
        .chromeMutedText = hex(0x999999),
        .folSection = hex(0x3466C6),
        .folSynopsis = hex(0xAA8228),
        .folNote = hex(0x149785),
        .folHighlight = hex(0x99D6B7, 0.26),
        .folPendingAdd = hex(0xC7ECC1, 0.83),
        .folPendingDelete = hex(0xF8C5B7, 0.68),
        .productionCharacter = hex(0xB03078),
        .productionProp = hex(0xC46214),
        .productionAnimal = hex(0x24803E),
        .productionVehicle = hex(0x2660BE),
        .productionSound = hex(0x7042B0),
        .revisionGenerationColors = lightRevisionPalette(),
        .authorshipAI = AuthorshipTint::ai(),
        .statusSuccess = hex(0x8BAF9B),
        .statusWarning = hex(0xC89632),
        .statusError = hex(0xB95555),
        .panelBackground = hex(0x30302E),
        .panelBorder = hex(0x262624),
        .vevozAssistantBubble = hex(0x3A3A38),
        .navLevels = navLevelsC(),
        .scrollBar = hex(0x1C1C1A),
        .scrollHandle = hex(0xC6C6C6),
        .scrollCursor = hex(0xCBD7CA, 0.876),
        .scrollScene = hex(0xDAA520, 0.8),
        .scrollSelection = hex(0xA7C6B6),
        .scrollChange = hex(0xFFF201),
        .scrollFind = hex(0x3B7FF4, 0.8),
    };
    return theme;
}

// Dark throughout, paper included, so both bodyText and chromeText are light. The production
// colours repeat the dark halves of the pairs in system().
const Theme& Theme::midnight() {
    // The active find match is 0.2 more opaque than the other matches, 0.5 against 0.3, and the
    // same step holds in the other four themes. The status colours and the scroll bar's scene,
    // selection and change marks are identical in all five, so a change to one of those belongs in
    // each.
    static const Theme theme{
        .id = QStringLiteral("midnight"),
        .displayName = QStringLiteral("Midnight"),
        .paperBackground = hex(0x30302E),
        .paperAlt = hex(0x30302E),
        .workspaceBackground = hex(0x141414),
        .bodyText = hex(0xFAF9F5),
        .secondaryText = hex(0xB4B4B4),
        .tertiaryText = hex(0xA7C6B6),
        .divider = hex(0xFAF9F5, 0.18),
        .selection = hex(0x9FE0BE, 0.3),
        .caret = hex(0xFAF9F5),
        .accent = hex(0xA7C6B6),
        .findMatch = hex(0xFFC107, 0.3),
        .findActiveMatch = hex(0xFFD54F, 0.5),
        .dimGlyph = hex(0xB4B4B4),
        .chromeText = hex(0xF0F0F0),
        .chromeMutedText = hex(0xA0A0A0),
        .folSection = hex(0x50DCC8),
        .folSynopsis = hex(0xB48C3C),
        .folNote = hex(0xD2FFD2),
        .folHighlight = hex(0x9FE0BE, 0.3),
        .folPendingAdd = hex(0x28781A),
        .folPendingDelete = hex(0x84270D),
        .productionCharacter = hex(0xF082BE),
        .productionProp = hex(0xFAAA5A),
        .productionAnimal = hex(0x82DC96),
        .productionVehicle = hex(0x82B4FF),
        .productionSound = hex(0xC8A0FF),
        .revisionGenerationColors = darkRevisionPalette(),
        .authorshipAI = AuthorshipTint::ai(),
        .statusSuccess = hex(0x8BAF9B),
        .statusWarning = hex(0xC89632),
        .statusError = hex(0xB95555),
        .panelBackground = hex(0x202020),
        .panelBorder = hex(0x181818),
        .vevozAssistantBubble = hex(0x2C2C2E),
        .navLevels = navLevelsC(),
        .scrollBar = hex(0x141414),
        .scrollHandle = hex(0xD3D5D4),
        .scrollCursor = hex(0xCBD7CA, 0.876),
        .scrollScene = hex(0xDAA520, 0.8),
        .scrollSelection = hex(0xA7C6B6),
        .scrollChange = hex(0xFFF201),
        .scrollFind = hex(0x3B7FF4, 0.8),
    };
    return theme;
}

}  // namespace vivevod
