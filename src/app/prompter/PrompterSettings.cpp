/*
 * Holds the rules behind the prompter's settings: which combinations make up a preset, which sizes
 * and column a layout gets, and how the settings travel to and from JSON. The preset is derived
 * from layout, other parts and advance, so the methods that alter those three recompute it.
 * Reading is strict about wrong values but lenient about absent ones, and one bad member rejects
 * the whole object. Sizes are not limited when read; they are brought into the layout's range when
 * a starting size is asked for.
 */
#include "prompter/PrompterSettings.h"

#include "casting/VoiceDefaults.h"
#include "json/JSONValue.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "renderkit/ScreenplayFonts.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// The array decides what is accepted: a name whose value is not in it gives none, even if the enum
// has that value.
template <typename Enum, std::size_t N>
std::optional<Enum> enumFromRaw(const QString& raw, const std::array<Enum, N>& all) {
    for (Enum value : all) {
        if (PrompterSettings::rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// Decoding uses this full list rather than the offered one, so stored settings with a choice that
// is not offered still load; normalized() then replaces that choice.
constexpr std::array<PrompterSettings::OtherParts, 3> allOtherParts = {
    PrompterSettings::OtherParts::peopleOnCall, PrompterSettings::OtherParts::vivevodReads,
    PrompterSettings::OtherParts::nobody};

}  // namespace

// A preset fixes just these three fields; the others keep their defaults.
PrompterSettings::PrompterSettings(Preset value) : preset(value) {
    switch (value) {
        case Preset::zoomRead:
            layout = Layout::overlay;
            otherParts = OtherParts::peopleOnCall;
            advance = Advance::followVoice;
            break;
        case Preset::selfTape:
            layout = Layout::fullScreen;
            otherParts = OtherParts::vivevodReads;
            advance = Advance::followVoice;
            break;
        case Preset::presenter:
            layout = Layout::fullScreen;
            otherParts = OtherParts::nobody;
            advance = Advance::steadyScroll;
            break;
    }
}

// Each candidate is built through the preset constructor, so the combinations are defined in one
// place. Full screen, nobody and steady scroll give presenter; the same with followVoice matches
// no preset.
std::optional<PrompterSettings::Preset> PrompterSettings::matchingPreset(Layout layout,
                                                                         OtherParts otherParts,
                                                                         Advance advance) {
    for (Preset candidate : allPresets) {
        const PrompterSettings settings(candidate);
        if (settings.layout == layout && settings.otherParts == otherParts &&
            settings.advance == advance) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Has to follow any change of the three fields, or the preset would name a combination that no
// longer holds.
void PrompterSettings::refreshPreset() {
    preset = matchingPreset(layout, otherParts, advance);
}

PrompterSettings PrompterSettings::with(Layout newLayout) const {
    PrompterSettings copy = *this;
    copy.layout = newLayout;
    // The island does not take steady scroll. Presenter moved to the island becomes followVoice
    // with nobody reading, which matches no preset; moving back to full screen does not restore
    // the scroll.
    if (newLayout == Layout::dynamicIsland && copy.advance == Advance::steadyScroll) {
        copy.advance = Advance::followVoice;
    }
    copy.refreshPreset();
    return copy;
}

// Replaces choices that are not offered and leaves the advance alone. The preset is recomputed
// even when nothing was replaced, which also corrects one that did not match its fields.
PrompterSettings PrompterSettings::normalized() const {
    PrompterSettings copy = *this;
    if (std::find(offeredLayouts.begin(), offeredLayouts.end(), copy.layout) ==
        offeredLayouts.end()) {
        copy.layout = Layout::fullScreen;
    }
    if (std::find(offeredOtherParts.begin(), offeredOtherParts.end(), copy.otherParts) ==
        offeredOtherParts.end()) {
        copy.otherParts = OtherParts::vivevodReads;
    }
    copy.refreshPreset();
    return copy;
}

// The two controls are independent: presenter gets scroll speed alone, selfTape reader speed
// alone, steady scroll with vivevodReads both in this order, and manual with nobody none.
std::vector<PrompterSettings::SpeedControl> PrompterSettings::speedControls() const {
    std::vector<SpeedControl> controls;
    if (advance == Advance::steadyScroll) {
        controls.push_back(SpeedControl::scrollSpeed);
    }
    if (otherParts == OtherParts::vivevodReads) {
        controls.push_back(SpeedControl::readerSpeed);
    }
    return controls;
}

QFont PrompterSettings::font(double size) {
    // Sizes are logical pixels, so the text keeps its size against the page whatever the
    // desktop's font resolution.
    QFont font = ScreenplayFonts::font(FontFace::regular, 12);
    // Rounding a NaN or infinite size to an integer has no defined result, so such a size becomes
    // one pixel.
    const double pixels = std::isfinite(size) ? size : 1.0;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setKerning(false);
    return font;
}

// The column is 70 % of the width and starts 14 % down. For 1000 x 500 it is 700 x 430 at y = 70,
// with x = 60 for left, 150 for center and 240 for right.
QRectF PrompterSettings::columnRect(CameraSide side, double width, double height) {
    if (!std::isfinite(width) || width <= 1 || !std::isfinite(height) || height <= 1) {
        return QRectF(0, 0, 0, 0);
    }
    const double columnWidth = 0.7 * width;
    double x = (width - columnWidth) * 0.5;
    if (side == CameraSide::left) {
        x = 0.06 * width;
    } else if (side == CameraSide::right) {
        x = 0.94 * width - columnWidth;
    }
    return QRectF(x, 0.14 * height, columnWidth, height - 0.14 * height);
}

PrompterSettings::SizeRange PrompterSettings::sizeRange(Layout layout) {
    switch (layout) {
        case Layout::dynamicIsland:
            return {20, 40};
        case Layout::overlay:
            return {20, 60};
        case Layout::fullScreen:
            break;
    }
    // Full screen leaves the switch to get here, so every path returns a range.
    return {36, 160};
}

double PrompterSettings::automaticSize(Layout layout, double displayHeight) {
    switch (layout) {
        case Layout::dynamicIsland:
            return 34;
        case Layout::overlay:
            return 32;
        case Layout::fullScreen:
            break;
    }
    const double height = std::isfinite(displayHeight) ? displayHeight : 982.0;
    // Scales from 72 at a height of 982, which is also the height assumed when none is usable:
    // 1080 gives 79, while 491 and below stay at 36.
    return std::clamp(std::round(height * 72.0 / 982.0), 36.0, 160.0);
}

double PrompterSettings::clampedSize(Layout layout, double size) {
    const SizeRange range = sizeRange(layout);
    // std::clamp would hand a NaN straight back, so it is caught first.
    if (!std::isfinite(size)) {
        return range.smallest;
    }
    return std::clamp(size, range.smallest, range.largest);
}

// The chosen size is limited for the current layout without being changed: 100 picked for full
// screen starts at 60 in the overlay, and at 100 again back in full screen.
double PrompterSettings::startSize(double displayHeight) const {
    return fontSize ? clampedSize(layout, *fontSize) : automaticSize(layout, displayHeight);
}

// These strings are the stored form, and decoding compares against them, so renaming one makes
// settings saved earlier unreadable.
QString PrompterSettings::rawValue(Preset value) {
    switch (value) {
        case Preset::zoomRead:
            return QStringLiteral("zoomRead");
        case Preset::selfTape:
            return QStringLiteral("selfTape");
        case Preset::presenter:
            break;
    }
    return QStringLiteral("presenter");
}

QString PrompterSettings::rawValue(Layout value) {
    switch (value) {
        case Layout::dynamicIsland:
            return QStringLiteral("dynamicIsland");
        case Layout::overlay:
            return QStringLiteral("overlay");
        case Layout::fullScreen:
            break;
    }
    return QStringLiteral("fullScreen");
}

QString PrompterSettings::rawValue(OtherParts value) {
    switch (value) {
        case OtherParts::peopleOnCall:
            return QStringLiteral("peopleOnCall");
        case OtherParts::vivevodReads:
            return QStringLiteral("vivevodReads");
        case OtherParts::nobody:
            break;
    }
    return QStringLiteral("nobody");
}

QString PrompterSettings::rawValue(Advance value) {
    switch (value) {
        case Advance::followVoice:
            return QStringLiteral("followVoice");
        case Advance::steadyScroll:
            return QStringLiteral("steadyScroll");
        case Advance::manual:
            break;
    }
    return QStringLiteral("manual");
}

QString PrompterSettings::rawValue(CameraSide value) {
    switch (value) {
        case CameraSide::left:
            return QStringLiteral("left");
        case CameraSide::center:
            return QStringLiteral("center");
        case CameraSide::right:
            break;
    }
    return QStringLiteral("right");
}

std::optional<PrompterSettings::Preset> PrompterSettings::presetFromRawValue(const QString& raw) {
    return enumFromRaw(raw, allPresets);
}

std::optional<QByteArray> PrompterSettings::encoded() const {
    // JSON has no form for NaN or infinity, so such settings are not encoded at all.
    if (!std::isfinite(wordsPerSecond) || (fontSize && !std::isfinite(*fontSize))) {
        return std::nullopt;
    }
    json::Writer writer;
    writer.beginObject();
    // An unset preset or font size is left out rather than written as null; decoded() reads both
    // the same way.
    if (preset) {
        writer.key("preset");
        writer.value(rawValue(*preset));
    }
    writer.key("layout");
    writer.value(rawValue(layout));
    writer.key("otherParts");
    writer.value(rawValue(otherParts));
    writer.key("advance");
    writer.value(rawValue(advance));
    writer.key("cameraSide");
    writer.value(rawValue(cameraSide));
    writer.key("mirror");
    writer.value(mirror);
    if (fontSize) {
        writer.key("fontSize");
        writer.value(*fontSize);
    }
    writer.key("wordsPerSecond");
    writer.value(wordsPerSecond);
    writer.key("showOtherPartsLines");
    writer.value(showOtherPartsLines);
    writer.endObject();
    auto bytes = writer.finish();
    if (!bytes) {
        return std::nullopt;
    }
    return *bytes;
}

std::optional<PrompterSettings> PrompterSettings::decoded(const QByteArray& json) {
    const auto document = json::Document::parse(json);
    // The object check has to come first, because the result of asObject() is dereferenced below
    // without a test.
    if (!document || !document->root().isObject()) {
        return std::nullopt;
    }
    const JSONValue root = JSONValue::fromJson(document->root());
    const JSONValue::Object& object = *root.asObject();
    const auto member = [&object](const char* key) -> const JSONValue* {
        const auto found = object.find(QString::fromLatin1(key));
        // A null member counts as absent and takes the default instead of failing.
        return found == object.end() || found->second.isNull() ? nullptr : &found->second;
    };
    // A whole number may be held as a signed or unsigned integer, so a font size written as 40 is
    // accepted like 40.5.
    const auto number = [](const JSONValue& value) -> std::optional<double> {
        if (const double* d = value.asDouble()) {
            return *d;
        }
        if (const std::int64_t* i = value.asInt()) {
            return double(*i);
        }
        if (const std::uint64_t* u = value.asUInt()) {
            return double(*u);
        }
        return std::nullopt;
    };
    // The readers below record a wrong type or unknown name here and carry on with a fallback; the
    // flag is looked at once, after the last member.
    bool failed = false;
    const auto text = [&](const char* key) -> std::optional<QString> {
        const JSONValue* value = member(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (value->asString() == nullptr) {
            failed = true;
            return std::nullopt;
        }
        return *value->asString();
    };
    const auto flag = [&](const char* key, bool fallback) {
        const JSONValue* value = member(key);
        if (value == nullptr) {
            return fallback;
        }
        if (value->asBool() == nullptr) {
            failed = true;
            return fallback;
        }
        return *value->asBool();
    };
    const auto real = [&](const char* key) -> std::optional<double> {
        const JSONValue* value = member(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        auto result = number(*value);
        failed = failed || !result;
        return result;
    };
    const auto choice = [&](const char* key, auto fallback, const auto& all) {
        const auto raw = text(key);
        // An absent name and one of the wrong type both arrive here as none, but text() has
        // already set the flag for the second.
        if (!raw) {
            return fallback;
        }
        const auto value = enumFromRaw(*raw, all);
        failed = failed || !value;
        return value.value_or(fallback);
    };

    PrompterSettings settings;
    // Cleared so that an object without a preset reads back with none instead of whatever a new
    // object starts with. A stored preset is taken as it stands, not checked against the three
    // fields.
    settings.preset = std::nullopt;
    if (const auto raw = text("preset")) {
        settings.preset = presetFromRawValue(*raw);
        failed = failed || !settings.preset;
    }
    settings.layout = choice("layout", Layout::fullScreen, offeredLayouts);
    settings.otherParts = choice("otherParts", OtherParts::vivevodReads, allOtherParts);
    settings.advance = choice("advance", Advance::followVoice, offeredAdvances);
    settings.cameraSide = choice("cameraSide", CameraSide::center, allCameraSides);
    settings.mirror = flag("mirror", false);
    settings.fontSize = real("fontSize");
    settings.wordsPerSecond = real("wordsPerSecond").value_or(2.5);
    settings.showOtherPartsLines = flag("showOtherPartsLines", true);
    if (failed) {
        return std::nullopt;
    }
    return settings;
}

// None stands both for nothing stored and for stored bytes that do not decode, so a caller cannot
// tell the two apart.
std::optional<PrompterSettings> PrompterSettings::load(const VoiceDefaults& defaults,
                                                       const QString& projectId) {
    const auto bytes = defaults.loadPrompterSettings(projectId);
    return bytes ? decoded(*bytes) : std::nullopt;
}

void PrompterSettings::save(const VoiceDefaults& defaults, const QString& projectId) const {
    // Settings that cannot be encoded are dropped without a report, and the save call is not made.
    if (const auto bytes = encoded()) {
        defaults.savePrompterSettings(*bytes, projectId);
    }
}

// The finite tests are needed besides the size tests, since an infinite width would pass as
// greater than 1.
bool prompterRectIsUsable(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 1 && rect.height() > 1;
}

}  // namespace vivevod
