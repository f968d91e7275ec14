#pragma once

#include <QLoggingCategory>

namespace vivevod {

// The backend client's categories. Lines carry ids, lengths, states and status codes; never a
// token, a prompt, model output or script text.
Q_DECLARE_LOGGING_CATEGORY(lcAuth)             // "ziri.roredodaz.vivevod.editor.auth"
Q_DECLARE_LOGGING_CATEGORY(lcLoopback)         // "ziri.roredodaz.vivevod.editor.auth.loopback"
Q_DECLARE_LOGGING_CATEGORY(lcEventStream)      // "ziri.roredodaz.vivevod.vevoz.sse"
Q_DECLARE_LOGGING_CATEGORY(lcAIChunk)          // "ziri.roredodaz.vivevod.vevoz.aichunk"
Q_DECLARE_LOGGING_CATEGORY(lcCloudFunctions)   // "ziri.roredodaz.vivevod.backend.api"
Q_DECLARE_LOGGING_CATEGORY(lcAuthBackend)      // "ziri.roredodaz.vivevod.backend.authservice"
Q_DECLARE_LOGGING_CATEGORY(lcBackendSettings)  // "ziri.roredodaz.vivevod.backend.configuration"

}  // namespace vivevod
