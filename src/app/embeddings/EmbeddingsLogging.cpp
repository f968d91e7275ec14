/*
 * Defines the three categories with a warning threshold, so debug and info lines stay off unless
 * logging rules enable them.
 */
#include "embeddings/EmbeddingsLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcSceneEmbeddings, "ziri.roredodaz.vivevod.editor.embeddings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDialogueEmbeddings, "ziri.roredodaz.vivevod.editor.dialogue-embeddings",
                   QtWarningMsg)
Q_LOGGING_CATEGORY(lcVoiceDrift, "ziri.roredodaz.vivevod.editor.voice-drift", QtWarningMsg)

}  // namespace vivevod
