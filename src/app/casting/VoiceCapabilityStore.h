#pragma once

#include "account/VoiceCapabilityAccount.h"
#include "settings/SettingsServices.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace vivevod {

class UserDefaults;

// Whether the signed-in account has the voice features (table reads, rehearsal, the Voice
// settings pane): the account profile's "voice" feature flag. It publishes the flag of the
// current account, keeps it per account in the preferences ("vivevod.capabilities.features":
// account id to feature name to Boolean) so it is known at the next launch before the service
// is asked, and counts a generation at every change of account and every fetch, so that a
// profile that arrives after the account changed is dropped by the sign-in observers that fetch
// it.
//
// Main thread only.
class VoiceCapabilityStore : public VoiceCapabilitySource, public VoiceCapabilityAccount {
    Q_OBJECT
  public:
    static constexpr const char* featuresKey = "vivevod.capabilities.features";

    explicit VoiceCapabilityStore(UserDefaults& defaults, QObject* parent = nullptr);

    // The process-wide store over the application's preferences.
    static VoiceCapabilityStore& shared();

    // True or false once known for the current account; none while unknown or signed out.
    std::optional<bool> isVoiceEnabled() const override { return m_voiceEnabled; }

    // Follows `account` (none or "": signed out) and publishes its kept flag. Observers hear it
    // even when the flag did not change.
    void setAccount(const std::optional<QString>& account) override;
    // Signs the store out and drops the account's kept flag.
    void forgetAccount();
    void clearAccount() override { forgetAccount(); }
    std::optional<QString> account() const override { return m_account; }
    std::uint64_t incrementGeneration() override { return ++m_generation; }
    std::uint64_t generation() const override { return m_generation; }
    // Publishes the flag of a fetched profile and keeps it for `account`.
    void setVoiceEnabled(bool enabled, const QString& account) override;

    // Keeps `enabled` for `account`, whoever is current.
    void rememberVoiceFlag(bool enabled, const QString& account);
    // The kept flags: account id to feature name to value (empty when unset or unusable).
    std::map<QString, std::map<QString, bool>> storedFeatures() const;
    static std::optional<bool> voiceFlag(const JSONValue& profile) { return voiceFeature(profile); }

  private:
    void publish(std::optional<bool> enabled);
    void writeFeatures(const std::map<QString, std::map<QString, bool>>& features);

    std::optional<bool> m_voiceEnabled;
    std::optional<QString> m_account;
    std::uint64_t m_generation = 0;
    UserDefaults& m_defaults;
};

}  // namespace vivevod
