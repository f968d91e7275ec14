#include "TelemetryClient.h"

namespace vivevod {

TelemetryClient& TelemetryClient::shared() {
    static TelemetryClient client;
    return client;
}

void TelemetryClient::capture(const QString& event, const QVariantMap& properties) {
    Sink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
    }
    if (sink) {
        sink(event, properties);
    }
}

void TelemetryClient::setSink(Sink sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

}  // namespace vivevod
