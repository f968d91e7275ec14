#pragma once

#include "RecoveryKitFlow.h"
#include "RecoveryKitPresentation.h"

#include "TelemetryEvent.h"

#include "platform/RunScope.h"

#include <QCoro/QCoroTask>

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vivevod {

class RecoveryCodeKEKSource;

// Why a server step of the kit failed.
struct RecoveryKitStepError {
    QString description;
    bool serverWriteRuledOut = false;  // the request certainly never reached the server
};

// What the kit does outside the model: the clipboard, the save panel, the printer and alerts.
class RecoveryKitArtifacts {
  public:
    virtual ~RecoveryKitArtifacts() = default;
    virtual void copyText(const QString& text) = 0;
    // The file the writer chose for the kit, or none when they cancelled.
    virtual std::optional<QString> chooseSaveLocation(const QString& proposedName) = 0;
    virtual void print(const RecoveryKitDocument& document) = 0;
    virtual void showAlert(const QString& title, const QString& message) = 0;

    // The clipboard, the file dialog, the print dialog and a message box.
    static std::shared_ptr<RecoveryKitArtifacts> system();
};

// Writes `bytes` to `path` readable and writable by its owner only (0600): a new sibling is
// written, flushed and renamed over the target, so a failure leaves the old file as it was.
std::expected<void, QString> writeOwnerOnlyFile(const QString& path, const QByteArray& bytes);

// The model behind one recovery kit card: starts a first kit or a replacement, applies the
// card's actions and runs the two server steps that its owner injects (enrolling the new code
// and revoking the old recovery wraps). A server step's result is dropped when the flow moved on
// meanwhile. Main thread.
class RecoveryKitModel : public QObject {
    Q_OBJECT
  public:
    // Uploads a new recovery-code wrap of the library key; none on success.
    using Enroll = std::function<QCoro::Task<std::optional<RecoveryKitStepError>>(
        std::shared_ptr<RecoveryCodeKEKSource>)>;
    // Revokes the given wraps; none on success, else why not.
    using Revoke = std::function<QCoro::Task<std::optional<QString>>(QStringList)>;
    using Capture = std::function<void(TelemetryEvent)>;

    // The default capture sends through the process-wide sync telemetry; the default artefacts
    // are the system's.
    explicit RecoveryKitModel(QObject* parent = nullptr);
    // Ends the model's runs: a step still out goes on without it.
    ~RecoveryKitModel() override;

    const std::optional<RecoveryKitFlow>& flow() const { return m_flow; }
    void setFlow(std::optional<RecoveryKitFlow> flow);
    const QString& entry() const { return m_entry; }
    void setEntry(const QString& entry);
    const QStringList& previousRecoveryWrapIds() const { return m_previousRecoveryWrapIds; }
    bool isPushedOffer() const { return m_isPushedOffer; }
    std::optional<RecoveryKitPresentation> presentation() const;

    void setEnroll(Enroll enroll);
    void setRevokeOldWraps(Revoke revoke);
    bool hasEnroll() const { return bool(m_enroll); }
    void setCapture(Capture capture) { m_capture = std::move(capture); }
    void setArtifacts(std::shared_ptr<RecoveryKitArtifacts> artifacts) {
        m_artifacts = std::move(artifacts);
    }

    bool startFirstKit(const RecoveryKitAvailability& availability, const QString& accountEmail);
    bool startReissue(const RecoveryKitReissueAvailability& availability,
                      const QString& accountEmail);
    // The kit of a new library, shown from its code on: the turn-on-sync run waits for it.
    bool startEnrollmentKit(const QString& accountEmail);
    bool offerKit(const RecoveryKitAvailability& availability, const QString& accountEmail);
    void dismiss();
    void perform(RecoveryKitAction action);

    void copyKit();
    void saveKit();
    void printKit();
    QCoro::Task<> runEnrollment();
    QCoro::Task<> runRevocation();

  signals:
    void flowChanged();
    void entryChanged();
    void previousRecoveryWrapIdsChanged();
    void isPushedOfferChanged();
    void effectsChanged();

  private:
    std::optional<RecoveryCode> newCode();
    void setPushedOffer(bool pushed);
    void setPreviousRecoveryWrapIds(QStringList ids);
    std::optional<RecoveryKitDocument> kit() const;

    std::optional<RecoveryKitFlow> m_flow;
    QString m_entry;
    Enroll m_enroll;
    Revoke m_revokeOldWraps;
    QStringList m_previousRecoveryWrapIds;
    bool m_isPushedOffer = false;
    Capture m_capture;
    std::shared_ptr<RecoveryKitArtifacts> m_artifacts;
    RunScope m_runs;
};

}  // namespace vivevod
