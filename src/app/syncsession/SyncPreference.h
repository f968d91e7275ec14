#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QNetworkInformation;

namespace vivevod {

class UserDefaults;

namespace sync_preference {
inline constexpr const char* globalKey = "vivevod.syncEnabled";
}  // namespace sync_preference

// The writer's choice whether scripts sync: per account in the user defaults under
// "vivevod.syncEnabled." + SHA-256(account scope) in hex, with the older global entry as the
// fallback (moved to the account's entry the first time an account reads it). "unchosen" is
// never stored. Main thread (the user defaults are).
enum class SyncPreference { unchosen, on, off };

QString rawValue(SyncPreference preference);
std::optional<SyncPreference> syncPreferenceFromRawValue(const QString& raw);

struct SyncPreferenceStore {
    static QString accountKey(const QString& scope);
    static SyncPreference load(const std::optional<QString>& scope, UserDefaults& defaults);
    // Writes for `scope` (removing the global entry then), or globally without one; emits
    // SyncSignals::preferenceDidChange when `notify`.
    static void store(SyncPreference preference, const std::optional<QString>& scope,
                      UserDefaults& defaults, bool notify);
    // The signed-in user's id when the authentication client is configured and has a user.
    static std::optional<QString> currentScope();
};

// Whether this machine has a usable network path: only a reachability of Online counts. Starts
// the system's network information once; every real change emits onlineChanged() and then
// SyncSignals::reachabilityDidChange. Main thread.
class SyncNetworkReachability : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineChanged)
  public:
    static SyncNetworkReachability& shared();
    bool isOnline() const { return m_isOnline; }
    bool isStarted() const { return m_started; }
    // Starts following the system once; a second call does nothing.
    void start();
    void update(bool isOnline);

  signals:
    void onlineChanged();

  private:
    bool m_isOnline = true;
    bool m_started = false;
};

}  // namespace vivevod
