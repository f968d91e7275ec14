#pragma once

#include <QObject>
#include <QUrl>

namespace vivevod {

// The menu commands, as signals. Menu items, keys and the desktop's shortcuts ask for a command
// here (CommandNames::post() and postOpenRecent() emit the signal of a command name); whoever
// acts on it connects to its signal and decides whether it acts: a document window when it is
// the active one, the start window when it is the key window, the application for its own
// windows. The names of CommandNames stay as the document session's selectors and the menu
// items' labels for tests.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly.
class CommandSignals : public QObject {
    Q_OBJECT
  public:
    // One of the signals without arguments below.
    using Signal = void (CommandSignals::*)();

    // The process-wide object, made on first use.
    static CommandSignals& shared();

  signals:
    void newDocument();
    void openDocument();
    void saveDocument();
    void saveAsDocument();
    void showFind();
    void showReplace();
    void findNext();
    void findPrevious();
    void goBack();
    void goForward();
    void toggleOutline();
    void toggleVevoz();
    void summonVevoz();
    void loadSample();
    void loadBenchmark();
    void loadRevisionDemo();
    void editTitlePage();
    void showStartup();
    void showOOB();
    void showAbout();
    void showUpdates();
    void showSettings();
    void goToPage();
    void goToScene();
    void exportPDF();
    void printDocument();
    void generateSides();
    void generateCueScript();
    void exportFountain();
    void exportFinalDraft();
    void exportMarkdown();
    void importFountain();
    void importFinalDraft();
    void importPDF();
    void revertToSaved();
    void showSaveHistory();
    void zoomFit();
    void zoomReset();
    void zoomIn();
    void zoomOut();
    // Opens (or brings forward) the document at `url`, a local file.
    void openRecent(const QUrl& url);
    // The onboarding finished; `heldDocument` is the document it held back while it showed
    // (empty when none), which opens now.
    void oobCompleted(const QUrl& heldDocument);

  private:
    CommandSignals() = default;
};

}  // namespace vivevod
