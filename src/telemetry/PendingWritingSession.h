#pragma once

#include "json/JSONValue.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

namespace json {
class Ref;
class Writer;
}  // namespace json

// One ended (or, as a checkpoint, still running) writing session as it is stored and uploaded.
//
// Stored encoding (outbox and checkpoint files): a JSON object keyed by the field names; an
// absent optional is left out and a null reads as absent; the dates are seconds (with fraction)
// since 2001-01-01T00:00:00Z; a missing or mistyped required field fails the record.
//
// `uid` is the account the session was written under: it is stored, never uploaded, and the
// record is uploaded only while that account is signed in. `scriptId` is the script's opaque
// project id, never a path. Any thread.
struct PendingWritingSession {
    QString sessionId;
    double startTime = 0;  // seconds since 1970
    double endTime = 0;
    std::int64_t durationMs = 0;
    std::int64_t activeTimeMs = 0;
    std::int64_t idleTimeMs = 0;
    std::optional<std::int64_t> wordsWritten;
    std::optional<std::int64_t> wordCountStart;
    std::optional<std::int64_t> wordCountEnd;
    std::optional<QString> scriptId;
    std::optional<QString> scriptTitle;
    QString platform;
    QString appVersion;
    QString endReason;  // "timeout", "scriptChange", "sleep", "quit" or "recovered"
    std::optional<QString> uid;

    friend bool operator==(const PendingWritingSession&, const PendingWritingSession&) = default;

    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double referenceDateOffset = 978307200.0;

    void write(json::Writer& writer) const;
    static std::optional<PendingWritingSession> read(json::Ref value);

    // The upload body: "sessionId", "startTime", "endTime" (ISO 8601 UTC with milliseconds),
    // "durationMs", "activeTimeMs", "idleTimeMs", "platform", "appVersion", "endReason", and
    // each only when present: "scriptId", "scriptTitle", "wordCountStart", "wordCountEnd",
    // "wordsWritten". Never the uid.
    JSONObject postBody() const;
    static QString isoTime(double secondsSince1970);
};

}  // namespace vivevod
