#pragma once

#include "window/DocumentLoader.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>
#include <vector>

namespace vivevod {

// The documents of a launch's command line, read and decoded on worker threads while the
// application and its first window are made. The window that opens one of them takes the
// decoded value instead of reading the file itself, if the file is still as it was read (same
// size and modification time, read in one piece); otherwise, or when the read failed, the
// window reads the file as usual. A prefetched value is taken once.
//
// A prefetch only reads: what an interrupted save left beside a project is removed when the
// window takes it (DocumentLoader::removeSaveLeftovers()), not before, since the launch may end
// up handing its documents to a running instance that is saving them.
//
// Thread-safe.
namespace DocumentPrefetch {

// Starts reading each local file of `documents` (project files and the Fountain and Final Draft
// imports; other kinds are left alone).
void start(const QList<QUrl>& documents);

// A project as a prefetch read it, with the elements the editor shows of it.
struct Project {
    DocumentLoader::LoadedProject loaded;
    // The script's elements with the caret form of dual dialogue repaired
    // (migratedToDualDialogue()).
    std::vector<ScriptElement> editorElements;
};

// The decoded project file at `path` if it was prefetched and still reads the same; waits for
// the read when it is under way.
std::optional<Project> takeProject(const QString& path);
// The same for a Fountain or Final Draft import.
std::optional<DocumentLoader::ImportedScript> takeImport(const QString& path);

}  // namespace DocumentPrefetch

}  // namespace vivevod
