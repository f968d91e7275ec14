/*
 * Lets the model propose screenplay edits, which are staged for the writer rather than applied.
 * The arguments may hold a single edit at the top level, a list of chunks, or both; one parser
 * reads either form, so a chunk follows the same rules wherever it stands. Execution gathers the
 * chunks into one ordered list, hands it to the tool context in a single call and reports the
 * outcome of each chunk as JSON. The tool object holds no state of its own.
 */
#include "assistant/Tools.h"

namespace vivevod {

namespace {

using namespace tool_support;

// Shared by the top-level schema and the chunk schema so that the two can't drift apart. These
// strings must match the ones chunkFrom compares against.
JSONValue actionEnum() {
    return JSONValue(JSONValue::Array{JSONValue(key("replace")), JSONValue(key("insert_before")),
                                      JSONValue(key("insert_after")), JSONValue(key("delete"))});
}

// Reads one edit, either from the tool's arguments themselves or from an item of
// `replacement_chunks`. Answers none when the object holds no text to work with.
std::optional<ScriptEditChunk> chunkFrom(const Object& object) {
    ScriptEditChunk chunk;
    chunk.oldContent = stringArgument(object, "oldContent");
    chunk.newContent = stringArgument(object, "newContent");
    const std::optional<QString> action = stringArgument(object, "action");
    // "replace", a missing action and an unknown one match none of these branches and leave the
    // action that a new ScriptEditChunk starts with.
    if (action == QLatin1String("insert_before")) {
        chunk.action = ScriptEditAction::insertBefore;
    } else if (action == QLatin1String("insert_after")) {
        chunk.action = ScriptEditAction::insertAfter;
    } else if (action == QLatin1String("delete")) {
        chunk.action = ScriptEditAction::delete_;
    }
    // A value that is not a boolean is ignored and the chunk keeps its initial setting; the inner
    // test is needed before the dereference.
    if (const JSONValue* allow = argument(object, "allow_multiple"); allow && allow->asBool()) {
        chunk.allowMultiple = *allow->asBool();
    }
    if (const auto line = numberAsInteger(object, "expected_line")) {
        // Narrowing to int could wrap a huge number into a negative line. Clamped, 3000000000
        // becomes 2147483647 where int has 32 bits.
        chunk.expectedLine = int(std::clamp<std::int64_t>(*line, INT_MIN, INT_MAX));
    }
    // Only a chunk lacking both texts is dropped here. One text is enough to pass, since a delete
    // needs no new content and an insert into an empty script has no old content; whether the pair
    // suits the action is not checked here.
    if (!chunk.oldContent && !chunk.newContent) {
        return std::nullopt;
    }
    return chunk;
}

class EditScriptContentTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("edit_script_content"); }
    // This wording is what the model goes by when it fills in the arguments, so the action names,
    // the defaults and the field names in it have to agree with the schema and with chunkFrom.
    QString description() const override {
        return QStringLiteral(
            "Propose an edit to the screenplay. The writer sees a diff with Accept/Reject buttons "
            "before any change applies — your edit is a SUGGESTION, not a guaranteed mutation. "
            "Pass `oldContent` (the exact text to match, copied from a recent read_script call) "
            "and `newContent` (the replacement). oldContent may be ONE line or several "
            "CONSECUTIVE lines exactly as read_script printed them (e.g. a character cue plus its "
            "dialogue); blank lines between them are fine. The matcher normalizes curly vs "
            "straight quotes, em/en dashes, ellipsis chars, and whitespace before comparing. If "
            "oldContent matches multiple places the chunk is refused unless allow_multiple is "
            "true. Use the four actions: replace (default), insert_before, insert_after, delete. "
            "For multiple non-adjacent edits in one call, pass replacement_chunks — batch "
            "everything you can into ONE call. Rules that save the writer credits: (1) a "
            "successfully staged chunk is DONE — never stage the same change again, and a "
            "paragraph with a pending proposal cannot be edited again until the writer resolves "
            "it; (2) staged proposals are invisible to read_script, so do not re-read the script "
            "to verify or after a failed chunk — fix the chunk from the per-chunk message "
            "instead; (3) a failed chunk means only that chunk was not staged; the successful "
            "ones in the same call are still pending.");
    }
    const Object& parameters() const override {
        // Built once, on the first call, and kept for the life of the program, so the returned
        // reference stays valid.
        static const Object schemaObject = [] {
            Object action{{key("type"), JSONValue(key("string"))},
                          {key("enum"), actionEnum()},
                          {key("description"),
                           JSONValue(QStringLiteral("What to do at the matched paragraph."))}};
            // An item offers the same five fields that chunkFrom reads. A field added to one place
            // must be added to the other, and to the top-level schema below.
            Object items{
                {key("type"), JSONValue(key("object"))},
                {key("properties"),
                 JSONValue(Object{
                     {key("oldContent"), property("string")},
                     {key("newContent"), property("string")},
                     {key("action"), JSONValue(Object{{key("type"), JSONValue(key("string"))},
                                                      {key("enum"), actionEnum()}})},
                     {key("allow_multiple"), property("boolean")},
                     {key("expected_line"), property("integer")}})}};
            Object chunks{{key("type"), JSONValue(key("array"))},
                          {key("items"), JSONValue(std::move(items))},
                          {key("description"),
                           JSONValue(QStringLiteral("Multiple non-adjacent edits in one call. "
                                                    "Each chunk is self-contained."))}};
            Object object = schema(Object{
                {key("oldContent"),
                 property("string", QStringLiteral("Exact text to match from a recent "
                                                   "read_script. Optional only when "
                                                   "action=insert_after on an empty "
                                                   "script."))},
                {key("newContent"),
                 property("string", QStringLiteral("Replacement text in Fountain. Required for "
                                                   "replace / insert_before / insert_after."))},
                {key("action"), JSONValue(std::move(action))},
                {key("allow_multiple"),
                 property("boolean",
                          QStringLiteral("When oldContent matches more than one line, set "
                                         "this to apply to ALL matches. Default false "
                                         "(refuses ambiguous matches)."))},
                {key("expected_line"),
                 property("integer", QStringLiteral("0-based element index where you expect the "
                                                    "unique match to land. Belt-and-suspenders "
                                                    "against typo'd oldContent."))},
                {key("edit_reason"),
                 property("string", QStringLiteral("Short explanation surfaced in the "
                                                   "writer's edit history."))},
                {key("replacement_chunks"), JSONValue(std::move(chunks))}});
            // No field can be marked as required, because a call may use the top-level pair or the
            // list alone. The check for at least one chunk is left to execute.
            object[key("required")] = JSONValue(JSONValue::Array{});
            return object;
        }();
        return schemaObject;
    }

    // Arguments and context are taken by value: the coroutine suspends while the edits are staged,
    // and its frame must keep both alive until it resumes.
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        std::vector<ScriptEditChunk> chunks;
        if (const JSONValue* list = argument(arguments, "replacement_chunks");
            list && list->asArray()) {
            const auto& items = *list->asArray();
            // The list is taken as a whole or not at all: a single item that is not an object, as
            // in [{...}, "x"], leaves out the other items too. An empty list passes and adds
            // nothing.
            const bool allObjects = std::all_of(items.begin(), items.end(),
                                                [](const JSONValue& v) { return v.asObject(); });
            if (allObjects) {
                for (const JSONValue& item : items) {
                    if (auto chunk = chunkFrom(*item.asObject())) {
                        chunks.push_back(std::move(*chunk));
                    }
                }
            }
        }
        // A top-level edit goes ahead of the list: edit T with chunks A and B is handed on as T,
        // A, B.
        if (auto top = chunkFrom(arguments)) {
            chunks.insert(chunks.begin(), std::move(*top));
        }
        // Catches a call with no usable edit in either form before the context is asked for
        // anything.
        if (chunks.empty()) {
            co_return ToolResult::failure(QStringLiteral(
                "Provide either oldContent + newContent OR a replacement_chunks array."));
        }
        // The chunks are moved into the call, so the vector must not be read after this line.
        const ScriptEditResult result = co_await context->performScriptEdits(std::move(chunks));
        std::int64_t staged = 0;
        std::int64_t failed = 0;
        JSONValue::Array perChunk;
        // The totals are counted from the single outcomes: with three outcomes of which two
        // succeeded, `chunks_staged` is 2 and `chunks_failed` is 1.
        for (const ScriptEditChunkOutcome& outcome : result.perChunk) {
            (outcome.success ? staged : failed) += 1;
            perChunk.emplace_back(
                Object{{key("success"), JSONValue(outcome.success)},
                       {key("match_count"), JSONValue(std::int64_t(outcome.matchCount))},
                       {key("message"), JSONValue(outcome.message.value_or(QString()))}});
        }
        Object report{{key("success"), JSONValue(result.success)},
                      {key("staged_for_approval"), JSONValue(true)},
                      {key("chunks_staged"), JSONValue(staged)},
                      {key("chunks_failed"), JSONValue(failed)},
                      {key("per_chunk"), JSONValue(std::move(perChunk))}};
        // The key is left out altogether when there is no overall message, unlike the per-chunk
        // message, which is then an empty string.
        if (result.message) {
            report[key("message")] = JSONValue(*result.message);
        }
        co_return ToolResult::json(report);
    }
};

}  // namespace

// Callers share one constant instance, made on the first call; it lives until the program ends, so
// the reference may be kept.
const ToolDefinition& editScriptContentTool() {
    static const EditScriptContentTool tool;
    return tool;
}

}  // namespace vivevod
