#pragma once

#include "PlaybackPlan.h"
#include "VoiceCacheKey.h"
#include "WordTiming.h"
#include "analysis/LineSegmenter.h"
#include "json/JsonRecord.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace vivevod {

// One clip on a read's timeline, with the silence before it. Times are seconds from the start
// of the read; word timings are seconds from the start of the clip.
struct PlaylistEntry {
    LineSegmenter::Segment segment;
    QString url;  // the clip file
    VoiceCacheKey key;
    QString projectId;  // the project whose cache holds the clip
    double gapBefore = 0;
    double start = 0;
    double duration = 0;
    QString spokenText;  // the synthesised text; word ranges index into it
    std::optional<std::vector<WordTiming>> wordTimings;

    double end() const { return start + duration; }
    // The word spoken at `time` seconds into the clip: the first word that ends after it;
    // nothing without timings or at or after the end of the last word.
    std::optional<WordTiming> word(double time) const;
    // The words a timing covers, its range clamped into the spoken text.
    QString text(const WordTiming& timing) const;

    friend bool operator==(const PlaylistEntry&, const PlaylistEntry&) = default;
};

// The cached clips of a plan laid out one after another with silences between them.
struct Playlist {
    struct Gaps {
        double line = 0.35;           // between two lines
        double scene = 1.0;           // before a scene heading
        double speakerChange = 0.15;  // added to `line` when the speaker changes

        static Gaps defaults() { return {}; }
        friend bool operator==(const Gaps&, const Gaps&) = default;
    };

    // The machine-readable timeline of a read.
    struct Manifest {
        struct Item {
            std::int64_t elementIndex = 0;
            std::int64_t sceneIndex = 0;
            QString kind;
            QString character;
            QString identity;
            double start = 0;
            double duration = 0;

            static constexpr auto jsonFields() {
                return json::fields(
                    json::field("elementIndex", &Item::elementIndex),
                    json::field("sceneIndex", &Item::sceneIndex), json::field("kind", &Item::kind),
                    json::field("character", &Item::character),
                    json::field("identity", &Item::identity), json::field("start", &Item::start),
                    json::field("duration", &Item::duration));
            }
            static Item fromJson(json::Ref value, json::DecodeContext& ctx) {
                return json::readRecord<Item>(value, ctx);
            }
            void toJson(json::Writer& writer) const { json::writeRecord(writer, *this); }
            friend bool operator==(const Item&, const Item&) = default;
        };

        double totalDuration = 0;
        std::vector<Item> items;

        static constexpr auto jsonFields() {
            return json::fields(json::field("totalDuration", &Manifest::totalDuration),
                                json::field("items", &Manifest::items));
        }
        static Manifest fromJson(json::Ref value, json::DecodeContext& ctx) {
            return json::readRecord<Manifest>(value, ctx);
        }
        void toJson(json::Writer& writer) const { json::writeRecord(writer, *this); }

        QByteArray toJsonBytes() const;
        // Every key is required; a missing key or a value of the wrong type is an error.
        static std::expected<Manifest, QString> fromJsonBytes(const QByteArray& bytes);

        friend bool operator==(const Manifest&, const Manifest&) = default;
    };

    std::vector<PlaylistEntry> entries;
    double totalDuration = 0;  // the end of the last entry
    // Plan items left out for want of a clip or of a usable length, in plan order.
    std::vector<PlanItem> missing;

    // Lays out the plan's items: no silence before the first entry, the scene gap before a
    // heading, the line gap between lines of one speaker and the line gap plus the speaker
    // change between speakers. A missing item leaves no hole.
    static Playlist build(const PlaybackPlan& plan, const Gaps& gaps = Gaps::defaults());

    // The first entry that ends after `time` (the silence before an entry belongs to it), the
    // last entry when none does; nothing without entries.
    std::optional<std::size_t> index(double time) const;
    std::optional<std::size_t> firstIndex(qsizetype sceneIndex) const;

    // The cue sheet: one numbered cue per entry, a dialogue line preceded by its speaker.
    QString srt() const;
    Manifest manifest() const;

    // "HH:MM:SS,mmm" with the milliseconds rounded half away from zero and the hours unwrapped.
    // A time that is not a finite number, or is negative, reads as 0.
    static QString srtTimestamp(double seconds);

    friend bool operator==(const Playlist&, const Playlist&) = default;
};

}  // namespace vivevod
