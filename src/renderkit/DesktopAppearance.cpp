/*
 * Works out whether the desktop is light or dark from two sources, a stored portal preference and
 * the application palette. The constructor reads the portal once and then listens to both; a
 * portal signal changes the stored preference, while a palette event only asks for a new decision.
 * Both paths end in update(), which alone emits the change signal.
 */
#include "DesktopAppearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>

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
    // Each pass peels one layer, and the bound of three ends the loop whatever arrives. A layer
    // may be a ready QDBusVariant or a still marshalled QDBusArgument, which has to be streamed
    // out.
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
    // Read is tried only when ReadOne brings no usable reply. Each call blocks for up to 500 ms,
    // so construction can wait about a second.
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

DesktopAppearance::DesktopAppearance(QObject* parent) : SystemAppearance(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        if (const auto value = readPortalColorScheme(bus)) {
            portalPreference_ = appearanceFromColorScheme(*value);
        }
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Set directly rather than through update(), as nothing can be connected to the signal yet.
    current_ = portalPreference_.value_or(appearanceOfPalette(QGuiApplication::palette()));
}

Appearance DesktopAppearance::appearance() const {
    return current_;
}

std::optional<Appearance> DesktopAppearance::appearanceFromColorScheme(uint value) {
    switch (value) {
        case 1:
            return Appearance::dark;
        case 2:
            return Appearance::light;
        default:
            return std::nullopt;
    }
}

Appearance DesktopAppearance::appearanceOfPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::dark
                                                                                : Appearance::light;
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events bound for other objects, so the receiver
    // is checked as well as the type.
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    return SystemAppearance::eventFilter(watched, event);
}

void DesktopAppearance::portalSettingChanged(const QString& nameSpace, const QString& key,
                                             const QDBusVariant& value) {
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) {
        return;
    }
    const auto scheme = colorSchemeValue(QVariant::fromValue(value));
    // A value that is unreadable or states no preference clears the stored one: going from 1 to 0
    // hands the decision back to the palette.
    portalPreference_ = scheme ? appearanceFromColorScheme(*scheme) : std::nullopt;
    update();
}

void DesktopAppearance::update() {
    const Appearance next =
        portalPreference_.value_or(appearanceOfPalette(QGuiApplication::palette()));
    if (next != current_) {
        // Stored before the signal, so that a slot calling appearance() gets the new value.
        current_ = next;
        emit appearanceChanged();
    }
}

}  // namespace vivevod
