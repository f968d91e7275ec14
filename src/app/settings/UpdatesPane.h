#pragma once

#include "PrivacyDisclosure.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vivevod {

class UserDefaults;

// The Updates pane: whether the updater checks in the background ("vivevod.update.automaticChecks",
// on while unset) and how often ("vivevod.update.checkInterval", seconds, an hour while unset;
// the picker is disabled while automatic checks are off and shows no choice for a stored value
// that is none of its four), "Check Now" (a user-initiated check, started on the next turn of
// the event loop) and the running version. In a build that offers no updates the pane says so,
// shows automatic checks off and offers no control.
//
// Main thread.
class UpdatesPane : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::int64_t defaultInterval = 3600;

    UpdatesPane(UserDefaults& defaults, std::function<void()> checkNow,
                bool availableInThisBuild = true, QWidget* parent = nullptr);

    // "<short version> (<build>)", a missing part written "?".
    static QString versionText(const std::optional<QString>& shortVersion,
                               const std::optional<QString>& build);

    QComboBox* intervalPicker() const { return m_interval; }
    QPushButton* checkNowButton() const { return m_checkNow; }
    QCheckBox* automaticChecksToggle() const { return m_automatic; }

  private:
    void refresh();

    UserDefaults& m_defaults;
    bool m_available = true;
    QCheckBox* m_automatic = nullptr;
    std::function<void()> m_checkNowAction;
    QComboBox* m_interval = nullptr;
    QPushButton* m_checkNow = nullptr;
};

// The Privacy pane: the analytics opt-in ("vivevod.analyticsEnabled", off while unset; each
// change the writer makes is stored and then passed to `setOptIn`), what it sends and where, what
// is sent regardless of it, what the account keeps of writing sessions (all as `privacy` says for
// this build), and what the assistant sends.
//
// Main thread.
class PrivacyPane : public QWidget {
    Q_OBJECT
  public:
    PrivacyPane(UserDefaults& defaults, std::function<void(bool)> setOptIn,
                const PrivacyDisclosure& privacy, QWidget* parent = nullptr);
};

}  // namespace vivevod
