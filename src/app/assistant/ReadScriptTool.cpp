/*
 * Turns JSON arguments into a full Fountain export of the current script, the text of chosen
 * scenes, or a list of candidate scenes. Control goes from execute to run, which checks the
 * arguments in a fixed order and answers bad ones with a failure result whose text says what was
 * wrong. Scene reads cut the element list with SceneSlicer and pass each slice to
 * FountainExporter. Ordinals and element indices in the output all refer to the one list fetched
 * at the start of run, so they agree with each other within a call. The tool object holds no state
 * between calls.
 */
#include "assistant/JsonText.h"
#include "assistant/SceneSlicer.h"
#include "assistant/Tools.h"
#include "fountain/FountainExporter.h"

namespace vivevod {

namespace {

using namespace tool_support;

// A whole number: an integer; an integral number below 2147483647 in magnitude; a string of
// decimal digits with an optional sign (spaces and tabs around it allowed). Never a Boolean.
std::optional<std::int64_t> wholeNumber(const JSONValue& value) {
    if (const auto* i = value.asInt()) {
        return *i;
    }
    if (const auto* u = value.asUInt()) {
        // An unsigned value above INT64_MAX would turn negative or wrap in the cast, so it is
        // refused before the conversion.
        return *u <= std::uint64_t(INT64_MAX) ? std::optional<std::int64_t>(std::int64_t(*u))
                                              : std::nullopt;
    }
    if (const auto* d = value.asDouble()) {
        // NaN and infinities fail the first test and fractions the second, so 3.0 gives 3 while
        // 3.5 gives nothing. The magnitude bound keeps the cast below well inside the 64-bit
        // range; 2147483646.0 passes and 2147483647.0 does not.
        if (std::isfinite(*d) && std::round(*d) == *d && std::abs(*d) < 2147483647.0) {
            return std::int64_t(*d);
        }
        return std::nullopt;
    }
    if (const auto* s = value.asString()) {
        qsizetype start = 0;
        qsizetype end = s->size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(s->at(start))) {
            ++start;
        }
        while (end > start && blank(s->at(end - 1))) {
            --end;
        }
        const QString digits = s->mid(start, end - start);
        // A string of nothing but spaces and tabs ends here, as a value that is not a number
        // rather than as an omitted argument.
        if (digits.isEmpty()) {
            return std::nullopt;
        }
        // Checks every character before converting, so that only ASCII digits after an optional
        // sign get through. "-4" passes, "1 2" stops at the space, and "3.0" is refused as a
        // string although the JSON number 3.0 is accepted.
        for (qsizetype i = 0; i < digits.size(); ++i) {
            const QChar c = digits.at(i);
            const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
            if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
                return std::nullopt;
            }
        }
        bool ok = false;
        const qlonglong number = digits.toLongLong(&ok, 10);
        // The conversion still fails for a lone "+" or "-", which the loop lets through, and for
        // digit strings too large for 64 bits.
        return ok ? std::optional<std::int64_t>(number) : std::nullopt;
    }
    return std::nullopt;
}

// Renders a rejected argument for an error message. Strings are quoted as they stand, with no JSON
// escaping; other values are printed as compact JSON, with "a value" as the fallback.
QString describe(const JSONValue& value) {
    if (const auto* s = value.asString()) {
        return QLatin1Char('"') + *s + QLatin1Char('"');
    }
    return JsonText::compactOr(value, QStringLiteral("a value"));
}

// Finds a short excerpt that tells apart scenes sharing a heading. The search starts one past the
// heading and skips blank paragraphs, so a scene with only a heading gives an empty string. The
// scene's indices must come from this same element list.
QString firstLine(const std::vector<ScriptElement>& elements, const SceneSlicer::Scene& scene) {
    for (qsizetype i = scene.start + 1; i <= scene.end; ++i) {
        const QString text = trimmed(elements[std::size_t(i)].content.value_or(QString()));
        if (!text.isEmpty()) {
            // Up to 90 characters are kept whole. A text of 91 or more is cut to 87 plus three
            // dots, so the excerpt stays within 90.
            return characterCount(text) < 91 ? text
                                             : leadingCharacters(text, 87) + QStringLiteral("...");
        }
    }
    return {};
}

class ReadScriptTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("read_script"); }
    QString description() const override {
        return QStringLiteral(
            "Reads the current screenplay as Fountain. With no arguments it returns the WHOLE "
            "script (expensive — ~14k tokens for a feature; do this once, not after every edit). "
            "To re-read part of it, pass `scene` (1-based scene ordinal, the same numbering "
            "compute_structure uses; add `scene_end` for an inclusive range) or `heading` "
            "(case-insensitive substring of a scene heading). Scripts often reuse a heading for "
            "several scenes, so an ambiguous `heading` returns a list of the matching scenes "
            "with their ordinals and first lines instead of content — call again with `scene`. "
            "A partial read is prefixed with a `[read_script]` line naming the scene and (when "
            "the editor is open) its 0-based element range, usable as edit_script_content's "
            "expected_line. Anything before the first scene heading (FADE IN, cold-open action) "
            "is only in the full read. Staged, unaccepted Vevoz proposals are never visible "
            "here.");
    }
    const Object& parameters() const override {
        // Built on the first call and kept for the life of the program, which is what makes
        // returning a reference valid.
        static const Object schemaObject = schema(Object{
            {key("scene"),
             property("integer", QStringLiteral("1-based scene ordinal to read (1 = first scene "
                                                "heading). Omit for the whole script."))},
            {key("scene_end"),
             property("integer",
                      QStringLiteral("Optional inclusive end ordinal for a range starting at "
                                     "`scene`."))},
            {key("heading"),
             property("string",
                      QStringLiteral("Case-insensitive substring of a scene heading, e.g. \"COFFEE "
                                     "SHOP\". If it matches several scenes you get a "
                                     "disambiguation list, not content."))}});
        return schemaObject;
    }

    // The coroutine takes its arguments and the context pointer by value, so its frame owns both
    // while run works on references to them. The work itself is synchronous, with no suspension
    // between start and result. The context must not be null, since it is dereferenced
    // unconditionally.
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        co_return run(arguments, *context);
    }

  private:
    // Checks go from general to specific: an empty document, argument types, the no-argument read,
    // a script without headings, then heading or ordinal rules. The order decides which message a
    // caller with several mistakes sees, and later steps rely on earlier ones, such as the
    // indexing at the end on the range checks.
    static ToolResult run(const Object& arguments, const ToolContext& context) {
        bool editorOpen = false;
        const std::vector<ScriptElement> list = elements(context, &editorOpen);
        if (list.empty()) {
            return ToolResult::failure(QStringLiteral("No document is open or it's empty."));
        }
        std::optional<std::int64_t> scene;
        std::optional<std::int64_t> sceneEnd;
        for (const char* name : {"scene", "scene_end"}) {
            const JSONValue* value = argument(arguments, name);
            // A null pointer counts as an omitted argument, so the optional stays empty and takes
            // no part in the later decisions.
            if (value == nullptr) {
                continue;
            }
            const auto number = wholeNumber(*value);
            if (!number) {
                return ToolResult::failure(
                    QLatin1Char('`') + key(name) +
                    QStringLiteral("` must be a whole number (1-based scene ordinal); got ") +
                    describe(*value) + QLatin1Char('.'));
            }
            (qstrcmp(name, "scene") == 0 ? scene : sceneEnd) = number;
        }
        std::optional<QString> heading;
        if (const JSONValue* value = argument(arguments, "heading")) {
            if (value->asString() == nullptr) {
                return ToolResult::failure(QStringLiteral("`heading` must be a string; got ") +
                                           describe(*value) + QLatin1Char('.'));
            }
            heading = trimmed(*value->asString());
        }
        // A blank heading counts as omitted. With heading "  " alone the whole script is returned,
        // and heading "" together with scene 2 reads scene 2 instead of failing as a conflict.
        const bool headingGiven = heading && !heading->isEmpty();
        // A lone scene_end does not count as a full read. It falls through to the check further
        // down that demands a scene.
        if (!scene && !sceneEnd && !headingGiven) {
            return ToolResult::success(FountainExporter::exportDocument(list, {}));
        }
        // Slicing comes after the full read has returned, so a script without any headings can
        // still be read whole.
        const std::vector<SceneSlicer::Scene> all = SceneSlicer::scenes(list);
        if (all.empty()) {
            return ToolResult::failure(QStringLiteral(
                "The script has no scene headings, so it can't be read by scene. Call "
                "read_script with no arguments."));
        }
        const auto count = std::int64_t(all.size());
        if (headingGiven) {
            if (scene || sceneEnd) {
                return ToolResult::failure(
                    QStringLiteral("Pass either `heading` or `scene`/`scene_end`, not both."));
            }
            // Matches keep the ordinals and ranges they have in the full list, so they can be used
            // directly for reading and reporting. A heading such as "." is not blank here but
            // normalises to nothing, and ends in the failure below.
            const std::vector<SceneSlicer::Scene> matches = SceneSlicer::scenes(*heading, all);
            if (matches.empty()) {
                // The count is substituted into the last literal only, before the pieces are
                // joined, so a "%1" inside the caller's heading stays as typed.
                return ToolResult::failure(
                    QStringLiteral("No scene heading contains \"") + *heading +
                    QStringLiteral("\". The script has %1 scenes; try a shorter substring or "
                                   "pass `scene` with an ordinal.")
                        .arg(count));
            }
            if (matches.size() == 1) {
                return ToolResult::success(block(list, matches.front(), count, editorOpen));
            }
            // Several matches are reported as a success whose body is a JSON list, not as a
            // failure; the caller has to look at the body to tell it from script text.
            return ToolResult::success(ambiguityReport(list, *heading, matches, count));
        }
        if (!scene) {
            return ToolResult::failure(QStringLiteral("`scene_end` requires `scene`."));
        }
        // Ordinals start at 1. In a script of 12 scenes, 0 and 13 are both refused, and the single
        // argument fills both "%1" places in the message.
        if (*scene < 1 || *scene > count) {
            return ToolResult::failure(
                QStringLiteral("The script has %1 scenes; `scene` must be between 1 and %1.")
                    .arg(count));
        }
        // Without scene_end the range is the one scene. The next check keeps last between scene
        // and count, so the loop below runs at least once and never indexes past the vector.
        const std::int64_t last = sceneEnd.value_or(*scene);
        if (last < *scene || last > count) {
            return ToolResult::failure(
                QStringLiteral("`scene_end` must be between %1 and %2.").arg(*scene).arg(count));
        }
        QStringList blocks;
        for (std::int64_t ordinal = *scene; ordinal <= last; ++ordinal) {
            // Scene n sits at index n - 1 because the slicer numbers headings consecutively. For
            // scene 4 and scene_end 6 this reads indices 3, 4 and 5, each block with its own
            // header line.
            blocks << block(list, all[std::size_t(ordinal - 1)], count, editorOpen);
        }
        return ToolResult::success(blocks.join(QStringLiteral("\n\n")));
    }

    static QString header(const SceneSlicer::Scene& scene, std::int64_t count, bool editorOpen) {
        QString text = QStringLiteral("[read_script] Scene %1 of %2").arg(scene.ordinal).arg(count);
        if (scene.label) {
            text += QStringLiteral(" (scene number ") + *scene.label + QLatin1Char(')');
        }
        // The range is printed only when the elements call reported an open editor through its
        // flag. Both ends are inclusive and count from 0, unlike the ordinal before them.
        if (editorOpen) {
            text += QStringLiteral(" — elements %1–%2 (0-based)").arg(scene.start).arg(scene.end);
        }
        return text + QStringLiteral(
                          ". Partial read — use it as-is; read the whole script (no arguments) "
                          "only if you need context outside this scene.");
    }

    static QString block(const std::vector<ScriptElement>& list, const SceneSlicer::Scene& scene,
                         std::int64_t count, bool editorOpen) {
        // The stored end is inclusive and the iterator range is half open, hence the + 1: start 5
        // and end 8 copy four elements. The slice is a copy because the exporter takes a whole
        // list.
        const std::vector<ScriptElement> slice(list.begin() + scene.start,
                                               list.begin() + scene.end + 1);
        return header(scene, count, editorOpen) + QStringLiteral("\n\n") +
               FountainExporter::exportDocument(slice, {});
    }

    // Builds the answer for a heading that fits several scenes. It holds the heading as the caller
    // typed it, trimmed but not normalised, and one entry per match in script order, each with the
    // ordinal to pass next time.
    static QString ambiguityReport(const std::vector<ScriptElement>& list, const QString& heading,
                                   const std::vector<SceneSlicer::Scene>& matches,
                                   std::int64_t count) {
        JSONValue::Array entries;
        for (const SceneSlicer::Scene& scene : matches) {
            Object entry{
                {key("scene"), JSONValue(std::int64_t(scene.ordinal))},
                {key("heading"), JSONValue(scene.heading)},
                {key("first_line"), JSONValue(firstLine(list, scene))},
                {key("element_count"), JSONValue(std::int64_t(scene.end - scene.start + 1))}};
            if (scene.label) {
                entry[key("scene_number")] = JSONValue(*scene.label);
            }
            entries.emplace_back(std::move(entry));
        }
        const Object report{
            {key("ambiguous"), JSONValue(true)},
            {key("heading"), JSONValue(heading)},
            {key("scene_count"), JSONValue(count)},
            {key("matches"), JSONValue(std::move(entries))},
            {key("message"),
             JSONValue(QLatin1Char('"') + heading +
                       QStringLiteral("\" matches %1 scenes. No content was returned. Pick one "
                                      "from `matches` and call read_script again with `scene: "
                                      "<ordinal>` (or `scene` + `scene_end` for several).")
                           .arg(matches.size()))}};
        // The fallback text is itself valid JSON and keeps the ambiguous flag, so a reader of that
        // flag gets the same signal either way.
        return JsonText::compactOr(JSONValue(report), QStringLiteral("{\"ambiguous\":true}"));
    }
};

}  // namespace

// Hands out one shared instance, created on first use. Sharing it is possible because the tool has
// no data members and its methods are const.
const ToolDefinition& readScriptTool() {
    static const ReadScriptTool tool;
    return tool;
}

}  // namespace vivevod
