#pragma once

#include "LockedLibraryPresentation.h"
#include "RecoveryCodeEntry.h"

#include "syncsession/SyncEnrollment.h"
#include "syncsession/SyncSession.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace vivevod {

// The locked-library card's buttons as operations on the sync session: unlock with a passkey,
// open the recovery-code entry, check again, or start setting up sync. Main thread.
class LockedLibraryModel : public QObject {
    Q_OBJECT
  public:
    // The default enrollment flow begins the shared turn-on-sync flow.
    explicit LockedLibraryModel(std::shared_ptr<SyncSession> session,
                                std::function<void()> enrollmentFlow = {},
                                QObject* parent = nullptr);

    const std::shared_ptr<SyncSession>& session() const { return m_session; }
    // The kind of every key wrap in the session's bootstrap record, in its order.
    QStringList wrapKinds() const;
    const std::shared_ptr<RecoveryCodeEntryModel>& recoveryEntry() const { return m_recoveryEntry; }
    void setRecoveryEntry(std::shared_ptr<RecoveryCodeEntryModel> entry);

    void perform(LockedLibraryAction action);

  signals:
    void recoveryEntryChanged();

  private:
    std::shared_ptr<SyncSession> m_session;
    std::function<void()> m_enrollmentFlow;
    std::shared_ptr<RecoveryCodeEntryModel> m_recoveryEntry;
};

// Draws a locked-library presentation; hands the pressed button's action back.
class LockedLibraryView : public QWidget {
    Q_OBJECT
  public:
    explicit LockedLibraryView(const LockedLibraryPresentation& presentation,
                               QWidget* parent = nullptr);
    static QString title(LockedLibraryAction action);

  signals:
    void perform(LockedLibraryAction action);
};

// Draws the turn-on-sync flow's presentation; hands the pressed button's action back.
class SyncEnrollmentView : public QWidget {
    Q_OBJECT
  public:
    // `offerRecoveryKit` runs before a "Save a Recovery Kit" press is handed on.
    SyncEnrollmentView(const SyncEnrollmentPresentation& presentation,
                       std::function<void()> offerRecoveryKit, QWidget* parent = nullptr);
    static QString title(SyncEnrollmentAction action);

  signals:
    void perform(SyncEnrollmentAction action);
};

// The recovery-code entry while one is open; otherwise the locked-library card and, under it,
// the turn-on-sync card. Follows the session's state, the entry and the enrollment phase.
class LockedLibrarySection : public QWidget {
    Q_OBJECT
  public:
    LockedLibrarySection(LockedLibraryModel* model, SyncEnrollmentCoordinator* enrollment,
                         QWidget* parent = nullptr);

    // Offers a first recovery kit from the turn-on-sync card; the offer window's by default.
    std::function<void()> offerRecoveryKit;
    // The current time for the card's detail line.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    void rebuild();
    QWidget* content() const { return m_content; }

  private:
    QPointer<LockedLibraryModel> m_model;
    QPointer<SyncEnrollmentCoordinator> m_enrollment;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace vivevod
