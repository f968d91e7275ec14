#pragma once

#include <QLoggingCategory>

namespace vivevod {

// The embeddings area's categories. Lines carry project ids, counts, model names and error
// descriptions; never script text.
Q_DECLARE_LOGGING_CATEGORY(lcSceneEmbeddings)     // "ziri.roredodaz.vivevod.editor.embeddings"
Q_DECLARE_LOGGING_CATEGORY(lcDialogueEmbeddings)  // "...editor.dialogue-embeddings"
Q_DECLARE_LOGGING_CATEGORY(lcVoiceDrift)          // "ziri.roredodaz.vivevod.editor.voice-drift"

}  // namespace vivevod
