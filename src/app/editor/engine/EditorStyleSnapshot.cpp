/*
 * Copies every value of a style source into fixed arrays when constructed, then answers from those
 * copies alone. Enum values serve directly as array indexes for both filling and reading, so the
 * two sides must agree on them.
 */
#include "editor/engine/EditorStyleSnapshot.h"

namespace vivevod {

namespace {

constexpr std::array<ThemeColorRole, 6> kAllRoles = {
    ThemeColorRole::bodyText,   ThemeColorRole::divider,     ThemeColorRole::dimGlyph,
    ThemeColorRole::folSection, ThemeColorRole::folSynopsis, ThemeColorRole::folNote,
};

std::size_t paragraphIndex(ElementType type, bool centered) {
    // Each type owns two neighbouring slots, plain then centred: type value 3 uses 6 and 7. Type
    // values must therefore stay below the number of types.
    return 2 * std::size_t(type) + (centered ? 1 : 0);
}

}  // namespace

EditorStyleSnapshot::EditorStyleSnapshot(const EditorStyleSource& source)
    : m_body(source.bodyFont()), m_bold(source.boldBodyFont()), m_italic(source.italicBodyFont()) {
    // This checks only the number of roles. A role listed twice would leave another one's colour
    // unset.
    static_assert(kAllRoles.size() == kRoles);
    for (const ElementType type : allElementTypes) {
        for (const bool centered : {false, true}) {
            m_paragraphStyles[paragraphIndex(type, centered)] =
                source.paragraphStyle(type, centered);
        }
    }
    for (const ThemeColorRole role : kAllRoles) {
        m_colors[std::size_t(role)] = source.color(role);
    }
}

QTextBlockFormat EditorStyleSnapshot::paragraphStyle(ElementType type, bool centered) const {
    return m_paragraphStyles[paragraphIndex(type, centered)];
}

QColor EditorStyleSnapshot::color(ThemeColorRole role) const {
    return m_colors[std::size_t(role)];
}

bool EditorStyleSnapshot::operator==(const EditorStyleSnapshot& other) const {
    return m_body == other.m_body && m_bold == other.m_bold && m_italic == other.m_italic &&
           m_paragraphStyles == other.m_paragraphStyles && m_colors == other.m_colors;
}

}  // namespace vivevod
