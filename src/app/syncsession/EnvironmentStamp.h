#pragma once

#include "project/FolFile.h"

#include <QString>

namespace vivevod {

// Under the development backend a binding without environment (written before the environment
// was recorded) is taken to be a development binding: the returned file carries `dev`, and the
// file on disk is rewritten with the stamp (only its binding changes) when it still has such a
// binding, through ProjectFileWriter within the file's turn. A file its owner made read-only is
// left alone. A failed rewrite is logged; the next save carries the stamp. Never fails; main
// thread.
FolFile stampLegacyDevBinding(FolFile file, const QString& path, bool isProductionBackend);

}  // namespace vivevod
