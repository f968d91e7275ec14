/*
 * Keeps one future per prefetched file in a mutex-guarded map. start() launches the reads,
 * prepareEditorText() replaces each future then in the map with one that waits for it and adds
 * styled text, and take() removes an entry and waits for its result. The second step therefore
 * reaches only entries already started and not yet taken. A file's stamp is compared before and
 * after reading, and again at the take.
 */
#include "window/DocumentPrefetch.h"

#include "editor/engine/EditorBuffer.h"

#include <QDateTime>
#include <QFileInfo>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace vivevod {

namespace DocumentPrefetch {

namespace {

// What identifies the bytes of a file without reading them again.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;  // milliseconds since the epoch
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

using Outcome = std::variant<std::monostate, Project, DocumentLoader::ImportedScript>;

struct Read {
    // Also none when there was no regular file to begin with. A read that failed on an unchanged
    // file has a stamp and an empty outcome.
    std::optional<FileStamp> stamp;  // none when the file changed while it was read
    Outcome outcome;
};

struct Registry {
    std::mutex mutex;
    std::map<QString, std::future<Read>> reads;  // by canonical path
};

// Futures from std::async wait for their task when destroyed, so entries nobody took are waited
// for at process exit.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The canonical path is empty for a file that does not exist, hence the fallback to the absolute
// one.
QString keyOf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

Read readFile(const QString& path) {
    Read read;
    const std::optional<FileStamp> before = stampOf(path);
    if (!before) {
        return read;
    }
    const QString ext = DocumentLoader::extensionOf(path);
    if (DocumentLoader::isImportExtension(ext)) {
        if (auto imported = DocumentLoader::importScript(path)) {
            read.outcome = std::move(*imported);
        }
    } else if (auto project = DocumentLoader::decodeProject(path)) {
        std::vector<ScriptElement> elements =
            migratedToDualDialogue(project->file.current.script.elements);
        settleSpeechColumns(elements);
        read.outcome = Project{std::move(*project), std::move(elements), std::nullopt};
    }
    // A file of 100 bytes before and 120 after gets no stamp, and take() then drops whatever was
    // decoded.
    if (stampOf(path) == before) {
        read.stamp = before;
    }
    return read;
}

// The prefetched outcome for `path`, if it is still the file's.
Outcome take(const QString& path) {
    std::future<Read> pending;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        const auto it = r.reads.find(keyOf(path));
        if (it == r.reads.end()) {
            return {};
        }
        // Moved out and erased under the lock, but waited for after it is released, so a slow read
        // does not block other callers.
        pending = std::move(it->second);
        r.reads.erase(it);
    }
    Read read = pending.get();
    // The first test matters for a file deleted during its read: both stamps would be empty and
    // compare equal.
    if (!read.stamp || stampOf(path) != read.stamp) {
        return {};
    }
    return std::move(read.outcome);
}

}  // namespace

void start(const QList<QUrl>& documents) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    for (const QUrl& url : documents) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        if (DocumentLoader::extensionOf(path) == QLatin1String("pdf")) {
            continue;  // the PDF import runs on its own worker with its progress
        }
        const QString key = keyOf(path);
        // Checked before launching: a duplicate's discarded future would block here, with the
        // mutex held, until its read ended.
        if (!r.reads.contains(key)) {
            r.reads.emplace(key, std::async(std::launch::async, readFile, path));
        }
    }
}

void prepareEditorText(const EditorStyleSource& style) {
    auto snapshot = std::make_shared<const EditorStyleSnapshot>(style);
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    for (auto& [key, pending] : r.reads) {
        // The text follows the read on a worker of its own; a take waits for both.
        pending = std::async(std::launch::async, [read = std::move(pending), snapshot]() mutable {
            Read done = read.get();
            // Text from an earlier call is kept; imports and failed reads pass through unchanged.
            if (auto* project = std::get_if<Project>(&done.outcome);
                project && !project->editorText) {
                project->editorText = EditorText{
                    EditorBuffer::attributedString(project->editorElements, snapshot.get()),
                    *snapshot};
            }
            return done;
        });
    }
}

bool EditorText::builtWith(const EditorStyleSource* source) const {
    return source && EditorStyleSnapshot(*source) == style;
}

// Takes the entry even when it holds an import; the value is then lost to takeImport() too.
std::optional<Project> takeProject(const QString& path) {
    Outcome outcome = take(path);
    if (auto* project = std::get_if<Project>(&outcome)) {
        return std::move(*project);
    }
    return std::nullopt;
}

std::optional<DocumentLoader::ImportedScript> takeImport(const QString& path) {
    Outcome outcome = take(path);
    if (auto* imported = std::get_if<DocumentLoader::ImportedScript>(&outcome)) {
        return std::move(*imported);
    }
    return std::nullopt;
}

}  // namespace DocumentPrefetch

}  // namespace vivevod
