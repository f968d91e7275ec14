#include "DesktopAppearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

namespace vivevod {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
constexpr int portalTimeoutMs = 500;

// The setting arrives as a uint, possibly wrapped in one or two variants (Read wraps it once
// more than ReadOne).
std::optional<uint> colorSchemeValue(QVariant value) {
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = qvariant_cast<QDBusVariant>(value).variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            qvariant_cast<QDBusArgument>(value) >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    bool ok = false;
    const uint result = value.toUInt(&ok);
    return ok ? std::optional<uint>(result) : std::nullopt;
}

std::optional<uint> readPortalColorScheme(const QDBusConnection& bus) {
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearanceNamespace << colorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            return colorSchemeValue(reply.arguments().constFirst());
        }
    }
    return std::nullopt;
}

}  // namespace

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        if (const auto value = readPortalColorScheme(bus)) {
            m_prefersDark = prefersDarkFromColorScheme(*value);
        }
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
}

std::optional<bool> DesktopAppearance::prefersDarkFromColorScheme(uint value) {
    switch (value) {
        case 1:
            return true;
        case 2:
            return false;
        default:
            return std::nullopt;
    }
}

void DesktopAppearance::portalSettingChanged(const QString& nameSpace, const QString& key,
                                             const QDBusVariant& value) {
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) {
        return;
    }
    const auto scheme = colorSchemeValue(QVariant::fromValue(value));
    const std::optional<bool> next = scheme ? prefersDarkFromColorScheme(*scheme) : std::nullopt;
    if (next != m_prefersDark) {
        m_prefersDark = next;
        emit preferenceChanged();
    }
}

}  // namespace vivevod
