/*
 * Lays the cached clips of a plan on one timeline and reads that timeline back as lookups,
 * subtitles and JSON. build() fixes gap, start and duration of an entry once, and the lookups and
 * exports rely on those values. Playlist times run from the start of the read, while word()
 * expects a time within the clip.
 */
#include "Playlist.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vivevod {

std::optional<WordTiming> PlaylistEntry::word(double time) const {
    if (!wordTimings) {
        return std::nullopt;
    }
    const auto found = word_timings::index(*wordTimings, time);
    if (!found) {
        return std::nullopt;
    }
    return (*wordTimings)[*found];
}

QString PlaylistEntry::text(const WordTiming& timing) const {
    const auto size = std::int64_t(spokenText.size());
    // The start is clamped first and the length then to what is left, so the range cannot leave
    // the text: with 10 code units, location 8 and length 5 give the last 2, and location 12 gives
    // an empty string.
    const auto from = std::clamp<std::int64_t>(timing.location, 0, size);
    const auto length = std::clamp<std::int64_t>(timing.length, 0, size - from);
    return spokenText.mid(qsizetype(from), qsizetype(length));
}

Playlist Playlist::build(const PlaybackPlan& plan, const Gaps& gaps) {
    Playlist out;
    double cursor = 0;
    for (const auto& item : plan.items) {
        // A length that is not a finite, non-negative number cannot be placed on a timeline.
        if (!item.cachedURL || !item.cachedDuration || !std::isfinite(*item.cachedDuration) ||
            *item.cachedDuration < 0) {
            // The cursor stays put, so the next clip closes up and its gap is judged against the
            // last entry actually placed.
            out.missing.push_back(item);
            continue;
        }
        double gap = 0;
        if (!out.entries.empty()) {
            // The heading test comes before the speakers are compared, so a heading gets the scene
            // gap whoever spoke last.
            if (item.segment.kind() == LineSegmenter::Kind::heading) {
                gap = gaps.scene;
            } else if (item.segment.character() == out.entries.back().segment.character()) {
                gap = gaps.line;
            } else {
                gap = gaps.line + gaps.speakerChange;
            }
        }
        PlaylistEntry entry{item.segment,
                            *item.cachedURL,
                            item.key,
                            item.cachedProjectId.value_or(plan.projectId),
                            gap,
                            cursor + gap,
                            *item.cachedDuration,
                            item.request.text,
                            item.cachedWordTimings};
        // With the default gaps, a first clip of 2 s ends at 2.0; a line by another speaker starts
        // 0.35 + 0.15 later, at 2.5, and its length of 1 s moves the cursor to 3.5.
        cursor = entry.end();
        out.entries.push_back(std::move(entry));
    }
    out.totalDuration = cursor;
    return out;
}

std::optional<std::size_t> Playlist::index(double time) const {
    if (entries.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The comparison is strict, so a time exactly at an entry's end already belongs to the
        // next entry.
        if (entries[i].end() > time) {
            return i;
        }
    }
    return entries.size() - 1;
}

std::optional<std::size_t> Playlist::firstIndex(qsizetype sceneIndex) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].segment.sceneIndex() == sceneIndex) {
            return i;
        }
    }
    return std::nullopt;
}

QString Playlist::srtTimestamp(double seconds) {
    // Far beyond any read, and small enough that the millisecond count stays exact.
    constexpr double limit = 1e12;
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Rounding to whole milliseconds comes before the split, so a carry reaches the higher fields:
    // 59.9996 becomes 60000 ms and reads 00:01:00,000.
    const auto ms = std::int64_t(std::round(std::min(seconds, limit) * 1000.0));
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                             static_cast<long long>((ms / 60000) % 60),
                             static_cast<long long>((ms / 1000) % 60),
                             static_cast<long long>(ms % 1000));
}

QString Playlist::srt() const {
    QString out;
    std::size_t number = 1;
    for (const auto& entry : entries) {
        out += QString::number(number++) + QLatin1Char('\n');
        out += srtTimestamp(entry.start) + QStringLiteral(" --> ") +
               srtTimestamp(entry.start + entry.duration) + QLatin1Char('\n');
        if (entry.segment.kind() == LineSegmenter::Kind::line) {
            out += entry.segment.character() + QStringLiteral(": ");
        }
        // The cue shows the segment's own text, not spokenText, so respelled pronunciations stay
        // out of the subtitles.
        out += entry.segment.text() + QStringLiteral("\n\n");
    }
    return out;
}

Playlist::Manifest Playlist::manifest() const {
    Manifest out;
    out.totalDuration = totalDuration;
    for (const auto& entry : entries) {
        // The values follow the field order of Manifest::Item; kind, character and identity are
        // all strings, so a swap among them would still compile.
        out.items.push_back({entry.segment.elementIndex(), entry.segment.sceneIndex(),
                             LineSegmenter::rawValue(entry.segment.kind()),
                             entry.segment.character(), entry.segment.identity(), entry.start,
                             entry.duration});
    }
    return out;
}

QByteArray Playlist::Manifest::toJsonBytes() const {
    json::Writer writer(json::Writer::Style::Pretty);
    toJson(writer);
    auto bytes = writer.finish();
    // A writer that cannot finish yields an empty array, which is the one sign of failure here.
    return bytes ? *bytes : QByteArray();
}

std::expected<Playlist::Manifest, QString> Playlist::Manifest::fromJsonBytes(
    const QByteArray& bytes) {
    auto decoded = json::decodeBytes<Manifest>(
        bytes, [](json::Ref root, json::DecodeContext& ctx) { return fromJson(root, ctx); });
    if (!decoded) {
        return std::unexpected(decoded.error().message());
    }
    return std::move(*decoded);
}

}  // namespace vivevod
