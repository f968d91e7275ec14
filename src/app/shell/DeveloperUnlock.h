#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>

class QKeyEvent;

namespace vivevod {

class UserDefaults;

// Developer mode: hidden switches (development backend and the like) that the account settings
// show once "VivevodDeveloperUnlocked" is set. They exist only in development builds (the build
// option VIVEVOD_DEVELOPER_MODE): a release build has neither the unlock nor its digest.
//
// In development builds the mode is unlocked by typing a fixed sequence of eleven keys anywhere
// in the application; only the SHA-256 digest of the sequence is kept. Every key press still
// reaches its target unchanged.
//
// Main thread only.
class DeveloperUnlock : public QObject {
    Q_OBJECT
  public:
    static constexpr int tokenCount = 11;
    static constexpr char unlockedKey[] = "VivevodDeveloperUnlocked";
    static constexpr char devModeKey[] = "VivevodDevModeEnabled";

#ifdef VIVEVOD_DEVELOPER_MODE
    static constexpr bool available = true;
#else
    static constexpr bool available = false;
#endif
    // Whether the developer switches show: never in a release build, whatever the preferences
    // hold.
    static bool isUnlocked(const UserDefaults& defaults);

    // `targetHash`: 64 lowercase hexadecimal digits.
    DeveloperUnlock(QByteArray targetHash, UserDefaults& defaults, QObject* parent = nullptr);

#ifdef VIVEVOD_DEVELOPER_MODE
    // The process-wide unlock with the build's digest.
    static DeveloperUnlock& shared();
#endif

    // Watches every key press of the application (once).
    void install();

    // The token of a key press: "Enter", "Tab", "Backspace", "Escape", "Delete", "ArrowLeft",
    // "ArrowRight", "ArrowDown", "ArrowUp", else the text it types; empty for none.
    static QString token(const QKeyEvent& event);
    // Takes one key press; unlocks when the last eleven tokens match.
    void handle(const QKeyEvent& event);
    const QStringList& recent() const {
        return m_recent;
    }

    // Leaving developer mode and switching the backend; the sign-out and reconfiguration belong
    // to the sign-in coordinator (`signOut`, `reconfigure`), which installs them.
    static void setEnabled(bool enabled, UserDefaults& defaults);
    static void lock(UserDefaults& defaults);
    static std::function<void()>& signOut();
    static std::function<void()>& reconfigure();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void unlock();

    QByteArray m_targetHash;
    UserDefaults& m_defaults;
    QStringList m_recent;
    bool m_installed = false;
};

}  // namespace vivevod
