#pragma once

#include "json/JSONValue.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// What the sign-in observers need of the store that says whether voice features are enabled for
// the signed-in account (the casting and voice settings area provides it). Unconnected, the
// observers skip every voice step: no account is followed and no profile is fetched for it.
// Main thread.
class VoiceCapabilityAccount {
  public:
    virtual ~VoiceCapabilityAccount() = default;

    // Follows `account` (none or empty: no account): counts a new generation, stores the
    // account and publishes the flag kept for it (none when nothing is kept).
    virtual void setAccount(const std::optional<QString>& account) = 0;
    // Counts a new generation, forgets the kept flag of the current account, and follows none.
    virtual void clearAccount() = 0;
    virtual std::optional<QString> account() const = 0;
    // Counts a new generation and returns it.
    virtual std::uint64_t incrementGeneration() = 0;
    virtual std::uint64_t generation() const = 0;
    // Publishes `enabled` and keeps it for `account`.
    virtual void setVoiceEnabled(bool enabled, const QString& account) = 0;

    // The Boolean at "features", "voice" of an account profile; none when the profile, the
    // features object or the value is missing or of another kind.
    static std::optional<bool> voiceFeature(const JSONValue& profile) {
        const JSONObject* object = profile.asObject();
        if (object == nullptr) {
            return std::nullopt;
        }
        const auto features = object->find(QStringLiteral("features"));
        if (features == object->end() || features->second.asObject() == nullptr) {
            return std::nullopt;
        }
        const JSONObject& flags = *features->second.asObject();
        const auto voice = flags.find(QStringLiteral("voice"));
        if (voice == flags.end() || voice->second.asBool() == nullptr) {
            return std::nullopt;
        }
        return *voice->second.asBool();
    }
};

}  // namespace vivevod
