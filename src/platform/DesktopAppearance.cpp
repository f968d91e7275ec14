/*
 * Asks the desktop portal for three appearance settings over D-Bus while the object is
 * constructed, then keeps the answers current from the portal's change signal. Both routes strip
 * the variant wrapping and pass the value to take(), which alone writes the cached optionals. The
 * getters therefore never touch the bus, and the signals are emitted only for changes that arrive
 * after construction.
 */
#include "platform/DesktopAppearance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>

namespace vivevod {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString reducedMotionKey = QStringLiteral("reduced-motion");
const QString gnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimationsKey = QStringLiteral("enable-animations");
// Applies to each blocking call. Three settings with two methods each can hold up construction for
// 3 seconds (6 x 500 ms) when the portal doesn't answer.
constexpr int portalTimeoutMs = 500;

// A setting's value, unwrapped from the one or two variants around it (Read wraps it once more
// than ReadOne).
QVariant unwrapped(QVariant value) {
    // Stops at the first value that is no wrapper, and after three layers at most. A uint inside
    // two variants comes out after two passes, and the third breaks.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = qvariant_cast<QDBusVariant>(value).variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            qvariant_cast<QDBusArgument>(value) >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

// The type is checked first because toUInt() would also convert a string such as "1".
std::optional<uint> unsignedValue(const QVariant& value) {
    if (value.userType() != QMetaType::UInt && value.userType() != QMetaType::Int) {
        return std::nullopt;
    }
    bool ok = false;
    const uint result = value.toUInt(&ok);
    return ok ? std::optional<uint>(result) : std::nullopt;
}

std::optional<QVariant> readPortal(const QDBusConnection& bus, const QString& nameSpace,
                                   const QString& key) {
    // An error, a timeout or an empty reply to ReadOne leads to Read; none is returned only when
    // both fail.
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << nameSpace << key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            return unwrapped(reply.arguments().constFirst());
        }
    }
    return std::nullopt;
}

}  // namespace

DesktopAppearance::DesktopAppearance(QObject* parent)
    : DesktopAppearance(QDBusConnection::sessionBus(), parent) {}

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject* parent) : QObject(parent) {
    // Without a bus the optionals stay empty: no colour preference, and motion not reduced.
    if (!bus.isConnected()) {
        return;
    }
    for (const auto& [nameSpace, key] : {std::pair{appearanceNamespace, colorSchemeKey},
                                         std::pair{appearanceNamespace, reducedMotionKey},
                                         std::pair{gnomeInterfaceNamespace, enableAnimationsKey}}) {
        if (const auto value = readPortal(bus, nameSpace, key)) {
            take(nameSpace, key, *value);
        }
    }
    // The slot is found by this text at run time, so a change to its name or parameter types must
    // be repeated here.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

DesktopAppearance& DesktopAppearance::shared() {
    // Kept for the life of the process, like the application it serves.
    static DesktopAppearance* appearance = new DesktopAppearance(QCoreApplication::instance());
    return *appearance;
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

// The result tells whether the key is followed, not whether the value was usable: a value of the
// wrong type clears the stored preference and still returns true.
bool DesktopAppearance::take(const QString& nameSpace, const QString& key, const QVariant& value) {
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        const auto scheme = unsignedValue(value);
        m_prefersDark = scheme ? prefersDarkFromColorScheme(*scheme) : std::nullopt;
        return true;
    }
    if (nameSpace == appearanceNamespace && key == reducedMotionKey) {
        const auto level = unsignedValue(value);
        // A stored false differs from none: with "reduced-motion" 0, GNOME's animations setting is
        // no longer consulted.
        m_reducedMotion = level ? std::optional<bool>(*level == 1) : std::nullopt;
        return true;
    }
    if (nameSpace == gnomeInterfaceNamespace && key == enableAnimationsKey) {
        m_animationsOff = value.userType() == QMetaType::Bool ? std::optional<bool>(!value.toBool())
                                                              : std::nullopt;
        return true;
    }
    return false;
}

void DesktopAppearance::portalSettingChanged(const QString& nameSpace, const QString& key,
                                             const QDBusVariant& value) {
    const std::optional<bool> dark = m_prefersDark;
    // Compares the combined answer, so a change of "enable-animations" is silent while
    // "reduced-motion" is known.
    const bool reduced = prefersReducedMotion();
    if (!take(nameSpace, key, unwrapped(QVariant::fromValue(value)))) {
        return;
    }
    // None counts as a state of its own: going from 2 (false) to 0 (none) emits.
    if (m_prefersDark != dark) {
        emit preferenceChanged();
    }
    if (prefersReducedMotion() != reduced) {
        emit motionPreferenceChanged();
    }
}

}  // namespace vivevod
