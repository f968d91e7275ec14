#pragma once

#include "editor/view/EditorViewParts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <source_location>
#include <vector>

namespace vivevod {

class EditorCanvas;
class EditorController;
class EditorEngine;
class ElementTypeToast;
class PageColumnContainer;
class ScrollMapView;

// Hosts the editor of a document in a document window: builds the editor view tree once (the
// page column container with the editor, attached to the window's document, and the scroll map,
// which replaces the vertical scroller while it is on) and keeps it in step with the window's
// state on every update: zoom or fit-to-width, the scroll map, the tab-bar offset and the
// element-type toast over the editor's bottom centre while the controller holds one. The
// document's loads are its owner's; the editor follows them. It reports back whether the editor
// is scrolled away from its top.
class EditorHost : public QWidget {
    Q_OBJECT

  public:
    // What the window hands over on every update.
    struct Inputs {
        EditorController* controller = nullptr;
        double zoom = 1.0;             // "vivevod.zoom"
        bool zoomFit = true;           // "vivevod.zoomFit"
        bool scrollMapEnabled = true;  // "vivevod.scrollmapEnabled"
        bool scrollMapAlwaysVisible = false;
        double tabBarOffset = 0;
    };

    static constexpr double scrollMapColumnWidth = 18;
    static constexpr double zoomTolerance = 0.001;

    // Builds the tree with an editor of `document`, which must outlive the host.
    EditorHost(EditorEngine& document, const Inputs& inputs, QWidget* parent = nullptr);
    ~EditorHost() override;

    // Re-applies the window's state.
    void applyInputs(const Inputs& inputs);

    // The editor view (for the view's own code; everything else works with its parts).
    EditorCanvas* editor() const { return m_editor; }
    // The editor's parts, for everything beside it (none of which sees its class).
    const EditorViewParts& editorParts() const { return m_parts; }
    PageColumnContainer* container() const { return m_container; }
    ScrollMapView* scrollMap() const { return m_scrollMap; }
    ElementTypeToast* elementTypeToast() const { return m_toast; }
    bool editorScrolled() const { return m_editorScrolled; }

    // Sets a sanitised magnification: ignored (and logged with the caller) unless positive and
    // finite, clamped to 0.5 ... 2.5. The page is shown at it while it fits the visible width;
    // while it does not (a narrow window, the assistant's column open), at the zoom that fits, so
    // that the page is always whole, and at the writer's zoom again once there is room.
    void applyZoom(double zoom, std::source_location caller = std::source_location::current());
    // Fits the page width into the visible width.
    void applyZoomFit(double sidePadding);
    // Space above and below the page: the tab bar and 38 above, 32 below, plus half the visible
    // height each while typewriter scrolling is on.
    void applyContentInsets(double tabBarOffset);
    // Where the typewriter-scrolling setting comes from ("vivevod.typewriterScrolling").
    void setTypewriterScrollingSource(std::function<bool()> source);

    // Opens a dropped file when its extension (in any case) is "fol", "fountain", "fdx" or "pdf".
    static void openDroppedFile(const QString& path,
                                const std::function<void(const QString&)>& open);

  signals:
    void editorScrolledChanged(bool scrolled);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The zoom at which the page fills the visible width, within 0.5 ... 2.5; none before the
    // view has a width.
    std::optional<double> fitZoom(double sidePadding) const;
    // `chosen`, or less where the page would not fit the visible width at it.
    double fittedZoom(double chosen) const;
    // Shows the page at `zoom` when that differs from the zoom it has.
    void showZoom(double zoom);
    void updateScrolledState();
    void applyScrollMapSetting(bool enabled);
    void bindToast(EditorController* controller);

    EditorCanvas* m_editor;
    EditorViewParts m_parts;
    PageColumnContainer* m_container;
    ScrollMapView* m_scrollMap;
    ElementTypeToast* m_toast = nullptr;
    QMetaObject::Connection m_toastConnection;
    bool m_zoomFit = false;
    double m_chosenZoom = 1.0;  // the writer's zoom, while not fitting the width
    double m_tabBarOffset = 0;
    bool m_editorScrolled = false;
    std::function<bool()> m_typewriterScrolling;
};

}  // namespace vivevod
