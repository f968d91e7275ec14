#pragma once

#include "documents/OpenDocumentHandle.h"
#include "project/SyncBinding.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// The documents open in windows, by file: every document window that holds a file keeps one
// entry (its normalized path and closures into the window) for as long as it holds that file.
// Sync finds the windows of a file here, however the file was named (paths are compared after
// resolving symbolic links and standardizing); the windows use it to find a window that already
// holds a file before opening it again. Untitled windows are never registered.
//
// Main thread only; no lock.
class OpenDocumentRegistry {
  public:
    struct Entry {
        const void* owner = nullptr;  // the window's editing model; one entry per owner
        QString path;                 // normalized
        std::function<bool()> hasUnsavedEdits;
        std::function<void()> reloadFromDisk;
        std::function<void(const std::optional<SyncBinding>&)> applySyncBinding;
        // Brings the window forward and makes it the key window.
        std::function<void()> bringForward;
    };

    static OpenDocumentRegistry& shared();

    // The file's path with symbolic links resolved, standardized.
    static QString normalizedPath(const QString& path);

    void registerEntry(Entry entry);  // appended; its path is normalized here
    void unregister(const void* owner);
    std::optional<OpenDocumentHandle> entry(const QString& forPath) const;
    void applySyncBinding(const std::optional<SyncBinding>& binding, const QString& toDocumentAt);
    // The first entry holding the file whose owner is not `except`; none when there is none.
    const Entry* holder(const QString& path, const void* except = nullptr) const;

    std::size_t count() const { return m_entries.size(); }

  private:
    std::vector<Entry> m_entries;
};

}  // namespace vivevod
