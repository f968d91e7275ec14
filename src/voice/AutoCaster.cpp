/*
 * Fills the gaps of a casting greedily, one choice at a time. Voices are sorted once by quality
 * and name, and ties go to the earlier voice, so the same input gives the same casting. The
 * narrator is chosen first and its voice counts as taken; then the characters choose, from the
 * most lines to the fewest. The set of voices in use carries each choice on to the next.
 */
#include "AutoCaster.h"

#include "text/ScreenplayText.h"

#include <QList>

#include <algorithm>
#include <map>
#include <set>

namespace vivevod {

namespace {

// The voice needs a concrete delivery to build an assignment, so natural stands in and is removed
// again when none was asked for.
VoiceAssignment assignmentFor(const VoiceDescriptor& voice, const std::optional<Delivery>& value) {
    VoiceAssignment assignment = voice.assignment(value.value_or(Delivery::natural), std::nullopt);
    if (!value) {
        assignment.delivery.reset();
    }
    return assignment;
}

// 29 is young, 30 and 54 are middle_aged, 55 is old. The result is compared with a voice's age
// text, so the spellings must match.
QString ageBucket(std::int64_t age) {
    if (age < 30) {
        return QStringLiteral("young");
    }
    if (age >= 55) {
        return QStringLiteral("old");
    }
    return QStringLiteral("middle_aged");
}

}  // namespace

Casting AutoCaster::cast(const std::vector<CharacterProfile>& profiles,
                         const std::vector<VoiceDescriptor>& givenVoices, const Casting& casting,
                         const Options& options) {
    std::vector<VoiceDescriptor> voices = givenVoices;
    std::stable_sort(voices.begin(), voices.end(),
                     [](const VoiceDescriptor& a, const VoiceDescriptor& b) {
                         if (a.quality != b.quality) {
                             return a.quality > b.quality;
                         }
                         return text::composedLess(a.name, b.name);
                     });
    // Past this point there is a voice to choose, which the dereferences of `chosen` below rely
    // on.
    if (voices.empty()) {
        return casting;
    }
    Casting out = casting;
    if (!out.narrator) {
        const VoiceDescriptor* chosen = nullptr;
        // The order of the preferences decides: an earlier name wins even over a voice of higher
        // quality.
        for (const QString& preference : options.narratorPreference) {
            for (const VoiceDescriptor& voice : voices) {
                if (voice.name.compare(preference, Qt::CaseInsensitive) == 0) {
                    chosen = &voice;
                    break;
                }
            }
            if (chosen != nullptr) {
                break;
            }
        }
        if (chosen == nullptr) {
            // Only the first four profiles count as leads, in the order given. With two male leads
            // and one female, a male voice counts 2, a female one 1 and a neutral one 0; a voice
            // without a gender counts -1 and so goes before them all.
            std::map<QString, int> leads;
            for (std::size_t i = 0; i < profiles.size() && i < 4; ++i) {
                if (profiles[i].gender) {
                    ++leads[*profiles[i].gender];
                }
            }
            int best = 0;
            for (const VoiceDescriptor& voice : voices) {
                int count = -1;
                if (voice.gender) {
                    const auto it = leads.find(*voice.gender);
                    count = it == leads.end() ? 0 : it->second;
                }
                // Voices are in quality-then-name order, so the first lowest count wins ties.
                if (chosen == nullptr || count < best) {
                    chosen = &voice;
                    best = count;
                }
            }
        }
        out.narrator = assignmentFor(*chosen, options.delivery);
    }
    std::set<QString> inUse;
    for (const auto& [name, assignment] : out.characters) {
        inUse.insert(assignment.voiceId);
    }
    if (out.narrator) {
        inUse.insert(out.narrator->voiceId);
    }
    std::vector<CharacterProfile> ordered = profiles;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CharacterProfile& a, const CharacterProfile& b) {
                         return a.lineCount > b.lineCount;
                     });
    for (const CharacterProfile& profile : ordered) {
        if (out.characters.contains(profile.name)) {
            continue;
        }
        std::vector<const VoiceDescriptor*> pool;
        for (const VoiceDescriptor& voice : voices) {
            if (!inUse.contains(voice.voiceId)) {
                pool.push_back(&voice);
            }
        }
        // Once every voice is taken, all of them compete again and the score alone decides who
        // shares.
        if (pool.empty()) {
            for (const VoiceDescriptor& voice : voices) {
                pool.push_back(&voice);
            }
        }
        const VoiceDescriptor* chosen = nullptr;
        std::int64_t best = 0;
        for (const VoiceDescriptor* voice : pool) {
            // For a female character of 25, a young female voice of quality 2 scores 2 + 20 + 8 =
            // 30, and an old male voice of quality 3 scores 3 - 10 = -7. A gender or age missing
            // on either side changes nothing.
            std::int64_t score = voice->quality;
            if (profile.gender && voice->gender) {
                if (*profile.gender == *voice->gender) {
                    score += 20;
                } else if (*voice->gender == QLatin1String("neutral")) {
                    score += 5;
                } else {
                    score -= 10;
                }
            }
            if (profile.age && voice->age && *voice->age == ageBucket(*profile.age)) {
                score += 8;
            }
            if (chosen == nullptr || score > best) {
                chosen = voice;
                best = score;
            }
        }
        out.characters[profile.name] = assignmentFor(*chosen, options.delivery);
        // With a limit of 2, a part of 3 lines reserves its voice and a part of 2 leaves it free
        // for the next. The sort puts these small parts last, so they cannot take a voice before a
        // larger part has chosen.
        if (profile.lineCount > options.bitPartLines) {
            inUse.insert(chosen->voiceId);
        }
    }
    return out;
}

}  // namespace vivevod
