#pragma once

#include "editor/view/EditorPageGeometry.h"
#include "editor/view/EditorViewport.h"

namespace vivevod {

class EditorEngine;
struct EditorViewCollaborators;
struct EditorViewSettings;

// The page column of one editor view in its scroll area: the page geometry (zoom, insets, the
// title page's place), the mapping between view points and viewport pixels, the caret and the
// page breaks in view terms, and the scroll bars' ranges. The view owns it and hands it to its
// parts as their EditorViewport.
//
// GUI thread only.
class PageViewport final : public EditorViewport {
  public:
    PageViewport(QAbstractScrollArea& area, EditorEngine& document,
                 const EditorViewSettings& settings, const EditorViewCollaborators& collaborators)
        : m_area(area),
          m_document(document),
          m_settings(settings),
          m_collaborators(collaborators) {}

    // --- EditorViewport
    const EditorPageGeometry& geometry() const override { return m_geometry; }
    QTransform viewToViewport() const override;
    QPointF mapToView(QPointF viewportPosition) const override;
    QPointF mapFromView(QPointF viewPoint) const override;
    double viewHeight() const override;
    QRectF caretRect() const override;
    std::vector<PageBreak> pageBreaks() const override;
    bool showsTitlePage() const override;
    QAbstractScrollArea& scrollArea() override { return m_area; }
    const QAbstractScrollArea& scrollArea() const override { return m_area; }

    // The geometry to change (zoom, insets, title page); the caller updates the scroll bars.
    EditorPageGeometry& pageGeometry() { return m_geometry; }
    // Fits the scroll bars' ranges and steps to the page column and the viewport.
    void updateScrollBars();

  private:
    EditorPageGeometry::Viewport viewportState() const;

    QAbstractScrollArea& m_area;
    EditorEngine& m_document;
    const EditorViewSettings& m_settings;
    const EditorViewCollaborators& m_collaborators;
    EditorPageGeometry m_geometry;
};

}  // namespace vivevod
