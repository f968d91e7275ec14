/*
 * Turns a command name into an emission on the shared CommandSignals object. A table pairs the
 * names that carry nothing with pointers to their signals; post() looks a name up there and calls
 * what it finds, while postOpenRecent() emits its signal directly because it has a URL to pass. A
 * second list holds the names alone, for callers that go through all of them.
 */
#include "windowing/CommandNames.h"

#include <array>
#include <functional>
#include <utility>

namespace vivevod::CommandNames {

namespace {

// The commands that carry nothing, with their signals.
constexpr std::array<std::pair<const char*, CommandSignals::Signal>, 40> kSignals = {{
    {newDocument, &CommandSignals::newDocument},
    {openDocument, &CommandSignals::openDocument},
    {saveDocument, &CommandSignals::saveDocument},
    {saveAsDocument, &CommandSignals::saveAsDocument},
    {showFind, &CommandSignals::showFind},
    {showReplace, &CommandSignals::showReplace},
    {findNext, &CommandSignals::findNext},
    {findPrevious, &CommandSignals::findPrevious},
    {goBack, &CommandSignals::goBack},
    {goForward, &CommandSignals::goForward},
    {toggleOutline, &CommandSignals::toggleOutline},
    {toggleVevoz, &CommandSignals::toggleVevoz},
    {summonVevoz, &CommandSignals::summonVevoz},
    {loadSample, &CommandSignals::loadSample},
    {loadBenchmark, &CommandSignals::loadBenchmark},
    {loadRevisionDemo, &CommandSignals::loadRevisionDemo},
    {editTitlePage, &CommandSignals::editTitlePage},
    {showStartup, &CommandSignals::showStartup},
    {showOOB, &CommandSignals::showOOB},
    {showAbout, &CommandSignals::showAbout},
    {showUpdates, &CommandSignals::showUpdates},
    {showSettings, &CommandSignals::showSettings},
    {goToPage, &CommandSignals::goToPage},
    {goToScene, &CommandSignals::goToScene},
    {exportPDF, &CommandSignals::exportPDF},
    {printDocument, &CommandSignals::printDocument},
    {generateSides, &CommandSignals::generateSides},
    {generateCueScript, &CommandSignals::generateCueScript},
    {exportFountain, &CommandSignals::exportFountain},
    {exportFinalDraft, &CommandSignals::exportFinalDraft},
    {exportMarkdown, &CommandSignals::exportMarkdown},
    {importFountain, &CommandSignals::importFountain},
    {importFinalDraft, &CommandSignals::importFinalDraft},
    {importPDF, &CommandSignals::importPDF},
    {revertToSaved, &CommandSignals::revertToSaved},
    {showSaveHistory, &CommandSignals::showSaveHistory},
    {zoomFit, &CommandSignals::zoomFit},
    {zoomReset, &CommandSignals::zoomReset},
    {zoomIn, &CommandSignals::zoomIn},
    {zoomOut, &CommandSignals::zoomOut},
}};

// The 40 names of kSignals plus oobCompleted and openRecent, whose signals take an argument and so
// cannot be a CommandSignals::Signal. A new plain command goes in both tables and both sizes go up
// with it: too small a size does not compile, and too large a one leaves null pointers at the end.
constexpr std::array<const char*, 42> kAll = {
    newDocument,      openDocument,      saveDocument,
    saveAsDocument,   showFind,          showReplace,
    findNext,         findPrevious,      goBack,
    goForward,        toggleOutline,     toggleVevoz,
    summonVevoz,      loadSample,        loadBenchmark,
    loadRevisionDemo, editTitlePage,     showStartup,
    showOOB,          showAbout,         showUpdates,
    showSettings,     oobCompleted,      goToPage,
    goToScene,        openRecent,        exportPDF,
    generateSides,    generateCueScript, exportFountain,
    exportFinalDraft, exportMarkdown,    importFountain,
    importFinalDraft, importPDF,         revertToSaved,
    showSaveHistory,  zoomFit,           zoomReset,
    zoomIn,           zoomOut,           printDocument,
};

}  // namespace

// The span points into a constant array that lasts as long as the process, so callers may keep it.
std::span<const char* const> all() {
    return kAll;
}

// Compares text, not pointers, so a name built at run time matches as well as the constant. The
// null returned for an unknown name tests false, which post() relies on.
CommandSignals::Signal signalOf(QStringView name) {
    for (const auto& [command, signal] : kSignals) {
        if (name == QLatin1String(command)) {
            return signal;
        }
    }
    return nullptr;
}

// A signal is an ordinary member function, so invoking the pointer on the shared object emits it.
void post(const char* name) {
    if (const CommandSignals::Signal signal = signalOf(QString::fromLatin1(name))) {
        std::invoke(signal, CommandSignals::shared());
    }
}

// A web address or an empty URL is dropped here without a word, so receivers of openRecent() get
// only file URLs from this path.
void postOpenRecent(const QUrl& url) {
    if (url.isValid() && url.isLocalFile()) {
        emit CommandSignals::shared().openRecent(url);
    }
}

}  // namespace vivevod::CommandNames
