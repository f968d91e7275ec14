/*
 * Measures how a character speaks: one assistant tool returns a single style profile over the
 * character's dialogue, the other ranks the lines that stray from that character's own average.
 * Both start in characterLines(), which normalizes the requested name and gathers the matching
 * lines, and both return failures as a ToolResult. The second tool turns its measurements into
 * z-scores, adds an embedding distance where it has one, then filters, sorts and cuts the list.
 * The tool objects hold no state between calls, but the embedding cache is shared.
 */
#include "assistant/DialogueLine.h"
#include "assistant/EmbeddingStores.h"
#include "assistant/JsonText.h"
#include "assistant/StyleVector.h"
#include "assistant/Tools.h"

#include <array>
#include <cmath>

namespace vivevod {

namespace {

using namespace tool_support;

// Divides by the number of values, not by one less, so this is the population deviation: {2, 4}
// gives mean 3, squared distances 1 + 1 and a deviation of sqrt(2 / 2) = 1. An empty list yields
// {0, 0} instead of dividing by zero.
std::pair<double, double> meanAndStandardDeviation(const std::vector<double>& values) {
    if (values.empty()) {
        return {0, 0};
    }
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    const double mean = sum / double(values.size());
    double squares = 0;
    for (double v : values) {
        squares += (v - mean) * (v - mean);
    }
    return {mean, std::sqrt(squares / double(values.size()))};
}

// The name is the trimmed, upper-case form. The file may be absent; the lines are still usable
// then, but there is no project id to look up embeddings with.
struct CharacterLines {
    QString name;
    std::vector<DialogueLine> lines;
    std::optional<FolFile> file;
};

// The query name and its lines, or the failure to answer.
std::expected<CharacterLines, ToolResult> characterLines(const Object& arguments,
                                                         const ToolContext& context) {
    const std::optional<QString> value = stringArgument(arguments, "character");
    if (!value) {
        return std::unexpected(ToolResult::failure(QStringLiteral("Missing character.")));
    }
    // The comparison below is exact, so the query is brought to upper case first: " Anna " becomes
    // "ANNA" and matches lines whose character reads "ANNA".
    const QString name = trimmed(*value).toUpper();
    if (name.isEmpty()) {
        return std::unexpected(ToolResult::failure(QStringLiteral("Empty character name.")));
    }
    // An unknown name is not a failure here: the result simply has no lines, and each tool words
    // its own refusal.
    CharacterLines result{name, {}, context.currentFolFile()};
    for (DialogueLine& line : DialogueLine::extract(elements(context), characterData(context))) {
        if (line.character == name) {
            result.lines.push_back(std::move(line));
        }
    }
    return result;
}

JSONValue characterProperty(const QString& description) {
    return property("string", description);
}

class VoiceProfileTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("compute_character_voice_profile"); }
    QString description() const override {
        return QStringLiteral(
            "Build a stylometric profile for a character — sentence/word length, contractions, "
            "exclamation/question rate, repeated phrases. Use to characterize voice or as a "
            "baseline for find_off_voice_lines.");
    }
    const Object& parameters() const override {
        static const Object schemaObject = schema(
            Object{{key("character"),
                    characterProperty(QStringLiteral("Character name (case-insensitive). Aliases "
                                                     "from the codex are unified."))}},
            std::vector<QString>{key("character")});
        return schemaObject;
    }
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        const auto found = characterLines(arguments, *context);
        if (!found) {
            co_return found.error();
        }
        if (found->lines.empty()) {
            co_return ToolResult::failure(
                QStringLiteral("No dialogue found for ") + found->name +
                QStringLiteral(". Either the name is wrong or this character has no lines yet."));
        }
        // The texts go into one StyleVector together, so the profile describes the dialogue as a
        // whole; the other tool builds one vector per line.
        QStringList texts;
        for (const DialogueLine& line : found->lines) {
            texts << line.text;
        }
        Object profile = StyleVector(texts).json();
        profile[key("character")] = JSONValue(found->name);
        co_return ToolResult::json(profile);
    }
};

class OffVoiceLinesTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("find_off_voice_lines"); }
    QString description() const override {
        return QStringLiteral(
            "Flag dialogue lines for a character that deviate from their established voice — "
            "both stylometrically (sentence length, contractions, pronouns) and semantically "
            "(topic / affect). Use to surface voice drift, characters speaking out of character, "
            "or dialogue that doesn't sound like them.");
    }
    const Object& parameters() const override {
        static const Object schemaObject = schema(
            Object{{key("character"), characterProperty(QStringLiteral(
                                          "Character name (case-insensitive). Aliases unified."))},
                   {key("threshold_sigma"),
                    property("number", QStringLiteral("How many standard deviations above the "
                                                      "character's mean a line must be to be "
                                                      "flagged. Default 1.5."))},
                   {key("limit"), property("integer", QStringLiteral("Cap on returned flagged "
                                                                     "lines. Default 30."))}},
            std::vector<QString>{key("character")});
        return schemaObject;
    }

    // Arguments and context come by value, so the coroutine's frame keeps both alive while it is
    // suspended on the embedding step.
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        // A JSON number may arrive as a double, a signed or an unsigned integer, so 2 and 2.0 both
        // work; another type, such as a string, leaves 1.5 in place.
        double threshold = 1.5;
        if (const JSONValue* value = argument(arguments, "threshold_sigma")) {
            if (const auto* d = value->asDouble()) {
                threshold = *d;
            } else if (const auto* i = value->asInt()) {
                threshold = double(*i);
            } else if (const auto* u = value->asUInt()) {
                threshold = double(*u);
            }
        }
        // Missing gives 30, 0 becomes 1 and 500 becomes 200.
        const std::int64_t limit =
            std::clamp<std::int64_t>(numberAsInteger(arguments, "limit").value_or(30), 1, 200);
        const auto found = characterLines(arguments, *context);
        if (!found) {
            co_return found.error();
        }
        const std::vector<DialogueLine>& lines = found->lines;
        if (lines.size() < 5) {
            co_return ToolResult::failure(found->name +
                                          QStringLiteral(" has fewer than 5 dialogue lines — not "
                                                         "enough signal to compute deviation."));
        }

        // The names pair by position with the values pushed for each line below, and the literal 5
        // in the arrays and loops is their count. Adding or moving a metric means changing these
        // together.
        static const char* const metricNames[] = {"avg_sentence_length", "avg_word_length",
                                                  "contraction_rate", "question_rate",
                                                  "exclamation_rate"};
        std::vector<std::array<double, 5>> metrics;
        for (const DialogueLine& line : lines) {
            const StyleVector v(QStringList{line.text});
            metrics.push_back({v.avgSentenceLength, v.avgWordLength, v.contractionRate,
                               v.questionRate, v.exclamationRate});
        }
        // The baseline includes the line being judged, so an outlier widens its own spread and a
        // z-score can't exceed sqrt(n - 1) for n lines. Question rates 0, 0, 0, 0, 1 have mean 0.2
        // and deviation 0.4, so the last line scores 0.8 / 0.4 = 2. At the minimum of 5 lines a
        // threshold above 2 therefore flags nothing.
        std::array<std::pair<double, double>, 5> baselines;
        for (std::size_t m = 0; m < 5; ++m) {
            std::vector<double> values;
            for (const auto& row : metrics) {
                values.push_back(row[m]);
            }
            baselines[m] = meanAndStandardDeviation(values);
        }

        // Semantic distance to the character's centroid, for the lines with a cached vector;
        // a line without one has no semantic score and stays out of the distances' spread.
        std::vector<std::optional<double>> distances(lines.size());
        DialogueEmbeddingCache* cache = EmbeddingStores::dialogue();
        if (cache && found->file) {
            const QString projectID = found->file->metadata.projectId;
            (void)co_await cache->embed(lines, projectID);
            // Comes after embed() has been awaited, so vectors it cached can be found here.
            // Without a centroid, a cache or an open file, the verdict rests on the style metrics.
            if (const auto centroid = cache->characterCentroid(projectID, found->name, lines)) {
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const auto vector = cache->cachedVector(lines[i], projectID);
                    if (!vector) {
                        continue;
                    }
                    // Cosine distance: 0 for the same direction, 1 for a right angle, 2 for
                    // opposite directions. A size mismatch or a zero-length vector gives 1. For
                    // (1, 0) against (1, 1) the dot product is 1 and the lengths are 1 and 1.41,
                    // so the distance is 1 - 0.71 = 0.29.
                    double d = 1;
                    if (vector->size() == centroid->size() && !vector->empty()) {
                        double dot = 0;
                        double nv = 0;
                        double nc = 0;
                        for (std::size_t j = 0; j < vector->size(); ++j) {
                            dot += (*vector)[j] * (*centroid)[j];
                            nv += (*vector)[j] * (*vector)[j];
                            nc += (*centroid)[j] * (*centroid)[j];
                        }
                        const double denominator = std::sqrt(nv) * std::sqrt(nc);
                        d = denominator > 0 ? 1 - dot / denominator : 1;
                    }
                    distances[i] = d;
                }
            }
        }
        std::vector<double> known;
        for (const auto& d : distances) {
            if (d) {
                known.push_back(*d);
            }
        }
        const auto semantic = meanAndStandardDeviation(known);
        // A single known distance has zero spread; the semantic key is then left out of the
        // results rather than reported as 0.
        const bool useSemantic = !known.empty() && semantic.second > 0;

        struct Flagged {
            std::size_t line;
            double maxDeviation;
            std::map<QString, double> deviations;
        };
        std::vector<Flagged> flagged;
        // A metric that hardly varies counts as no deviation, because dividing by a spread near
        // zero would blow rounding noise up into a huge score. A character who asks no questions
        // has spread 0 for question_rate and scores 0 there.
        const auto z = [](double value, const std::pair<double, double>& baseline) {
            return baseline.second > 0.0001 ? (value - baseline.first) / baseline.second : 0.0;
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::map<QString, double> deviations;
            for (std::size_t m = 0; m < 5; ++m) {
                deviations[key(metricNames[m])] = z(metrics[i][m], baselines[m]);
            }
            if (useSemantic && distances[i]) {
                deviations[QStringLiteral("semantic_distance")] = z(*distances[i], semantic);
            }
            // One strong metric is enough to flag a line, and low readings count as much as high
            // ones: scores of -2.1 and 1.3 give 2.1. The stored deviations keep their signs.
            double maxDeviation = 0;
            for (const auto& [name, value] : deviations) {
                maxDeviation = std::max(maxDeviation, std::abs(value));
            }
            if (maxDeviation >= threshold) {
                flagged.push_back({i, maxDeviation, std::move(deviations)});
            }
        }
        // Strongest first, so the cut below drops the weakest; equal scores stay in the order the
        // lines were extracted.
        std::stable_sort(flagged.begin(), flagged.end(), [](const Flagged& a, const Flagged& b) {
            return a.maxDeviation > b.maxDeviation;
        });
        // Taken before the resize, which would hide the overflow. With 45 hits and a limit of 30
        // the answer has flagged_count 30 and truncated true: the count is what is returned, not
        // what was found.
        const bool truncated = std::int64_t(flagged.size()) > limit;
        if (truncated) {
            flagged.resize(std::size_t(limit));
        }
        JSONValue::Array entries;
        for (const Flagged& f : flagged) {
            Object deviations;
            for (const auto& [name, value] : f.deviations) {
                deviations[name] = JSONValue(JsonText::rounded(value, 2));
            }
            const DialogueLine& line = lines[f.line];
            entries.emplace_back(
                Object{{key("character"), JSONValue(line.character)},
                       {key("text"), JSONValue(line.text)},
                       {key("scene"), JSONValue(std::int64_t(line.sceneNumber))},
                       {key("max_deviation"), JSONValue(JsonText::rounded(f.maxDeviation, 2))},
                       {key("deviations"), JSONValue(std::move(deviations))}});
        }
        // Read before entries is moved into the result below.
        const auto count = std::int64_t(entries.size());
        co_return ToolResult::json(Object{{key("character"), JSONValue(found->name)},
                                          {key("threshold_sigma"), JSONValue(threshold)},
                                          {key("flagged"), JSONValue(std::move(entries))},
                                          {key("flagged_count"), JSONValue(count)},
                                          {key("truncated"), JSONValue(truncated)}});
    }
};

}  // namespace

// The instance is created on the first call and lives until the program ends, so callers may keep
// the reference; the function below works the same way.
const ToolDefinition& characterVoiceProfileTool() {
    static const VoiceProfileTool tool;
    return tool;
}

const ToolDefinition& findOffVoiceLinesTool() {
    static const OffVoiceLinesTool tool;
    return tool;
}

}  // namespace vivevod
