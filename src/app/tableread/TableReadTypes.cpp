/*
 * Holds the helpers around a table read: wording for scopes and credits, the local set of
 * factories, the vendors a casting involves and the segment a restart begins at. The functions
 * share no state. onDevice() only stores closures, so providers, engines and followers are built
 * when a closure is called.
 */
#include "tableread/TableReadTypes.h"

#include "QtAudioEngine.h"
#include "SpeechAudioInput.h"
#include "SphinxSpeechFollower.h"
#include "SystemVoiceProvider.h"

#include <cstdlib>
#include <limits>

namespace vivevod {

QString TableReadScope::costLabel() const {
    // One overload for each alternative; std::visit does not compile if one is left unhandled.
    struct Label {
        QString operator()(const Scene& scene) const {
            // Indices count from zero and the label from one: index 2 gives "scene 3".
            return scene.index < 0 ? QStringLiteral("the opening")
                                   : QStringLiteral("scene %1").arg(scene.index + 1);
        }
        QString operator()(const From&) const { return QStringLiteral("from here"); }
        QString operator()(const Range&) const { return QStringLiteral("the selection"); }
        QString operator()(const WholeScript&) const { return QStringLiteral("the whole script"); }
    };
    return std::visit(Label{}, value);
}

TableReadFactories TableReadFactories::onDevice() {
    TableReadFactories factories;
    // English voices only: an empty list of prefixes would keep no voice at all.
    factories.provider = [] {
        return std::make_shared<SystemVoiceProvider>(std::vector<QString>{QStringLiteral("en")},
                                                     1.0);
    };
    factories.cache = [] {
        return VoiceCache::forRoot(VoiceCache::defaultRoot(QStringLiteral("Vivevod Editor")),
                                   [] { return QDateTime::currentDateTimeUtc(); });
    };
    factories.engine = []() -> std::unique_ptr<AudioEngine> {
        return std::make_unique<QtAudioEngine>();
    };
    factories.headStart = 3;
    // An empty optional means that no balance is known, which is different from a balance of 0.
    factories.creditBalance = []() -> QCoro::Task<std::optional<std::int64_t>> {
        co_return std::nullopt;
    };
    factories.permissions = []() -> std::unique_ptr<RehearsePermissioning> {
        return std::make_unique<SystemRehearsePermissions>();
    };
    factories.follower = []() -> std::shared_ptr<SpeechFollower> {
        return std::make_shared<SphinxSpeechFollower>(QStringLiteral("en-US"),
                                                      std::make_unique<MicrophoneInput>());
    };
    factories.clock = [] { return QDateTime::currentDateTimeUtc(); };
    // The closure is set but returns a null pointer, so callers test the result, not the function.
    factories.cloudProvider = [] { return std::shared_ptr<VoiceProvider>(); };
    factories.cloudCatalog = []() -> QCoro::Task<CloudCatalogResult> {
        co_return CloudCatalogResult::unavailable();
    };
    return factories;
}

std::set<QString> consentVendors(const Casting& casting, const CloudVoiceCatalog& catalog) {
    std::vector<QString> ids;
    for (const auto& [name, assignment] : casting.characters) {
        if (assignment.provider == QLatin1String("cloud")) {
            ids.push_back(assignment.voiceId);
        }
    }
    if (casting.narrator && casting.narrator->provider == QLatin1String("cloud")) {
        ids.push_back(casting.narrator->voiceId);
    }
    // The set merges repeats: three characters with voices of one vendor give one entry.
    std::set<QString> vendors;
    for (const QString& id : ids) {
        if (const CloudVoiceCatalog::Voice* voice = catalog.voice(id)) {
            vendors.insert(voice->vendor);
        }
    }
    return vendors;
}

// Returns a position in `segments`, not an element index. Say one identity sits at elements 4, 10
// and 12, as segments 0, 1 and 2, and elementIndex is 11. The distances are 7, 1 and 1, and the
// strict comparison keeps the earlier of the equals, so the result is 1. With an identity that no
// segment carries, the second loop returns 2, the first segment at or after element 11.
std::int64_t restartOrigin(const std::vector<LineSegmenter::Segment>& segments,
                           const std::optional<QString>& identity, qsizetype elementIndex,
                           bool fromTop) {
    if (fromTop) {
        return 0;
    }
    if (identity) {
        std::optional<std::int64_t> best;
        qsizetype bestDistance = std::numeric_limits<qsizetype>::max();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].identity() != *identity) {
                continue;
            }
            const qsizetype distance = std::abs(segments[i].elementIndex() - elementIndex);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = std::int64_t(i);
            }
        }
        if (best) {
            return *best;
        }
    }
    // Takes the first match in list order, which is the nearest following segment only when the
    // segments are sorted by element index.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].elementIndex() >= elementIndex) {
            return std::int64_t(i);
        }
    }
    // Reached when the list is empty or elementIndex lies past the last segment.
    return 0;
}

// Only exactly 1 takes the singular; other counts, 0 included, use the plural.
QString creditsLabel(std::int64_t credits) {
    return credits == 1 ? QStringLiteral("Cloud voices · about 1 credit")
                        : QStringLiteral("Cloud voices · about %1 credits").arg(credits);
}

}  // namespace vivevod
