/*
 * Answers embedding requests on the fake backend service with vectors that tests can predict. The
 * constructor registers a route handler that checks the bearer and the body, records the call,
 * picks the model and writes one vector per text as JSON. The setters steer later answers through
 * a state object shared with that handler.
 */
#include "FakeEmbeddings.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QCryptographicHash>

#include <algorithm>
#include <tuple>

namespace vivevod::test {

FakeEmbeddings::FakeEmbeddings(FakeBackendService& service) {
    // The handler holds its own reference to the state instead of this, so the route keeps working
    // after the FakeEmbeddings object is gone.
    std::shared_ptr<State> state = m_state;
    service.setRouteHandler(
        "POST", QString::fromLatin1(path),
        [state](const FakeBackendService::Request& request,
                const std::optional<FakeBackendService::Account>& account) {
            if (!account) {
                return FakeBackendService::Answer{
                    401, QByteArrayLiteral("{\"error\":\"unauthenticated\"}")};
            }
            const auto document = json::Document::parse(request.body);
            // A body that doesn't parse or isn't an object leaves an invalid reference, which the
            // next check turns into a 400.
            const json::Ref texts = document && document->root().isObject()
                                        ? document->root().find("texts")
                                        : json::Ref();
            if (!texts.isValid() || !texts.isArray()) {
                return FakeBackendService::Answer{400, QByteArrayLiteral("{\"error\":\"texts\"}")};
            }
            Call call;
            for (const json::Ref text : texts.elements()) {
                // A non-string element is kept as an empty string so that answers stay aligned
                // with the positions in the request.
                call.texts.append(text.isString() ? text.toQString() : QString());
            }
            const json::Ref hint = document->root().find("taskHint");
            call.taskHint = hint.isValid() && hint.isString() ? hint.toQString() : QString();
            state->calls.push_back(call);

            QString model = state->model;
            int dim = state->dim;
            // Reached only by accepted requests, so a 401 or 400 uses up no queued model.
            if (!state->queued.empty()) {
                std::tie(model, dim) = state->queued.front();
                state->queued.pop_front();
            }
            json::Writer writer;
            writer.beginObject();
            writer.key("embeddings");
            writer.beginArray();
            // Vectors are dropped from the end: 3 texts with 1 dropped give 2 vectors, and
            // dropping 5 gives none. The recorded call still has all the texts.
            const qsizetype answered = std::max<qsizetype>(0, call.texts.size() - state->dropped);
            for (qsizetype i = 0; i < answered; ++i) {
                // A fixed vector is sent at its own length, while "dim" still reports the model's
                // dimension.
                const auto fixed = state->fixed.find(call.texts[i]);
                const std::vector<double> vector =
                    fixed != state->fixed.end() ? fixed->second : derivedVector(call.texts[i], dim);
                writer.beginArray();
                for (const double v : vector) {
                    writer.value(v);
                }
                writer.endArray();
            }
            writer.endArray();
            writer.key("model");
            writer.value(model);
            writer.key("dim");
            writer.value(std::int64_t(dim));
            writer.endObject();
            return FakeBackendService::Answer{200, writer.finish().value_or(QByteArray())};
        });
}

void FakeEmbeddings::setModel(const QString& model, int dim) {
    m_state->model = model;
    m_state->dim = dim;
}

// Each entry serves one accepted request, in order, before the model from setModel() applies
// again.
void FakeEmbeddings::queueModel(const QString& model, int dim) {
    m_state->queued.emplace_back(model, dim);
}

void FakeEmbeddings::setVector(const QString& text, std::vector<double> vector) {
    m_state->fixed[text] = std::move(vector);
}

void FakeEmbeddings::setDroppedVectors(int count) {
    m_state->dropped = count;
}

QStringList FakeEmbeddings::sentTexts() const {
    QStringList all;
    for (const Call& call : m_state->calls) {
        all.append(call.texts);
    }
    return all;
}

// Equal texts give equal vectors. The 32 digest bytes repeat, so component 32 equals component 0,
// and a smaller dimension yields a prefix of a larger one.
std::vector<double> FakeEmbeddings::derivedVector(const QString& text, int dim) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    std::vector<double> vector;
    for (int i = 0; i < dim; ++i) {
        // Maps a byte to between -0.996 and 0.996: 0 gives -127.5/128 and 128 gives 0.5/128. No
        // component is ever zero.
        vector.push_back((quint8(digest[i % digest.size()]) - 127.5) / 128.0);
    }
    return vector;
}

}  // namespace vivevod::test
