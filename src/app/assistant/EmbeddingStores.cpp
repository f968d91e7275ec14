/*
 * Keeps the two process-wide store pointers, both null until installed; installing replaces the
 * pair together and takes no ownership, so the installer manages their lifetime.
 */
#include "assistant/EmbeddingStores.h"

namespace vivevod {

namespace {

SceneEmbeddingSearch* g_scenes = nullptr;
DialogueEmbeddingCache* g_dialogue = nullptr;

}  // namespace

SceneEmbeddingSearch* EmbeddingStores::scenes() {
    return g_scenes;
}

DialogueEmbeddingCache* EmbeddingStores::dialogue() {
    return g_dialogue;
}

void EmbeddingStores::install(SceneEmbeddingSearch* scenes, DialogueEmbeddingCache* dialogue) {
    g_scenes = scenes;
    g_dialogue = dialogue;
}

}  // namespace vivevod
