/*
 * Records events, aliases and identifies in memory instead of sending them, so that they can be
 * read back. One mutex guards the three lists, which lets calls come from several threads. Order
 * is kept within each list but not between them.
 */
#include "InMemoryTelemetrySink.h"

namespace vivevod {

QString InMemoryTelemetrySink::describe(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("null");
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return value.toString();
}

void InMemoryTelemetrySink::capture(const QString& event, const QString& distinctId,
                                    const QVariantMap& properties) {
    // Keeps the original values beside their text forms, which the loop fills in before the lock
    // is taken.
    Captured captured{event, distinctId, {}, properties};
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        captured.properties[it.key()] = describe(it.value());
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(captured));
}

void InMemoryTelemetrySink::alias(const QString& distinctId, const QString& alias) {
    std::lock_guard lock(m_mutex);
    m_aliases.emplace_back(distinctId, alias);
}

void InMemoryTelemetrySink::identify(const QString& distinctId) {
    std::lock_guard lock(m_mutex);
    m_identifies.append(distinctId);
}

std::vector<InMemoryTelemetrySink::Captured> InMemoryTelemetrySink::events() const {
    // Returns a copy made under the lock, so later captures or a clear() do not touch what the
    // caller holds.
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::pair<QString, QString>> InMemoryTelemetrySink::aliases() const {
    std::lock_guard lock(m_mutex);
    return m_aliases;
}

QStringList InMemoryTelemetrySink::identifies() const {
    std::lock_guard lock(m_mutex);
    return m_identifies;
}

QStringList InMemoryTelemetrySink::eventNames() const {
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const Captured& captured : m_events) {
        names.append(captured.event);
    }
    return names;
}

void InMemoryTelemetrySink::clear() {
    // One lock spans all three lists, so a concurrent call lands wholly before or wholly after the
    // clearing.
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_aliases.clear();
    m_identifies.clear();
}

}  // namespace vivevod
