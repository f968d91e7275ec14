#pragma once

#include <QString>
#include <QVariantMap>

namespace vivevod {

// Where analytics events leave the process. The telemetry client decides what may leave (the
// opt-in, required events, the distinct id) and calls a sink outside its lock, from whichever
// thread captured; a sink must be safe from any thread, return at once and send nothing of its
// own accord.
class TelemetrySink {
  public:
    virtual ~TelemetrySink() = default;
    // An event by its wire name, attributed to `distinctId`, with its properties (texts,
    // integers, doubles, Booleans, null).
    virtual void capture(const QString& event, const QString& distinctId,
                         const QVariantMap& properties) = 0;
    // `alias` is merged with the existing identity `distinctId`.
    virtual void alias(const QString& distinctId, const QString& alias) = 0;
    // Following events are attributed to `distinctId`.
    virtual void identify(const QString& distinctId) = 0;
    // Sends what waits, waiting up to `timeoutMs` (at quit). Main thread. A sink that keeps
    // nothing back does nothing.
    virtual void flushBeforeExit(int timeoutMs) { (void)timeoutMs; }
};

}  // namespace vivevod
