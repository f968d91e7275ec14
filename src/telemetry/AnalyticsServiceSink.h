#pragma once

#include "TelemetryConfig.h"
#include "TelemetrySink.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <deque>
#include <mutex>

class QNetworkAccessManager;

namespace vivevod {

// The sink of the application: events, identifies and aliases are queued and posted in batches
// to "<host>/batch" as one JSON object {"api_key": key, "batch": [...]}, each item
// {"type": "capture" | "identify" | "alias", "event", "distinct_id", "alias", "properties",
// "timestamp" (ISO 8601 UTC with milliseconds)}. A batch leaves `flushDelayMs` after the first
// item waits, or at once when `maxBatch` items wait; one request at a time. A failed batch goes
// back to the front of the queue and is tried again with the next batch. The queue holds at most
// `maxQueued` items, the oldest dropped first.
//
// It sends only what the telemetry client hands it and captures nothing of its own (no
// lifecycle, screen or error capture). Log lines carry counts and statuses, never properties.
//
// capture(), alias() and identify() from any thread; the requests run on the thread the sink
// lives on (the main thread).
class AnalyticsServiceSink final : public QObject, public TelemetrySink {
    Q_OBJECT
  public:
    struct Options {
        int flushDelayMs = 10000;
        int maxBatch = 50;
        int maxQueued = 1000;
    };

    explicit AnalyticsServiceSink(TelemetryConfig config, QObject* parent = nullptr);
    AnalyticsServiceSink(TelemetryConfig config, Options options, QObject* parent = nullptr);
    ~AnalyticsServiceSink() override;

    void capture(const QString& event, const QString& distinctId,
                 const QVariantMap& properties) override;
    void alias(const QString& distinctId, const QString& alias) override;
    void identify(const QString& distinctId) override;
    void flushBeforeExit(int timeoutMs) override;

    // Posts what waits now (main thread).
    void flush();
    int queuedCount() const;
    bool requestInFlight() const { return m_inFlight; }

  signals:
    // A batch was answered (ok: a 2xx status).
    void batchFinished(bool ok, int items);

  private:
    void enqueue(QJsonObject item);
    void scheduleFlush(bool now);

    TelemetryConfig m_config;
    Options m_options;
    QNetworkAccessManager* m_network = nullptr;
    mutable std::mutex m_mutex;
    std::deque<QJsonObject> m_queue;
    bool m_flushScheduled = false;
    bool m_inFlight = false;
};

}  // namespace vivevod
