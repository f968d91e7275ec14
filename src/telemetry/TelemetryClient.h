#pragma once

#include "TelemetryCapture.h"
#include "TelemetryEvent.h"
#include "TelemetrySink.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace vivevod {

class UserDefaults;

// The process-wide capture point of product analytics (TelemetryClient::shared()). Every event
// of the closed list goes through it; it decides whether the event may leave, stamps it with the
// distinct id and hands it to its sink. Until configure() every capture is dropped.
//
// What may leave:
// - capture(): only while the writer has opted in ("vivevod.analyticsEnabled").
// - captureRequired(): always, marked "is_required_telemetry": true.
// The identity: while opted in, events carry the signed-in account's user id once identify()
// named one, else the anonymous install id. While opted out, required events carry the install
// id only, and neither identify nor alias reaches the sink: an account identified while opted
// out is identified (and aliased to the install the first time) when the writer opts in.
//
// Any thread: one mutex guards the fields and is never held while the sink is called, so a sink
// may call back. identify() writes the aliased ids to the user defaults and so runs on the main
// thread, as do the sign-in notifications that call it.
class TelemetryClient final : public TelemetryCapture {
  public:
    static constexpr const char* aliasedUidsKey = "vivevod.telemetry.aliasedUids";

    TelemetryClient() = default;
    static TelemetryClient& shared();

    // Installs the sink, the install id, the opt-in and the defaults; anonymous again; reads the
    // aliased ids (none when the key is missing, not an array, or holds anything but texts).
    void configure(std::shared_ptr<TelemetrySink> sink, const QString& installId, bool isOptedIn,
                   UserDefaults* defaults);
    // Back to the unconfigured state (no sink, empty ids, opted out).
    void unconfigure();

    void capture(TelemetryEvent event, const QVariantMap& properties = {});
    void captureRequired(TelemetryEvent event, const QVariantMap& properties = {});
    // Opting out sends "analytics:opt_out" (required) before it takes effect; opting in takes
    // effect, identifies a signed-in account, then sends "analytics:opt_in" (required). No
    // change, no event.
    void setOptIn(bool optedIn);
    bool optedIn() const;
    // The id the next ordinary capture would carry.
    QString distinctId() const;
    // Attributes following events to the account (empty ids are ignored).
    void identify(const QString& userUid);
    // Attributes following events to the install id again.
    void resetToAnon();

    // TelemetryCapture: the windows capture by wire name; a name outside the closed list is
    // dropped with a warning.
    void capture(const QString& event, const QVariantMap& properties) override;
    bool fireOnce(const QString& key, const QString& event, const QVariantMap& properties) override;

  private:
    void send(TelemetryEvent event, QVariantMap properties, bool required);
    // Identify (and alias the first time) under the sink; call without the lock.
    void identifyWithSink(const QString& userUid);

    mutable std::mutex m_mutex;
    std::shared_ptr<TelemetrySink> m_sink;
    QString m_installId;
    std::optional<QString> m_accountUid;
    bool m_isOptedIn = false;
    QSet<QString> m_aliasedUids;
    UserDefaults* m_defaults = nullptr;
};

}  // namespace vivevod
