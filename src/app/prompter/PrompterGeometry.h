#pragma once

#include <QRectF>

#include <optional>
#include <vector>

class QScreen;

namespace vivevod {

// Where the floating prompters go. Rectangles are in global screen coordinates with y growing
// downwards (a rectangle's top is the screen's top edge side).
struct PrompterGeometry {
    PrompterGeometry() = delete;

    // The island's placement on a screen: its frame and the camera housing it straddles (0 when
    // it straddles none), collapsed or expanded.
    struct Island {
        QRectF frame;
        double notchWidth = 0;
        double notchHeight = 0;
        bool expanded = false;
        friend bool operator==(const Island&, const Island&) = default;
    };
    // The strips beside a camera housing at the top of a screen, as a desktop reports them.
    struct Housing {
        double leftWidth = 0;
        double rightWidth = 0;
        double height = 0;
    };

    // The screen of a display index; the primary screen (else the first) when the index is
    // absent or not in the list.
    static QScreen* screen(std::optional<int> displayId);
    // The island hanging from the top edge of a screen frame; none when the screen is too small.
    static std::optional<Island> island(const QRectF& screenFrame, bool expanded,
                                        const std::optional<Housing>& housing = std::nullopt);
    // A rectangle moved (and, when larger, shrunk) into bounds, at least 320 x 120; none when the
    // bounds are smaller than that or not usable.
    static std::optional<QRectF> clamp(const QRectF& rect, const QRectF& bounds);
    static double coveredArea(const QRectF& rect);
    // The overlay's frame: the remembered one on the display it mostly lies on (at least 35 % of
    // it on one display), else a 560 x 220 panel at the top of the preferred display.
    static std::optional<QRectF> overlayFrame(const std::optional<QRectF>& remembered,
                                              const std::optional<QRectF>& preferred,
                                              const std::vector<QRectF>& displays);
};

}  // namespace vivevod
