#pragma once

#include "syncsession/SessionKEKSources.h"
#include "syncsession/SyncSessionState.h"

#include "RecoveryCode.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vivevod {

// Where one attempt with a typed recovery code stands.
struct RecoveryCodeEntryPhase {
    enum class Kind { rejected, failed, editing, submitting, succeeded };
    Kind kind = Kind::editing;
    RecoveryCodeRejection rejection;  // rejected
    QString message;                  // failed

    static RecoveryCodeEntryPhase of(Kind kind) { return {kind, {}, {}}; }
    static RecoveryCodeEntryPhase rejected(RecoveryCodeRejection rejection) {
        return {Kind::rejected, rejection, {}};
    }
    static RecoveryCodeEntryPhase failed(QString message) {
        return {Kind::failed, {}, std::move(message)};
    }
    friend bool operator==(const RecoveryCodeEntryPhase& a, const RecoveryCodeEntryPhase& b);
};

// Every text of the recovery-code form for one phase. Pure.
struct RecoveryCodeEntryPresentation {
    QString title;
    QString prompt;
    QString placeholder;
    std::optional<QString> errorMessage;
    bool errorIsTerminal = false;
    bool isSubmitting = false;
    bool canSubmit = false;

    static RecoveryCodeEntryPresentation make(const RecoveryCodeEntryPhase& phase, bool hasCode);
    friend bool operator==(const RecoveryCodeEntryPresentation&,
                           const RecoveryCodeEntryPresentation&) = default;
};

// The typed code and its attempt. The code is parsed on this computer first, so a typo is
// explained without anything being sent. Main thread.
class RecoveryCodeEntryModel : public QObject,
                               public std::enable_shared_from_this<RecoveryCodeEntryModel> {
    Q_OBJECT
  public:
    using AttemptUnlock = std::function<QCoro::Task<RecoveryCodeUnlockOutcome>(RecoveryCode)>;

    RecoveryCodeEntryModel(AttemptUnlock attemptUnlock, std::function<void()> onFinish);

    const QUuid& id() const { return m_id; }
    const QString& code() const { return m_code; }
    // Stores the text; a typo or a failure is cleared by it, the not-this-library answer stays
    // until the next attempt.
    void setCode(const QString& code);
    const RecoveryCodeEntryPhase& phase() const { return m_phase; }
    RecoveryCodeEntryPresentation presentation() const;

    QCoro::Task<> submit();
    void finish();

  signals:
    void codeChanged();
    void phaseChanged();

  private:
    void setPhase(RecoveryCodeEntryPhase phase);

    QUuid m_id;
    QString m_code;
    RecoveryCodeEntryPhase m_phase;
    AttemptUnlock m_attemptUnlock;
    std::function<void()> m_onFinish;
};

// The form: title, prompt, the code field with its error, "Unlock" and "Cancel".
class RecoveryCodeEntryView : public QWidget {
    Q_OBJECT
  public:
    RecoveryCodeEntryView(const RecoveryCodeEntryPresentation& presentation, const QString& code,
                          QWidget* parent = nullptr);
    void setPresentation(const RecoveryCodeEntryPresentation& presentation);
    void setCode(const QString& code);
    QLineEdit* field() const { return m_field; }

  signals:
    void codeEdited(const QString& code);
    void submitRequested();
    void cancelRequested();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    RecoveryCodeEntryPresentation m_presentation;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_unlock = nullptr;
    QWidget* m_busy = nullptr;
};

// The form bound to its model.
class RecoveryCodeEntrySection : public QWidget {
    Q_OBJECT
  public:
    explicit RecoveryCodeEntrySection(std::shared_ptr<RecoveryCodeEntryModel> model,
                                      QWidget* parent = nullptr);
    RecoveryCodeEntryView* view() const { return m_view; }
    const std::shared_ptr<RecoveryCodeEntryModel>& model() const { return m_model; }

  private:
    std::shared_ptr<RecoveryCodeEntryModel> m_model;
    RecoveryCodeEntryView* m_view = nullptr;
};

}  // namespace vivevod
