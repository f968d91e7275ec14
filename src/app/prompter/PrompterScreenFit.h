#pragma once

#include "prompter/PrompterScreen.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

class QPainter;

namespace vivevod {

// Word-wrapped text in one font with extra spacing between lines, as the prompter column both
// measures and draws it: the same layout serves the fit and the painting.
struct PrompterTextLayout {
    PrompterTextLayout() = delete;
    // The height of the text wrapped at `width`, rounded up; 0 for an empty text or a width not
    // above 1.
    static double height(const QString& text, const QFont& font, double lineSpacing, double width);
    // Draws the wrapped text with its top-left corner at `origin`; returns the height used.
    static double draw(QPainter& painter, const QString& text, const QFont& font,
                       double lineSpacing, double width, QPointF origin);
    // The height of one line of the font (ascent + descent + leading), rounded up.
    static double lineHeight(const QFont& font);
    // The fonts of the speaker labels and the scene heading at text size S.
    static QFont labelFont(double size);
    static QFont headingFont(double size);
};

// Which optional blocks of the prompter column (scene heading, cue, next cue, next) fit beside
// the current line in a column rectangle, so that everything fits and the current line ends in
// the upper 80 % of the column. Pure; main thread (it measures text).
struct PrompterScreenFit {
    PrompterScreenFit() = delete;

    struct Visibility {
        bool sceneHeading = true;
        bool cue = true;
        bool nextCue = true;
        bool next = true;
        friend bool operator==(const Visibility&, const Visibility&) = default;
    };
    // Scene heading, cue, current, next cue, next; none: not shown.
    using Heights = std::array<std::optional<double>, 5>;

    static Visibility visibleBlocks(const PrompterScreen& screen, double fontSize,
                                    const QRectF& rect);
    static bool fits(const PrompterScreen& screen, const Visibility& showing, double fontSize,
                     const QRectF& rect);
    static Heights blockHeights(const PrompterScreen& screen, const Visibility& showing,
                                double fontSize, double width);
    static bool isBlank(const std::optional<QString>& text);
    static double labelHeight(const std::optional<QString>& speaker, double lineHeight);
};

}  // namespace vivevod
