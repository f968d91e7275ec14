#pragma once

#include "editor/engine/EditorStyleSource.h"

#include <QFont>

namespace vivevod {

struct Theme;

// The editor's style source over the rendering kit: the screenplay fonts and paragraph styles
// of ScreenplayLayout, and the colours of the theme in force (ThemeStore::shared()).
class ScreenplayStyleSource final : public EditorStyleSource {
  public:
    ScreenplayStyleSource();

    // The one instance documents and views share (it keeps no state of its own beyond the
    // fonts); made on first use, after the application object.
    static const ScreenplayStyleSource& shared();

    QFont bodyFont() const override { return m_body; }
    QFont boldBodyFont() const override { return m_bold; }
    QFont italicBodyFont() const override { return m_italic; }
    QTextBlockFormat paragraphStyle(ElementType type, bool centered) const override;
    QColor color(ThemeColorRole role) const override;

    // The colour of `role` in `theme`.
    static QColor color(const Theme& theme, ThemeColorRole role);

  private:
    QFont m_body;
    QFont m_bold;
    QFont m_italic;
};

}  // namespace vivevod
