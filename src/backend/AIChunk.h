/*
 * Defines the value type that carries one stream event of any kind. Each kind is a small struct, a
 * variant holds exactly one of them, and kind() or as() tells a consumer which. The order of the
 * variant's alternatives and of the enumerators must stay the same, since one is cast to the
 * other. Optional fields keep an absent value apart from an empty string or a zero, and equality
 * compares that difference too.
 */
#pragma once

#include "json/JSONValue.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace vivevod {

// One parsed event of the assistant's stream (AIChunkParser), a tagged union of 20 cases in this
// order. Chunks are values that own their contents.
struct AIChunk {
    // The first alternative, so a default-constructed chunk is a Version with value 0.
    struct Version {
        std::int64_t value = 0;
        friend bool operator==(const Version&, const Version&) = default;
    };
    struct Output {
        QString text;
        friend bool operator==(const Output&, const Output&) = default;
    };
    // Same shape as Output but a type of its own: the variant tells the two apart by type, so
    // equal text in each still makes unequal chunks.
    struct Thought {
        QString text;
        friend bool operator==(const Thought&, const Thought&) = default;
    };
    struct RedactedThought {
        QString text;
        friend bool operator==(const RedactedThought&, const RedactedThought&) = default;
    };
    struct ThinkingBlock {
        QString text;
        friend bool operator==(const ThinkingBlock&, const ThinkingBlock&) = default;
    };
    struct ToolStart {
        QString name;
        std::optional<QString> id;
        // Empty is not the same as index 0.
        std::optional<std::int64_t> index;
        friend bool operator==(const ToolStart&, const ToolStart&) = default;
    };
    // Holds one fragment of text rather than parsed arguments; ToolCall is the case that carries
    // them as a JSON object.
    struct ToolArgsDelta {
        QString fragment;
        std::optional<QString> id;
        friend bool operator==(const ToolArgsDelta&, const ToolArgsDelta&) = default;
    };
    struct ToolCall {
        std::optional<QString> id;
        // Optional here, while ToolStart always has a name, so a reader must check it before use.
        std::optional<QString> name;
        JSONObject args;
        friend bool operator==(const ToolCall&, const ToolCall&) = default;
    };
    struct Error {
        QString message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct ToolUseResult {
        QString id;
        // Any JSON value, not only an object as in ToolCall.
        JSONValue content;
        // Three states: true, false and not stated. Testing the optional itself only tells whether
        // the flag was given.
        std::optional<bool> isError;
        std::optional<std::int64_t> latencyMs;
        std::optional<QString> skill;
        friend bool operator==(const ToolUseResult&, const ToolUseResult&) = default;
    };
    struct PlanStart {
        QString planID;
        std::optional<QString> goal;
        std::optional<std::int64_t> steps;
        friend bool operator==(const PlanStart&, const PlanStart&) = default;
    };
    struct PlanStepStart {
        QString planID;
        QString stepID;
        QString skill;
        std::optional<QString> description;
        std::int64_t index = 0;
        // Can be empty while index is always set, so progress such as "2 of 5" can only be shown
        // after checking it.
        std::optional<std::int64_t> total;
        friend bool operator==(const PlanStepStart&, const PlanStepStart&) = default;
    };
    // Carries the same planID and stepID fields as PlanStepStart, which lets an end be matched to
    // its start.
    struct PlanStepEnd {
        QString planID;
        QString stepID;
        // Free text rather than an enum, so a value that a reader does not know still has to be
        // handled.
        QString status;
        std::optional<QString> reason;
        friend bool operator==(const PlanStepEnd&, const PlanStepEnd&) = default;
    };
    struct PlanEnd {
        QString planID;
        QString status;
        std::optional<QString> summary;
        friend bool operator==(const PlanEnd&, const PlanEnd&) = default;
    };
    struct SkillStart {
        QString skill;
        // The plan and step are optional, so a skill can be reported without either.
        std::optional<QString> planID;
        std::optional<QString> stepID;
        friend bool operator==(const SkillStart&, const SkillStart&) = default;
    };
    struct SkillEnd {
        QString skill;
        std::optional<QString> planID;
        std::optional<QString> stepID;
        QString status;
        std::optional<QString> reason;
        friend bool operator==(const SkillEnd&, const SkillEnd&) = default;
    };
    // Unlike Error, which has only a message, this adds a code and optional details for a
    // reaction, such as a delay in milliseconds before a retry.
    struct RecoverableError {
        QString code;
        QString message;
        std::optional<QString> hint;
        std::optional<std::int64_t> retryInMs;
        std::optional<QString> skill;
        std::optional<QString> toolID;
        friend bool operator==(const RecoverableError&, const RecoverableError&) = default;
    };
    struct CitationLocation {
        std::int64_t start = 0;
        std::int64_t end = 0;
        friend bool operator==(const CitationLocation&, const CitationLocation&) = default;
    };
    struct Citation {
        std::optional<QString> documentID;
        std::optional<QString> documentTitle;
        QString citedText;
        // One optional for the pair, so start and end are either both present or both absent.
        std::optional<CitationLocation> location;
        std::int64_t index = 0;
        friend bool operator==(const Citation&, const Citation&) = default;
    };
    struct Status {
        QString level;
        QString message;
        std::optional<QString> icon;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // Keeps the two parts as plain strings, so an event of this case can still be shown or logged.
    struct Unknown {
        QString prefix;
        QString body;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    using Value = std::variant<Version, Output, Thought, RedactedThought, ThinkingBlock, ToolStart,
                               ToolArgsDelta, ToolCall, Error, ToolUseResult, PlanStart,
                               PlanStepStart, PlanStepEnd, PlanEnd, SkillStart, SkillEnd,
                               RecoverableError, Citation, Status, Unknown>;

    // The cases in declaration order; kind() is the index of `value`.
    enum class Case {
        // Enumerators count from 0 without explicit values: error is 8, as Error is the ninth
        // alternative. A case added to only one of the two lists would shift every later kind.
        version,
        output,
        thought,
        redactedThought,
        thinkingBlock,
        toolStart,
        toolArgsDelta,
        toolCall,
        error,
        toolUseResult,
        planStart,
        planStepStart,
        planStepEnd,
        planEnd,
        skillStart,
        skillEnd,
        recoverableError,
        citation,
        status,
        unknown,
    };

    Value value;

    Case kind() const { return static_cast<Case>(value.index()); }
    // Gives null when the chunk holds another case. The pointer refers into this chunk, so it must
    // not outlive it or a new assignment to value. A type that is not among the alternatives does
    // not compile.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    // Chunks are equal only when they hold the same case and all its fields match.
    friend bool operator==(const AIChunk&, const AIChunk&) = default;
};

}  // namespace vivevod
