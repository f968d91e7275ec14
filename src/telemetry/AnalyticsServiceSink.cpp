/*
 * Turns telemetry calls into JSON items, queues them and posts them in batches over HTTP. Callers
 * on any thread only append under the mutex; scheduleFlush() then hands over to the sink's own
 * thread, where flush() takes a batch off the queue and sends it. The reply handler either puts a
 * failed batch back or goes on with what still waits. The mutex guards the queue and the scheduled
 * flag, while the in-flight flag is left to the sink's thread and keeps requests one at a time.
 */
#include "AnalyticsServiceSink.h"

#include "TelemetryLogging.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vivevod {
namespace {

// Taken when an item is queued, so neither the flush delay nor a retry shifts the time of the
// event.
QString timestampNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonValue jsonOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QJsonValue(QJsonValue::Null);
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        default:
            return value.toString();
    }
}

}  // namespace

AnalyticsServiceSink::AnalyticsServiceSink(TelemetryConfig config, QObject* parent)
    : AnalyticsServiceSink(std::move(config), Options(), parent) {}

AnalyticsServiceSink::AnalyticsServiceSink(TelemetryConfig config, Options options, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_options(options) {
    m_network = new QNetworkAccessManager(this);
}

AnalyticsServiceSink::~AnalyticsServiceSink() = default;

void AnalyticsServiceSink::capture(const QString& event, const QString& distinctId,
                                   const QVariantMap& properties) {
    QJsonObject values;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        values.insert(it.key(), jsonOf(it.value()));
    }
    enqueue(QJsonObject{{QStringLiteral("type"), QStringLiteral("capture")},
                        {QStringLiteral("event"), event},
                        {QStringLiteral("distinct_id"), distinctId},
                        {QStringLiteral("properties"), values},
                        {QStringLiteral("timestamp"), timestampNow()}});
}

void AnalyticsServiceSink::alias(const QString& distinctId, const QString& alias) {
    enqueue(QJsonObject{{QStringLiteral("type"), QStringLiteral("alias")},
                        {QStringLiteral("distinct_id"), distinctId},
                        {QStringLiteral("alias"), alias},
                        {QStringLiteral("timestamp"), timestampNow()}});
}

void AnalyticsServiceSink::identify(const QString& distinctId) {
    enqueue(QJsonObject{{QStringLiteral("type"), QStringLiteral("identify")},
                        {QStringLiteral("distinct_id"), distinctId},
                        {QStringLiteral("timestamp"), timestampNow()}});
}

void AnalyticsServiceSink::enqueue(QJsonObject item) {
    bool full = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(item));
        // Trims from the front: with a limit of 1000, the 1001st item pushes out the oldest.
        while (int(m_queue.size()) > m_options.maxQueued) {
            m_queue.pop_front();
        }
        full = int(m_queue.size()) >= m_options.maxBatch;
    }
    // Called after the block above has released the mutex, because scheduleFlush() locks it again
    // and it is not recursive.
    scheduleFlush(full);
}

void AnalyticsServiceSink::scheduleFlush(bool now) {
    {
        std::lock_guard lock(m_mutex);
        // One pending timer serves all items that arrive while it runs. A full batch does not wait
        // for it; the older timer may still fire later and does nothing if it finds the queue
        // empty.
        if (m_flushScheduled && !now) {
            return;
        }
        m_flushScheduled = true;
    }
    const int delay = now ? 0 : m_options.flushDelayMs;
    // The timer has to start on the sink's thread, whose event loop will run it, while the caller
    // may be on another one.
    QMetaObject::invokeMethod(
        this, [this, delay] { QTimer::singleShot(delay, this, &AnalyticsServiceSink::flush); },
        Qt::QueuedConnection);
}

int AnalyticsServiceSink::queuedCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

void AnalyticsServiceSink::flush() {
    if (m_inFlight) {
        return;  // the answer of the running request schedules the next one
    }
    QJsonArray batch;
    {
        std::lock_guard lock(m_mutex);
        m_flushScheduled = false;
        // From here until the reply the items live only in `batch`, so queuedCount() does not
        // include them.
        while (!m_queue.empty() && batch.size() < m_options.maxBatch) {
            batch.append(m_queue.front());
            m_queue.pop_front();
        }
    }
    if (batch.isEmpty()) {
        return;
    }
    QUrl url = m_config.host;
    // A host path of "/ingest" becomes "/ingest/batch"; "/" or an empty path becomes "/batch".
    url.setPath(url.path().endsWith(QLatin1Char('/')) ? url.path() + QStringLiteral("batch")
                                                      : url.path() + QStringLiteral("/batch"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A stalled request must end at some point: while it is in flight, flush() sends nothing else.
    request.setTransferTimeout(30000);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("api_key"), m_config.apiKey},
                                                      {QStringLiteral("batch"), batch}})
                                .toJson(QJsonDocument::Compact);
    m_inFlight = true;
    QNetworkReply* reply = m_network->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, batch] {
        reply->deleteLater();
        m_inFlight = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP answer the attribute is unset and the status reads 0, which counts as a
        // failure.
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        bool more = false;
        if (!ok) {
            qCWarning(lcTelemetry, "analytics batch of %lld items failed: HTTP %d, error %d",
                      static_cast<long long>(batch.size()), status, int(reply->error()));
            std::lock_guard lock(m_mutex);
            // Goes backwards to restore the order: for a failed A, B with C waiting, B is pushed
            // first and then A, giving A, B, C.
            for (qsizetype i = batch.size() - 1; i >= 0; --i) {
                m_queue.push_front(batch.at(i).toObject());
            }
            // Items queued during the request may have filled the queue, so the oldest, now those
            // of the failed batch, go first.
            while (int(m_queue.size()) > m_options.maxQueued) {
                m_queue.pop_front();
            }
        } else {
            std::lock_guard lock(m_mutex);
            more = !m_queue.empty();
        }
        // Emitted with the mutex released and the in-flight flag cleared, so a slot may call
        // queuedCount() or flush().
        emit batchFinished(ok, int(batch.size()));
        // A success sends the remainder at once. A failure does not ask for an immediate retry,
        // which would loop for as long as the host is down.
        if (more) {
            scheduleFlush(true);
        } else if (!ok) {
            scheduleFlush(false);
        }
    });
}

// Sends batch after batch while a nested event loop waits for each answer, beginning with a
// request already running. With 120 items and batches of 50, that takes three requests of 50, 50
// and 20. The limit covers all of them together, not each one.
void AnalyticsServiceSink::flushBeforeExit(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (!m_inFlight) {
            if (queuedCount() == 0) {
                return;
            }
            flush();
            // Nothing was sent, so no batchFinished would come to end the wait below.
            if (!m_inFlight) {
                return;
            }
        }
        QEventLoop loop;
        // With the loop as context object, the connection ends when the loop goes out of scope at
        // the end of the pass.
        connect(this, &AnalyticsServiceSink::batchFinished, &loop,
                [&loop](bool ok, int) { loop.exit(ok ? 0 : 1); });
        // Time may have run out since the check at the top, so the interval is held to at least 1
        // ms.
        QTimer::singleShot(std::max<qint64>(1, timeoutMs - clock.elapsed()), &loop,
                           [&loop] { loop.exit(2); });
        if (loop.exec() != 0) {
            return;  // failed or out of time: what is left is dropped with the process
        }
    }
}

}  // namespace vivevod
