/*
 * Connects document windows to the embedding stores and the voice-drift store. The scheduling
 * methods derive digests or dialogue lines from the elements during the call, so a delayed job
 * works on the script as it was when scheduled, not as it is when the delay ends. Markers work the
 * other way round: a signal only tells them to refresh, and they then fetch the current flags
 * through the provider installed by attach().
 */
#include "embeddings/EmbeddingWindows.h"

#include "editor/chrome/EditorHost.h"
#include "editor/chrome/StatusBarView.h"
#include "embeddings/BackgroundTaskStatusPill.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "embeddings/VoiceDriftMarkersView.h"
#include "embeddings/VoiceDriftStore.h"
#include "platform/UserDefaults.h"
#include "renderkit/widgets/ThemeStore.h"
#include "window/ContentView.h"

#include <QPointer>

#include <cmath>

namespace vivevod {
namespace {

// Rounds to the nearest whole millisecond: 0.25 seconds becomes 250, and 0.0004 becomes 0.
std::chrono::milliseconds milliseconds(double seconds) {
    // llround has no defined result for NaN or infinity, so these become no delay, as negative
    // delays do.
    if (!std::isfinite(seconds) || seconds < 0) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace

EmbeddingWindows::EmbeddingWindows(SceneEmbeddingsStore& scenes, DialogueEmbeddingsStore& dialogue,
                                   VoiceDriftStore& drift, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_scenes(scenes),
      m_dialogue(dialogue),
      m_drift(drift),
      m_defaults(defaults) {}

EmbeddingWindows& EmbeddingWindows::shared() {
    // Built on the first call and not destroyed at exit, so static destruction order cannot leave
    // it with dead references.
    static auto* windows =
        new EmbeddingWindows(SceneEmbeddingsStore::shared(), DialogueEmbeddingsStore::shared(),
                             VoiceDriftStore::shared(), UserDefaults::standard());
    return *windows;
}

void EmbeddingWindows::attach(ContentView& view) {
    view.statusBar()->setBackgroundTaskPill(
        new BackgroundTaskStatusPill(m_scenes, m_dialogue, ThemeStore::shared()));
    const EditorViewParts& editor = view.editorHost()->editorParts();
    // A window without an editor keeps its pill but gets no markers and no connections.
    if (!editor) {
        return;
    }
    auto* markers = new VoiceDriftMarkersView(editor, m_drift, m_defaults);
    // The markers keep the provider, which may run after the window has gone; the QPointer is null
    // by then and the provider answers with an empty list.
    QPointer<ContentView> window(&view);
    VoiceDriftStore& drift = m_drift;
    // The window shows the flags of its own project only.
    markers->setFlagsProvider([window, &drift]() -> std::vector<VoiceDriftFlag> {
        if (!window) {
            return {};
        }
        const std::shared_ptr<const FolFile>& file = window->session().loadedFolFile();
        // The drift store is shared by the windows but names a single project for its flags, so a
        // window with another project, or with no file loaded, gets none.
        if (!file || file->metadata.projectId != drift.flagsProjectID()) {
            return {};
        }
        return drift.visibleFlags();
    });
    connect(&m_drift, &VoiceDriftStore::computed, markers, &VoiceDriftMarkersView::refreshMarkers);
    connect(&m_drift, &VoiceDriftStore::dismissedChanged, markers,
            &VoiceDriftMarkersView::refreshMarkers);
    // Passing the markers as context ends this connection when they are destroyed, so the captured
    // pointer is not used afterwards. The signal carries the changed key, and other settings cause
    // no refresh.
    connect(&m_defaults, &UserDefaults::changed, markers, [markers](const QString& key) {
        if (key == QLatin1String(VoiceDriftMarkersView::hintsEnabledKey)) {
            markers->refreshMarkers();
        }
    });
}

void EmbeddingWindows::scheduleSceneIndexing(const QString& projectId,
                                             const std::vector<ScriptElement>& elements,
                                             double delaySeconds) {
    m_scenes.scheduleIndexing(projectId, SceneDigest::digests(elements),
                              milliseconds(delaySeconds));
}

void EmbeddingWindows::scheduleDialogueIndexing(
    const QString& projectId, const std::vector<ScriptElement>& elements,
    const std::map<QString, CharacterInfo>& characterData, double delaySeconds) {
    m_dialogue.scheduleIndexing(projectId, DialogueLine::extract(elements, characterData),
                                milliseconds(delaySeconds));
}

void EmbeddingWindows::scheduleVoiceDrift(const QString& projectId,
                                          const std::vector<ScriptElement>& elements,
                                          const std::map<QString, CharacterInfo>& characterData,
                                          double delaySeconds) {
    m_drift.scheduleRecompute(DialogueLine::extract(elements, characterData), projectId,
                              milliseconds(delaySeconds));
}

}  // namespace vivevod
