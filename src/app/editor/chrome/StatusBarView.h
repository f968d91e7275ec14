#pragma once

#include "editor/chrome/SyncChipSlot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

namespace vivevod {

class DocumentTotalsPopover;
class EditorController;
class FindMatchSource;

// The one-line bar along the bottom of a document window. From left to right: whether the
// document is saved (a button for the file history), the sync chip, the scene at the caret (its
// ordinal, length in pages and screen time), the page position or, while the find bar shows a
// query, the match position, the word count (a button for the document totals), the background
// task pill, the zoom controls, the account chip and the settings button. It owns no document
// data: it reads the window's editing model and find state and is rebuilt from them on every
// change they publish. The zoom controls edit the window's zoom settings ("vivevod.zoom",
// "vivevod.zoomFit") and report each change.
//
// GUI thread only.
class StatusBarView : public QWidget {
    Q_OBJECT

  public:
    explicit StatusBarView(EditorController* controller, QWidget* parent = nullptr);

    void setFindSource(FindMatchSource* find);
    // The zoom settings as the bar shows them.
    double zoom() const { return m_zoom; }
    bool zoomFit() const { return m_zoomFit; }
    void setZoom(double zoom);
    void setZoomFit(bool fit);

    // --- hosted views of other subsystems (the bar does not own their models)
    void setSyncChip(SyncChip* chip);
    void setBackgroundTaskPill(QWidget* pill);
    void setAccountChip(QWidget* chip);
    // The file-history popover's content, made each time it opens; none shows nothing.
    void setSaveHistoryPopover(std::function<QWidget*()> factory);
    // The document the window shows, for the sync chip, and the window's sync answers.
    void setDocument(const SyncChipIdentity& identity);
    void setSyncQuestions(std::function<bool()> hasUnsyncedLocalChanges,
                          std::function<std::optional<SyncEnvironment>()> wrongEnvironment);

    bool saveHistoryPopoverVisible() const { return m_saveHistoryPopover != nullptr; }
    // Opens the file-history popover over the save state, as a click on it does (a popover
    // already open stays); its content takes the keys.
    void showSaveHistory();
    DocumentTotalsPopover* totalsPopover() const;
    // Recomputes every text from the current values.
    void refresh();

  signals:
    void zoomChanged(double zoom);
    void zoomFitChanged(bool fit);
    void settingsRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void build();
    void applyTheme();
    void toggleTotals();
    void toggleSaveHistory();
    void insertHosted(QWidget* slot, QWidget* hosted);

    QPointer<EditorController> m_controller;
    QPointer<FindMatchSource> m_find;
    double m_zoom = 1.0;
    bool m_zoomFit = true;

    SyncChip* m_syncChip = nullptr;
    SyncChipIdentity m_identity;
    std::shared_ptr<UnsyncedLocalChangesProbe> m_unsyncedProbe;
    std::shared_ptr<WrongEnvironmentProbe> m_wrongEnvironmentProbe;
    std::function<bool()> m_hasUnsyncedLocalChanges;
    std::function<std::optional<SyncEnvironment>()> m_wrongEnvironment;
    std::function<QWidget*()> m_saveHistoryFactory;
    QPointer<QWidget> m_saveHistoryPopover;
    QPointer<DocumentTotalsPopover> m_totalsPopover;

    QHBoxLayout* m_row = nullptr;
    QToolButton* m_saveState = nullptr;
    QWidget* m_syncSlot = nullptr;
    QLabel* m_sceneCaption = nullptr;
    QLabel* m_sceneValue = nullptr;
    QLabel* m_sceneLength = nullptr;
    QWidget* m_screenTime = nullptr;
    QLabel* m_screenTimeValue = nullptr;
    QLabel* m_clock = nullptr;
    std::vector<QLabel*> m_separators;
    QLabel* m_positionCaption = nullptr;
    QLabel* m_positionValue = nullptr;
    QToolButton* m_wordCount = nullptr;
    QWidget* m_taskSlot = nullptr;
    QToolButton* m_fitZoom = nullptr;
    QToolButton* m_zoomCaption = nullptr;
    QSlider* m_zoomSlider = nullptr;
    QLabel* m_zoomPercent = nullptr;
    QWidget* m_accountSlot = nullptr;
    QToolButton* m_settings = nullptr;
    bool m_dirtyShown = false;
    bool m_matchShown = false;
};

}  // namespace vivevod
