/*
 * Looks up built-in themes and derives answers from a theme's colours: revision colours, darkness,
 * the start window's tint and a hash. Darkness is worked out from the resolved background on each
 * call rather than stored, so it follows the system appearance for colours that do. The id drives
 * both the lookup and the choice of tint.
 */
#include "renderkit/Theme.h"

#include <QHashFunctions>

namespace vivevod {

const std::vector<Theme>& Theme::all() {
    // The list holds copies, so a theme found here has a different address from the one its own
    // function returns; compare themes by value or id, not by pointer.
    static const std::vector<Theme> themes{system(), light(), sepia(), focus(), midnight()};
    return themes;
}

const Theme& Theme::byID(QStringView id) {
    for (const Theme& theme : all()) {
        if (theme.id == id) {
            return theme;
        }
    }
    return system();
}

ThemeColor Theme::revisionColor(int generation) const {
    // Generations count from 1 and the list from 0, so generation 1 reads entry 0. Testing the
    // lower bound first keeps a negative number from turning into a huge index.
    if (generation >= 1 && std::size_t(generation) <= revisionGenerationColors.size()) {
        return revisionGenerationColors[std::size_t(generation) - 1];
    }
    return bodyText;
}

bool Theme::isDarkColor(const QColor& color) {
    if (!color.isValid()) {
        return false;
    }
    // Colours held in another model, such as HSV, are converted before their channels are
    // weighted. Alpha plays no part.
    const QColor rgb = color.toRgb();
    // Green weighs most and blue least: pure green has luma 0.587 and counts as light, pure blue
    // 0.114 and counts as dark. Grey 127 is dark, grey 128 is not.
    const qreal luma = 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF();
    return luma < 0.5;
}

bool Theme::isDark() const {
    return isDarkColor(workspaceBackground.resolved());
}

bool Theme::paperIsDark() const {
    return isDarkColor(paperBackground.resolved());
}

bool Theme::isDark(Appearance appearance) const {
    // A fixed background gives the same answer for both appearances.
    return isDarkColor(workspaceBackground.resolve(appearance));
}

bool Theme::paperIsDark(Appearance appearance) const {
    return isDarkColor(paperBackground.resolve(appearance));
}

StartupAppearance Theme::startup() const {
    static const ThemeColor lightTint = ThemeColor::sRGB(46 / 255.0, 76 / 255.0, 45 / 255.0);
    static const ThemeColor sepiaTint = ThemeColor::sRGB(184 / 255.0, 134 / 255.0, 11 / 255.0);
    static const ThemeColor darkTint = ThemeColor::sRGB(0.55, 0.85, 0.65);
    // The choice goes by id alone, so a theme with any other id, system included, takes its own
    // accent, even if its colours match a built-in theme.
    if (id == u"light") {
        return {lightTint};
    }
    if (id == u"sepia") {
        return {sepiaTint};
    }
    if (id == u"midnight" || id == u"focus") {
        return {darkTint};
    }
    return {accent};
}

std::size_t qHash(const Theme& theme, std::size_t seed) {
    const auto combine = [](std::size_t h, const auto& value) {
        // Mixing in shifted copies of the running hash makes the order count, so two themes with
        // the same colours in swapped places normally hash differently.
        return h ^ (qHash(value) + 0x9e3779b9 + (h << 6) + (h >> 2));
    };
    seed = combine(seed, theme.id);
    seed = combine(seed, theme.displayName);
    // Pointers avoid copying the colours. A field added to Theme belongs here as well; leaving it
    // out keeps equal themes hashing equally but makes themes that differ only there collide.
    for (const ThemeColor* color : {&theme.paperBackground,
                                    &theme.paperAlt,
                                    &theme.workspaceBackground,
                                    &theme.bodyText,
                                    &theme.secondaryText,
                                    &theme.tertiaryText,
                                    &theme.divider,
                                    &theme.selection,
                                    &theme.caret,
                                    &theme.accent,
                                    &theme.findMatch,
                                    &theme.findActiveMatch,
                                    &theme.dimGlyph,
                                    &theme.chromeText,
                                    &theme.chromeMutedText,
                                    &theme.folSection,
                                    &theme.folSynopsis,
                                    &theme.folNote,
                                    &theme.folHighlight,
                                    &theme.folPendingAdd,
                                    &theme.folPendingDelete,
                                    &theme.productionCharacter,
                                    &theme.productionProp,
                                    &theme.productionAnimal,
                                    &theme.productionVehicle,
                                    &theme.productionSound,
                                    &theme.statusSuccess,
                                    &theme.statusWarning,
                                    &theme.statusError,
                                    &theme.panelBackground,
                                    &theme.panelBorder,
                                    &theme.vevozAssistantBubble,
                                    &theme.scrollBar,
                                    &theme.scrollHandle,
                                    &theme.scrollCursor,
                                    &theme.scrollScene,
                                    &theme.scrollSelection,
                                    &theme.scrollChange,
                                    &theme.scrollFind}) {
        seed = combine(seed, *color);
    }
    // The lists vary in length, so they are folded in entry by entry; an empty list leaves the
    // seed as it is.
    for (const ThemeColor& color : theme.revisionGenerationColors) {
        seed = combine(seed, color);
    }
    seed = combine(seed, theme.authorshipAI);
    for (const ThemeColor& color : theme.navLevels) {
        seed = combine(seed, color);
    }
    return seed;
}

}  // namespace vivevod
