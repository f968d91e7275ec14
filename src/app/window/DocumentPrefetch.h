#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorStyleSnapshot.h"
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
// Once the style of the editor's text is known (the screenplay fonts and the theme made on the GUI
// thread), prepareEditorText() has each prefetched project's text built on a worker too, with a
// snapshot of that style; the window takes that text only while the style in force still equals
// the snapshot, and builds the text itself otherwise.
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

// Has the editor's text of every project read (or being read) built on a worker, styled by a
// snapshot of `style` taken now. GUI thread (where `style` lives).
void prepareEditorText(const EditorStyleSource& style);

// The editor's text of a project (EditorBuffer::attributedString()) and the style it was built
// with.
struct EditorText {
    AttributedString text;
    EditorStyleSnapshot style;

    // Whether `style` (none: unstyled) still gives this text, so that it can stand in for
    // building the text again.
    bool builtWith(const EditorStyleSource* style) const;
};

// A project as a prefetch read it, with the elements the editor shows of it.
struct Project {
    DocumentLoader::LoadedProject loaded;
    // The script's elements with the caret form of dual dialogue repaired
    // (migratedToDualDialogue()) and the speeches in their cues' columns (settleSpeechColumns()).
    std::vector<ScriptElement> editorElements;
    // Their text, when prepareEditorText() came before the project was taken.
    std::optional<EditorText> editorText;
};

// The decoded project file at `path` if it was prefetched and still reads the same; waits for
// the read when it is under way.
std::optional<Project> takeProject(const QString& path);
// The same for a Fountain or Final Draft import.
std::optional<DocumentLoader::ImportedScript> takeImport(const QString& path);

}  // namespace DocumentPrefetch

}  // namespace vivevod
