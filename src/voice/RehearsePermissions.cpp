/*
 * Combines two probes into one answer about the microphone: a refusal recorded by the desktop
 * portal, and the presence of an input device. The default constructor wires in the two static
 * functions that read the desktop, while the other one takes probes from the caller. Both the
 * immediate and the coroutine query end in the same function, so they cannot disagree about the
 * rules.
 */
#include "RehearsePermissions.h"

#include <QAudioDevice>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QMediaDevices>
#include <QStringList>

namespace vivevod {

SystemRehearsePermissions::SystemRehearsePermissions()
    : SystemRehearsePermissions(Probes{&systemHasInputDevice, &systemPortalRefusesMicrophone}) {}

SystemRehearsePermissions::SystemRehearsePermissions(Probes probes) : m_probes(std::move(probes)) {}

RehearsePermissionStatus SystemRehearsePermissions::currentStatus() const {
    // The refusal is checked first, so it wins even when a microphone is plugged in. An empty
    // probe is skipped and counts as "no".
    if (m_probes.portalRefusesMicrophone && m_probes.portalRefusesMicrophone()) {
        return RehearsePermissionStatus::denied;
    }
    if (m_probes.hasInputDevice && m_probes.hasInputDevice()) {
        return RehearsePermissionStatus::granted;
    }
    return RehearsePermissionStatus::notDetermined;
}

QCoro::Task<RehearsePermissionStatus> SystemRehearsePermissions::request() {
    co_return currentStatus();
}

bool SystemRehearsePermissions::systemHasInputDevice() {
    return !QMediaDevices::audioInputs().isEmpty();
}

bool SystemRehearsePermissions::systemPortalRefusesMicrophone() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    call << QStringLiteral("devices") << QStringLiteral("microphone");
    // Blocks the calling thread for up to 500 ms. A timeout comes back as an error message, which
    // the next check treats as no refusal.
    const auto reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;  // no store or no entry: nothing has been refused
    }
    QMap<QString, QStringList> table;
    reply.arguments().constFirst().value<QDBusArgument>() >> table;
    // A sandboxed application is stored under its id; one that runs on the host under "".
    const QString app = qEnvironmentVariable("FLATPAK_ID");
    const auto entry = table.constFind(app);
    return entry != table.constEnd() && entry->contains(QStringLiteral("no"));
}

}  // namespace vivevod
