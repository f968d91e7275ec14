/*
 * Lets each part of sync log under a category of its own that can be filtered separately; every
 * declaration needs exactly one Q_LOGGING_CATEGORY definition in a source file.
 */
#pragma once

#include <QLoggingCategory>

namespace vivevod {
Q_DECLARE_LOGGING_CATEGORY(lcSyncSession)      // ziri.roredodaz.vivevod.sync.session
Q_DECLARE_LOGGING_CATEGORY(lcSyncComposition)  // ziri.roredodaz.vivevod.sync.composition
Q_DECLARE_LOGGING_CATEGORY(lcSyncBootstrap)    // ziri.roredodaz.vivevod.sync.bootstrap
Q_DECLARE_LOGGING_CATEGORY(lcSyncEnrollment)   // ziri.roredodaz.vivevod.sync.enrollment
Q_DECLARE_LOGGING_CATEGORY(lcSyncEnvStamp)     // ziri.roredodaz.vivevod.sync.env-stamp
}  // namespace vivevod
