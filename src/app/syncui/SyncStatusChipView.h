#pragma once

#include "docsync/SyncStatusChipPresentation.h"

#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace vivevod {

class DocumentRemovalModel;
class FailedUploadModel;
class LockedLibraryModel;
class RemoteMissingModel;
class SyncEnrollmentCoordinator;
class SyncStatusChipModel;

// What the chip is given to act with. The panel factories are called at the moment of a click
// and answer none when sync cannot support the panel; the chip then owns what they made.
struct SyncStatusChipCollaborators {
    std::function<std::unique_ptr<FailedUploadModel>()> makeFailedUploadModel;
    std::function<std::unique_ptr<LockedLibraryModel>()> makeLockedLibraryModel;
    std::function<std::unique_ptr<DocumentRemovalModel>(
        const QString& docId, const std::optional<QString>& path, bool isSyncOn)>
        makeRemovalModel;
    std::function<std::unique_ptr<RemoteMissingModel>(const QString& docId,
                                                      const std::optional<QString>& path)>
        makeRemoteMissingModel;
    std::function<std::unique_ptr<RemoteMissingModel>(const QString& docId,
                                                      const std::optional<QString>& path)>
        makeWrongEnvironmentModel;
    std::function<void()> retrySession;
    // Puts a saved file on the list of files kept off sync.
    std::function<void(const QString& path)> recordDocumentOptOut;
    // The window's never-saved document stays off sync (true) or not when first saved.
    std::function<void(bool)> setUnsavedSyncOptOut;
    std::function<bool()> isSignedIn;
    std::function<void()> beginSignIn;
    // A session exists that can bind files now.
    std::function<bool()> hasLiveSyncSession;
    // Turns sync back on for a saved file kept off sync; calls `done` with true on success.
    std::function<void(const QString& path, std::function<void(bool)> done)> rebindDocument;
    // Opens the settings window on its Sync pane.
    std::function<void()> openSyncSettings;
    // Records the writer switching sync on or off for this script from the chip.
    std::function<void(bool on)> recordDocumentToggled;
    // Whether the desktop asks for reduced motion.
    std::function<bool()> reduceMotion;
    // The turn-on-sync flow the locked-library panel shows; none shows only the card.
    SyncEnrollmentCoordinator* enrollment = nullptr;

    // The process's sync objects, with the window's own four answers.
    static SyncStatusChipCollaborators standard(
        std::function<void(const QString& path)> recordDocumentOptOut,
        std::function<void(bool)> setUnsavedSyncOptOut, std::function<bool()> isSignedIn,
        std::function<void()> beginSignIn);
};

// The explanation cards the popover can hold.
enum class SyncChipCard {
    pausedCopy,
    outboxCorrupted,
    sessionFailed,
    optedOut,
    notSyncingYetWithFile,
    notSyncingYetUnsaved,
    keptOffUnsaved,
    signIn,
    enableSync,
    rebind
};

// What the open popover holds.
enum class SyncChipPopoverContent {
    card,
    failedUploads,
    lockedLibrary,
    remoteMissing,
    wrongEnvironment,
    removal,
    unavailable
};

class SyncStatusChipView;

// The popover under or over the chip: closes on a click outside it and on Escape.
class SyncStatusChipPopover : public QFrame {
    Q_OBJECT
  public:
    explicit SyncStatusChipPopover(SyncStatusChipView* chip);
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void showAt(QWidget* anchor);

  signals:
    void hidden();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* m_content = nullptr;
};

// The sync chip of a document window's status bar: one symbol coloured by how the window's
// script stands with sync, pulsing while it uploads (still when the desktop asks for reduced
// motion), with a tooltip that explains it. A click opens a popover with one explanation card
// or the panel of one trouble flow; the panels' models are made for that click. The chip draws
// what its model publishes and derives nothing; without a presentation it is hidden.
// Main thread.
class SyncStatusChipView : public QAbstractButton {
    Q_OBJECT
  public:
    SyncStatusChipView(SyncStatusChipModel* model, SyncStatusChipCollaborators collaborators,
                       QWidget* parent = nullptr);
    ~SyncStatusChipView() override;

    // The presentation drawn: the model's, or while the popover is open the clicked one.
    std::optional<SyncStatusChipPresentation> shownPresentation() const;
    // The tooltip for the shown presentation, from the answers of this moment.
    QString helpText() const;
    static QString helpText(const SyncStatusChipPresentation& presentation, bool hasDocId,
                            bool hasDocumentURL, bool isSignedIn, bool hasLiveSession);
    QColor symbolColor() const;
    bool isPulsing() const;

    bool isPopoverVisible() const;
    SyncStatusChipPopover* popover() const { return m_popover; }
    std::optional<SyncChipPopoverContent> popoverContent() const;
    std::optional<SyncChipCard> card() const;
    bool rebindFailed() const { return m_rebindFailed; }
    FailedUploadModel* failedUploadModel() const;
    LockedLibraryModel* lockedLibraryModel() const;
    DocumentRemovalModel* removalModel() const;
    RemoteMissingModel* remoteMissingModel() const;
    RemoteMissingModel* wrongEnvironmentModel() const;
    std::optional<SyncEnvironment> wrongEnvironmentBoundEnv() const { return m_boundEnv; }

    // Closes the popover (a card's action, a panel's dismissal).
    void dismiss();
    // Asks the model to look again at once.
    void nudge();

    QSize sizeHint() const override;
    // Starts or stops the pulse for the shown presentation and the desktop's motion preference.
    void applyMotion();

  signals:
    void popoverVisibilityChanged(bool visible);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void presentationChanged();
    void clicked();
    void clearCards();
    void retireModels();
    void route(const SyncStatusChipPresentation& presentation);
    void rebuildPopover();
    void popoverClosed();
    QWidget* makeContent();
    QWidget* makeCard(SyncChipCard card);
    void cardAction(SyncChipCard card);

    QPointer<SyncStatusChipModel> m_model;
    SyncStatusChipCollaborators m_c;
    std::optional<SyncStatusChipPresentation> m_pinned;
    std::optional<SyncChipCard> m_card;
    bool m_rebindFailed = false;
    // The panel models of the last click; the chip is their parent.
    QPointer<FailedUploadModel> m_failedUploads;
    QPointer<LockedLibraryModel> m_lockedLibrary;
    QPointer<DocumentRemovalModel> m_removal;
    QPointer<RemoteMissingModel> m_remoteMissing;
    QPointer<RemoteMissingModel> m_wrongEnvironment;
    std::optional<SyncEnvironment> m_boundEnv;
    SyncStatusChipPopover* m_popover = nullptr;
    QVariantAnimation* m_pulse = nullptr;
    qreal m_opacity = 1.0;
    bool m_popoverOpen = false;
};

}  // namespace vivevod
