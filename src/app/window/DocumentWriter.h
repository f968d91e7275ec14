#pragma once

#include "model/CharacterInfo.h"
#include "model/ScriptElement.h"
#include "model/ScriptMetadata.h"
#include "project/FolFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

// The save path of a document window, without the window: the project value a save writes,
// its atomic write with the version files beside it, and when autosave writes. The session
// gathers the script, runs these steps and keeps what they return.
//
// A save never writes over the file in place: the bytes go to a temporary file that is renamed
// over the document (AtomicFileWriter), so a failed save leaves the last good file.
//
// Stateless; main thread (the version history writes beside the document), but for the
// projectValue() of a Snapshot.
struct DocumentWriter {
    // What the project value holds besides the script's text: the loaded file (its identity,
    // history and keys this build does not know) and the editing model's values.
    struct State {
        const FolFile* loaded;  // null before a value was read or written
        const std::optional<ScriptMetadata>& metadata;
        const std::map<QString, CharacterInfo>& characters;
        QString logline;
        QString scratchpad;
        std::optional<std::int64_t> revisionStamp;
        // A benchmark document keeps no versions and moves no history out.
        bool benchmark = false;
    };

    // What a project value is built from, held by value: taken on the main thread, it can be
    // built into the value and encoded on another (the recovery copies' writer). `loaded` is
    // the session's project value, which never changes once made.
    struct Snapshot {
        std::shared_ptr<const FolFile> loaded;  // null before a value was read or written
        std::vector<ScriptElement> elements;
        std::optional<ScriptMetadata> metadata;
        std::map<QString, CharacterInfo> characters;
        QString logline;
        QString scratchpad;
        std::optional<std::int64_t> revisionStamp;
        bool benchmark = false;
        QString documentURL;  // empty: the document has no file
        double now = 0;       // milliseconds since 1970, stamped as the value's lastModified
    };

    // Why a save failed: the kind and its name for the report, the description for the writer.
    struct Failure {
        QString kind;
        QString kindName;
        QString description;
    };

    // The project value a save of `elements` writes. A new document gets fresh ids. With
    // moveHistory the loaded file's embedded history moves out into version files beside
    // `documentURL`. With freshIdentity (a Save As that leaves the old file in place) the
    // copy gets its own project id and no sync binding.
    static FolFile projectValue(const State& state, const std::vector<ScriptElement>& elements,
                                double now, bool moveHistory, const QString& documentURL,
                                bool freshIdentity);

    // Makes `value` a document of its own, for a copy that leaves the document it came from in
    // place: a new project id (the identity registry's key) and no sync binding, so that
    // neither the original's identity nor its sync document follows the copy.
    static void separateIdentity(FolFile& value);

    // The project value of `snapshot` as it stands, the loaded file's embedded history left in
    // place and its identity kept. Any thread.
    static FolFile projectValue(const Snapshot& snapshot);

    // Encodes `value` and writes it atomically to `to`; with keepVersions a version file
    // (manual or autosave) is taken and the autosaves pruned. Gives the bytes written.
    static std::expected<QByteArray, Failure> write(const FolFile& value, const QString& to,
                                                    bool isAutosave, bool keepVersions,
                                                    const QDateTime& savedAt);

    // Whether an edit schedules an autosave: only a document with its own file (not a
    // benchmark) and with autosave on.
    static bool autosaves(bool enabled, bool hasFile, bool benchmark) {
        return enabled && hasFile && !benchmark;
    }
};

}  // namespace vivevod
