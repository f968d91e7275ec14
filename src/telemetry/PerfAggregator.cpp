/*
 * Collects timings under a lock and periodically turns them into summary events. record() fills a
 * ring per label; the timer set up by start() calls flush(), which takes all rings at once, groups
 * the labels by event and hands one property map per event to the capture function. The lock
 * guards only the samples, so sorting and sending do not hold up threads that record.
 */
#include "PerfAggregator.h"

#include "TelemetryClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vivevod {

PerfAggregator::PerfAggregator(Capture capture) : m_capture(std::move(capture)) {
    if (!m_capture) {
        m_capture = [](TelemetryEvent event, const QVariantMap& properties) {
            TelemetryClient::shared().capture(event, properties);
        };
    }
}

PerfAggregator::~PerfAggregator() {
    // The pointer is already null if the application, the timer's parent, was destroyed first, and
    // deleting null does nothing.
    delete m_timer.data();
}

PerfAggregator& PerfAggregator::shared() {
    static PerfAggregator* aggregator = new PerfAggregator();  // lives as long as the process
    return *aggregator;
}

void PerfAggregator::record(const QString& label, double ms) {
    std::lock_guard lock(m_mutex);
    Ring& ring = m_samples[label];
    if (ring.samples.size() < std::size_t(maxSamplesPerLabel)) {
        if (ring.samples.capacity() == 0) {
            ring.samples.reserve(64);
        }
        ring.samples.push_back(ms);
        return;
    }
    // next stays 0 while the ring fills, so once full it marks the oldest sample: the 1001st
    // overwrites index 0, the 1002nd index 1.
    ring.samples[std::size_t(ring.next)] = ms;
    ring.next = (ring.next + 1) % maxSamplesPerLabel;
}

void PerfAggregator::start(double flushIntervalSeconds) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    // The timer has to be created in the thread that runs it. The lambda runs at once when the
    // caller is on the application's thread and is queued there otherwise, so calls from several
    // threads take turns at the check for an existing timer.
    QMetaObject::invokeMethod(
        app,
        [this, flushIntervalSeconds] {
            if (m_timer) {
                return;
            }
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setInterval(int(flushIntervalSeconds * 1000));
            QObject::connect(timer, &QTimer::timeout, timer, [this] { flush(); });
            timer->start();
            m_timer = timer;
        },
        Qt::AutoConnection);
}

bool PerfAggregator::started() const {
    return !m_timer.isNull();
}

TelemetryEvent PerfAggregator::eventForLabel(const QString& label) {
    const QString lower = label.toLower();
    if (lower.contains(QLatin1String("parser"))) {
        return TelemetryEvent::perfParserTick;
    }
    if (lower.contains(QLatin1String("autosave"))) {
        return TelemetryEvent::perfAutosave;
    }
    if (lower.contains(QLatin1String("fileopen")) || lower.contains(QLatin1String("loadfolfile"))) {
        return TelemetryEvent::perfFileOpen;
    }
    // A label that matches no rule lands here, so a new kind of label needs its own rule above to
    // stay out of the typing figures.
    return TelemetryEvent::perfTypingLatency;
}

double PerfAggregator::percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const auto n = std::int64_t(sorted.size());
    const auto k = std::int64_t(std::ceil(p * double(n)));
    // With 10 samples, p = 0.95 gives k = ceil(9.5) = 10 and index 9; the clamp keeps p = 0 at
    // index 0.
    return sorted[std::size_t(std::min(std::max<std::int64_t>(k - 1, 0), n - 1))];
}

void PerfAggregator::flush() {
    QHash<QString, Ring> taken;
    {
        std::lock_guard lock(m_mutex);
        // The swap leaves an empty hash behind, so the next sample of a label starts a new ring
        // with next at 0.
        taken.swap(m_samples);
    }
    std::map<TelemetryEvent, std::vector<std::pair<QString, std::vector<double>>>> groups;
    for (auto it = taken.begin(); it != taken.end(); ++it) {
        groups[eventForLabel(it.key())].emplace_back(it.key(), std::move(it->samples));
    }
    const auto setFive = [](QVariantMap& properties, const QString& prefix,
                            const std::vector<double>& sorted) {
        const double sum = std::accumulate(sorted.begin(), sorted.end(), 0.0);
        properties.insert(prefix + QStringLiteral(".count"), qint64(sorted.size()));
        properties.insert(prefix + QStringLiteral(".avg_ms"), sum / double(sorted.size()));
        properties.insert(prefix + QStringLiteral(".p50_ms"), percentile(sorted, 0.50));
        properties.insert(prefix + QStringLiteral(".p95_ms"), percentile(sorted, 0.95));
        properties.insert(prefix + QStringLiteral(".p99_ms"), percentile(sorted, 0.99));
    };
    for (auto& [event, labels] : groups) {
        QVariantMap properties;
        std::vector<double> all;
        std::int64_t total = 0;
        for (auto& [label, samples] : labels) {
            if (samples.empty()) {
                continue;
            }
            std::sort(samples.begin(), samples.end());
            setFive(properties, label, samples);
            total += std::int64_t(samples.size());
            all.insert(all.end(), samples.begin(), samples.end());
        }
        if (!all.empty()) {
            // The overall figures need the pooled samples: {1, 1, 1} and {9} average 3 together,
            // while the mean of the two label averages is 5.
            std::sort(all.begin(), all.end());
            setFive(properties, QStringLiteral("overall"), all);
        }
        if (total > 0) {
            m_capture(event, properties);
        }
    }
}

}  // namespace vivevod
