/*
 * Supplies the editor with fonts, paragraph formats and colours. The three fonts are fetched once,
 * when the object is built, and handed out as copies, while formats and theme colours are looked
 * up at the moment of each call, so the next colour asked for follows a change of the current
 * theme.
 */
#include "editor/layout/ScreenplayStyleSource.h"

#include "renderkit/ScreenplayLayout.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

namespace vivevod {

ScreenplayStyleSource::ScreenplayStyleSource()
    : m_body(ScreenplayLayout::bodyFont()),
      m_bold(ScreenplayLayout::boldBodyFont()),
      m_italic(ScreenplayLayout::italicBodyFont()) {}

// The function-local static makes the instance on the first call, so the fonts are not fetched
// before then.
const ScreenplayStyleSource& ScreenplayStyleSource::shared() {
    // Never destroyed: documents may outlive the application object at exit.
    static const auto* source = new ScreenplayStyleSource;
    return *source;
}

QTextBlockFormat ScreenplayStyleSource::paragraphStyle(ElementType type, bool centered) const {
    return ScreenplayLayout::paragraphStyle(type, centered).blockFormat();
}

QColor ScreenplayStyleSource::color(ThemeColorRole role) const {
    return color(ThemeStore::shared().current(), role);
}

QColor ScreenplayStyleSource::color(const Theme& theme, ThemeColorRole role) {
    switch (role) {
        case ThemeColorRole::bodyText:
            return theme.bodyText;
        case ThemeColorRole::divider:
            return theme.divider;
        case ThemeColorRole::dimGlyph:
            return theme.dimGlyph;
        case ThemeColorRole::folSection:
            return theme.folSection;
        case ThemeColorRole::folSynopsis:
            return theme.folSynopsis;
        case ThemeColorRole::folNote:
            return theme.folNote;
    }
    // Reached only by a role value without a case above, which gets the body text colour.
    return theme.bodyText;
}

}  // namespace vivevod
