#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace vivevod {

// The one answer about listening to the writer: the microphone and speech recognition together.
enum class RehearsePermissionStatus { granted, denied, notDetermined };

// How the table-read controller asks whether it may listen. `currentStatus` answers at once and
// asks nobody; `request` asks the writer for whatever is still undetermined.
class RehearsePermissioning {
  public:
    virtual ~RehearsePermissioning() = default;
    virtual RehearsePermissionStatus currentStatus() const = 0;
    virtual QCoro::Task<RehearsePermissionStatus> request() = 0;
};

// The live answer on this desktop. Recognition runs on this computer, so only the microphone
// matters and there is no prompt: refused when the desktop portal's permission store holds a
// refusal of the microphone for this application, granted while an input device exists, not
// determined while there is none (nothing has been refused, there is only nothing to listen
// with). `request` asks nothing and answers the current status. No settings page is opened from
// here: the desktops differ in where microphone access is kept.
//
// Stateless; call on the main thread (the portal is asked over the session bus).
class SystemRehearsePermissions : public RehearsePermissioning {
  public:
    // The two probes; the defaults read the desktop.
    struct Probes {
        std::function<bool()> hasInputDevice;
        std::function<bool()> portalRefusesMicrophone;
    };

    SystemRehearsePermissions();
    explicit SystemRehearsePermissions(Probes probes);

    RehearsePermissionStatus currentStatus() const override;
    QCoro::Task<RehearsePermissionStatus> request() override;

    static bool systemHasInputDevice();
    static bool systemPortalRefusesMicrophone();

  private:
    Probes m_probes;
};

}  // namespace vivevod
