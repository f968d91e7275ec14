/*
 * Supplies a widget palette for a requested light or dark appearance. The running application's
 * own palette is preferred when it already has that appearance; otherwise a fixed set of colours
 * is built, so the result matches the request even under the opposite desktop theme or with no
 * application at all. The fixed sets differ only in the eleven colours handed to makePalette,
 * which spreads them over the palette's roles.
 */
#include "renderkit/AppearancePalette.h"

#include <QGuiApplication>

namespace vivevod {
namespace {

// Several roles share one colour: window also fills buttons, base fills tooltips, highlight
// colours links, and text serves labels, fields, buttons and tooltips. All parameters are QColor,
// so two swapped arguments still compile; keep the calls in this order.
QPalette makePalette(const QColor& window, const QColor& text, const QColor& base,
                     const QColor& alternateBase, const QColor& highlight, const QColor& light,
                     const QColor& midlight, const QColor& mid, const QColor& dark,
                     const QColor& shadow, const QColor& placeholder) {
    QPalette palette;
    // Each group is written in full, so an inactive window looks the same as an active one.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, alternateBase);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Light, light);
        palette.setColor(group, QPalette::Midlight, midlight);
        palette.setColor(group, QPalette::Mid, mid);
        palette.setColor(group, QPalette::Dark, dark);
        palette.setColor(group, QPalette::Shadow, shadow);
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, highlight);
    }
    // Has to follow the loop, which gives the disabled group the normal text colour too. Disabled
    // text then takes the placeholder grey: in the dark set 0xF0 becomes 0x8C.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, placeholder);
    palette.setColor(QPalette::Disabled, QPalette::Text, placeholder);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, placeholder);
    return palette;
}

}  // namespace

// Any value other than dark gets the light set.
QPalette AppearancePalette::builtInPalette(Appearance appearance) {
    if (appearance == Appearance::dark) {
        // Dark fields sit below their surroundings, with base 0x23 under window 0x35; the light
        // set does the reverse, with base 0xFF over window 0xEF.
        return makePalette(
            QColor(0x35, 0x35, 0x35), QColor(0xF0, 0xF0, 0xF0), QColor(0x23, 0x23, 0x23),
            QColor(0x2D, 0x2D, 0x2D), QColor(0x2A, 0x82, 0xDA), QColor(0x50, 0x50, 0x50),
            QColor(0x40, 0x40, 0x40), QColor(0x2D, 0x2D, 0x2D), QColor(0x1E, 0x1E, 0x1E),
            QColor(0x14, 0x14, 0x14), QColor(0x8C, 0x8C, 0x8C));
    }
    return makePalette(QColor(0xEF, 0xEF, 0xEF), QColor(0x1D, 0x1D, 0x1D), QColor(0xFF, 0xFF, 0xFF),
                       QColor(0xF7, 0xF7, 0xF7), QColor(0x30, 0x8C, 0xC6), QColor(0xFF, 0xFF, 0xFF),
                       QColor(0xCA, 0xCA, 0xCA), QColor(0xB8, 0xB8, 0xB8), QColor(0x9F, 0x9F, 0x9F),
                       QColor(0x76, 0x76, 0x76), QColor(0x80, 0x80, 0x80));
}

QPalette AppearancePalette::palette(Appearance appearance) {
    // qGuiApp is null until an application object exists, and the built-in colours then serve
    // alone.
    if (qGuiApp) {
        const QPalette application = QGuiApplication::palette();
        // With a dark application palette, a request for dark returns that palette with the user's
        // own colours, while a request for light falls through to the built-in light set.
        if (SystemAppearance::ofPalette(application) == appearance) {
            return application;
        }
    }
    return builtInPalette(appearance);
}

}  // namespace vivevod
