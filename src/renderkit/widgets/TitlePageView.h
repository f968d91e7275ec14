#pragma once

#include "model/ScriptMetadata.h"
#include "renderkit/Theme.h"
#include "renderkit/TitlePageLayout.h"

#include <QWidget>

namespace vivevod {

// The read-only title page of a screenplay as a widget: its TitlePageLayout for the widget's
// width, painted at the top-left corner.
class TitlePageView : public QWidget {
    Q_OBJECT
  public:
    using Item = TitlePageLayout::Item;
    using Layout = TitlePageLayout;

    TitlePageView(ScriptMetadata metadata, Theme theme, QWidget* parent = nullptr);
    ~TitlePageView() override;

    const ScriptMetadata& metadata() const { return m_metadata; }
    const Theme& theme() const { return m_theme; }

    static bool shouldDisplay(const ScriptMetadata& metadata) {
        return TitlePageLayout::shouldDisplay(metadata);
    }
    static QFont lineFont() { return TitlePageLayout::lineFont(); }
    static QFont titleFont() { return TitlePageLayout::titleFont(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ScriptMetadata m_metadata;
    Theme m_theme;
};

}  // namespace vivevod
