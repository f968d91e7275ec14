/*
 * Keeps a flat list of entries and answers questions about a file by scanning it. Paths are
 * normalized when an entry is stored and again on each lookup, so the two sides compare as plain
 * strings. Closures into the windows are called on copies of the entries, so a closure that
 * changes the list does not disturb the loop running it.
 */
#include "documents/OpenDocumentRegistry.h"

#include <QDir>
#include <QFileInfo>

namespace vivevod {

OpenDocumentRegistry& OpenDocumentRegistry::shared() {
    static OpenDocumentRegistry registry;
    return registry;
}

// A missing file has no canonical path, so its absolute path is only cleaned: "/a/b/../c.fol"
// becomes "/a/c.fol", with links left unresolved.
QString OpenDocumentRegistry::normalizedPath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();  // empty when the file is missing
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

void OpenDocumentRegistry::registerEntry(Entry entry) {
    entry.path = normalizedPath(entry.path);
    m_entries.push_back(std::move(entry));
}

void OpenDocumentRegistry::unregister(const void* owner) {
    std::erase_if(m_entries, [owner](const Entry& e) { return e.owner == owner; });
}

std::optional<OpenDocumentHandle> OpenDocumentRegistry::entry(const QString& forPath) const {
    const QString path = normalizedPath(forPath);
    std::vector<Entry> matches;
    for (const Entry& e : m_entries) {
        if (e.path == path) {
            matches.push_back(e);
        }
    }
    if (matches.empty()) {
        return std::nullopt;
    }
    bool unsaved = false;
    for (const Entry& e : matches) {
        // An entry without this closure counts as having no unsaved edits.
        if (e.hasUnsavedEdits && e.hasUnsavedEdits()) {
            unsaved = true;
            break;
        }
    }
    // The closure owns its copy of the matches: it reloads the entries found at this lookup, not
    // ones registered later.
    return OpenDocumentHandle{unsaved, [matches] {
                                  for (const Entry& e : matches) {
                                      if (e.reloadFromDisk) {
                                          e.reloadFromDisk();
                                      }
                                  }
                              }};
}

void OpenDocumentRegistry::applySyncBinding(const std::optional<SyncBinding>& binding,
                                            const QString& toDocumentAt) {
    const QString path = normalizedPath(toDocumentAt);
    // A copy: a closure may register or unregister entries.
    const std::vector<Entry> entries = m_entries;
    for (const Entry& e : entries) {
        if (e.path == path && e.applySyncBinding) {
            e.applySyncBinding(binding);
        }
    }
}

// The result points into m_entries, so use it before the next register or unregister, which may
// move or remove the entry.
const OpenDocumentRegistry::Entry* OpenDocumentRegistry::holder(const QString& path,
                                                                const void* except) const {
    const QString normalized = normalizedPath(path);
    for (const Entry& e : m_entries) {
        if (e.path == normalized && e.owner != except) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace vivevod
