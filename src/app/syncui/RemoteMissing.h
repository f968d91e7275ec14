#pragma once

#include "DocumentRemoval.h"

#include "syncsession/SyncEngineSnapshotSink.h"

#include "platform/RunScope.h"

#include "project/SyncBinding.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vivevod {

// The model behind the missing-cloud-copy and other-environment panels: upload the file again
// as a fresh copy, or stop syncing it and keep it only on this computer. Neither loses a word
// of the file. Main thread.
class RemoteMissingModel : public QObject {
    Q_OBJECT
  public:
    struct Outcome {
        enum class Kind { reUploaded, unsynced, failed };
        Kind kind = Kind::failed;
        QString sentence;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };
    using EffectError = DocumentRemovalModel::EffectError;
    using Effect = DocumentRemovalModel::Effect;

    RemoteMissingModel(RemovableDocument document, Effect reUploadEffect, Effect unsyncEffect,
                       QObject* parent = nullptr);
    // Ends the model's runs: an action still out goes on without it.
    ~RemoteMissingModel() override;

    const RemovableDocument& document() const { return m_document; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<Outcome>& outcome() const { return m_outcome; }

    QCoro::Task<> reUpload();
    QCoro::Task<> unsync();

    static QString failureMessage(const QString& name, const EffectError& error);

    // Takes the file off its old document, binds it to a new one through `committer` (the live
    // binding committer when none), takes it off the opt-out list and resolves the old document's
    // abandoned uploads.
    static Effect reUploadAsFreshCopy(LocalSyncUnbinder unbinder,
                                      std::shared_ptr<DocumentBindingCommitting> committer,
                                      std::shared_ptr<AbandonedUploadResolving> resolver);
    // Takes the file off sync and resolves its abandoned uploads.
    static Effect unsyncLocally(LocalSyncUnbinder unbinder,
                                std::shared_ptr<AbandonedUploadResolving> resolver);

  signals:
    void changed();

  private:
    QCoro::Task<> run(QString label, Effect effect, Outcome success);
    void setWorking(bool working);
    void setOutcome(std::optional<Outcome> outcome);

    RemovableDocument m_document;
    Effect m_reUpload;
    Effect m_unsync;
    bool m_isWorking = false;
    std::optional<Outcome> m_outcome;
    RunScope m_runs;
};

// The panel of a script whose cloud copy is gone from the signed-in account's library.
class RemoteMissingView : public QWidget {
    Q_OBJECT
  public:
    // `nudge` asks the status display to look again after an action succeeded.
    RemoteMissingView(RemoteMissingModel* model, bool canReUpload, std::function<void()> nudge,
                      QWidget* parent = nullptr);

  private:
    void refresh();
    QPointer<RemoteMissingModel> m_model;
    QList<QPushButton*> m_buttons;
    QLabel* m_outcome = nullptr;
};

// The panel of a script bound to the other service environment.
class WrongEnvironmentView : public QWidget {
    Q_OBJECT
  public:
    WrongEnvironmentView(RemoteMissingModel* model, SyncEnvironment boundEnvironment,
                         bool canReUpload, std::function<void()> nudge, QWidget* parent = nullptr);

  private:
    void refresh();
    QPointer<RemoteMissingModel> m_model;
    QList<QPushButton*> m_buttons;
    QLabel* m_outcome = nullptr;
};

}  // namespace vivevod
