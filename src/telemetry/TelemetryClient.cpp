/*
 * Decides whether an event may leave and under which id, then hands it to the sink. Both capture()
 * overloads and captureRequired() end in send(), while identify() and setOptIn() share
 * identifyWithSink() for telling the sink about an account. Methods that call out copy what they
 * need under the mutex, release it and then call. configure() has to come first, since without a
 * sink nothing is passed on.
 */
#include "TelemetryClient.h"

#include "ActivationLatch.h"
#include "TelemetryLogging.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace vivevod {

TelemetryClient& TelemetryClient::shared() {
    static TelemetryClient client;
    return client;
}

// The stored ids are read into a local set before the lock is taken, so the mutex is not held
// during defaults access. The account is cleared, so identify() must be called again after a
// reconfiguration.
void TelemetryClient::configure(std::shared_ptr<TelemetrySink> sink, const QString& installId,
                                bool isOptedIn, UserDefaults* defaults) {
    QSet<QString> aliased;
    if (defaults) {
        const std::optional<JSONValue> stored =
            defaults->objectForKey(QString::fromLatin1(aliasedUidsKey));
        if (stored && stored->asArray()) {
            const JSONValue::Array& array = *stored->asArray();
            const bool allText = std::all_of(array.begin(), array.end(),
                                             [](const JSONValue& v) { return v.asString(); });
            if (allText) {
                for (const JSONValue& value : array) {
                    aliased.insert(*value.asString());
                }
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
    m_installId = installId;
    m_accountUid.reset();
    m_isOptedIn = isOptedIn;
    m_defaults = defaults;
    m_aliasedUids = std::move(aliased);
}

void TelemetryClient::unconfigure() {
    std::lock_guard lock(m_mutex);
    m_sink.reset();
    m_installId.clear();
    m_accountUid.reset();
    m_isOptedIn = false;
    m_defaults = nullptr;
    m_aliasedUids.clear();
}

void TelemetryClient::capture(TelemetryEvent event, const QVariantMap& properties) {
    send(event, properties, false);
}

void TelemetryClient::captureRequired(TelemetryEvent event, const QVariantMap& properties) {
    send(event, properties, true);
}

// `properties` is taken by value so that the marker can be added without touching the caller's
// map.
void TelemetryClient::send(TelemetryEvent event, QVariantMap properties, bool required) {
    std::shared_ptr<TelemetrySink> sink;
    QString distinct;
    {
        std::lock_guard lock(m_mutex);
        if (!m_sink || !(required || m_isOptedIn)) {
            return;
        }
        // The copied pointer keeps the sink alive for the call below even if unconfigure() runs on
        // another thread meanwhile.
        sink = m_sink;
        distinct = m_isOptedIn && m_accountUid ? *m_accountUid : m_installId;
    }
    // Without an id there is nobody to attribute the event to, so even a required one is dropped.
    if (distinct.isEmpty()) {
        return;
    }
    if (required) {
        properties.insert(QStringLiteral("is_required_telemetry"), true);
    }
    sink->capture(telemetry_event::rawValue(event), distinct, properties);
}

void TelemetryClient::setOptIn(bool optedIn) {
    std::optional<QString> account;
    {
        std::lock_guard lock(m_mutex);
        if (m_isOptedIn == optedIn) {
            return;
        }
        account = m_accountUid;
    }
    if (!optedIn) {
        // Sent while the flag is still true, so it carries the account id if there is one. It also
        // has to run before the lock below is taken: send() locks the same mutex, which is not
        // recursive.
        captureRequired(TelemetryEvent::analyticsOptOut);
        std::lock_guard lock(m_mutex);
        m_isOptedIn = false;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_isOptedIn = true;
    }
    // The account is announced first, so the opt-in event that follows already carries an id the
    // sink knows.
    if (account) {
        identifyWithSink(*account);
    }
    captureRequired(TelemetryEvent::analyticsOptIn);
}

bool TelemetryClient::optedIn() const {
    std::lock_guard lock(m_mutex);
    return m_isOptedIn;
}

QString TelemetryClient::distinctId() const {
    std::lock_guard lock(m_mutex);
    return m_isOptedIn && m_accountUid ? *m_accountUid : m_installId;
}

void TelemetryClient::identify(const QString& userUid) {
    if (userUid.isEmpty()) {
        return;
    }
    bool optedIn = false;
    {
        std::lock_guard lock(m_mutex);
        // Remembered even while opted out; setOptIn(true) picks it up from here.
        m_accountUid = userUid;
        optedIn = m_isOptedIn;
    }
    if (optedIn) {
        identifyWithSink(userUid);
    }
}

// For a new account u1 on install i1 the sink sees identify(i1), alias(i1, u1), identify(u1). For
// an account already in the set it sees only identify(u1).
void TelemetryClient::identifyWithSink(const QString& userUid) {
    std::shared_ptr<TelemetrySink> sink;
    QString installId;
    bool isNew = false;
    UserDefaults* defaults = nullptr;
    std::vector<QString> stored;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
        installId = m_installId;
        // Test and insert share one lock, so two threads naming the same account cannot both alias
        // it. Without a sink the id is not marked, which leaves the alias for a later call.
        if (!m_aliasedUids.contains(userUid) && sink) {
            m_aliasedUids.insert(userUid);
            isNew = true;
            defaults = m_defaults;
            stored.assign(m_aliasedUids.begin(), m_aliasedUids.end());
        }
    }
    if (!sink) {
        return;
    }
    if (isNew && defaults) {
        defaults->setStringArray(QString::fromLatin1(aliasedUidsKey), stored);
    }
    if (isNew && !installId.isEmpty()) {
        sink->identify(installId);
        sink->alias(installId, userUid);
    }
    sink->identify(userUid);
}

// The aliased ids are kept, so an account that signs in again is not aliased twice.
void TelemetryClient::resetToAnon() {
    std::shared_ptr<TelemetrySink> sink;
    QString installId;
    bool optedIn = false;
    {
        std::lock_guard lock(m_mutex);
        m_accountUid.reset();
        sink = m_sink;
        installId = m_installId;
        optedIn = m_isOptedIn;
    }
    if (sink && optedIn && !installId.isEmpty()) {
        sink->identify(installId);
    }
}

void TelemetryClient::capture(const QString& event, const QVariantMap& properties) {
    const std::optional<TelemetryEvent> known = telemetry_event::fromRawValue(event);
    if (!known) {
        // Logs only the length, so the rejected text itself stays out of the log.
        qCWarning(lcTelemetry, "dropped an event outside the closed list (%lld characters)",
                  static_cast<long long>(event.size()));
        return;
    }
    capture(*known, properties);
}

bool TelemetryClient::fireOnce(const QString& key, const QString& event,
                               const QVariantMap& properties) {
    const std::optional<TelemetryEvent> known = telemetry_event::fromRawValue(event);
    UserDefaults* defaults = nullptr;
    {
        // The lock covers only the pointer copy, because the latch receives this client and a
        // capture through it locks again. An unknown event name returns before the latch is
        // reached.
        std::lock_guard lock(m_mutex);
        defaults = m_defaults;
    }
    if (!known || !defaults) {
        return false;
    }
    return ActivationLatch::fireOnce(key, *known, properties, *defaults, *this);
}

}  // namespace vivevod
