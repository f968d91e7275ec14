#pragma once

#include "FailedUploadPresentation.h"

#include "docsync/SnapshotEnqueueing.h"

#include "platform/RunScope.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace vivevod {

// Why a file must not be uploaded again for a document, or none when it may.
using FailedUploadRetryCheck = std::function<std::optional<QString>(
    const QString& docId, const QString& name, const QString& path, const QByteArray& bytes)>;

// The standard check: the file still binds to that document and is not on the list of files
// kept off sync on this computer ("vivevod.sync.documentOptOut" in the standard preferences).
FailedUploadRetryCheck standardFailedUploadRetryCheck();

// The failed-uploads card's model: loads what the outbox gave up on and carries out the card's
// actions. It knows the outbox, the engine and the documents only through what it is given.
// Main thread.
class FailedUploadModel : public QObject {
    Q_OBJECT
  public:
    struct Inputs {
        std::function<QCoro::Task<std::vector<AbandonedUpload>>()> loadAbandoned;
        FailedUploadPresentation::DocumentFor documentFor;
        std::function<std::expected<QByteArray, QString>(const QString& path)> readFile;
        // Document sync's engine path: a retry queues the file's current content as a fresh
        // version and then sends what is due, with the after-commit bookkeeping of every save.
        std::shared_ptr<SnapshotEnqueueing> sink;
        std::shared_ptr<AbandonedUploadResolving> resolver;
        bool retryAvailable = false;
        std::function<QDateTime()> now;
        FailedUploadRetryCheck retryCheck;                // the standard one when none
        std::function<void(const QString& path)> reveal;  // the file manager's when none
    };

    explicit FailedUploadModel(Inputs inputs, QObject* parent = nullptr);
    // Ends the model's runs: a retry or a load still out goes on without it.
    ~FailedUploadModel() override;

    const std::optional<FailedUploadPresentation>& presentation() const { return m_presentation; }
    bool isRetrying() const { return m_isRetrying; }
    bool didBeginInitialLoad() const { return m_didBeginInitialLoad; }
    // What the last retry refused to send, one sentence per file; empty when nothing was.
    const QStringList& refusals() const { return m_refusals; }
    void setSignInFlow(std::function<void()> flow);

    void loadIfNeeded();
    QCoro::Task<> reload();
    void perform(FailedUploadAction action);
    QCoro::Task<> retryNow();
    void revealInFileManager();
    QCoro::Task<> dismissAll();

  signals:
    void presentationChanged();
    void isRetryingChanged();
    void refusalsChanged();

  private:
    void setPresentation(std::optional<FailedUploadPresentation> presentation);
    void setRetrying(bool retrying);
    void setRefusals(QStringList refusals);

    Inputs m_inputs;
    std::optional<FailedUploadPresentation> m_presentation;
    bool m_isRetrying = false;
    bool m_didBeginInitialLoad = false;
    QStringList m_refusals;
    std::function<void()> m_signInFlow;
    RunScope m_runs;
};

// Draws a failed-uploads presentation; hands the pressed button's action back.
class FailedUploadView : public QWidget {
    Q_OBJECT
  public:
    FailedUploadView(const FailedUploadPresentation& presentation, bool isRetrying,
                     const QStringList& refusals, QWidget* parent = nullptr);
    static QString title(FailedUploadAction action);

  signals:
    void perform(FailedUploadAction action);
};

// The card of a model once it has a presentation; empty before and after.
class FailedUploadSection : public QWidget {
    Q_OBJECT
  public:
    explicit FailedUploadSection(FailedUploadModel* model, QWidget* parent = nullptr);
    FailedUploadView* view() const { return m_view; }

  private:
    void rebuild();

    QPointer<FailedUploadModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    FailedUploadView* m_view = nullptr;
};

}  // namespace vivevod
