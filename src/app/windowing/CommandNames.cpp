#include "windowing/CommandNames.h"

#include <array>

namespace vivevod::CommandNames {

namespace {

constexpr std::array<const char*, 42> kAll = {
    newDocument,      openDocument,   saveDocument,      saveAsDocument,
    showFind,         showReplace,    findNext,          findPrevious,
    goBack,           goForward,      toggleOutline,     toggleVevoz,
    summonVevoz,      loadSample,     loadBenchmark,     loadRevisionDemo,
    editTitlePage,    showStartup,    showOOB,           showAbout,
    showUpdates,      showSettings,   oobCompleted,      goToPage,
    goToScene,        jumpToCitation, openRecent,        recentsChanged,
    exportPDF,        generateSides,  generateCueScript, exportFountain,
    exportFinalDraft, exportMarkdown, importFountain,    importFinalDraft,
    importPDF,        revertToSaved,  zoomFit,           zoomReset,
    zoomIn,           zoomOut,
};

}  // namespace

std::span<const char* const> all() {
    return kAll;
}

void post(const char* name, NotificationCenter& center) {
    center.post(QString::fromLatin1(name));
}

void postOpenRecent(const QUrl& url, NotificationCenter& center) {
    center.post(QString::fromLatin1(openRecent), nullptr,
                {{QString::fromLatin1(openRecentURLKey), QVariant::fromValue(url)}});
}

std::optional<QUrl> openRecentURL(const Notification& notification) {
    const QVariant value = notification.userInfo.value(QString::fromLatin1(openRecentURLKey));
    if (value.metaType() != QMetaType::fromType<QUrl>()) {
        return std::nullopt;
    }
    const QUrl url = value.toUrl();
    if (!url.isValid() || !url.isLocalFile()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace vivevod::CommandNames
