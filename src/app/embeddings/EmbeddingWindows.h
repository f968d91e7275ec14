#pragma once

#include "window/WindowLinks.h"

#include <QObject>

namespace vivevod {

class ContentView;
class DialogueEmbeddingsStore;
class SceneEmbeddingsStore;
class UserDefaults;
class VoiceDriftStore;

// The embeddings side of the document windows. As their DocumentIndexingLink it turns a
// window's elements into scene digests and dialogue lines and schedules the stores and the
// voice-drift recompute; attach() gives a window its status bar pill and its editor's
// voice-drift markers, which follow every published computation with the visible flags of the
// window's own project.
//
// Main thread. The stores and defaults must outlive it.
class EmbeddingWindows final : public QObject, public DocumentIndexingLink {
    Q_OBJECT
  public:
    EmbeddingWindows(SceneEmbeddingsStore& scenes, DialogueEmbeddingsStore& dialogue,
                     VoiceDriftStore& drift, UserDefaults& defaults, QObject* parent = nullptr);
    // Over the shared stores and the standard user defaults.
    static EmbeddingWindows& shared();

    void attach(ContentView& view);

    // DocumentIndexingLink
    void scheduleSceneIndexing(const QString& projectId, const std::vector<ScriptElement>& elements,
                               double delaySeconds) override;
    void scheduleDialogueIndexing(const QString& projectId,
                                  const std::vector<ScriptElement>& elements,
                                  const std::map<QString, CharacterInfo>& characterData,
                                  double delaySeconds) override;
    void scheduleVoiceDrift(const QString& projectId, const std::vector<ScriptElement>& elements,
                            const std::map<QString, CharacterInfo>& characterData,
                            double delaySeconds) override;

  private:
    SceneEmbeddingsStore& m_scenes;
    DialogueEmbeddingsStore& m_dialogue;
    VoiceDriftStore& m_drift;
    UserDefaults& m_defaults;
};

}  // namespace vivevod
