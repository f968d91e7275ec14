#pragma once

#include "model/Script.h"
#include "renderkit/ResponsiveMetrics.h"
#include "renderkit/StyledText.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/TitlePageView.h"

#include <QAbstractScrollArea>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QPropertyAnimation;

namespace vivevod {

class ScreenplayElementRow;
class ThemeStore;

// The read-only screenplay view: a whole script as one vertically scrolling column on paper,
// the title page first when the script has one (TitlePageView::shouldDisplay), then one styled
// row per element (ScreenplayElementRow). Colours follow the theme in force of its theme store
// and change live with it; margins and indents adapt to the width (ResponsiveMetrics).
//
// Rows are identified by the element's id when it has a non-empty one, else by "el-" and the
// element's position; the title page is "__title__". Setting a scroll target scrolls that row
// to the top and the target is reset to nothing on the next turn of the event loop; setting the
// current find row scrolls it to 40 % of the height unless it already lies in the middle 80 %.
// visibleRowChanged() reports the topmost visible row whenever it changes.
//
// Geometry is in points, one point per logical pixel. Main thread only.
class ScreenplayDocumentView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static inline const QString titlePageID = QStringLiteral("__title__");

    // A view that follows ThemeStore::shared().
    explicit ScreenplayDocumentView(QWidget* parent = nullptr);
    // A view that follows `themeStore`, which must outlive it.
    explicit ScreenplayDocumentView(ThemeStore& themeStore, QWidget* parent = nullptr);
    ~ScreenplayDocumentView() override;

    const Script& script() const { return m_script; }
    void setScript(const Script& script);

    std::optional<QString> scrollTarget() const { return m_scrollTarget; }
    void setScrollTarget(const std::optional<QString>& id);

    qreal fontScale() const { return m_fontScale; }
    void setFontScale(qreal scale);

    const QString& findQuery() const { return m_findQuery; }
    void setFindQuery(const QString& query);

    std::optional<QString> currentFindRowID() const { return m_currentFindRowID; }
    void setCurrentFindRowID(const std::optional<QString>& id);

    // When present, only the elements at these positions are drawn.
    const std::optional<std::set<qsizetype>>& includedElementIndices() const {
        return m_includedElementIndices;
    }
    void setIncludedElementIndices(const std::optional<std::set<qsizetype>>& indices);

    // Canonical character names whose cues are highlighted.
    const std::set<QString>& highlightedCharacters() const { return m_highlightedCharacters; }
    void setHighlightedCharacters(const std::set<QString>& names);

    const Theme& theme() const;
    ResponsiveMetrics metrics() const { return m_metrics; }

    // The topmost visible row, as last reported.
    std::optional<QString> topVisibleID() const { return m_topVisibleID; }
    // The frames of the rows that lie in the visible area, by row id, relative to the visible
    // area's top-left corner (the title page reports none).
    const std::vector<std::pair<QString, QRectF>>& rowFramesInViewport() const {
        return m_rowFrames;
    }
    // Where a row lies in the whole column (title page included), for scrolling and tests.
    std::optional<QRectF> rowFrameInDocument(const QString& id);
    // The drawn row of an element position, when it is drawn.
    const ScreenplayElementRow* rowForElement(qsizetype position);

    static QString rowID(const ScriptElement& element, qsizetype position);
    // Whether `frame` lies wholly inside the middle `safeZoneFraction` of the visible height.
    static bool rowIsInSafeZone(const QRectF& frame, qreal viewportHeight, qreal safeZoneFraction);
    // The row nearest the top among those not wholly above the visible area; first in order
    // among equals.
    static std::optional<QString> topVisibleRowID(
        const std::vector<std::pair<QString, QRectF>>& frames);

    // Text functions of the rows. Underscore pairs on one line ("_word_") underline; the rest is
    // read as inline Markdown with white space kept (InlineMarkdown).
    static StyledText parseInlineMarkup(const QString& text);
    // The text without its underline pairs and Markdown marks.
    static QString displayText(const QString& text);
    // Paints every case-insensitive occurrence of the trimmed query with the theme's find
    // colour (findActiveMatch in the current find row, else findMatch); matches count grapheme
    // clusters and never overlap. Other attributes stay.
    static void applyFindHighlights(StyledText& text, const QString& query, bool isActive,
                                    const Theme& theme);
    // The (text, underlined) segments of `text` split at underscore pairs on one line.
    static std::vector<std::pair<QString, bool>> underlineSegments(const QString& text);

  signals:
    void scrollTargetChanged(const std::optional<QString>& id);
    void visibleRowChanged(const std::optional<QString>& id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Row;

    void invalidateLayout();
    void ensureLayout();
    void updateScrollRange();
    void collectFrames();
    void scrollToOffset(qreal offset);
    qreal scrollOffset() const;

    ThemeStore& m_themeStore;
    Script m_script;
    std::optional<QString> m_scrollTarget;
    qreal m_fontScale = 1;
    QString m_findQuery;
    std::optional<QString> m_currentFindRowID;
    std::optional<std::set<qsizetype>> m_includedElementIndices;
    std::set<QString> m_highlightedCharacters;

    std::optional<QString> m_topVisibleID;
    std::vector<std::pair<QString, QRectF>> m_rowFrames;

    // Layout of the column for the current width.
    bool m_layoutValid = false;
    qreal m_layoutWidth = -1;
    ResponsiveMetrics m_metrics;
    std::vector<Row> m_rows;
    std::optional<TitlePageView::Layout> m_title;
    qreal m_titleTop = 0;
    qreal m_contentHeight = 0;
    QPropertyAnimation* m_scrollAnimation = nullptr;
};

}  // namespace vivevod
