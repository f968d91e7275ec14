#pragma once

#include "platform/ActionNames.h"
#include "windowing/CommandSignals.h"

#include <QString>
#include <QUrl>

#include <span>

namespace vivevod {

// The names of the menu commands. Menu items never touch a document: they either send an
// editing action to the focused editor (ActionRouter, by a name of ActionNames in ActionNames.h,
// included here) or ask for one of these commands with post(), which emits its signal on
// CommandSignals::shared(); the windows connected to it decide which one acts (usually the
// active one). The names are the document session's selectors (DocumentSession::
// performCommand()) and label the menu items for tests; they are compared by value.
//
// "vivevod.openRecent" is the one command that carries something, the document's file URL: use
// postOpenRecent(). "vivevod.oobCompleted" is emitted by the onboarding itself.
//
// Constants and emitters; main thread only for the emitters.
namespace CommandNames {

inline constexpr char newDocument[] = "vivevod.newDocument";
inline constexpr char openDocument[] = "vivevod.openDocument";
inline constexpr char saveDocument[] = "vivevod.saveDocument";
inline constexpr char saveAsDocument[] = "vivevod.saveAsDocument";
inline constexpr char showFind[] = "vivevod.showFind";
inline constexpr char showReplace[] = "vivevod.showReplace";
inline constexpr char findNext[] = "vivevod.findNext";
inline constexpr char findPrevious[] = "vivevod.findPrevious";
inline constexpr char goBack[] = "vivevod.goBack";
inline constexpr char goForward[] = "vivevod.goForward";
inline constexpr char toggleOutline[] = "vivevod.toggleOutline";
inline constexpr char toggleVevoz[] = "vivevod.toggleVevoz";
inline constexpr char summonVevoz[] = "vivevod.summonVevoz";
inline constexpr char loadSample[] = "vivevod.loadSample";
inline constexpr char loadBenchmark[] = "vivevod.loadBenchmark";
inline constexpr char loadRevisionDemo[] = "vivevod.loadRevisionDemo";
inline constexpr char editTitlePage[] = "vivevod.editTitlePage";
inline constexpr char showStartup[] = "vivevod.showStartup";
inline constexpr char showOOB[] = "vivevod.showOOB";
inline constexpr char showAbout[] = "vivevod.showAbout";
inline constexpr char showUpdates[] = "vivevod.showUpdates";
// Opens the settings window (the status bar's settings button).
inline constexpr char showSettings[] = "vivevod.showSettings";
inline constexpr char oobCompleted[] = "vivevod.oobCompleted";
inline constexpr char goToPage[] = "vivevod.goToPage";
inline constexpr char goToScene[] = "vivevod.goToScene";
inline constexpr char openRecent[] = "vivevod.openRecent";
inline constexpr char exportPDF[] = "vivevod.exportPDF";
// The same sheet as exportPDF, with Print… as the button Return presses (File ▸ Print…).
inline constexpr char printDocument[] = "vivevod.printDocument";
inline constexpr char generateSides[] = "vivevod.generateSides";
inline constexpr char generateCueScript[] = "vivevod.generateCueScript";
inline constexpr char exportFountain[] = "vivevod.exportFountain";
inline constexpr char exportFinalDraft[] = "vivevod.exportFinalDraft";
inline constexpr char exportMarkdown[] = "vivevod.exportMarkdown";
inline constexpr char importFountain[] = "vivevod.importFountain";
inline constexpr char importFinalDraft[] = "vivevod.importFinalDraft";
inline constexpr char importPDF[] = "vivevod.importPDF";
inline constexpr char revertToSaved[] = "vivevod.revertToSaved";
// Opens the save history of the document (the status bar's save state does too).
inline constexpr char showSaveHistory[] = "vivevod.showSaveHistory";
inline constexpr char zoomFit[] = "vivevod.zoomFit";
inline constexpr char zoomReset[] = "vivevod.zoomReset";
inline constexpr char zoomIn[] = "vivevod.zoomIn";
inline constexpr char zoomOut[] = "vivevod.zoomOut";

// Every command name above, in declaration order.
std::span<const char* const> all();

// The signal of a command that carries nothing; none for "vivevod.openRecent",
// "vivevod.oobCompleted" and names that are not commands.
CommandSignals::Signal signalOf(QStringView name);
// Emits the signal of `name` (nothing for a name without one).
void post(const char* name);
// Emits openRecent() for `url`, when it is a valid local file URL.
void postOpenRecent(const QUrl& url);

}  // namespace CommandNames

}  // namespace vivevod
