#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

namespace vivevod {

// The process-wide capture point of product-analytics events ("feature:focus_mode_toggled" with
// its properties). The analytics client (opt-in, batching, sending) is not built yet: until it
// installs its sink, captured events are dropped. Safe from any thread; the sink is called on
// the capturing thread.
class TelemetryClient {
  public:
    using Sink = std::function<void(const QString& event, const QVariantMap& properties)>;

    static TelemetryClient& shared();

    void capture(const QString& event, const QVariantMap& properties = {});
    // Replaces the sink; an empty one drops events.
    void setSink(Sink sink);

  private:
    std::mutex m_mutex;
    Sink m_sink;
};

}  // namespace vivevod
