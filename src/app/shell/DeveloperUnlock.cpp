/*
 * Turns key presses into text tokens, keeps the latest ones and compares their digest with a
 * stored one; a match sets the unlocked preference. That flag and the dev mode flag are separate
 * keys: setEnabled() changes only the second, and lock() clears both. Both functions write the
 * preferences first and then call the sign-out and reconfigure hooks, where these are set.
 */
#include "shell/DeveloperUnlock.h"

#include "platform/UserDefaults.h"
#include "shell/Alert.h"
#include "shell/ShellLogging.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QWidget>

namespace vivevod {

// The preferences are kept by reference and have to outlive this object.
DeveloperUnlock::DeveloperUnlock(QByteArray targetHash, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_targetHash(std::move(targetHash)), m_defaults(defaults) {}

#ifdef VIVEVOD_DEVELOPER_MODE
DeveloperUnlock& DeveloperUnlock::shared() {
    // Not deleted, so no destructor runs at exit, when the QApplication it filters may already be
    // gone.
    static DeveloperUnlock* unlock = new DeveloperUnlock(
        QByteArrayLiteral(VIVEVOD_DEVELOPER_UNLOCK_DIGEST), UserDefaults::standard());
    return *unlock;
}
#endif

bool DeveloperUnlock::isUnlocked(const UserDefaults& defaults) {
    return available && defaults.boolForKey(QString::fromLatin1(unlockedKey));
}

void DeveloperUnlock::install() {
    if (m_installed) {
        return;
    }
    m_installed = true;
    qApp->installEventFilter(this);
}

// A key press that a widget ignores is offered to its parents in turn, and the filter sees each of
// these deliveries; counting them would enter one press several times. Without a focus widget
// nothing is counted.
bool DeveloperUnlock::eventFilter(QObject* watched, QEvent* event) {
    // Each key press reaches the application once, at the widget that has the focus.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        watched == static_cast<QObject*>(QApplication::focusWidget())) {
        handle(*static_cast<QKeyEvent*>(event));
    }
    return false;
}

// The named keys have no text or only a control character, so they get fixed names. These names go
// into the digest: changing one changes which sequence matches. Other keys count as typed, so "a"
// and "A" differ.
QString DeveloperUnlock::token(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("Enter");
        case Qt::Key_Tab:
            return QStringLiteral("Tab");
        case Qt::Key_Backspace:
            return QStringLiteral("Backspace");
        case Qt::Key_Escape:
            return QStringLiteral("Escape");
        case Qt::Key_Delete:
            return QStringLiteral("Delete");
        case Qt::Key_Left:
            return QStringLiteral("ArrowLeft");
        case Qt::Key_Right:
            return QStringLiteral("ArrowRight");
        case Qt::Key_Down:
            return QStringLiteral("ArrowDown");
        case Qt::Key_Up:
            return QStringLiteral("ArrowUp");
        default:
            return event.text();
    }
}

void DeveloperUnlock::handle(const QKeyEvent& event) {
    const QString t = token(event);
    // A modifier pressed alone has no text, so holding Shift for a capital does not break the
    // sequence.
    if (t.isEmpty()) {
        return;
    }
    m_recent.append(t);
    // A sliding window: after twelve tokens it holds the second to the twelfth, so wrong keys
    // before the sequence do no harm.
    while (m_recent.size() > tokenCount) {
        m_recent.removeFirst();
    }
    if (m_recent.size() != tokenCount) {
        return;
    }
    // The hashed text is the tokens joined in order, for example "a > Tab > Enter" for three of
    // them. toHex() writes lowercase digits, and the comparison is exact, so an uppercase target
    // would not match.
    const QByteArray digest =
        QCryptographicHash::hash(m_recent.join(QStringLiteral(" > ")).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex();
    if (digest == m_targetHash) {
        unlock();
    }
}

void DeveloperUnlock::unlock() {
    Alert alert;
    if (m_defaults.boolForKey(QString::fromLatin1(unlockedKey))) {
        qCInfo(lcShell, "unlock(): already unlocked — noop");
        alert.message = QStringLiteral("Developer Mode");
        alert.informative = QStringLiteral(
            "Developer mode is already unlocked. Open Settings → Account to use the dev "
            "environment.");
    } else {
        qCInfo(lcShell, "unlock(): flipping VivevodDeveloperUnlocked to true");
        m_defaults.setBool(QString::fromLatin1(unlockedKey), true);
        alert.message = QStringLiteral("Developer Mode Unlocked");
        alert.informative = QStringLiteral(
            "Open Settings → Account to use the dev environment. The toggle there will sign out "
            "and relaunch when flipped.");
    }
    alert.run();
}

std::function<void()>& DeveloperUnlock::signOut() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& DeveloperUnlock::reconfigure() {
    static std::function<void()> hook;
    return hook;
}

void DeveloperUnlock::setEnabled(bool enabled, UserDefaults& defaults) {
    // Setting the value it already has must not sign the user out.
    if (defaults.boolForKey(QString::fromLatin1(devModeKey)) == enabled) {
        return;
    }
    // Stored before the hooks run, so that a hook reading the preference finds the new value.
    defaults.setBool(QString::fromLatin1(devModeKey), enabled);
    if (signOut()) {
        signOut()();
    }
    if (reconfigure()) {
        reconfigure()();
    }
}

void DeveloperUnlock::lock(UserDefaults& defaults) {
    defaults.setBool(QString::fromLatin1(unlockedKey), false);
    // Read before the flag is cleared, or it would be false each time. Locking with dev mode off
    // still signs out but does not reconfigure.
    const bool wasDev = defaults.boolForKey(QString::fromLatin1(devModeKey));
    defaults.setBool(QString::fromLatin1(devModeKey), false);
    if (signOut()) {
        signOut()();
    }
    if (wasDev && reconfigure()) {
        reconfigure()();
    }
}

}  // namespace vivevod
