/*
 * Builds the plan for a spoken read and tells what is left to synthesise. For a segment with a
 * voice of the provider, plan() runs the text through pronounce(), fills a request, derives the
 * clip key from it and asks the cache for that key. Whether an item carries a cached path then
 * decides how estimate() and uncachedItems() treat it, so neither needs the cache again.
 */
#include "PlaybackPlan.h"

#include "VoiceCache.h"
#include "VoiceProvider.h"
#include "text/ScreenplayText.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <utility>

namespace vivevod {

PlaybackPlan::Estimate PlaybackPlan::estimate() const {
    Estimate out;
    out.lineCount = std::int64_t(items.size());
    for (const auto& item : items) {
        if (item.isCached()) {
            ++out.cachedCount;
        } else {
            ++out.newCount;
            // Cached lines add no characters: one cached line and two new texts of 12 and 30 give
            // three lines, one cached, two new and 42 characters.
            out.newCharacters += item.request.characterCount();
        }
    }
    return out;
}

std::vector<PlanItem> PlaybackPlan::uncachedItems() const {
    std::vector<PlanItem> out;
    for (const auto& item : items) {
        if (!item.isCached()) {
            out.push_back(item);
        }
    }
    return out;
}

PlaybackPlan PlaybackPlanner::plan(const std::vector<LineSegmenter::Segment>& segments,
                                   const Casting& casting, const VoiceProvider& provider,
                                   VoiceCache& cache, const QString& projectId,
                                   const LineSeeds& lineSeeds) {
    PlaybackPlan out;
    out.projectId = projectId;
    // The set drops repeats and keeps the names sorted, which gives uncastCharacters its distinct,
    // ascending order.
    std::set<QString> uncast;
    const VoiceProviderID providerId = provider.id();
    const QString providerRaw = voice_provider_id::rawValue(providerId);
    const bool rendersTags = provider.rendersTags();
    const bool rendersPace = provider.rendersPace();
    for (const auto& segment : segments) {
        const auto assignment = casting.assignment(segment);
        // A voice of another provider counts as no voice: the segment gets no item and its
        // character is reported as uncast.
        if (!assignment || assignment->provider != providerRaw) {
            uncast.insert(segment.character());
            continue;
        }
        SynthesisRequest request;
        request.provider = providerId;
        request.voiceId = assignment->voiceId;
        request.text = pronounce(segment.text(), casting.pronunciations);
        request.tag = segment.tag();
        request.delivery = Delivery::natural;
        if (assignment->delivery) {
            request.delivery =
                delivery::fromRawValue(*assignment->delivery).value_or(Delivery::natural);
        }
        request.pace = casting.pace;
        // A seed chosen for this one line wins over the seed of the assignment.
        const auto seed = lineSeeds.constFind(segment);
        request.seed =
            seed != lineSeeds.cend() ? std::optional<std::int64_t>(*seed) : assignment->seed;
        // The key is made from the finished request, so the request's fields must be set above,
        // and the request may be moved into the item only afterwards.
        VoiceCacheKey key(request, provider.modelForVoice(assignment->voiceId), rendersTags,
                          rendersPace);
        PlanItem item{segment, std::move(request), key, {}, {}, {}, {}};
        if (auto hit = cache.lookup(key, projectId)) {
            item.cachedURL = hit->url;
            item.cachedDuration = hit->entry.duration;
            item.cachedProjectId = hit->projectId;
            item.cachedWordTimings = std::move(hit->words);
        }
        out.items.push_back(std::move(item));
    }
    out.uncastCharacters.assign(uncast.begin(), uncast.end());
    return out;
}

QString PlaybackPlanner::pronounce(const QString& text,
                                   const std::map<QString, QString>& pronunciations) {
    if (pronunciations.empty()) {
        return text;
    }
    std::vector<std::pair<qsizetype, const std::pair<const QString, QString>*>> ordered;
    for (const auto& entry : pronunciations) {
        ordered.emplace_back(text::graphemeCount(entry.first), &entry);
    }
    // Longer forms go first because each pass changes the text for the next: were "Mac" replaced
    // before "Mac Neil", the longer form would no longer be found. The stable sort keeps forms of
    // equal length in map order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QString current = text;
    for (const auto& [length, entry] : ordered) {
        if (entry->first.isEmpty()) {
            continue;  // an empty written form matches nowhere a word stands
        }
        // The lookarounds demand that no letter or digit touches the match, so "Al" is found in
        // "Al's" but not in "Also". A plain word boundary would not do for forms that end in
        // punctuation, such as "Dr." before a space.
        const QRegularExpression pattern(QStringLiteral("(?<![\\p{L}\\p{N}])") +
                                             QRegularExpression::escape(entry->first) +
                                             QStringLiteral("(?![\\p{L}\\p{N}])"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::UseUnicodePropertiesOption);
        // Built by hand so that the spoken form is inserted literally (no back references).
        QString replaced;
        qsizetype from = 0;
        auto matches = pattern.globalMatch(current);
        while (matches.hasNext()) {
            const auto match = matches.next();
            replaced += QStringView(current).mid(from, match.capturedStart() - from);
            replaced += entry->second;
            from = match.capturedEnd();
        }
        replaced += QStringView(current).mid(from);
        current = std::move(replaced);
    }
    return current;
}

}  // namespace vivevod
