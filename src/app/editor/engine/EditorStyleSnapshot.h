#pragma once

#include "editor/engine/EditorStyleSource.h"

#include <array>

namespace vivevod {

// The values of a style source at one moment: its three fonts, the paragraph style of every
// element type (centred or not) and every theme colour. It reads nothing later, so a snapshot
// made on the GUI thread can style text on a worker thread while the live source (which follows
// the theme in force) stays where it is. Two snapshots are equal when every value agrees: text
// styled with one is the text the other would give.
//
// A value: once made, it may be read from any thread.
class EditorStyleSnapshot final : public EditorStyleSource {
  public:
    explicit EditorStyleSnapshot(const EditorStyleSource& source);

    QFont bodyFont() const override { return m_body; }
    QFont boldBodyFont() const override { return m_bold; }
    QFont italicBodyFont() const override { return m_italic; }
    QTextBlockFormat paragraphStyle(ElementType type, bool centered) const override;
    QColor color(ThemeColorRole role) const override;

    bool operator==(const EditorStyleSnapshot& other) const;

  private:
    static constexpr std::size_t kRoles = 6;
    static constexpr std::size_t kTypes = allElementTypes.size();

    QFont m_body;
    QFont m_bold;
    QFont m_italic;
    std::array<QTextBlockFormat, 2 * kTypes> m_paragraphStyles;  // by type, then centred
    std::array<QColor, kRoles> m_colors;                         // by role
};

}  // namespace vivevod
