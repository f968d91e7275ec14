#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace vivevod::sync {

// Writes `bytes` to `target` whole: a hidden temporary sibling ("." + name + ".tmp-" + UUID) is
// written, flushed to stable storage and closed, then renamed over the target, and the folder is
// flushed so that the rename itself survives a power cut. On failure the temporary file is
// removed and the target keeps its old content. The error is a readable description.
std::expected<void, QString> writeDurably(const QByteArray& bytes, const QString& target);

// Flushes a folder's entries (after a rename or a new file in it) to stable storage.
std::expected<void, QString> syncFolder(const QString& folder);

// Creates a folder with its parents and flushes each newly made one into its parent.
std::expected<void, QString> makeFolderDurably(const QString& folder);

// A new UUID in its 36-character upper-case form.
QString upperUuid();

// What runs at each step of a durable write that a crash may follow (after the bytes are
// written, and after the rename): nothing unless set. A crash test's child process sets it to
// kill itself at a chosen step; the application never does. Set it before the first write.
using DurableWriteStep = void (*)();
void setDurableWriteStepObserver(DurableWriteStep observer);

}  // namespace vivevod::sync
