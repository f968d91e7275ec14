#pragma once

#include "tableread/TableReadTypes.h"

#include <QByteArray>
#include <QFont>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vivevod {

class VoiceDefaults;

// How the teleprompter presents a read: where the text is shown, who speaks the other parts, how
// the text moves on, where the camera sits, mirroring, text size and scroll speed. A plain value
// with three named presets, remembered per project as JSON through the voice defaults.
//
// Who reads the other parts and how the prompter moves on are the table read's own run types:
// the table read carries them for a prompter run.
struct PrompterSettings {
    enum class Preset { zoomRead, selfTape, presenter };
    enum class Layout { dynamicIsland, overlay, fullScreen };
    using OtherParts = PrompterRun::OtherParts;
    using Advance = PrompterRun::Advance;
    enum class CameraSide { left, center, right };
    enum class SpeedControl { scrollSpeed, readerSpeed };

    static constexpr std::array<Preset, 3> allPresets = {Preset::zoomRead, Preset::selfTape,
                                                         Preset::presenter};
    static constexpr std::array<Layout, 3> offeredLayouts = {Layout::dynamicIsland, Layout::overlay,
                                                             Layout::fullScreen};
    static constexpr std::array<OtherParts, 2> offeredOtherParts = {OtherParts::vivevodReads,
                                                                    OtherParts::nobody};
    static constexpr std::array<Advance, 3> offeredAdvances = {
        Advance::followVoice, Advance::steadyScroll, Advance::manual};
    static constexpr std::array<CameraSide, 3> allCameraSides = {
        CameraSide::left, CameraSide::center, CameraSide::right};

    std::optional<Preset> preset = Preset::selfTape;
    Layout layout = Layout::fullScreen;
    OtherParts otherParts = OtherParts::vivevodReads;
    Advance advance = Advance::followVoice;
    CameraSide cameraSide = CameraSide::center;
    bool mirror = false;
    std::optional<double> fontSize;  // none: the layout's automatic size
    double wordsPerSecond = 2.5;
    bool showOtherPartsLines = true;

    PrompterSettings() = default;
    explicit PrompterSettings(Preset preset);

    // The preset that layout, other parts and advance match, or none.
    static std::optional<Preset> matchingPreset(Layout layout, OtherParts otherParts,
                                                Advance advance);
    void refreshPreset();
    // A copy with the layout; the island does not steady-scroll (it follows the voice instead).
    PrompterSettings with(Layout newLayout) const;
    // A copy restricted to the offered choices (peopleOnCall becomes vivevodReads).
    PrompterSettings normalized() const;
    std::vector<SpeedControl> speedControls() const;

    // The prompter's font at a text size in points (logical pixels): Courier Prime, else Courier
    // New, else the system's fixed-pitch font. Everything that measures or draws prompter text
    // uses it.
    static QFont font(double size);
    // The text column on a full-screen canvas of W x H (y downwards); empty for a canvas not
    // finite or not above 1 in either direction.
    static QRectF columnRect(CameraSide side, double width, double height);

    // Text sizes by layout: the automatic size (full screen: from the display's height) and the
    // range a chosen size is kept in (a size that is not finite becomes the smallest).
    struct SizeRange {
        double smallest = 0;
        double largest = 0;
    };
    static SizeRange sizeRange(Layout layout);
    static double automaticSize(Layout layout, double displayHeight);
    static double clampedSize(Layout layout, double size);
    // The size a run starts at: the chosen size kept in range, or the automatic one.
    double startSize(double displayHeight) const;

    static QString rawValue(Preset value);
    static QString rawValue(Layout value);
    static QString rawValue(OtherParts value);
    static QString rawValue(Advance value);
    static QString rawValue(CameraSide value);
    static std::optional<Preset> presetFromRawValue(const QString& raw);

    // The JSON form; none when a size or speed is not finite.
    std::optional<QByteArray> encoded() const;
    // Missing or null keys take their defaults, unknown keys are ignored; a value of the wrong
    // type or an unknown raw value fails the whole decode. Nothing is clamped or re-matched.
    static std::optional<PrompterSettings> decoded(const QByteArray& json);

    // The project's saved settings, or none (unreadable counts as none).
    static std::optional<PrompterSettings> load(const VoiceDefaults& defaults,
                                                const QString& projectId);
    // Saves for the project; settings that cannot be encoded leave the store as it was.
    void save(const VoiceDefaults& defaults, const QString& projectId) const;

    friend bool operator==(const PrompterSettings&, const PrompterSettings&) = default;
};

// A rectangle text may be laid into: x, width and height finite, y neither infinite nor NaN, and
// both sides above 1.
bool prompterRectIsUsable(const QRectF& rect);

}  // namespace vivevod
