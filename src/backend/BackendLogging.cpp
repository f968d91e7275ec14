/*
 * The logging categories shared by the backend client's sources are defined here, each in exactly
 * one place. Their QtWarningMsg threshold leaves debug and info lines off until a logging rule
 * enables that category; warnings and errors appear.
 */
#include "BackendLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcAuth, "ziri.roredodaz.vivevod.editor.auth", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLoopback, "ziri.roredodaz.vivevod.editor.auth.loopback", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEventStream, "ziri.roredodaz.vivevod.vevoz.sse", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAIChunk, "ziri.roredodaz.vivevod.vevoz.aichunk", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCloudFunctions, "ziri.roredodaz.vivevod.backend.api", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAuthBackend, "ziri.roredodaz.vivevod.backend.authservice", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBackendSettings, "ziri.roredodaz.vivevod.backend.configuration", QtWarningMsg)

}  // namespace vivevod
