#pragma once

#include "editor/engine/PageBreak.h"

#include <QRectF>

#include <vector>

class QPainter;

namespace vivevod {

class PageNumberPills;
class PerfRecorder;
class SceneNumberCache;
class TextStorage;
struct Theme;

// What the editor draws over its text to show the page structure, in view points: the dashed
// rule at every page break of the live pagination with the page-number pill over its right end,
// the solid rule with a gap at every forced page break ("===" typed as a page break), the scene
// number of every scene heading in both margins, and the revision marker ("*" per revision level)
// of every revised line in the right margin (on a heading's first line, beyond its number).
// Per-paragraph work is limited to the area drawn, grown by 200 points above and below.
//
// GUI thread (it reads the laid-out document).
class PageOverlayPainter {
  public:
    struct Overlays {
        const Theme* theme = nullptr;
        // The area drawn, in view points.
        QRectF viewClip;
        double verticalInset = 0;
        std::vector<PageBreak> pageBreaks;
        const PageNumberPills* pills = nullptr;
        PerfRecorder* perf = nullptr;
    };

    // The margin the per-paragraph steps look beyond the area drawn.
    static constexpr double overscan = 200;
    // Where the right-margin labels start, and where the left-margin labels end.
    static constexpr double rightLabelX = 474;
    static constexpr double leftLabelEnd = 22;

    PageOverlayPainter(const TextStorage& storage, SceneNumberCache& scenes)
        : m_storage(storage), m_scenes(scenes) {}

    void paint(QPainter& painter, const Overlays& overlays) const;

    void paintPageBreaks(QPainter& painter, const Overlays& overlays) const;
    void paintForcedPageBreaks(QPainter& painter, const Overlays& overlays) const;
    void paintSceneNumbers(QPainter& painter, const Overlays& overlays) const;
    void paintRevisionMarkers(QPainter& painter, const Overlays& overlays) const;
    void paintPills(QPainter& painter, const Overlays& overlays) const;

  private:
    const TextStorage& m_storage;
    SceneNumberCache& m_scenes;
};

}  // namespace vivevod
