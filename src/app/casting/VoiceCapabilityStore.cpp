/*
 * Tracks whether the current account has voice features and keeps that flag per account in the
 * preferences. Changes of the published flag go through publish(), and the stored map is read and
 * rewritten as a whole. The generation counter rises before an account change is published, so an
 * observer called by the signal already sees the new number.
 */
#include "casting/VoiceCapabilityStore.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>

namespace vivevod {

VoiceCapabilityStore::VoiceCapabilityStore(UserDefaults& defaults, QObject* parent)
    : VoiceCapabilitySource(parent), m_defaults(defaults) {}

VoiceCapabilityStore& VoiceCapabilityStore::shared() {
    // Parented to the application object, which deletes it. The first call therefore has to come
    // after that object exists, and the reference must not be used once it is gone.
    static auto* store =
        new VoiceCapabilityStore(UserDefaults::standard(), QCoreApplication::instance());
    return *store;
}

void VoiceCapabilityStore::setAccount(const std::optional<QString>& account) {
    ++m_generation;
    // An empty id is folded into none here, so the rest of the class tests for a signed-out state
    // in one way.
    m_account = account && !account->isEmpty() ? account : std::nullopt;
    std::optional<bool> enabled;
    if (m_account) {
        const auto features = storedFeatures();
        if (const auto entry = features.find(*m_account); entry != features.end()) {
            if (const auto voice = entry->second.find(QStringLiteral("voice"));
                voice != entry->second.end()) {
                enabled = voice->second;
            }
        }
    }
    publish(enabled);
}

// Erases the kept flag while `m_account` still names the account, and resets it before publishing
// so that observers find no account.
void VoiceCapabilityStore::forgetAccount() {
    ++m_generation;
    if (m_account) {
        auto features = storedFeatures();
        features.erase(*m_account);
        writeFeatures(features);
    }
    m_account.reset();
    publish(std::nullopt);
}

// `account` is not compared with the current one, so a caller has to check the generation before
// it passes on a fetched flag.
void VoiceCapabilityStore::setVoiceEnabled(bool enabled, const QString& account) {
    publish(enabled);
    rememberVoiceFlag(enabled, account);
}

void VoiceCapabilityStore::rememberVoiceFlag(bool enabled, const QString& account) {
    auto features = storedFeatures();
    features[account][QStringLiteral("voice")] = enabled;
    writeFeatures(features);
}

std::map<QString, std::map<QString, bool>> VoiceCapabilityStore::storedFeatures() const {
    const std::optional<JSONValue> value =
        m_defaults.objectForKey(QString::fromLatin1(featuresKey));
    // One entry of the wrong type makes the whole map count as empty, and the next write then
    // replaces it.
    if (!value || value->asObject() == nullptr) {
        return {};
    }
    std::map<QString, std::map<QString, bool>> result;
    for (const auto& [account, entry] : *value->asObject()) {
        if (entry.asObject() == nullptr) {
            return {};
        }
        std::map<QString, bool> flags;
        for (const auto& [feature, flag] : *entry.asObject()) {
            if (flag.asBool() == nullptr) {
                return {};
            }
            flags.emplace(feature, *flag.asBool());
        }
        result.emplace(account, std::move(flags));
    }
    return result;
}

// The member is set before the signal, so a slot that reads isVoiceEnabled() gets the new value.
void VoiceCapabilityStore::publish(std::optional<bool> enabled) {
    m_voiceEnabled = enabled;
    emit voiceEnabledChanged();
}

void VoiceCapabilityStore::writeFeatures(
    const std::map<QString, std::map<QString, bool>>& features) {
    JSONObject object;
    for (const auto& [account, flags] : features) {
        JSONObject entry;
        for (const auto& [feature, flag] : flags) {
            entry.emplace(feature, JSONValue(flag));
        }
        object.emplace(account, JSONValue(std::move(entry)));
    }
    m_defaults.setValue(QString::fromLatin1(featuresKey), JSONValue(std::move(object)));
}

}  // namespace vivevod
