#pragma once

#include "documents/FileVersionHistory.h"
#include "documents/VersionEntry.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class GlassBackground;
class ThemeStore;

// The save history of one document window, opened from the save state in its status bar: the
// version files beside the document (FileVersionHistory), newest first, each with its age, kind
// and size. The version the document holds now is marked "Current" (the newest, or after a
// restore the version restored; the newest when none matches the file); every other one has a
// restore button. The footer
// compresses the history to the newest version and reveals the versions folder in the file
// manager. Where the versions folder is a link, the list says that no versions are kept.
//
// Restoring and compressing ask first, on a confirmation that takes the popover's place while it
// shows (Escape is its Cancel, Return its default button). A restore keeps the live state as a
// beforeRestore version and then puts the chosen version in place of the document, so the
// restore itself can be undone by restoring that version; when the beforeRestore version cannot
// be written the restore stops and the popover says why. After a restore the window reloads the
// document from disk. A compress shows its result line for 0.6 s and then closes its
// confirmation.
//
// Each opening builds a new popover, whose state starts afresh; the list is read when the popover
// is shown and after a restore or a compress, not while it is open. It is read on a worker
// thread, never the window's, in two steps: the folder's listing, whose rows show as soon as it
// is in (every row with its restore button), then which version the document holds, whose
// "Current" mark shows once it is told (reading a bounded amount however many and large the
// versions are, FileVersionHistory::currentVersion()). A reading that a later one replaced, or
// that the popover's closing cut short, is dropped when it comes back: the runs that wait on
// the worker end with the popover (RunScope), and the worker stops at its next version. Rows are
// built a few at a time (rowsPerTurn): those in sight at once, the rest on the turns that follow,
// so that a long history never holds the window; the keys build the rows they go to.
//
// The keys: the newest row has the focus when the popover shows (as soon as the rows are in, while
// the keys are still with the popover); Up and Down (Home and End)
// move it from row to row, Return or Space on a row opens its restore confirmation as its
// button does, and Escape closes the confirmation, then the popover's window.
// A screen reader meets a dialog named "Save History" holding the list "Versions", whose rows
// read as one line each ("Manual save, 3m ago, 12.4 KB, current version") and whose restore
// buttons say which version they restore ("Restore Manual save, 3m ago, 12.4 KB").
//
// GUI thread only.
class SaveStatusPopover : public QWidget {
    Q_OBJECT

  public:
    // The document's present contents encoded as a project file, or none.
    using LiveDataProvider = std::function<std::optional<QByteArray>()>;
    // Makes the window load the document again from this file.
    using ReloadFromDisk = std::function<void(const QString& documentURL)>;
    // Shows a folder in the file manager.
    using Revealer = std::function<void(const QString& folder)>;

    static constexpr int compressCloseDelayMs = 600;
    // How many rows are built on one turn of the event loop: those in sight, and as many again
    // on each turn that follows until the list is whole.
    static constexpr int rowsPerTurn = 12;

    SaveStatusPopover(std::optional<QString> documentURL, LiveDataProvider liveDataProvider,
                      ReloadFromDisk reloadFromDisk, QWidget* parent = nullptr,
                      ThemeStore* themeStore = nullptr);
    ~SaveStatusPopover() override;

    const std::optional<QString>& documentURL() const { return m_documentURL; }
    const std::vector<VersionEntry>& entries() const { return m_entries; }
    // Whether the versions folder has been listed since the popover was shown.
    bool listed() const { return m_listed; }
    // Whether a reading is in progress (the listing, or telling the current version).
    bool reading() const { return m_reading; }
    // The row marked "Current", once told; none before.
    const std::optional<std::size_t>& currentRow() const { return m_current; }
    const std::optional<VersionEntry>& pendingRestore() const { return m_pendingRestore; }
    bool compressVisible() const { return m_compressVisible; }
    const std::optional<QString>& lastCompressMessage() const { return m_lastCompressMessage; }
    // Why the last restore did not happen; none after a successful one.
    const std::optional<QString>& restoreError() const { return m_restoreError; }

    void reload();
    void revealVersionsFolder();
    void setPendingRestore(const std::optional<VersionEntry>& entry);
    void setCompressVisible(bool visible);
    void performRestore(const VersionEntry& entry);
    void performCompress();
    void dismissCompressSheet();
    // The folder reveal (the file manager over D-Bus when unset).
    void setRevealer(Revealer revealer) { m_revealer = std::move(revealer); }

    // "just now", "42s ago", "3m ago", "5h ago", "2d ago".
    static QString relativeTime(const QDateTime& date, const QDateTime& now);
    // "512 B", "12.4 KB", "1.0 MB".
    static QString formatBytes(std::int64_t bytes);
    // "No history", "1 version", "17 versions".
    static QString countText(std::size_t count);
    static QString kindLabel(VersionEntry::Kind kind);
    static QString kindSymbol(VersionEntry::Kind kind);

    // --- the parts, for tests
    QLabel* countLabel() const { return m_count; }
    // The message shown in place of the list, or null while the list shows.
    QLabel* messageLabel() const;
    QToolButton* compressButton() const { return m_compress; }
    QToolButton* revealButton() const { return m_reveal; }
    QLabel* restoreErrorLabel() const { return m_error; }
    // The rows built so far (rowsPerTurn at once, the rest on the turns that follow), newest
    // first; each row's restore button (null on the current one).
    QList<QWidget*> rows() const;
    QAbstractButton* restoreButton(int row) const;
    QWidget* restoreSheet() const { return m_restoreSheet; }
    QWidget* compressSheet() const { return m_compressSheet; }
    QPushButton* sheetCancelButton() const;
    QPushButton* sheetDefaultButton() const;
    QLabel* compressResultLabel() const { return m_compressResult; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Lists the versions folder and then tells the current version, on a worker, for the
    // reading numbered `listing`; what comes back for an earlier one is dropped.
    QCoro::Task<> runListing(std::uint64_t listing);
    void build();
    void rebuildList();
    void updateSheets();
    void applyTheme();
    // The row of `entry`, the `index`th of the list.
    QWidget* makeRow(const VersionEntry& entry, bool current, int index);
    // Builds the rows up to `count` (no more than there are entries), and has the rest built on
    // the turns that follow.
    void buildRows(int count);
    // Puts the "Current" mark on its row, when that row is built (else it is built with it).
    void markCurrent();
    // Gives the keys to the row at `index` (clamped), scrolled into sight.
    void focusRow(int index);
    // The row that holds the keys, or -1.
    int focusedRow() const;
    QWidget* buildRestoreSheet(const VersionEntry& entry);
    QWidget* buildCompressSheet();

    std::optional<QString> m_documentURL;
    LiveDataProvider m_liveDataProvider;
    ReloadFromDisk m_reloadFromDisk;
    Revealer m_revealer;
    ThemeStore* m_themeStore;
    std::vector<VersionEntry> m_entries;
    bool m_listed = false;
    bool m_reading = false;
    std::optional<std::size_t> m_current;           // the row marked "Current", once told
    std::optional<VersionEntry> m_restoreOnceTold;  // a restore asked for before it was told
    // The link in the way of the versions folder, when the listing found one.
    std::optional<QString> m_leftAloneLink;
    // The reading in progress (reload() starts the next), and what cancels it.
    std::uint64_t m_listing = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelListing;
    std::optional<VersionEntry> m_pendingRestore;
    bool m_compressVisible = false;
    std::optional<QString> m_lastCompressMessage;
    std::optional<QString> m_restoreError;

    GlassBackground* m_glass = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_main = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_listArea = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_error = nullptr;
    QToolButton* m_compress = nullptr;
    QToolButton* m_reveal = nullptr;
    QList<QWidget*> m_rows;              // built so far, in list order
    QVBoxLayout* m_rowLayout = nullptr;  // the list's, while it shows rows
    QPointer<QScrollArea> m_scroll;
    QTimer m_rowFill;
    QPointer<QWidget> m_restoreSheet;
    QPointer<QWidget> m_compressSheet;
    QLabel* m_compressResult = nullptr;
    std::uint64_t m_compressGeneration = 0;
    int m_keyRow = 0;  // the row the keys were last on
    // The readings waiting on the worker (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
