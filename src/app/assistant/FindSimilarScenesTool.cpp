/*
 * Ranks the scenes of the open script by how close their embeddings lie to that of a free-text
 * query. The installed store first brings the vectors of all scenes up to date, then embeds the
 * query; scoring, sorting and cutting to the wanted count happen here. Each precondition that
 * isn't met, and each failure of the store, ends the call with a message for the model.
 */
#include "assistant/EmbeddingMath.h"
#include "assistant/EmbeddingStores.h"
#include "assistant/JsonText.h"
#include "assistant/ListDialogueTool.h"
#include "assistant/Tools.h"

#include <cmath>

namespace vivevod {

namespace {

using namespace tool_support;

class FindSimilarScenesTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("find_similar_scenes"); }
    QString description() const override {
        return QStringLiteral(
            "Find scenes from the current screenplay most similar to a natural-language query. "
            "Use when answering 'where in the script does X happen?' or 'find scenes where the "
            "protagonist is alone'. Returns ranked scene numbers + headings + snippets.");
    }
    const Object& parameters() const override {
        // Only the query is required; execute copes with a missing count or range.
        static const Object schemaObject = schema(
            Object{{key("query"), property("string", QStringLiteral("Free-text description of the "
                                                                    "scene you're looking for."))},
                   {key("k"), property("integer", QStringLiteral("How many scenes to return. "
                                                                 "Default 5, max 20."))},
                   {key("scene_range"),
                    property("string", QStringLiteral("Restrict search to a scene range, e.g. "
                                                      "\"1-30\" or just \"5\". Omit for whole "
                                                      "script."))}},
            std::vector<QString>{key("query")});
        return schemaObject;
    }

    // Takes its parameters by value because it suspends twice, and the frame must own them across
    // both waits.
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        const QString query = trimmed(stringArgument(arguments, "query").value_or(QString()));
        if (query.isEmpty()) {
            co_return ToolResult::failure(QStringLiteral("Missing query."));
        }
        // A missing count gives 5, and others are pulled into the range: 0 becomes 1 and 50
        // becomes 20. The cut further down can therefore rely on a positive number.
        const std::int64_t k =
            std::clamp<std::int64_t>(numberAsInteger(arguments, "k").value_or(5), 1, 20);
        const auto range = sceneRangeArgument(argument(arguments, "scene_range"));
        const std::vector<ScriptElement> list = elements(*context);
        if (list.empty()) {
            co_return ToolResult::failure(QStringLiteral("No document is open or it's empty."));
        }
        const std::optional<FolFile> file = context->currentFolFile();
        if (!file) {
            co_return ToolResult::failure(QStringLiteral(
                "Open or save the document first — semantic search needs a project ID to cache "
                "embeddings against."));
        }
        // Must stay unchanged until the results are built, as the scored list points into this
        // vector.
        const std::vector<SceneDigest> digests = SceneDigest::digests(list);
        if (digests.empty()) {
            co_return ToolResult::failure(
                QStringLiteral("No scenes detected. Add at least one scene heading."));
        }
        // Null as long as no store is installed, which is an ordinary state and is answered with a
        // way to go on.
        SceneEmbeddingSearch* store = EmbeddingStores::scenes();
        if (store == nullptr) {
            co_return ToolResult::failure(QStringLiteral(
                "Embeddings unavailable (semantic search is not available in this build). Try "
                "read_script for this turn instead."));
        }
        // Every scene is passed, even when a range was given; the range narrows the ranking below,
        // not the indexing.
        const auto indexed = co_await store->index(file->metadata.projectId, digests);
        if (!indexed) {
            co_return ToolResult::failure(QStringLiteral("Embeddings unavailable (") +
                                          indexed.error() +
                                          QStringLiteral("). Try read_script for this turn "
                                                         "instead."));
        }
        // Asked for only after indexing has succeeded, so a failed index never leads to a second
        // call.
        const auto queryVector = co_await store->embedQuery(query);
        if (!queryVector) {
            co_return ToolResult::failure(QStringLiteral("Could not embed query (") +
                                          queryVector.error() + QStringLiteral(")."));
        }
        std::vector<std::pair<const SceneDigest*, double>> scored;
        for (const SceneDigest& digest : digests) {
            // Both ends belong to the range: 3 to 5 keeps scenes 3, 4 and 5.
            if (range &&
                (digest.sceneNumber < range->first || digest.sceneNumber > range->second)) {
                continue;
            }
            const auto it = indexed->vectors.find(digest.contentHash);
            // A scene with no vector under its content hash is left out, rather than listed with a
            // made-up score.
            if (it == indexed->vectors.end()) {
                continue;
            }
            // Vectors of different lengths score 0, so such a scene ranks low instead of failing
            // the search.
            scored.emplace_back(&digest, cosineSimilarity(*queryVector, it->second));
        }
        // The sort is stable, so scenes with equal scores keep the order they have in the digests.
        // It must come before the cut, which keeps the front of the list.
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (std::int64_t(scored.size()) > k) {
            scored.resize(std::size_t(k));
        }
        JSONValue::Array results;
        for (const auto& [digest, score] : scored) {
            // A text of 200 characters is shown whole; one of 201 is cut to its first 200 with an
            // ellipsis added.
            const QString snippet = characterCount(digest->text) <= 200
                                        ? digest->text
                                        : leadingCharacters(digest->text, 200) + QChar(0x2026);
            results.emplace_back(
                Object{{key("scene"), JSONValue(std::int64_t(digest->sceneNumber))},
                       {key("heading"), JSONValue(digest->heading)},
                       {key("similarity"), JSONValue(JsonText::rounded(score, 3))},
                       {key("snippet"), JSONValue(snippet)}});
        }
        // Counted before the array is moved into the answer, since its size can't be relied on
        // afterwards.
        const auto count = std::int64_t(results.size());
        co_return ToolResult::json(Object{{key("query"), JSONValue(query)},
                                          {key("results"), JSONValue(std::move(results))},
                                          {key("result_count"), JSONValue(count)}});
    }
};

}  // namespace

// One constant instance serves all callers, which works because execute keeps its data in locals.
const ToolDefinition& findSimilarScenesTool() {
    static const FindSimilarScenesTool tool;
    return tool;
}

}  // namespace vivevod
