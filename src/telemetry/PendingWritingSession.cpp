/*
 * Turns a writing session into its stored JSON form and back, and into the body for upload. In
 * memory, times count from 1970; write() shifts them to the 2001 epoch and read() shifts them
 * back, so the two must change together. postBody() works from the in-memory value and formats the
 * same times as text. read() yields a whole record or none, never a partly filled one.
 */
#include "PendingWritingSession.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QDateTime>

#include <cmath>

namespace vivevod {

void PendingWritingSession::write(json::Writer& w) const {
    w.beginObject();
    w.key("sessionId");
    w.value(sessionId);
    w.key("startTime");
    // A start of 978307260 is stored as 60; a time before 2001 becomes negative.
    w.value(startTime - referenceDateOffset);
    w.key("endTime");
    w.value(endTime - referenceDateOffset);
    w.key("durationMs");
    w.value(durationMs);
    w.key("activeTimeMs");
    w.value(activeTimeMs);
    w.key("idleTimeMs");
    w.value(idleTimeMs);
    // An absent optional leaves out its key, so it is not written as null; a present 0 or empty
    // string is still written.
    const auto optionalInt = [&w](const char* key, const std::optional<std::int64_t>& v) {
        if (v) {
            w.key(key);
            w.value(*v);
        }
    };
    const auto optionalText = [&w](const char* key, const std::optional<QString>& v) {
        if (v) {
            w.key(key);
            w.value(*v);
        }
    };
    optionalInt("wordsWritten", wordsWritten);
    optionalInt("wordCountStart", wordCountStart);
    optionalInt("wordCountEnd", wordCountEnd);
    optionalText("scriptId", scriptId);
    optionalText("scriptTitle", scriptTitle);
    w.key("platform");
    w.value(platform);
    w.key("appVersion");
    w.value(appVersion);
    w.key("endReason");
    w.value(endReason);
    optionalText("uid", uid);
    w.endObject();
}

std::optional<PendingWritingSession> PendingWritingSession::read(json::Ref value) {
    if (!value.isValid() || !value.isObject()) {
        return std::nullopt;
    }
    // The helpers below clear this flag instead of returning early, so one test at the end decides
    // the outcome for the whole record.
    bool ok = true;
    const auto text = [&](const char* key) -> QString {
        const json::Ref v = value.find(key);
        if (!v.isValid() || !v.isString()) {
            ok = false;
            return {};
        }
        return v.toQString();
    };
    const auto integer = [&](const char* key) -> std::int64_t {
        const json::Ref v = value.find(key);
        const std::optional<std::int64_t> n =
            v.isValid() && v.isNumber() ? v.wholeInt64() : std::nullopt;
        if (!n) {
            // The 0 returned here does not reach the caller, since the cleared flag discards the
            // record.
            ok = false;
            return 0;
        }
        return *n;
    };
    const auto date = [&](const char* key) -> double {
        const json::Ref v = value.find(key);
        const std::optional<double> n = v.isValid() && v.isNumber() ? v.number() : std::nullopt;
        // A non-finite time is refused because the llround() in isoTime() has no meaningful result
        // for one.
        if (!n || !std::isfinite(*n)) {
            ok = false;
            return 0;
        }
        return *n + referenceDateOffset;
    };
    const auto optionalInt = [&](const char* key) -> std::optional<std::int64_t> {
        const json::Ref v = value.find(key);
        // Absent and null both mean no value and keep the record. A value of another type, or a
        // number that wholeInt64() gives no result for, fails the whole record.
        if (!v.isValid() || v.isNull()) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> n = v.isNumber() ? v.wholeInt64() : std::nullopt;
        if (!n) {
            ok = false;
        }
        return n;
    };
    const auto optionalText = [&](const char* key) -> std::optional<QString> {
        const json::Ref v = value.find(key);
        if (!v.isValid() || v.isNull()) {
            return std::nullopt;
        }
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toQString();
    };
    PendingWritingSession record;
    record.sessionId = text("sessionId");
    record.startTime = date("startTime");
    record.endTime = date("endTime");
    record.durationMs = integer("durationMs");
    record.activeTimeMs = integer("activeTimeMs");
    record.idleTimeMs = integer("idleTimeMs");
    record.wordsWritten = optionalInt("wordsWritten");
    record.wordCountStart = optionalInt("wordCountStart");
    record.wordCountEnd = optionalInt("wordCountEnd");
    record.scriptId = optionalText("scriptId");
    record.scriptTitle = optionalText("scriptTitle");
    record.platform = text("platform");
    record.appVersion = text("appVersion");
    record.endReason = text("endReason");
    record.uid = optionalText("uid");
    // Tested only after the last field, because a mistyped optional such as uid also clears it.
    if (!ok) {
        return std::nullopt;
    }
    return record;
}

QString PendingWritingSession::isoTime(double secondsSince1970) {
    // Rounding matters because a decimal fraction is rarely exact in a double: 1.005 * 1000.0
    // falls just under 1005, and a plain cast would give 1004.
    const auto ms = qint64(std::llround(secondsSince1970 * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The in-memory times already count from 1970, so the reference offset must not be applied here.
// The keys match the stored ones, but start and end are text: 978307200.25 becomes
// "2001-01-01T00:00:00.250Z".
JSONObject PendingWritingSession::postBody() const {
    JSONObject body;
    body[QStringLiteral("sessionId")] = JSONValue(sessionId);
    body[QStringLiteral("startTime")] = JSONValue(isoTime(startTime));
    body[QStringLiteral("endTime")] = JSONValue(isoTime(endTime));
    body[QStringLiteral("durationMs")] = JSONValue(durationMs);
    body[QStringLiteral("activeTimeMs")] = JSONValue(activeTimeMs);
    body[QStringLiteral("idleTimeMs")] = JSONValue(idleTimeMs);
    body[QStringLiteral("platform")] = JSONValue(platform);
    body[QStringLiteral("appVersion")] = JSONValue(appVersion);
    body[QStringLiteral("endReason")] = JSONValue(endReason);
    if (scriptId) {
        body[QStringLiteral("scriptId")] = JSONValue(*scriptId);
    }
    if (scriptTitle) {
        body[QStringLiteral("scriptTitle")] = JSONValue(*scriptTitle);
    }
    if (wordCountStart) {
        body[QStringLiteral("wordCountStart")] = JSONValue(*wordCountStart);
    }
    if (wordCountEnd) {
        body[QStringLiteral("wordCountEnd")] = JSONValue(*wordCountEnd);
    }
    if (wordsWritten) {
        body[QStringLiteral("wordsWritten")] = JSONValue(*wordsWritten);
    }
    return body;
}

}  // namespace vivevod
