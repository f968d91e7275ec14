#pragma once

#include "prompter/PrompterScreen.h"
#include "prompter/PrompterSettings.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace vivevod {

// Draws the prompter's text as one column: the scene heading, the cue, the current line large
// and bright with its speaker and tag, the next cue and the next line smaller and dimmer, each
// block only when the fit rule keeps it. The column sits where the camera side puts it (or in an
// explicit rectangle), can be mirrored inside its place, and fades out over its lowest fifth.
struct PrompterTextColumn {
    PrompterScreen screen;
    double size = 72;
    QSizeF canvas;
    PrompterSettings::CameraSide cameraSide = PrompterSettings::CameraSide::center;
    bool mirror = false;
    std::optional<QRectF> columnRect;
    // How far the current block has come in after a change of the current line, 0 to 1 (1: in
    // place). The caller animates it unless reduced motion is asked for.
    double entrance = 1.0;

    // The rectangle the text uses in the canvas.
    QRectF rect() const;
    // Paints onto a painter whose origin is the canvas's top-left corner.
    void paint(QPainter& painter) const;
};

}  // namespace vivevod
