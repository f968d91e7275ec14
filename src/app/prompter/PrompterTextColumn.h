#pragma once

#include "prompter/PrompterScreen.h"
#include "prompter/PrompterSettings.h"

#include <QRectF>
#include <QSizeF>
#include <QVariantAnimation>

#include <functional>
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
    // The current block of the line before, while it leaves: drawn where the current block
    // starts, fading out and moving out at the top as the new one comes in.
    struct Leaving {
        std::optional<QString> speaker;
        std::optional<QString> tag;
        QString text;
    };
    std::optional<Leaving> leaving;

    // The rectangle the text uses in the canvas.
    QRectF rect() const;
    // Paints onto a painter whose origin is the canvas's top-left corner.
    void paint(QPainter& painter) const;
};

// The change from one current line to the next in a text column: the new block comes in from
// below while the old one leaves at the top, over 0.35 s with an ease-in-out curve. A changed
// text under the same line key is updated in place; with reduced motion the change is immediate.
class PrompterLineTransition {
  public:
    explicit PrompterLineTransition(std::function<void()> repaint);

    // Takes each new screen of the prompter.
    void follow(const PrompterScreen& screen, bool reduceMotion);
    // Sets the column's entrance and leaving block for the moment.
    void apply(PrompterTextColumn& column) const;
    // Tests step it through setCurrentTime.
    QVariantAnimation& animation() { return m_animation; }

  private:
    bool m_started = false;
    std::optional<QString> m_key;
    std::optional<PrompterTextColumn::Leaving> m_shown;    // the current block now on screen
    std::optional<PrompterTextColumn::Leaving> m_leaving;  // the one going away
    QVariantAnimation m_animation;
};

}  // namespace vivevod
