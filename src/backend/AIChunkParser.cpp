/*
 * Turns a prefixed text payload into one AIChunk value and logs what came out. The parser looks
 * the prefix up in a fixed table, and the matched row says how to read the rest: as plain text, as
 * a version number, as an error message, or as a JSON object handed to that row's decoder.
 * Decoders read through Members, which remembers a missing required member, and end in finished,
 * which drops the value if anything was missing. A dropped value, a body that is not a JSON object
 * and an unmatched prefix all end as Unknown, so the text is kept.
 */
#include "AIChunkParser.h"

#include "BackendLogging.h"
#include "json/JsonDocument.h"

#include <array>
#include <string_view>

namespace vivevod {
namespace {

// Reads the members of one JSON object; a required member that is missing or of another kind
// marks the whole decoding failed.
class Members {
  public:
    explicit Members(json::Ref object) : m_object(object) {}

    bool failed() const { return m_failed; }

    // Records the failure and still returns an empty string, so a decoder can read its members in
    // one go and ask about failure once, in finished. Only absence or another kind fails:
    // {"id":""} gives an empty id and passes.
    QString text(std::string_view key) {
        const json::Ref value = m_object.find(key);
        if (!value.isValid() || !value.isString()) {
            m_failed = true;
            return {};
        }
        return value.toQString();
    }
    // Never fails the decoding: a member of another kind counts as absent. A status with "icon":5
    // is still decoded, with no icon.
    std::optional<QString> optionalText(std::string_view key) const {
        const json::Ref value = m_object.find(key);
        return value.isValid() && value.isString() ? std::optional<QString>(value.toQString())
                                                   : std::nullopt;
    }
    // The 0 is a filler that no caller of parse sees, because finished discards the chunk once the
    // failure is recorded.
    std::int64_t integer(std::string_view key) {
        const auto value = optionalInteger(key);
        if (!value) {
            m_failed = true;
            return 0;
        }
        return *value;
    }
    // A number that wholeInt64 cannot give back is reported like an absent one. That is harmless
    // for an optional member, but fails the decoding when integer asks for it.
    std::optional<std::int64_t> optionalInteger(std::string_view key) const {
        const json::Ref value = m_object.find(key);
        return value.isValid() && value.isNumber() ? value.wholeInt64() : std::nullopt;
    }
    std::optional<bool> optionalBool(std::string_view key) const {
        const json::Ref value = m_object.find(key);
        return value.isValid() && value.isBool() ? std::optional<bool>(value.boolValue())
                                                 : std::nullopt;
    }
    // An object member, or an empty object when it is absent or of another kind.
    JSONObject objectOrEmpty(std::string_view key) const {
        const json::Ref value = m_object.find(key);
        if (!value.isValid() || !value.isObject()) {
            return {};
        }
        // The kind was checked above, which is what allows asObject to be dereferenced without a
        // check of its own.
        const JSONValue converted = JSONValue::fromJson(value);
        return *converted.asObject();
    }
    // Hands out the raw reference and records no failure, so the caller must test isValid and
    // decide what absence means.
    json::Ref member(std::string_view key) const { return m_object.find(key); }

  private:
    json::Ref m_object;
    // Set by the required readers and never cleared, so one Members serves one object and one
    // decoding.
    bool m_failed = false;
};

using Decoder = std::optional<AIChunk::Value> (*)(Members&);

// The common exit of the decoders. An empty result tells parse to fall back to Unknown, so a
// decoder that returned its chunk directly would let filler values through.
std::optional<AIChunk::Value> finished(Members& m, AIChunk::Value value) {
    if (m.failed()) {
        return std::nullopt;
    }
    return value;
}

std::optional<AIChunk::Value> toolUseStart(Members& m) {
    AIChunk::ToolStart chunk{m.text("name"), m.text("id"), m.optionalInteger("index")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> toolUseDelta(Members& m) {
    AIChunk::ToolArgsDelta chunk;
    chunk.id = m.text("id");
    chunk.fragment = m.text("partial_json");
    return finished(m, chunk);
}
std::optional<AIChunk::Value> toolUseEnd(Members& m) {
    // This event carries an id but no tool name, so the name stays empty. A missing or non-object
    // "input" becomes an empty object and does not fail the call.
    AIChunk::ToolCall chunk{m.text("id"), std::nullopt, m.objectOrEmpty("input")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> toolUseResult(Members& m) {
    AIChunk::ToolUseResult chunk;
    chunk.id = m.text("id");
    // The content may be of any JSON kind, so it is fetched raw and only its presence is required.
    // The early return has the same effect as a failure recorded in Members.
    const json::Ref content = m.member("content");
    if (!content.isValid()) {
        return std::nullopt;
    }
    chunk.content = JSONValue::fromJson(content);
    chunk.isError = m.optionalBool("is_error");
    chunk.latencyMs = m.optionalInteger("latency_ms");
    chunk.skill = m.optionalText("skill");
    return finished(m, chunk);
}
// The position in the plan is required while the total is optional, so a consumer must be ready
// for an index without a total.
std::optional<AIChunk::Value> planStepStart(Members& m) {
    AIChunk::PlanStepStart chunk;
    chunk.planID = m.text("plan_id");
    chunk.stepID = m.text("step_id");
    chunk.skill = m.text("skill");
    chunk.index = m.integer("index");
    chunk.description = m.optionalText("description");
    chunk.total = m.optionalInteger("total");
    return finished(m, chunk);
}
std::optional<AIChunk::Value> planStepEnd(Members& m) {
    AIChunk::PlanStepEnd chunk{m.text("plan_id"), m.text("step_id"), m.text("status"),
                               m.optionalText("reason")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> planStart(Members& m) {
    AIChunk::PlanStart chunk{m.text("plan_id"), m.optionalText("goal"), m.optionalInteger("steps")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> planEnd(Members& m) {
    AIChunk::PlanEnd chunk{m.text("plan_id"), m.text("status"), m.optionalText("summary")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> skillStart(Members& m) {
    AIChunk::SkillStart chunk{m.text("skill"), m.optionalText("plan_id"),
                              m.optionalText("step_id")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> skillEnd(Members& m) {
    AIChunk::SkillEnd chunk;
    chunk.skill = m.text("skill");
    chunk.status = m.text("status");
    chunk.planID = m.optionalText("plan_id");
    chunk.stepID = m.optionalText("step_id");
    chunk.reason = m.optionalText("reason");
    return finished(m, chunk);
}
std::optional<AIChunk::Value> recoverableError(Members& m) {
    AIChunk::RecoverableError chunk;
    chunk.code = m.text("code");
    chunk.message = m.text("message");
    chunk.hint = m.optionalText("hint");
    chunk.retryInMs = m.optionalInteger("retry_in_ms");
    chunk.skill = m.optionalText("skill");
    chunk.toolID = m.optionalText("tool_id");
    return finished(m, chunk);
}
std::optional<AIChunk::Value> citation(Members& m) {
    AIChunk::Citation chunk;
    chunk.citedText = m.text("cited_text");
    chunk.index = m.integer("index");
    chunk.documentID = m.optionalText("document_id");
    chunk.documentTitle = m.optionalText("document_title");
    const json::Ref location = m.member("location");
    if (location.isValid() && location.isObject()) {
        // The nested object gets its own Members, and only the optional readers are used on it, so
        // a bad location cannot fail the citation. {"start":3} without "end" leaves the location
        // unset and keeps the rest.
        Members bounds(location);
        const auto start = bounds.optionalInteger("start");
        const auto end = bounds.optionalInteger("end");
        if (start && end) {
            chunk.location = AIChunk::CitationLocation{*start, *end};
        }
    }
    return finished(m, chunk);
}
std::optional<AIChunk::Value> status(Members& m) {
    AIChunk::Status chunk{m.text("level"), m.text("message"), m.optionalText("icon")};
    return finished(m, chunk);
}
std::optional<AIChunk::Value> shortToolStart(Members& m) {
    AIChunk::ToolStart chunk{m.text("name"), std::nullopt, std::nullopt};
    return finished(m, chunk);
}
// Here the name is required and the id optional, the reverse of toolUseEnd, though both build a
// ToolCall. Code that uses a ToolCall can therefore count on neither being present.
std::optional<AIChunk::Value> shortToolCall(Members& m) {
    AIChunk::ToolCall chunk{m.optionalText("id"), m.text("name"), m.objectOrEmpty("args")};
    return finished(m, chunk);
}

// Says how the text after the prefix is read. Only json goes through a decoder; the other kinds
// are built straight from the body in parse.
enum class BodyKind { json, version, output, thought, redacted, thinking, shortArgs, error };

// A row of kind json must have a decoder, since parse calls it without a null check; other rows
// leave it null. The text must be a string literal, because the log prints it as a terminated C
// string. The array's size has to match its rows: a spare row would have an empty text, which
// every payload starts with.
struct Prefix {
    std::string_view text;
    BodyKind kind;
    Decoder decoder;
};

// In this order; no prefix is a prefix of another.
constexpr std::array<Prefix, 22> kPrefixes{{
    {"tu_start:", BodyKind::json, toolUseStart},
    {"tu_delta:", BodyKind::json, toolUseDelta},
    {"tu_end:", BodyKind::json, toolUseEnd},
    {"tu_result:", BodyKind::json, toolUseResult},
    {"plan_step_start:", BodyKind::json, planStepStart},
    {"plan_step_end:", BodyKind::json, planStepEnd},
    {"plan_start:", BodyKind::json, planStart},
    {"plan_end:", BodyKind::json, planEnd},
    {"skill_start:", BodyKind::json, skillStart},
    {"skill_end:", BodyKind::json, skillEnd},
    {"recoverable_error:", BodyKind::json, recoverableError},
    {"citation:", BodyKind::json, citation},
    {"status:", BodyKind::json, status},
    {"ts:", BodyKind::json, shortToolStart},
    {"ta:", BodyKind::shortArgs, nullptr},
    {"tc:", BodyKind::json, shortToolCall},
    {"v:", BodyKind::version, nullptr},
    {"o:", BodyKind::output, nullptr},
    {"t:", BodyKind::thought, nullptr},
    {"r:", BodyKind::redacted, nullptr},
    {"b:", BodyKind::thinking, nullptr},
    {"e:", BodyKind::error, nullptr},
}};

// Accepts blanks around an optional sign and ASCII digits, and gives 0 for anything else. " +12 "
// gives 12, while "1.5" and "v2" give 0, so 0 can mean either a sent zero or an unreadable number.
std::int64_t versionOf(const QString& body) {
    const QString number = body.trimmed();
    qsizetype i = 0;
    if (i < number.size() && (number[i] == QLatin1Char('+') || number[i] == QLatin1Char('-'))) {
        ++i;
    }
    // Catches both an empty body and a lone sign, which the digit loop below would let pass
    // because it would have nothing to check.
    if (i == number.size()) {
        return 0;
    }
    for (qsizetype j = i; j < number.size(); ++j) {
        if (number[j] < QLatin1Char('0') || number[j] > QLatin1Char('9')) {
            return 0;
        }
    }
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok, 10);
    // With only digits left, the conversion can still overflow: 9223372036854775808 is one past
    // the largest value and gives 0.
    return ok ? value : 0;
}

// Takes the "error" string out of a JSON object and otherwise returns the body untouched.
// {"error":"busy"} gives busy, plain text stays as it is, and an "error" that is itself an object
// leaves the whole JSON text as the message.
QString errorMessageOf(const QString& body) {
    auto document = json::Document::parse(body.toUtf8());
    if (document && document->root().isObject()) {
        const json::Ref message = document->root().find("error");
        if (message.isValid() && message.isString()) {
            return message.toQString();
        }
    }
    return body;
}

// Streamed text, argument fragments and error messages are logged by length, not by content. The
// early return saves the visit when debug logging is off.
void logResult(const AIChunk& chunk) {
    if (!lcAIChunk().isDebugEnabled()) {
        return;
    }
    // The UTF-8 bytes are returned by value: each log statement below holds them until its end,
    // so the pointer handed to the format stays valid while the line is formatted.
    const auto text = [](const QString& value) { return value.toUtf8(); };
    // The chain has no final else, so a new alternative of the variant compiles without a branch
    // here and simply logs nothing.
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, AIChunk::Version>) {
                qCDebug(lcAIChunk, "parse → .version(%lld)", static_cast<long long>(c.value));
            } else if constexpr (std::is_same_v<T, AIChunk::Output>) {
                qCDebug(lcAIChunk, "parse → .output len=%lld",
                        static_cast<long long>(c.text.size()));
            } else if constexpr (std::is_same_v<T, AIChunk::Thought>) {
                qCDebug(lcAIChunk, "parse → .thought len=%lld",
                        static_cast<long long>(c.text.size()));
            } else if constexpr (std::is_same_v<T, AIChunk::RedactedThought>) {
                qCDebug(lcAIChunk, "parse → .redactedThought");
            } else if constexpr (std::is_same_v<T, AIChunk::ThinkingBlock>) {
                qCDebug(lcAIChunk, "parse → .thinkingBlock");
            } else if constexpr (std::is_same_v<T, AIChunk::ToolStart>) {
                qCDebug(lcAIChunk, "parse → .toolStart name=%s", text(c.name).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::ToolArgsDelta>) {
                qCDebug(lcAIChunk, "parse → .toolArgsDelta len=%lld",
                        static_cast<long long>(c.fragment.size()));
            } else if constexpr (std::is_same_v<T, AIChunk::ToolCall>) {
                // Calls built from "tu_end:" have no name, hence the dash.
                qCDebug(lcAIChunk, "parse → .toolCall name=%s",
                        text(c.name.value_or(QStringLiteral("—"))).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::Error>) {
                qCDebug(lcAIChunk, "parse → .error len=%lld",
                        static_cast<long long>(c.message.size()));
            } else if constexpr (std::is_same_v<T, AIChunk::ToolUseResult>) {
                qCDebug(lcAIChunk, "parse → .toolUseResult id=%s", text(c.id).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::PlanStart>) {
                qCDebug(lcAIChunk, "parse → .planStart id=%s", text(c.planID).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::PlanStepStart>) {
                qCDebug(lcAIChunk, "parse → .planStepStart stepID=%s", text(c.stepID).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::PlanStepEnd>) {
                qCDebug(lcAIChunk, "parse → .planStepEnd stepID=%s status=%s",
                        text(c.stepID).constData(), text(c.status).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::PlanEnd>) {
                qCDebug(lcAIChunk, "parse → .planEnd id=%s status=%s", text(c.planID).constData(),
                        text(c.status).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::SkillStart>) {
                qCDebug(lcAIChunk, "parse → .skillStart %s", text(c.skill).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::SkillEnd>) {
                qCDebug(lcAIChunk, "parse → .skillEnd %s status=%s", text(c.skill).constData(),
                        text(c.status).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::RecoverableError>) {
                qCDebug(lcAIChunk, "parse → .recoverableError code=%s", text(c.code).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::Citation>) {
                qCDebug(lcAIChunk, "parse → .citation idx=%lld", static_cast<long long>(c.index));
            } else if constexpr (std::is_same_v<T, AIChunk::Status>) {
                qCDebug(lcAIChunk, "parse → .status level=%s", text(c.level).constData());
            } else if constexpr (std::is_same_v<T, AIChunk::Unknown>) {
                qCDebug(lcAIChunk, "parse → .unknown prefixLen=%lld bodyLen=%lld",
                        static_cast<long long>(c.prefix.size()),
                        static_cast<long long>(c.body.size()));
            }
        },
        chunk.value);
}

}  // namespace

std::optional<AIChunk> AIChunkParser::parse(const QString& payload) {
    if (payload.isEmpty()) {
        qCDebug(lcAIChunk, "parse: empty raw input — returning nil");
        return std::nullopt;
    }
    const Prefix* matched = nullptr;
    for (const Prefix& prefix : kPrefixes) {
        // Each prefix ends in its only colon, so a short one cannot swallow a longer one: "ts:{}"
        // does not start with "t:", because its second character is s.
        if (payload.startsWith(QLatin1String(prefix.text.data(), qsizetype(prefix.text.size())))) {
            matched = &prefix;
            break;
        }
    }
    qCDebug(lcAIChunk, "parse entry: prefix=%s len=%lld",
            matched != nullptr ? matched->text.data() : "?",
            static_cast<long long>(payload.size()));

    // A lambda lets every case return its own alternative, converted to the variant, while the one
    // logging step after it covers them all.
    const auto value = [&]() -> AIChunk::Value {
        if (matched == nullptr) {
            const qsizetype colon = payload.indexOf(QLatin1Char(':'));
            if (colon < 0) {
                // Without a colon the whole payload counts as the prefix and the body is empty.
                return AIChunk::Unknown{payload, QString()};
            }
            // Splits at the first colon and leaves it with the prefix: "foo:bar:baz" becomes
            // "foo:" and "bar:baz". Prefix and body joined give back the payload.
            return AIChunk::Unknown{payload.left(colon + 1), payload.mid(colon + 1)};
        }
        const QString prefixText =
            QString::fromLatin1(matched->text.data(), qsizetype(matched->text.size()));
        const QString body = payload.mid(prefixText.size());
        switch (matched->kind) {
            case BodyKind::version:
                return AIChunk::Version{versionOf(body)};
            case BodyKind::output:
                return AIChunk::Output{body};
            case BodyKind::thought:
                return AIChunk::Thought{body};
            case BodyKind::redacted:
                return AIChunk::RedactedThought{body};
            case BodyKind::thinking:
                return AIChunk::ThinkingBlock{body};
            case BodyKind::shortArgs:
                // The short form sends bare argument text with no tool id, so a consumer has to
                // relate the fragment to a tool in some other way.
                return AIChunk::ToolArgsDelta{body, std::nullopt};
            case BodyKind::error:
                return AIChunk::Error{errorMessageOf(body)};
            // Leaves the switch for the shared JSON path below; every other kind has returned by
            // then.
            case BodyKind::json:
                break;
        }
        auto document = json::Document::parse(body.toUtf8());
        if (document && document->root().isObject()) {
            Members members(document->root());
            if (auto decoded = matched->decoder(members)) {
                // The move is spelled out because a dereferenced optional is not moved from by a
                // plain return, and the chunk would be copied.
                return std::move(*decoded);
            }
        }
        // Reached when the body is not a JSON object or its decoder refused it. A known prefix can
        // therefore also arrive as Unknown.
        return AIChunk::Unknown{prefixText, body};
    }();
    AIChunk chunk{value};
    logResult(chunk);
    return chunk;
}

}  // namespace vivevod
