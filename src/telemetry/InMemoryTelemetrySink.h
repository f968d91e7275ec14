#pragma once

#include "TelemetrySink.h"

#include <QStringList>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vivevod {

// A sink that records everything in memory for inspection. Any thread.
class InMemoryTelemetrySink final : public TelemetrySink {
  public:
    struct Captured {
        QString event;
        QString distinctId;
        // Every value by its text ("3", "true", "null" for a null value).
        std::map<QString, QString> properties;
        // The values as captured.
        QVariantMap values;
    };

    void capture(const QString& event, const QString& distinctId,
                 const QVariantMap& properties) override;
    void alias(const QString& distinctId, const QString& alias) override;
    void identify(const QString& distinctId) override;

    std::vector<Captured> events() const;
    std::vector<std::pair<QString, QString>> aliases() const;
    QStringList identifies() const;
    // The wire names of the captured events, in order.
    QStringList eventNames() const;
    void clear();

    // The text a recorded property value takes.
    static QString describe(const QVariant& value);

  private:
    mutable std::mutex m_mutex;
    std::vector<Captured> m_events;
    std::vector<std::pair<QString, QString>> m_aliases;
    QStringList m_identifies;
};

}  // namespace vivevod
