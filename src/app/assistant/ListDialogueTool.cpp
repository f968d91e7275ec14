/*
 * Answers the model's request for one character's dialogue. The arguments are read leniently: an
 * unusable range or number falls back to a default, and only a missing or blank name, or an empty
 * script, fails the call. The script's elements become a flat list of dialogue lines, and from
 * then on the tool works with indexes into that list: one pass picks the matches up to the limit,
 * a second adds neighbours from the same scene, and the last writes the rows in list order.
 */
#include "assistant/ListDialogueTool.h"

#include "assistant/DialogueLine.h"
#include "assistant/StyleVector.h"
#include "assistant/Tools.h"

#include <set>

namespace vivevod {

using namespace tool_support;

std::optional<std::pair<std::int64_t, std::int64_t>> sceneRangeArgument(const JSONValue* value) {
    if (value == nullptr || value->asString() == nullptr || value->asString()->isEmpty()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> numbers;
    // Splitting at every "-" and dropping empty pieces means a sign is not seen: "-3" reads as
    // scene 3.
    for (const QString& piece : value->asString()->split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        QString text = piece;
        while (!text.isEmpty() &&
               (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('\t'))) {
            text.remove(0, 1);
        }
        while (!text.isEmpty() &&
               (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t'))) {
            text.chop(1);
        }
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok, 10);
        if (ok) {
            numbers.push_back(number);
        }
    }
    // Pieces that failed to parse are already gone, so "1-x" gives 1..1. "5 - 1" gives 1..5, and
    // "1-2-3" gives no range, which run() treats as the whole script.
    if (numbers.size() == 1) {
        return std::pair(numbers[0], numbers[0]);
    }
    if (numbers.size() == 2) {
        return std::pair(std::min(numbers[0], numbers[1]), std::max(numbers[0], numbers[1]));
    }
    return std::nullopt;
}

namespace {

// An integer from an integer, any other number truncated (a Boolean as 1 or 0), or a string of
// decimal digits with an optional sign and no blanks.
std::optional<std::int64_t> integerArgument(const JSONValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* b = value->asBool()) {
        return *b ? 1 : 0;
    }
    if (const auto* s = value->asString()) {
        bool ok = false;
        const qlonglong number = s->toLongLong(&ok, 10);
        // The blank checks refuse text such as " 5" or "5 " however the conversion itself treats
        // white space; the emptiness check comes first because front() and back() need a
        // character.
        return ok && !s->isEmpty() && !s->front().isSpace() && !s->back().isSpace()
                   ? std::optional<std::int64_t>(number)
                   : std::nullopt;
    }
    // numberAsInteger() looks a number up by key in an object, so the lone value is wrapped in one
    // under a throwaway key.
    Object holder{{QStringLiteral("v"), *value}};
    return numberAsInteger(holder, "v");
}

class ListDialogueTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("list_dialogue"); }
    QString description() const override {
        return QStringLiteral(
            "List dialogue lines spoken by a character. Use to inspect voice, count appearances, "
            "or surface specific exchanges. Filter by scene range and minimum word count; "
            "optionally include surrounding lines from the same scene as context.");
    }
    // Built once, on the first call. The defaults and maximums told to the model here are repeated
    // as numbers in run() and have to be changed together.
    const Object& parameters() const override {
        static const Object schemaObject = schema(
            Object{
                {key("character"),
                 property("string", QStringLiteral("Character name (case-insensitive). "
                                                   "Aliases from the codex are unified."))},
                {key("scene_range"),
                 property("string", QStringLiteral("Inclusive scene range, e.g. \"1-5\" or "
                                                   "just \"3\". Omit for whole script."))},
                {key("min_words"),
                 property("integer", QStringLiteral("Skip lines shorter than this. Default 0."))},
                {key("limit"), property("integer", QStringLiteral("Cap on returned matching "
                                                                  "lines. Default 50, max "
                                                                  "500."))},
                {key("context_lines"),
                 property("integer",
                          QStringLiteral("Number of dialogue lines to include before AND "
                                         "after each match (within the same scene). Default "
                                         "0, max 5."))}},
            std::vector<QString>{key("character")});
        return schemaObject;
    }

    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        // The work is synchronous; the coroutine holds its own arguments and a share of the
        // context while run() uses them by reference.
        co_return run(arguments, *context);
    }

  private:
    static ToolResult run(const Object& arguments, const ToolContext& context) {
        const std::optional<QString> value = stringArgument(arguments, "character");
        if (!value) {
            return ToolResult::failure(QStringLiteral("Missing character."));
        }
        // The name is compared exactly further down, so trimming and upper-casing it here is what
        // lets " anna " find ANNA.
        const QString query = trimmed(*value).toUpper();
        if (query.isEmpty()) {
            return ToolResult::failure(QStringLiteral("Empty character name."));
        }
        const std::vector<ScriptElement> list = elements(context);
        if (list.empty()) {
            return ToolResult::failure(QStringLiteral("No document is open or it's empty."));
        }
        const std::vector<DialogueLine> lines = DialogueLine::extract(list, characterData(context));
        const auto range = sceneRangeArgument(argument(arguments, "scene_range"));
        const std::int64_t minWords = std::max<std::int64_t>(
            0, integerArgument(argument(arguments, "min_words")).value_or(0));
        // Out-of-range values are pulled in rather than refused: a limit of 0 becomes 1 and 900
        // becomes 500, while one that cannot be read becomes 50.
        const std::int64_t limit = std::clamp<std::int64_t>(
            integerArgument(argument(arguments, "limit")).value_or(50), 1, 500);
        const std::int64_t contextLines = std::clamp<std::int64_t>(
            integerArgument(argument(arguments, "context_lines")).value_or(0), 0, 5);

        std::vector<std::size_t> returned;
        std::int64_t totalMatched = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const DialogueLine& line = lines[i];
            if (range && (line.sceneNumber < range->first || line.sceneNumber > range->second)) {
                continue;
            }
            if (line.character != query) {
                continue;
            }
            // Counting words is the costly test, so it comes last and is skipped when no minimum
            // is set.
            if (minWords > 0 && StyleVector::tokenize(line.text).size() < minWords) {
                continue;
            }
            // Counting goes on after the limit is reached, so that the reply can give the full
            // total and say whether it was cut short.
            ++totalMatched;
            if (std::int64_t(returned.size()) < limit) {
                returned.push_back(i);
            }
        }
        // A set of indexes keeps the rows in script order and merges overlapping contexts. All
        // returned matches go in before any neighbour, so a match lying next to another match is
        // not marked as context. With matches at 4 and 6 and one line of context, the output is 3
        // to 7, with 3, 5 and 7 as context.
        std::set<std::size_t> output(returned.begin(), returned.end());
        std::set<std::size_t> contextOnly;
        for (std::size_t i : returned) {
            const int scene = lines[i].sceneNumber;
            // The lower bound is tested in signed arithmetic: for index 1 and step 2 it gives -1
            // and stops, where an unsigned index would wrap round to a huge value.
            for (std::int64_t step = 1; step <= contextLines && std::int64_t(i) - step >= 0;
                 ++step) {
                const std::size_t j = i - std::size_t(step);
                if (lines[j].sceneNumber != scene) {
                    // The walk ends at the first line of another scene, so context does not cross
                    // a scene boundary even when fewer lines than asked for were found.
                    break;
                }
                if (output.insert(j).second) {
                    contextOnly.insert(j);
                }
            }
            for (std::int64_t step = 1;
                 step <= contextLines && i + std::size_t(step) < lines.size(); ++step) {
                const std::size_t j = i + std::size_t(step);
                if (lines[j].sceneNumber != scene) {
                    break;
                }
                if (output.insert(j).second) {
                    contextOnly.insert(j);
                }
            }
        }
        JSONValue::Array rows;
        for (std::size_t i : output) {
            const DialogueLine& line = lines[i];
            Object row{{key("character"), JSONValue(line.character)},
                       {key("text"), JSONValue(line.text)},
                       {key("scene"), JSONValue(std::int64_t(line.sceneNumber))},
                       {key("scene_heading"), JSONValue(line.sceneHeading)},
                       {key("word_count"),
                        JSONValue(std::int64_t(StyleVector::tokenize(line.text).size()))}};
            // The flag is written only on context rows; its absence marks a match.
            if (contextOnly.contains(i)) {
                row[key("is_context")] = JSONValue(true);
            }
            rows.emplace_back(std::move(row));
        }
        return ToolResult::json(
            Object{{key("character"), JSONValue(query)},
                   {key("lines"), JSONValue(std::move(rows))},
                   {key("match_count"), JSONValue(std::int64_t(returned.size()))},
                   {key("total_matched"), JSONValue(totalMatched)},
                   {key("truncated"), JSONValue(std::int64_t(returned.size()) < totalMatched)}});
    }
};

}  // namespace

const ToolDefinition& listDialogueTool() {
    static const ListDialogueTool tool;
    return tool;
}

}  // namespace vivevod
