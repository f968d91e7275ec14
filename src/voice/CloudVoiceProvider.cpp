/*
 * Talks to the cloud voice service over HTTP: it fetches the catalog, estimates credits,
 * synthesizes batches of lines and downloads samples. Each request passes through send, which adds
 * the credentials and checks for a cancel; statusError then turns a bad status into a VoiceError.
 * The last catalog lives in m_box, filled from the store at construction and by fetchCatalog, and
 * the model, limit, estimate and sample lookups read it from there. A batch that is cut off leaves
 * its request id in m_halted, so that sending the same lines again resumes under that id.
 */
#include "CloudVoiceProvider.h"

#include "VoiceCache.h"
#include "json/JsonRecord.h"

#include <QHostAddress>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <cmath>
#include <limits>

namespace vivevod {

namespace {

// Adds the component below the base's whole path, with one slash between: "/v1" and "catalog" give
// "/v1/catalog". QUrl::resolved would replace the last segment and give "/catalog".
QUrl appendPath(const QUrl& base, const QString& component) {
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    url.setPath(path + component);
    return url;
}

QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The error record of a 429 answer; nothing when the body does not read as one.
std::optional<std::optional<QString>> errorCode(const QByteArray& body) {
    // Two levels of optional: the outer is empty when the body can't be read, the inner when it
    // reads but carries no "code". Callers have to test both.
    auto decoded = json::decodeBytes<std::optional<QString>>(
        body, [](json::Ref root, json::DecodeContext& ctx) {
            json::ObjectReader r(root, ctx);
            return r.optString("code");
        });
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

// Only this one code among the 429 answers means that waiting helps; post sleeps on it, while
// other 429 answers go straight back to the caller.
bool isBusy(const VoiceHttpResponse& response) {
    if (response.status != 429) {
        return false;
    }
    const auto code = errorCode(response.body);
    return code && *code == QLatin1String("batch_in_progress");
}

// Nothing means success, that is any 2xx. The order matters: the special statuses come before the
// general 4xx rule, which would otherwise swallow them.
std::optional<VoiceError> statusError(const VoiceHttpResponse& response) {
    const int status = response.status;
    if (status >= 200 && status <= 299) {
        return std::nullopt;
    }
    if (status == 401 || status == 403) {
        return VoiceError::unauthorized();
    }
    if (status == 402) {
        return VoiceError::paymentRequired();
    }
    if (status == 404) {
        return VoiceError::unavailable();
    }
    if (status == 429) {
        const auto code = errorCode(response.body);
        // Paused credits arrive as a 429 but are reported like a 402, so the caller sees a payment
        // matter and not a rate limit.
        if (code && *code == QLatin1String("credits_paused")) {
            return VoiceError::paymentRequired();
        }
        if (code && *code) {
            return VoiceError::rateLimited(**code);
        }
        return VoiceError::rateLimited(QStringLiteral("rate_limited"));
    }
    const QString text = QStringLiteral("HTTP ") + QString::number(status);
    // What remains of 4xx counts as a refusal of the request, and everything else as a transport
    // trouble: 409 gives synthesisFailed "HTTP 409", 503 gives transport "HTTP 503".
    if (status >= 400 && status <= 499) {
        return VoiceError::synthesisFailed(text);
    }
    return VoiceError::transport(text);
}

VoiceFailure failure(VoiceError error) {
    return VoiceFailure(std::move(error));
}

// The wire form of the catalog answer, turned into the provider's catalog.
std::optional<CloudVoiceCatalog> decodeCatalog(const QByteArray& body, const QUrl& baseURL) {
    // More lenient than CloudVoiceCatalog::fromJson, and shaped differently: gender, age, accent
    // and character sit under "tags", and vendors come as an array. A change to the catalog's
    // fields usually touches both readers.
    auto decoded = json::decodeBytes<CloudVoiceCatalog>(body, [&baseURL](json::Ref root,
                                                                         json::DecodeContext& ctx) {
        CloudVoiceCatalog out;
        json::ObjectReader r(root, ctx);
        const json::Ref list = r.required("voices");
        if (ctx.failed() || !json::expectKind(list, json::Kind::Array, ctx)) {
            return out;
        }
        for (const json::Ref element : list.elements()) {
            json::ObjectReader v(element, ctx);
            CloudVoiceCatalog::Voice voice;
            voice.id = v.string("id");
            voice.name = v.string("name");
            // A voice without a language counts as "en-US", and below, one without an availability
            // counts as available, so a short record is still offered.
            voice.language = v.optString("language").value_or(QStringLiteral("en-US"));
            voice.vendor = v.string("vendor");
            voice.model = v.string("model");
            if (const json::Ref tags = v.optional("tags"); tags.isValid() && !ctx.failed()) {
                json::ObjectReader t(tags, ctx);
                voice.gender = t.optString("gender");
                voice.age = t.optString("age");
                voice.accent = t.optString("accent");
                if (const json::Ref words = t.optional("character"); words.isValid()) {
                    voice.character = json::ValueCodec<std::vector<QString>>::read(words, ctx);
                }
            }
            if (const auto sample = v.optString("sampleUrl")) {
                const QUrl url(*sample, QUrl::StrictMode);
                if (url.isValid() && !sample->isEmpty()) {
                    // The stored form drops relative addresses, so they are made absolute here.
                    // Resolving follows the URL rules: "samples/a.mp3" against the path "/v1/"
                    // gives "/v1/samples/a.mp3", but against "/v1" it gives "/samples/a.mp3".
                    const QUrl absolute = url.isRelative() ? baseURL.resolved(url) : url;
                    if (absolute.isValid()) {
                        voice.sampleURL = absolute;
                    }
                }
            }
            voice.availability = v.optString("availability").value_or(QStringLiteral("available"));
            if (ctx.failed()) {
                return out;
            }
            out.voices.push_back(std::move(voice));
        }
        if (const auto disclosures = r.optional("disclosures"); disclosures.isValid()) {
            out.disclosures = json::ValueCodec<std::map<QString, QString>>::read(disclosures, ctx);
        }
        if (const json::Ref vendors = r.optional("vendors");
            vendors.isValid() && json::expectKind(vendors, json::Kind::Array, ctx)) {
            std::map<QString, QString> titles;
            for (const json::Ref element : vendors.elements()) {
                json::ObjectReader v(element, ctx);
                const QString vendor = v.string("vendor");
                const auto title = v.optString("title");
                // A vendor without a title is skipped, so vendorTitle later gives nothing for it.
                // If a vendor is listed twice, the later title wins.
                if (title && !title->isEmpty()) {
                    titles[vendor] = *title;
                }
            }
            // When no vendor had a title, vendorTitles stays unset, and toJson leaves the key out.
            if (!titles.empty()) {
                out.vendorTitles = std::move(titles);
            }
        }
        if (const json::Ref limits = r.optional("limits"); limits.isValid() && !ctx.failed()) {
            json::ObjectReader l(limits, ctx);
            const auto lines = l.optInteger("maxBatchLines");
            const auto characters = l.optInteger("maxBatchCharacters");
            // A limit of zero or less would leave no room for a single line, so it is ignored and
            // the provider's default applies.
            if (lines && *lines >= 1) {
                out.maxBatchLines = lines;
            }
            if (characters && *characters >= 1) {
                out.maxBatchCharacters = characters;
            }
        }
        return out;
    });
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

// One line of the synthesize answer as received: "audio" is still base64 text and "durationMs" is
// in milliseconds. readLine does the checking and converting.
struct WireResult {
    QString id;
    std::optional<QString> format;
    std::optional<double> durationMs;
    std::optional<QString> audio;
    std::optional<std::vector<WordTiming>> words;
    struct Error {
        QString code;
        bool retryable = false;
    };
    std::optional<Error> error;
};

struct SynthesizeAnswer {
    std::vector<WireResult> results;
    std::optional<double> balance;
};

std::optional<SynthesizeAnswer> decodeSynthesize(const QByteArray& body) {
    auto decoded =
        json::decodeBytes<SynthesizeAnswer>(body, [](json::Ref root, json::DecodeContext& ctx) {
            SynthesizeAnswer out;
            json::ObjectReader r(root, ctx);
            const json::Ref results = r.required("results");
            out.balance = r.optNumber("balance");
            if (ctx.failed() || !json::expectKind(results, json::Kind::Array, ctx)) {
                return out;
            }
            // Reading stops at the first malformed result. An "error" inside a well-formed result
            // is ordinary data and concerns its own line only.
            for (const json::Ref element : results.elements()) {
                json::ObjectReader v(element, ctx);
                WireResult result;
                result.id = v.string("id");
                result.format = v.optString("format");
                result.durationMs = v.optNumber("durationMs");
                result.audio = v.optString("audio");
                if (const json::Ref words = v.optional("words"); words.isValid() && !ctx.failed()) {
                    result.words = json::ValueCodec<std::vector<WordTiming>>::read(words, ctx);
                }
                if (const json::Ref error = v.optional("error"); error.isValid() && !ctx.failed()) {
                    json::ObjectReader e(error, ctx);
                    result.error = WireResult::Error{e.string("code"), e.boolean("retryable")};
                }
                if (ctx.failed()) {
                    return out;
                }
                out.results.push_back(std::move(result));
            }
            return out;
        });
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

// The clip's file extension from the result's format label: its first non-empty piece between
// "_", when that is a known audio extension; "mp3" otherwise.
QString extensionFromFormat(const std::optional<QString>& format) {
    if (format) {
        // "mp3_44100_128" gives "mp3", and "_wav" gives "wav", as the empty piece before the
        // underscore is passed over. A label with no usable piece falls through to the default.
        for (const QString& piece : format->split(u'_')) {
            if (!piece.isEmpty()) {
                return VoiceCache::safeExtension(piece);
            }
        }
    }
    return QStringLiteral("mp3");
}

// Turns one received result into audio or an error for that line alone, so a bad line does not
// spoil its neighbours. A null result means the answer had no entry with the line's id.
BatchSynthesizing::LineResult readLine(const WireResult* result, const SynthesisRequest& request) {
    if (result == nullptr) {
        return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("missing result")));
    }
    // An error wins over any audio that came with it.
    if (result->error) {
        const QString& code = result->error->code;
        // Both codes mean that this voice can't be used, so the error names the voice from the
        // request and drops the code.
        if (code == QLatin1String("voice_unavailable") || code == QLatin1String("voice_unpriced")) {
            return std::unexpected(VoiceError::unknownVoice(request.voiceId));
        }
        // The service's own flag picks the kind: a retryable code becomes a transport error, any
        // other a failed synthesis.
        return std::unexpected(result->error->retryable ? VoiceError::transport(code)
                                                        : VoiceError::synthesisFailed(code));
    }
    std::optional<QByteArray> data;
    if (result->audio) {
        auto decoded = QByteArray::fromBase64Encoding(result->audio->toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        // toLatin1 can't carry every character, so the original text is also checked to be plain
        // ASCII before the decoded bytes are accepted.
        const bool ascii = std::all_of(result->audio->begin(), result->audio->end(),
                                       [](QChar c) { return c.unicode() < 0x80; });
        if (decoded && ascii) {
            data = std::move(*decoded);
        }
    }
    if (!data) {
        return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("no audio")));
    }
    SynthesizedAudio audio;
    audio.data = std::move(*data);
    audio.fileExtension = extensionFromFormat(result->format);
    // 1500 ms becomes 1.5 seconds. A zero, negative or non-finite length leaves the duration
    // unset.
    if (result->durationMs && std::isfinite(*result->durationMs) && *result->durationMs > 0) {
        audio.duration = *result->durationMs / 1000.0;
    }
    if (result->words) {
        // The timings come from outside and may point past the text, so they are clamped to its
        // length in QChars. If none survive, the field stays unset instead of holding an empty
        // list.
        auto words = word_timings::clamped(*result->words, request.text.size());
        if (!words.empty()) {
            audio.wordTimings = std::move(words);
        }
    }
    return audio;
}

// Writes the lines into w, which holds the output; the returned array is empty. synthesizeBody and
// batchKey share this, so whatever is added to a line also becomes part of the key that recognizes
// a halted batch.
QByteArray encodeLines(const std::vector<SynthesisRequest>& requests, json::Writer& w) {
    w.beginArray();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const SynthesisRequest& request = requests[i];
        w.beginObject();
        w.key("delivery");
        w.value(delivery::rawValue(request.delivery));
        w.key("id");
        // The id is the line's position in the batch, "0" for the first. synthesizeBatch looks the
        // results up by the same number, so the two must stay in step.
        w.value(QString::number(i));
        if (request.seed) {
            w.key("seed");
            w.value(*request.seed);
        }
        // An empty tag is written like a missing one, so both give the same batch key.
        if (request.tag && !request.tag->isEmpty()) {
            w.key("tag");
            w.value(*request.tag);
        }
        w.key("text");
        w.value(request.text);
        w.key("voiceId");
        w.value(request.voiceId);
        w.endObject();
    }
    w.endArray();
    return {};
}

// The request id travels in the body, so sending the same bytes again repeats the same request and
// does not start a new one.
QByteArray synthesizeBody(const std::vector<SynthesisRequest>& requests, const QString& requestId) {
    json::Writer w(json::Writer::Style::Canonical);
    w.beginObject();
    w.key("lines");
    encodeLines(requests, w);
    w.key("requestId");
    w.value(requestId);
    w.endObject();
    return w.finish().value_or(QByteArray());
}

// The encoded lines without the request id: the same lines in the same order give the same key on
// every attempt. A changed text, voice, seed or order makes a different batch, which is never
// resumed under the old id.
QString batchKey(const std::vector<SynthesisRequest>& requests) {
    json::Writer w(json::Writer::Style::Canonical);
    encodeLines(requests, w);
    return QString::fromUtf8(w.finish().value_or(QByteArray()));
}

}  // namespace

CloudVoiceProvider::CloudVoiceProvider(QUrl baseURL, std::shared_ptr<VoiceTransport> transport,
                                       QString model, QString clientHeader, TokenSource bearerToken,
                                       std::function<void(std::int64_t)> onBalance,
                                       std::optional<CloudCatalogStore> catalogStore, Sleep sleep)
    : m_baseURL(std::move(baseURL)),
      m_transport(std::move(transport)),
      m_model(std::move(model)),
      m_clientHeader(std::move(clientHeader)),
      m_bearerToken(std::move(bearerToken)),
      m_onBalance(std::move(onBalance)),
      m_catalogStore(std::move(catalogStore)),
      m_sleep(std::move(sleep)) {
    // With the stored catalog in the box, models, limits and samples can be looked up before the
    // first fetch.
    if (m_catalogStore) {
        if (auto stored = m_catalogStore->load()) {
            m_box.set(std::move(stored));
        }
    }
}

// The wait used between busy answers. The task gives true when the time ran out and false when the
// wait was cancelled, before or during it.
CloudVoiceProvider::Sleep CloudVoiceProvider::timerSleep() {
    return [](double seconds, CancelToken::Shared cancel) -> QCoro::Task<bool> {
        if (CancelToken::isCancelled(cancel)) {
            co_return false;
        }
        QTimer timer;
        timer.setSingleShot(true);
        // The timer counts whole milliseconds: 0.25 seconds becomes 250, and a fraction below one
        // is cut off.
        timer.start(std::chrono::milliseconds(qint64(seconds * 1000)));
        // A cancel ends the wait on the timer's own thread; the registration goes first.
        CancelToken::Registration waking;
        if (cancel) {
            // The cancel may come from another thread, and a QTimer may only be started on its
            // own, hence the queued call. It restarts the timer at zero instead of stopping it,
            // because the await below needs a timeout to wake up.
            waking = cancel->onCancel([target = &timer] {
                QMetaObject::invokeMethod(
                    target, [target] { target->start(0); }, Qt::QueuedConnection);
            });
        }
        co_await timer;
        // A cancelled wait also ends by a timeout, so only the token can tell the two apart.
        co_return !CancelToken::isCancelled(cancel);
    };
}

// A voice the catalog doesn't know, or no catalog at all, gives the model set at construction. The
// pointer leads into a local copy, so the model is returned by value.
QString CloudVoiceProvider::modelForVoice(const QString& voiceId) const {
    if (const auto catalog = m_box.get()) {
        if (const CloudVoiceCatalog::Voice* voice = catalog->voice(voiceId)) {
            return voice->model;
        }
    }
    return m_model;
}

// The catalog's limit applies once one is known, so the value can change after a fetch; until then
// the default holds.
std::int64_t CloudVoiceProvider::maxBatchLines() const {
    const auto catalog = m_box.get();
    return catalog && catalog->maxBatchLines ? *catalog->maxBatchLines : defaultMaxBatchLines;
}

std::int64_t CloudVoiceProvider::maxBatchCharacters() const {
    const auto catalog = m_box.get();
    return catalog && catalog->maxBatchCharacters ? *catalog->maxBatchCharacters
                                                  : defaultMaxBatchCharacters;
}

// Decides whether a sample request may carry the credentials. Scheme, host and port must all match
// the base; port(-1) gives -1 when no port is written, so an explicit 443 does not match a base
// without one. Plain http passes only for a numeric loopback address, since QHostAddress does not
// look up names.
bool CloudVoiceProvider::isApiOrigin(const QUrl& url) const {
    if (url.scheme() != m_baseURL.scheme() || url.host() != m_baseURL.host() ||
        url.port(-1) != m_baseURL.port(-1)) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// The one way out to the transport. An answer with any status is a success here, and callers have
// to check the status themselves. The arguments are taken by value because the coroutine can
// outlive the caller's expressions.
QCoro::Task<std::expected<VoiceHttpResponse, VoiceError>> CloudVoiceProvider::send(
    QUrl url, QByteArray method, std::optional<QByteArray> body, int timeoutSeconds,
    bool withCredentials, CancelToken::Shared cancel) {
    if (CancelToken::isCancelled(cancel)) {
        co_return std::unexpected(VoiceError::cancelled());
    }
    VoiceHttpRequest request;
    request.url = url;
    request.method = method;
    request.timeout = std::chrono::seconds(timeoutSeconds);
    request.cancel = cancel;
    if (body) {
        request.headers["Content-Type"] = "application/json";
        request.body = std::move(body);
    }
    if (withCredentials) {
        // The client header goes only with the credentials, so a sample on another host gets
        // neither.
        request.headers["X-Vivevod-Client"] = m_clientHeader.toUtf8();
        std::optional<QString> token;
        if (m_bearerToken) {
            token = co_await m_bearerToken();
        }
        // Without a token source, or when it has no token to give, the request ends here and
        // nothing is sent.
        if (!token) {
            co_return std::unexpected(VoiceError::unauthorized());
        }
        request.headers["Authorization"] = "Bearer " + token->toUtf8();
    }
    // The token may have taken a while.
    if (CancelToken::isCancelled(cancel)) {
        co_return std::unexpected(VoiceError::cancelled());
    }
    co_return co_await m_transport->send(std::move(request));
}

// Goes to the network on each call. Only a catalog that decodes replaces the one in the box and
// the file; after a transport error, a bad status other than 404 or a malformed body, the old one
// stays in use.
QCoro::Task<std::expected<CloudVoiceCatalog, VoiceFailure>> CloudVoiceProvider::fetchCatalog() {
    auto response = co_await send(appendPath(m_baseURL, QStringLiteral("catalog")), "GET",
                                  std::nullopt, 60, true);
    if (!response) {
        co_return std::unexpected(failure(response.error()));
    }
    // Tested ahead of statusError, which would report a 404 without forgetting anything. Here it
    // means that there is no catalog, so the copies in memory and on disk both go.
    if (response->status == 404) {
        m_box.set(std::nullopt);
        if (m_catalogStore) {
            m_catalogStore->clear();
        }
        co_return std::unexpected(VoiceFailure(CloudCatalogError::unavailable));
    }
    if (auto error = statusError(*response)) {
        co_return std::unexpected(failure(*error));
    }
    auto catalog = decodeCatalog(response->body, m_baseURL);
    if (!catalog) {
        co_return std::unexpected(
            failure(VoiceError::transport(QStringLiteral("malformed catalog"))));
    }
    m_box.set(*catalog);
    if (m_catalogStore) {
        m_catalogStore->save(*catalog);
    }
    co_return *catalog;
}

// Always asks the service and does not fall back on the stored catalog, so a failed fetch reaches
// the caller as an error.
QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>>
CloudVoiceProvider::voices() {
    auto catalog = co_await fetchCatalog();
    if (!catalog) {
        co_return std::unexpected(catalog.error());
    }
    co_return catalog->descriptors();
}

// Asks the service what a text of this size would cost with the given voices; nothing is computed
// locally.
QCoro::Task<std::expected<std::int64_t, VoiceFailure>> CloudVoiceProvider::estimateCredits(
    std::int64_t characters, std::int64_t lines, std::vector<QString> voiceIds) {
    json::Writer w(json::Writer::Style::Canonical);
    w.beginObject();
    w.key("characters");
    w.value(characters);
    w.key("lines");
    w.value(lines);
    w.key("voiceIds");
    json::ValueCodec<std::vector<QString>>::write(w, voiceIds);
    w.endObject();
    auto response = co_await send(appendPath(m_baseURL, QStringLiteral("estimate")), "POST",
                                  w.finish().value_or(QByteArray()), 60, true);
    if (!response) {
        co_return std::unexpected(failure(response.error()));
    }
    if (auto error = statusError(*response)) {
        co_return std::unexpected(failure(*error));
    }
    auto credits = json::decodeBytes<std::int64_t>(response->body,
                                                   [](json::Ref root, json::DecodeContext& ctx) {
                                                       json::ObjectReader r(root, ctx);
                                                       return r.integer("credits");
                                                   });
    if (!credits) {
        co_return std::unexpected(
            failure(VoiceError::transport(QStringLiteral("malformed estimate"))));
    }
    co_return *credits;
}

QCoro::Task<std::expected<std::int64_t, VoiceFailure>> CloudVoiceProvider::estimateCredits(
    std::int64_t characters) {
    std::vector<QString> ids;
    if (const auto catalog = m_box.get()) {
        ids = catalog->availableVoiceIDs();
    }
    // Empty both when no catalog is known and when the known one has no available voice. Either
    // way one fetch is tried, and if that brings no voice, the estimate ends as unavailable and is
    // not sent with an empty list.
    if (ids.empty()) {
        auto fetched = co_await fetchCatalog();
        if (!fetched) {
            co_return std::unexpected(fetched.error());
        }
        ids = fetched->availableVoiceIDs();
        if (ids.empty()) {
            co_return std::unexpected(VoiceFailure(CloudCatalogError::unavailable));
        }
    }
    // This overload knows only the number of characters, so it sends 0 for the lines.
    co_return co_await estimateCredits(characters, 0, std::move(ids));
}

// Finding an entry also removes it, under one lock, so two runs of the same batch can't both
// resume one request id. If the run is cut off again, recordHalted puts the id back.
std::optional<QString> CloudVoiceProvider::takeHalted(const QString& key) {
    std::lock_guard lock(m_haltedLock);
    for (auto it = m_halted.begin(); it != m_halted.end(); ++it) {
        if (it->first == key) {
            QString requestId = it->second;
            m_halted.erase(it);
            return requestId;
        }
    }
    return std::nullopt;
}

void CloudVoiceProvider::recordHalted(const QString& key, const QString& requestId) {
    std::lock_guard lock(m_haltedLock);
    // A key appears at most once. The old entry goes first, so the new one lands at the back as
    // the most recent.
    std::erase_if(m_halted, [&key](const auto& entry) { return entry.first == key; });
    m_halted.emplace_back(key, requestId);
    // Entries sit from oldest to newest, so the one halted longest ago is forgotten first. Its
    // lines then go out under a fresh id.
    while (m_halted.size() > haltedBatchesKept) {
        m_halted.pop_front();
    }
}

// Sends one body until there is an answer to hand back. Transport errors are resent and busy
// answers waited out, each with its own budget for the whole call. gaveUp is true only when the
// service was still busy after the last wait. The observer hears true at most once, at the first
// resend or wait, and then false on the way out.
QCoro::Task<std::expected<CloudVoiceProvider::Posted, VoiceError>> CloudVoiceProvider::post(
    QByteArray body, bool resumed, WaitingObserver onWaiting, CancelToken::Shared cancel) {
    int resends = 0;
    int waits = 0;
    bool announced = false;
    const auto announce = [&] {
        if (!announced) {
            announced = true;
            if (onWaiting) {
                onWaiting(true);
            }
        }
    };
    // Each return below calls this first. An exit without it would leave the observer waiting
    // after the call has ended; with nothing announced it does nothing.
    const auto settle = [&] {
        if (announced && onWaiting) {
            onWaiting(false);
        }
    };
    for (;;) {
        // The body is copied and not moved, since each pass sends the same bytes with the same
        // request id.
        auto response = co_await send(appendPath(m_baseURL, QStringLiteral("synthesize")), "POST",
                                      body, 300, true, cancel);
        if (!response) {
            // Resent at once, without a pause. Other errors, such as a cancel or a missing token,
            // would not get better by repeating and end the call.
            if (response.error().kind == VoiceError::Kind::transport &&
                resends < transportResends) {
                announce();
                ++resends;
                continue;
            }
            settle();
            co_return std::unexpected(response.error());
        }
        // The first answer to a fresh batch goes back as it is, even a busy one, which the caller
        // then sees as rateLimited "batch_in_progress". Waiting makes sense only after a resend or
        // a resume, when the busy batch may be this very one from an earlier attempt.
        if (!resumed && resends == 0) {
            settle();
            co_return Posted{std::move(*response), false};
        }
        if (isBusy(*response)) {
            if (waits < busyWaits) {
                announce();
                bool waited = true;
                if (m_sleep) {
                    waited = co_await m_sleep(busyWaitSeconds, cancel);
                }
                // The token is asked as well, because a custom sleep may report a full wait
                // although a cancel came meanwhile.
                if (!waited || CancelToken::isCancelled(cancel)) {
                    settle();
                    co_return std::unexpected(VoiceError::cancelled());
                }
                ++waits;
                continue;
            }
            settle();
            // Out of waits: the busy answer is returned with gaveUp set, so the caller keeps the
            // request id for a later resume.
            co_return Posted{std::move(*response), true};
        }
        settle();
        co_return Posted{std::move(*response), false};
    }
}

// Same as the overload below, with an observer that ignores its calls and no way to cancel.
QCoro::Task<std::expected<std::vector<BatchSynthesizing::LineResult>, VoiceError>>
CloudVoiceProvider::synthesizeBatch(std::vector<SynthesisRequest> requests) {
    co_return co_await synthesizeBatch(
        std::move(requests), [](bool) {}, nullptr);
}

// Gives either one error for the whole batch or one result per request, in the order of the
// requests. The request id decides whether the lines are new work or the continuation of a halted
// batch.
QCoro::Task<std::expected<std::vector<BatchSynthesizing::LineResult>, VoiceError>>
CloudVoiceProvider::synthesizeBatch(std::vector<SynthesisRequest> requests,
                                    WaitingObserver onWaiting, CancelToken::Shared cancel) {
    if (requests.empty()) {
        co_return std::vector<LineResult>{};
    }
    const QString key = batchKey(requests);
    // From here on the id is held only by this call; postBatch has to record it again when the
    // batch is cut off.
    const std::optional<QString> halted = takeHalted(key);
    QString requestId = halted.value_or(newRequestId());
    bool resumed = halted.has_value();

    // Posts the body under `requestId`; records the batch as halted when it is cut off.
    const auto postBatch = [&]() -> QCoro::Task<std::expected<Posted, VoiceError>> {
        // The id and the flag are captured by reference, so the second call after a 409 sends the
        // new id and runs as a fresh batch.
        auto posted =
            co_await post(synthesizeBody(requests, requestId), resumed, onWaiting, cancel);
        if (!posted) {
            const auto kind = posted.error().kind;
            // After either of these the service may still have received the batch, so its id is
            // kept and the same lines can be resumed. The other kinds leave no record.
            if (kind == VoiceError::Kind::transport || kind == VoiceError::Kind::cancelled) {
                recordHalted(key, requestId);
            }
        } else if (posted->gaveUp) {
            recordHalted(key, requestId);
        }
        co_return posted;
    };

    auto posted = co_await postBatch();
    if (!posted) {
        co_return std::unexpected(posted.error());
    }
    // Only a resumed batch gets this second chance, and only once. A 409 for a fresh one falls
    // through to statusError and becomes synthesisFailed "HTTP 409".
    if (resumed && posted->response.status == 409) {
        // The service no longer knows that request id: send the lines as a fresh batch.
        requestId = newRequestId();
        resumed = false;
        posted = co_await postBatch();
        if (!posted) {
            co_return std::unexpected(posted.error());
        }
    }
    if (auto error = statusError(posted->response)) {
        co_return std::unexpected(*error);
    }
    auto answer = decodeSynthesize(posted->response.body);
    if (!answer) {
        co_return std::unexpected(
            VoiceError::transport(QStringLiteral("malformed synthesize response")));
    }
    if (answer->balance && m_onBalance) {
        // A balance that is not finite or lies outside the integer range is not passed on.
        const double floor = std::floor(*answer->balance);
        // The bounds lie just inside the 64-bit range, about 9.22e18, since converting a double
        // from beyond it is undefined. A balance of 12.7 is passed on as 12, and -0.5 as -1.
        if (std::isfinite(floor) && floor >= -9.2e18 && floor <= 9.2e18) {
            m_onBalance(std::int64_t(floor));
        }
    }
    // The pointers lead into answer->results, which must not change or go away until the loop
    // below is done. If an id comes twice, the later result wins.
    std::map<QString, const WireResult*> byId;
    for (const WireResult& result : answer->results) {
        byId[result.id] = &result;
    }
    std::vector<LineResult> results;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Looked up by id, not by position, so the service may answer in any order. A line without
        // an answer gets a null and from it the error "missing result"; ids that were not asked
        // for are ignored.
        const auto it = byId.find(QString::number(i));
        results.push_back(readLine(it == byId.end() ? nullptr : it->second, requests[i]));
    }
    co_return results;
}

// A batch of one. An error of the whole batch and an error of its single line both come out as
// this call's error.
QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> CloudVoiceProvider::synthesize(
    SynthesisRequest request) {
    std::vector<SynthesisRequest> batch;
    batch.push_back(std::move(request));
    auto results = co_await synthesizeBatch(std::move(batch));
    if (!results) {
        co_return std::unexpected(results.error());
    }
    if (results->empty()) {
        co_return std::unexpected(VoiceError::synthesisFailed(QStringLiteral("empty result")));
    }
    co_return std::move(results->front());
}

// Has three outcomes: an error when a request fails, an empty optional when the voice is unknown,
// has no sample or the sample is empty, and otherwise the audio.
QCoro::Task<std::expected<std::optional<SynthesizedAudio>, VoiceFailure>>
CloudVoiceProvider::sample(QString voiceId) {
    std::optional<CloudVoiceCatalog::Voice> voice;
    if (const auto catalog = m_box.get()) {
        if (const CloudVoiceCatalog::Voice* found = catalog->voice(voiceId)) {
            // Copied, because the catalog it lies in is a local copy that ends with this block.
            voice = *found;
        }
    }
    // Fetched only when the voice is unknown. A known voice without a sample gives the empty
    // result without a request.
    if (!voice) {
        auto fetched = co_await fetchCatalog();
        if (!fetched) {
            co_return std::unexpected(fetched.error());
        }
        if (const CloudVoiceCatalog::Voice* found = fetched->voice(voiceId)) {
            voice = *found;
        }
    }
    if (!voice || !voice->sampleURL) {
        co_return std::optional<SynthesizedAudio>();
    }
    const QUrl url = *voice->sampleURL;
    // A sample may lie on any host the catalog names, so the token goes along only when the
    // address belongs to the service itself.
    auto response = co_await send(url, "GET", std::nullopt, 60, isApiOrigin(url));
    if (!response) {
        co_return std::unexpected(failure(response.error()));
    }
    if (auto error = statusError(*response)) {
        co_return std::unexpected(failure(*error));
    }
    if (response->body.isEmpty()) {
        co_return std::optional<SynthesizedAudio>();
    }
    const QByteArray type = response->header("content-type").toLower();
    SynthesizedAudio audio;
    audio.data = response->body;
    // Compared by prefix and in lower case, so "Audio/WAV; codecs=1" still counts as wav. Any
    // other type, or none, is taken for mp3.
    audio.fileExtension = (type.startsWith("audio/wav") || type.startsWith("audio/x-wav"))
                              ? QStringLiteral("wav")
                          : type.startsWith("audio/ogg") ? QStringLiteral("ogg")
                                                         : QStringLiteral("mp3");
    co_return std::optional<SynthesizedAudio>(std::move(audio));
}

}  // namespace vivevod
