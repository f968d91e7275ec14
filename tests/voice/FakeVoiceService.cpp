/*
 * Answers three voice routes with results computed from the request alone, so a test can work out
 * the expected reply by hand. The constructor installs one handler per route, and each turns away
 * a request without an account before it looks at anything else. The catalog handler reads what
 * the test stored per account, and the synthesize handler records request ids for the test to read
 * back. The estimate handler keeps no state.
 */
#include "FakeVoiceService.h"

#include "json/JSONValue.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

namespace vivevod::test {

namespace {

// Falls back to an empty byte array if the writer cannot finish.
QByteArray jsonBytes(const JSONValue& value) {
    json::Writer writer(json::Writer::Style::Canonical);
    value.toJson(writer);
    return writer.finish().value_or(QByteArray());
}

const QByteArray unauthenticated = "{\"error\":\"unauthenticated\"}";

}  // namespace

// Two of the handlers capture `this`, so this object must stay alive, and at the same address, for
// as long as the service may receive requests.
FakeVoiceService::FakeVoiceService(FakeBackendService& service) {
    using Answer = FakeBackendService::Answer;
    using Account = FakeBackendService::Account;
    using Request = FakeBackendService::Request;
    service.setRouteHandler(
        "GET", catalogPath(),
        [this](const Request&, const std::optional<Account>& account) -> Answer {
            if (!account) {
                return {401, unauthenticated};
            }
            // Looked up on each request, so a catalog set after construction, or replaced between
            // two requests, is the one served.
            const auto it = m_catalogs.find(account->uid);
            if (it == m_catalogs.end()) {
                return {404, "{}"};
            }
            return {200, it->second};
        });
    service.setRouteHandler(
        "POST", estimatePath(), [](const Request& request, const std::optional<Account>& account) {
            if (!account) {
                return Answer{401, unauthenticated};
            }
            const auto body = json::Document::parse(request.body);
            if (!body) {
                return Answer{400, "{}"};
            }
            const auto root = JSONValue::fromJson(body->root());
            const auto& object = *root.asObject();
            // 120 characters in 3 lines with 2 voice ids cost 120 + 30 + 2 = 152. Voice ids are
            // counted as sent, so a repeated id is charged twice.
            const std::int64_t credits = *object.at("characters").asInt() +
                                         10 * *object.at("lines").asInt() +
                                         std::int64_t(object.at("voiceIds").asArray()->size());
            JSONObject answer;
            answer[QStringLiteral("credits")] = JSONValue(credits);
            return Answer{200, jsonBytes(JSONValue(answer))};
        });
    service.setRouteHandler(
        "POST", synthesizePath(),
        [this](const Request& request, const std::optional<Account>& account) {
            if (!account) {
                return Answer{401, unauthenticated};
            }
            const auto body = json::Document::parse(request.body);
            if (!body) {
                return Answer{400, "{}"};
            }
            const auto root = JSONValue::fromJson(body->root());
            const auto& object = *root.asObject();
            // Recorded only once the account and the JSON have passed, so a 401 or 400 leaves no
            // id. A retry with the same id is listed again.
            m_requestIds.push_back(*object.at("requestId").asString());
            json::Writer w(json::Writer::Style::Canonical);
            w.beginObject();
            w.key("balance");
            w.value(12.7);
            w.key("results");
            w.beginArray();
            // One result per line, in request order. A failing line gets an error object in place
            // of its audio, while the reply stays 200 and the other lines are still answered.
            for (const JSONValue& line : *object.at("lines").asArray()) {
                const auto& fields = *line.asObject();
                const QString text = *fields.at("text").asString();
                w.beginObject();
                w.key("id");
                w.value(*fields.at("id").asString());
                if (*fields.at("voiceId").asString() == QLatin1String("gone")) {
                    w.key("error");
                    w.beginObject();
                    w.key("code");
                    w.value("voice_unavailable");
                    w.key("retryable");
                    w.value(false);
                    w.endObject();
                } else {
                    w.key("audio");
                    w.value(QString::fromLatin1(("clip:" + text.toUtf8()).toBase64()));
                    w.key("format");
                    w.value("wav_22050");
                    w.key("durationMs");
                    // Size counts UTF-16 units: "Hello" lasts 500 ms, and one emoji outside the
                    // basic plane lasts 200 ms.
                    w.value(double(text.size()) * 100);
                    w.key("words");
                    w.beginArray();
                    w.beginObject();
                    w.key("location");
                    w.value(std::int64_t(0));
                    w.key("length");
                    w.value(std::int64_t(text.size()));
                    w.key("start");
                    w.value(0.0);
                    w.key("duration");
                    // In seconds, unlike durationMs: "Hello" gives 0.5, so the single word ends
                    // exactly with the clip.
                    w.value(double(text.size()) / 10);
                    w.endObject();
                    w.endArray();
                }
                w.endObject();
            }
            w.endArray();
            w.endObject();
            return Answer{200, w.finish().value_or(QByteArray())};
        });
}

}  // namespace vivevod::test
