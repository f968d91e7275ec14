/*
 * Keeps the writer's sync choice in the user defaults and follows whether the machine is online.
 * load() prefers the account's own entry and otherwise moves an older global choice into it;
 * store() writes that same entry and clears the global one. currentScope() gives the account scope
 * both can use, or none when nobody is signed in. On the network side, start() connects the
 * system's reachability to update(), which announces a value only when it differs from the last.
 */
#include "SyncPreference.h"

#include "AuthBackend.h"
#include "FirebaseBootstrap.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QNetworkInformation>

namespace vivevod {

QString rawValue(SyncPreference preference) {
    switch (preference) {
        case SyncPreference::unchosen:
            return QStringLiteral("unchosen");
        case SyncPreference::on:
            return QStringLiteral("on");
        case SyncPreference::off:
            return QStringLiteral("off");
    }
    return {};
}

// Compares with rawValue(), so the two directions can't drift apart. The match is case-sensitive:
// "On" gives none.
std::optional<SyncPreference> syncPreferenceFromRawValue(const QString& raw) {
    for (SyncPreference p : {SyncPreference::unchosen, SyncPreference::on, SyncPreference::off}) {
        if (rawValue(p) == raw) {
            return p;
        }
    }
    return std::nullopt;
}

QString SyncPreferenceStore::accountKey(const QString& scope) {
    // The hash makes the suffix 64 hex digits whatever characters the scope holds.
    return QString::fromLatin1(sync_preference::globalKey) + u'.' +
           QString::fromLatin1(
               QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex());
}

SyncPreference SyncPreferenceStore::load(const std::optional<QString>& scope,
                                         UserDefaults& defaults) {
    const QString global = QString::fromLatin1(sync_preference::globalKey);
    const auto read = [](const std::optional<QString>& text) {
        if (text == QLatin1String("on")) {
            return SyncPreference::on;
        }
        if (text == QLatin1String("off")) {
            return SyncPreference::off;
        }
        // A missing entry and an unknown text both read as unchosen.
        return SyncPreference::unchosen;
    };
    if (!scope) {
        return read(defaults.stringForKey(global));
    }
    const QString key = accountKey(*scope);
    // An entry of the account's own ends the search, even if it reads as unchosen.
    if (defaults.objectForKey(key)) {
        return read(defaults.stringForKey(key));
    }
    const std::optional<QString> fallback = defaults.stringForKey(global);
    const SyncPreference migrated = read(fallback);
    // The account's entry is written before the global one goes, so the choice is in at least one
    // place throughout. A second account then finds no global entry and reads unchosen.
    if (migrated != SyncPreference::unchosen) {
        defaults.setString(key, *fallback);
        defaults.removeObject(global);
    }
    return migrated;
}

void SyncPreferenceStore::store(SyncPreference preference, const std::optional<QString>& scope,
                                UserDefaults& defaults, bool notify) {
    const QString global = QString::fromLatin1(sync_preference::globalKey);
    const QString key = scope ? accountKey(*scope) : global;
    if (preference == SyncPreference::unchosen) {
        defaults.removeObject(key);
    } else {
        defaults.setString(key, rawValue(preference));
    }
    // Otherwise, clearing an account's choice would let the next load() bring back the global one.
    if (scope) {
        defaults.removeObject(global);
    }
    if (notify) {
        emit SyncSignals::shared().preferenceDidChange();
    }
}

std::optional<QString> SyncPreferenceStore::currentScope() {
    if (!FirebaseBootstrap::isConfigured()) {
        return std::nullopt;
    }
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (!app || !app->currentUser()) {
        return std::nullopt;
    }
    return app->currentUser()->uid;
}

SyncNetworkReachability& SyncNetworkReachability::shared() {
    // Never deleted, so it stays valid while other statics are destroyed at exit.
    static SyncNetworkReachability* reachability = new SyncNetworkReachability;
    return *reachability;
}

void SyncNetworkReachability::start() {
    if (m_started) {
        return;
    }
    // Set before the backend loads, so a failed load is not tried again.
    m_started = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;  // no backend: the flag stays as it is
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto follow = [this](QNetworkInformation::Reachability reachability) {
        update(reachability == QNetworkInformation::Reachability::Online);
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, follow);
    // The signal reports later changes only, so the present value is applied by hand. An Unknown
    // at this point leaves the flag at its initial true.
    if (info->reachability() != QNetworkInformation::Reachability::Unknown) {
        follow(info->reachability());
    }
}

void SyncNetworkReachability::update(bool isOnline) {
    if (isOnline == m_isOnline) {
        return;
    }
    m_isOnline = isOnline;
    emit onlineChanged();
    emit SyncSignals::shared().reachabilityDidChange();
}

}  // namespace vivevod
