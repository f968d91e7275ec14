#pragma once

#include "SyncClient.h"
#include "SyncRecords.h"

#include "documents/OpenDocumentHandle.h"

#include "platform/RunScope.h"

#include <QCoro/QCoroTask>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

class QCheckBox;
class QLabel;

class QToolButton;

namespace vivevod {

// A synced document as the removal, switch and missing-copy panels speak of it.
struct RemovableDocument {
    QString docId;
    QString name;                          // the file name without its extension
    std::optional<QString> localFilePath;  // none when this computer has no file for it
    bool hasLocalFile() const { return localFilePath.has_value(); }
    // The file's path with the home folder written "~"; none without a file.
    std::optional<QString> localPath() const;
    friend bool operator==(const RemovableDocument&, const RemovableDocument&) = default;
};

enum class DocumentRemovalChoice { removeFromSync, deleteFromCloud };
QString rawValue(DocumentRemovalChoice choice);

// One removal option: what it destroys, its texts and whether it needs confirming. Pure.
struct DocumentRemovalPresentation {
    enum class Consequence {
        nothingIsDestroyed,
        cloudCopyDestroyedFileRemains,
        destroysTheOnlyCopy
    };
    struct Confirmation {
        QString prompt;
        QString confirmButtonTitle;
        QString dismissButtonTitle;
        friend bool operator==(const Confirmation&, const Confirmation&) = default;
    };

    DocumentRemovalChoice choice = DocumentRemovalChoice::removeFromSync;
    QString documentName;
    Consequence consequence = Consequence::nothingIsDestroyed;
    std::optional<QString> localPath;  // the consequence's path
    QString title;
    QString message;
    std::optional<QString> warningLine;
    std::optional<Confirmation> confirmation;  // none: runs at once
    QString completionMessage;

    static DocumentRemovalPresentation make(DocumentRemovalChoice choice,
                                            const RemovableDocument& document);
    // Both options, removing from sync first.
    static QList<DocumentRemovalPresentation> choices(const RemovableDocument& document);
    friend bool operator==(const DocumentRemovalPresentation&,
                           const DocumentRemovalPresentation&) = default;
};

// The per-document sync switch. Pure.
struct DocumentSyncTogglePresentation {
    QString documentName;
    bool isOn = false;
    QString label;
    QString caption;
    bool isEnabled = false;

    static DocumentSyncTogglePresentation make(const RemovableDocument& document, bool isOn);
    static QString onCaption(const std::optional<QString>& localPath);
    static QString offCaption(const std::optional<QString>& localPath, bool hasLocalFile);
    friend bool operator==(const DocumentSyncTogglePresentation&,
                           const DocumentSyncTogglePresentation&) = default;
};

// Takes a project file off sync on this computer: its binding is removed from the file, the
// identity registry forgets the sync identity, the file is recorded as kept off sync and an open
// window reloads it. Never talks to the service. Main thread.
class LocalSyncUnbinder {
  public:
    struct Failure {
        enum class Kind { fileUnreadable, fileUnwritable, unsavedEditsInOpenWindow };
        Kind kind = Kind::fileUnreadable;
        QString path;
        QString detail;
        QString description() const;
    };
    struct Collaborators {
        std::function<void(const QString& key)> forgetSyncIdentity;
        std::function<void(const QString& projectId, const QString& path)> refreshLocalIdentity;
        std::function<void(const QString& path)> recordOptOut;
        std::function<std::optional<OpenDocumentHandle>(const QString& path)> openDocument;
    };

    // The identity registry, the preferences' list of files kept off sync and the open windows.
    static Collaborators standard();

    explicit LocalSyncUnbinder(Collaborators collaborators) : m_c(std::move(collaborators)) {}
    std::expected<void, Failure> unbind(const RemovableDocument& document) const;

  private:
    void forget(const QString& docId) const;
    Collaborators m_c;
};

// Binds a file to sync again; document sync's binding committer does it
// (SyncBindingCommitterBinding).
class DocumentBindingCommitting {
  public:
    enum class Failure { vaultUnavailable, bindFailed };
    virtual ~DocumentBindingCommitting() = default;
    virtual QCoro::Task<std::expected<void, std::pair<Failure, QString>>> commit(QString path) = 0;
};

// The removal sheet's model: the sync switch, removing from sync, deleting from the service with
// confirmation, a busy guard and the sentence about the last action. Main thread.
class DocumentRemovalModel : public QObject {
    Q_OBJECT
  public:
    struct Outcome {
        enum class Kind { succeeded, succeededWithLocalRemnant, failed };
        Kind kind = Kind::succeeded;
        QString sentence;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };
    // Why an effect failed, for the sentence: the unbinder's, the committer's, or text.
    struct EffectError {
        std::optional<LocalSyncUnbinder::Failure::Kind> unbind;
        std::optional<DocumentBindingCommitting::Failure> commit;
        bool noLocalFile = false;
        QString description;
    };
    using Effect = std::function<QCoro::Task<std::optional<EffectError>>(RemovableDocument)>;
    using Purge = std::function<QCoro::Task<std::expected<sync::PurgeDocumentResponse, QString>>(
        QString docId)>;
    using Capture = std::function<void(bool on)>;

    DocumentRemovalModel(RemovableDocument document, bool isSyncOn, Effect stopSyncing,
                         Effect startSyncing, Purge purgeFromCloud, QObject* parent = nullptr);
    // Ends the model's runs: an effect still out goes on without it.
    ~DocumentRemovalModel() override;

    const RemovableDocument& document() const { return m_document; }
    bool isSyncOn() const { return m_isSyncOn; }
    const std::optional<DocumentRemovalPresentation>& confirming() const { return m_confirming; }
    void setConfirming(std::optional<DocumentRemovalPresentation> confirming);
    bool isWorking() const { return m_isWorking; }
    const std::optional<Outcome>& outcome() const { return m_outcome; }
    const std::optional<sync::PurgeDocumentResponse>& lastPurgeReceipt() const {
        return m_lastPurgeReceipt;
    }
    // Records the switch's telemetry; the process-wide sync telemetry's by default.
    void setCapture(Capture capture) { m_capture = std::move(capture); }

    DocumentRemovalPresentation presentation(DocumentRemovalChoice choice) const;
    void setSyncOn(bool on);
    void choose(DocumentRemovalChoice choice);
    QCoro::Task<> confirm();
    QCoro::Task<> perform(DocumentRemovalPresentation presentation);
    QCoro::Task<> turnSyncOn();

    static QString busyMessage(const QString& name);
    static QString startSyncingFailureMessage(const QString& name, const EffectError& error);
    static QString removalFailureMessage(DocumentRemovalChoice choice, const QString& name,
                                         const EffectError& error);
    static QString purgedWithLocalRemnantMessage(const QString& name);

    // The standard effects: the local unbinder; binding again through `committer` (the live
    // binding committer when none) and leaving the opt-out list; the service's purge through
    // `client`.
    static Effect standardStopSyncing();
    static Effect stopSyncingThrough(LocalSyncUnbinder unbinder);
    static Effect standardStartSyncing(std::shared_ptr<DocumentBindingCommitting> committer);
    static Purge standardPurge(sync::SyncClient client);

  signals:
    void changed();

  private:
    void setWorking(bool working);
    void setOutcome(std::optional<Outcome> outcome);
    void setSyncOnValue(bool on);

    RemovableDocument m_document;
    bool m_isSyncOn = false;
    QList<DocumentRemovalPresentation> m_choices;
    std::optional<DocumentRemovalPresentation> m_confirming;
    bool m_isWorking = false;
    std::optional<Outcome> m_outcome;
    std::optional<sync::PurgeDocumentResponse> m_lastPurgeReceipt;
    Effect m_stopSyncing;
    Effect m_startSyncing;
    Purge m_purgeFromCloud;
    Capture m_capture;
    RunScope m_runs;
};

// The removal sheet: name, the sync switch with its caption, the danger zone with deleting from
// the service, the last outcome, and the confirmation dialog.
class DocumentRemovalView : public QWidget {
    Q_OBJECT
  public:
    explicit DocumentRemovalView(DocumentRemovalModel* model, QWidget* parent = nullptr);
    QCheckBox* syncSwitch() const { return m_switch; }
    QToolButton* dangerZone() const { return m_disclosure; }
    QMessageBox* confirmationDialog() const { return m_dialog; }

  private:
    void refresh();

    QPointer<DocumentRemovalModel> m_model;
    QCheckBox* m_switch = nullptr;
    QLabel* m_caption = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_zone = nullptr;
    QWidget* m_deleteButton = nullptr;
    QLabel* m_outcome = nullptr;
    QPointer<QMessageBox> m_dialog;
};

}  // namespace vivevod
