#pragma once

#include "ActionNames.h"
#include "NotificationCenter.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <span>

namespace vivevod {

// The names of the command broadcasts. Menu items never touch a document: they either send an
// editing action to the focused editor (ActionRouter, by a name of ActionNames in ActionNames.h,
// included here) or post one of these names on the default notification centre with no object;
// the document windows observe them and decide which window acts (usually the active one). Names
// are compared by value.
//
// "vivevod.openRecent" is the one broadcast that carries something: the document's file URL, in
// the user information under `openRecentURLKey` (our notifications carry QObjects as their
// object, so the URL travels beside it). Use postOpenRecent() and openRecentURL().
//
// Constants only; safe from any thread.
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
inline constexpr char jumpToCitation[] = "vivevod.jumpToCitation";
inline constexpr char openRecent[] = "vivevod.openRecent";
inline constexpr char recentsChanged[] = "vivevod.recentsChanged";
inline constexpr char exportPDF[] = "vivevod.exportPDF";
inline constexpr char generateSides[] = "vivevod.generateSides";
inline constexpr char generateCueScript[] = "vivevod.generateCueScript";
inline constexpr char exportFountain[] = "vivevod.exportFountain";
inline constexpr char exportFinalDraft[] = "vivevod.exportFinalDraft";
inline constexpr char exportMarkdown[] = "vivevod.exportMarkdown";
inline constexpr char importFountain[] = "vivevod.importFountain";
inline constexpr char importFinalDraft[] = "vivevod.importFinalDraft";
inline constexpr char importPDF[] = "vivevod.importPDF";
inline constexpr char revertToSaved[] = "vivevod.revertToSaved";
inline constexpr char zoomFit[] = "vivevod.zoomFit";
inline constexpr char zoomReset[] = "vivevod.zoomReset";
inline constexpr char zoomIn[] = "vivevod.zoomIn";
inline constexpr char zoomOut[] = "vivevod.zoomOut";

// The script's metadata changed (the object is the document's editing model). The view
// settings, the title page and the character colours announce their changes through
// SettingsSignals.
inline constexpr char scriptMetadataDidChange[] = "vivevod.scriptMetadataDidChange";

inline constexpr char openRecentURLKey[] = "url";

// Every command name above, in declaration order.
std::span<const char* const> all();

// Posts `name` with no object and no user information.
void post(const char* name, NotificationCenter& center = NotificationCenter::defaultCenter());
// Posts "vivevod.openRecent" for `url`.
void postOpenRecent(const QUrl& url,
                    NotificationCenter& center = NotificationCenter::defaultCenter());
// The file URL an "vivevod.openRecent" notification carries; none when it carries no valid
// local file URL.
std::optional<QUrl> openRecentURL(const Notification& notification);

}  // namespace CommandNames

}  // namespace vivevod
