#pragma once

#include "AudioEngine.h"
#include "Casting.h"
#include "CloudVoiceCatalog.h"
#include "RehearsePermissions.h"
#include "SpeechFollower.h"
#include "VoiceCache.h"
#include "VoiceProvider.h"
#include "analysis/LineSegmenter.h"
#include "tableread/TableReadCostSheetModel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace vivevod {

// The part of the script a read covers.
struct TableReadScope {
    // One scene by its index in the scene list; -1 is the text before the first scene heading.
    struct Scene {
        qsizetype index = 0;
        friend bool operator==(const Scene&, const Scene&) = default;
    };
    // From a paragraph to the end of the script.
    struct From {
        qsizetype elementIndex = 0;
        friend bool operator==(const From&, const From&) = default;
    };
    // The paragraphs first through last, both included.
    struct Range {
        qsizetype first = 0;
        qsizetype last = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct WholeScript {
        friend bool operator==(const WholeScript&, const WholeScript&) = default;
    };

    std::variant<Scene, From, Range, WholeScript> value = WholeScript{};

    static TableReadScope scene(qsizetype index) { return {Scene{index}}; }
    static TableReadScope from(qsizetype elementIndex) { return {From{elementIndex}}; }
    static TableReadScope range(qsizetype first, qsizetype last) { return {Range{first, last}}; }
    static TableReadScope wholeScript() { return {WholeScript{}}; }

    bool isWholeScript() const { return std::holds_alternative<WholeScript>(value); }
    // The cost sheet's words for the scope: "the opening", "scene 3", "from here", "the
    // selection", "the whole script".
    QString costLabel() const;

    friend bool operator==(const TableReadScope&, const TableReadScope&) = default;
};

// Who reads the other parts during a prompter run, and how the prompter moves on. The
// teleprompter owns these settings; the table read only carries them.
struct PrompterRun {
    enum class OtherParts { peopleOnCall, vivevodReads, nobody };
    enum class Advance { followVoice, steadyScroll, manual };
    OtherParts otherParts = OtherParts::vivevodReads;
    Advance advance = Advance::followVoice;
    friend bool operator==(const PrompterRun&, const PrompterRun&) = default;
};

// Shown when a rehearsed scope ends.
struct RehearseSummary {
    QString sceneLabel;
    double duration = 0;
    bool canNextScene = false;
    friend bool operator==(const RehearseSummary&, const RehearseSummary&) = default;
};

// The answer of asking for the account's cloud voice catalog.
struct CloudCatalogResult {
    struct Available {
        CloudVoiceCatalog catalog;
        friend bool operator==(const Available&, const Available&) = default;
    };
    // The request failed; the catalog kept from an earlier answer, if any.
    struct Offline {
        std::optional<CloudVoiceCatalog> catalog;
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    // Nobody is signed in, or the service said this account has no cloud voices.
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    std::variant<Available, Offline, Unavailable> value = Unavailable{};

    static CloudCatalogResult available(CloudVoiceCatalog catalog) {
        return {Available{std::move(catalog)}};
    }
    static CloudCatalogResult offline(std::optional<CloudVoiceCatalog> catalog) {
        return {Offline{std::move(catalog)}};
    }
    static CloudCatalogResult unavailable() { return {Unavailable{}}; }

    friend bool operator==(const CloudCatalogResult&, const CloudCatalogResult&) = default;
};

// The constructors a table-read controller is given. Copies share the closures.
struct TableReadFactories {
    // The on-device voice provider.
    std::function<std::shared_ptr<VoiceProvider>()> provider;
    std::function<std::shared_ptr<VoiceCache>()> cache;
    // A new audio engine: one for each new read, one for each voice preview.
    std::function<std::unique_ptr<AudioEngine>()> engine;
    // Playable lines that must be ready before playback starts.
    std::int64_t headStart = 3;
    // The account's credit balance as the cloud voice service last reported it.
    std::function<QCoro::Task<std::optional<std::int64_t>>()> creditBalance;
    // Whether the writer may be listened to during a rehearsal.
    std::function<std::unique_ptr<RehearsePermissioning>()> permissions;
    // A speech follower for rehearsal listening.
    std::function<std::shared_ptr<SpeechFollower>()> follower;
    std::function<QDateTime()> clock;
    // The cloud voice provider of the signed-in account, or none.
    std::function<std::shared_ptr<VoiceProvider>()> cloudProvider;
    std::function<QCoro::Task<CloudCatalogResult>()> cloudCatalog;

    // A local-only set: the espeak-ng voices of English, the clip cache under the application's
    // folder, the Qt audio output, the desktop's microphone permission and on-device recognition
    // of the default microphone, no credits and no cloud.
    static TableReadFactories onDevice();
};

// The vendors of the catalog voices that a casting sends lines to (characters and narrator
// whose provider is "cloud"); voices the catalog does not know are skipped.
std::set<QString> consentVendors(const Casting& casting, const CloudVoiceCatalog& catalog);

// Where a restarted run begins: 0 with `fromTop`; with an identity that some segments carry, the
// one of them whose element index is nearest `elementIndex` (the earlier on a tie); otherwise
// the first segment at or after `elementIndex`, or 0.
std::int64_t restartOrigin(const std::vector<LineSegmenter::Segment>& segments,
                           const std::optional<QString>& identity, qsizetype elementIndex,
                           bool fromTop);

// The cost-estimate label of a read: "Voices on this computer · no credits" and the cloud forms.
QString creditsLabel(std::int64_t credits);

}  // namespace vivevod
