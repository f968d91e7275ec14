/*
 * Turns a document's editing state into the project value to save, and writes that value to disk.
 * projectValue either creates a new file value or copies the loaded one and lays the current
 * script and settings over it; write then encodes the result, replaces the document and takes a
 * version of the same bytes. Nothing is kept between calls, so the caller passes the value from
 * the first step to the second. When history is to move out, its version files are written while
 * the value is built, before the document itself is replaced.
 */
#include "window/DocumentWriter.h"

#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "documents/ProjectFileWriter.h"
#include "window/EmbeddedHistoryMove.h"

#include <QLoggingCategory>
#include <QUuid>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcWriter, "ziri.roredodaz.vivevod.window.writer", QtWarningMsg)

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

FolFile DocumentWriter::projectValue(const State& state, const std::vector<ScriptElement>& elements,
                                     double now, bool moveHistory, const QString& documentURL,
                                     bool freshIdentity) {
    // With nothing loaded there is no history to move and no identity to separate, so moveHistory,
    // documentURL and freshIdentity have no effect in this branch.
    if (!state.loaded) {
        CompleteScriptData current;
        current.script.id = newUuid();
        if (state.metadata) {
            current.script.metadata = *state.metadata;
        } else {
            current.script.metadata.production = ProductionSettings{};
            current.script.metadata.voice = VoiceSettings{};
        }
        current.script.elements = elements;
        // Empty characters, logline and scratchpad stay unset rather than being stored as empty
        // values.
        if (!state.characters.empty()) {
            current.characterData = state.characters;
        }
        if (!state.logline.isEmpty()) {
            current.logline = state.logline;
        }
        if (!state.scratchpad.isEmpty()) {
            current.scratchpad = state.scratchpad;
        }
        current.activeRevisionGeneration = state.revisionStamp;
        FileMetadata metadata;
        metadata.projectId = newUuid();
        metadata.createdAt = now;
        metadata.lastModified = now;
        return FolFile(1, std::move(current), {}, std::move(metadata));
    }
    // Works on a copy: the history, identity and unknown keys of the loaded file carry over, while
    // the loaded value itself stays as it was.
    FolFile value = *state.loaded;
    if (moveHistory && !state.benchmark) {
        const QString url = documentURL;
        // This must run before the assignments below: the move also writes the whole file as a
        // version, and that version has to hold the content as loaded, not the new edits. If any
        // part fails, the returned history is the loaded one, so the save keeps it embedded.
        value.history =
            EmbeddedHistoryMove::moveEmbeddedHistory(value, [url](const QByteArray& data,
                                                                  const QDateTime& date,
                                                                  VersionEntry::Kind kind) {
                return FileVersionHistory::snapshot(url, data, kind, date).has_value();
            }).first;
    }
    CompleteScriptData& current = value.current;
    // Without metadata in the state, the loaded file's metadata stays.
    if (state.metadata) {
        current.script.metadata = *state.metadata;
    }
    current.script.elements = elements;
    // An empty map clears the field, so removing the last character also removes the loaded file's
    // entry. The logline and scratchpad follow the same rule.
    current.characterData = state.characters.empty()
                                ? std::nullopt
                                : std::optional<std::map<QString, CharacterInfo>>(state.characters);
    current.logline =
        state.logline.isEmpty() ? std::nullopt : std::optional<QString>(state.logline);
    current.scratchpad =
        state.scratchpad.isEmpty() ? std::nullopt : std::optional<QString>(state.scratchpad);
    current.activeRevisionGeneration = state.revisionStamp;
    value.metadata.lastModified = now;
    if (freshIdentity) {
        // A Save As that leaves the old file in place makes a second document: it must not
        // claim the first one's identity or its sync binding.
        separateIdentity(value);
    }
    return value;
}

void DocumentWriter::separateIdentity(FolFile& value) {
    value.metadata.projectId = newUuid();
    value.metadata.sync.reset();
}

FolFile DocumentWriter::projectValue(const Snapshot& snapshot) {
    // State refers to the snapshot's metadata and characters instead of copying them, so it must
    // not outlive this call. Passing false for moveHistory keeps the build free of file writes,
    // which is what lets it run off the main thread.
    const State state{snapshot.loaded.get(), snapshot.metadata,   snapshot.characters,
                      snapshot.logline,      snapshot.scratchpad, snapshot.revisionStamp,
                      snapshot.benchmark};
    return projectValue(state, snapshot.elements, snapshot.now, false, snapshot.documentURL, false);
}

std::expected<QByteArray, DocumentWriter::Failure> DocumentWriter::write(const FolFile& value,
                                                                         const QString& to,
                                                                         bool isAutosave,
                                                                         bool keepVersions,
                                                                         const QDateTime& savedAt) {
    // Encoding comes before any disk access, so a value that cannot be encoded leaves the existing
    // document untouched.
    auto bytes = value.encode();
    if (!bytes) {
        return std::unexpected(Failure{QStringLiteral("WriteError"),
                                       QStringLiteral("nonFiniteNumber"), bytes.error().message()});
    }
    if (auto written = ProjectFileWriter::write(to, *bytes); !written) {
        qCWarning(lcWriter) << "save failed:" << written.error().kindName();
        return std::unexpected(Failure{QStringLiteral("AtomicFileWriter.Error"),
                                       written.error().kindName(), written.error().description});
    }
    // Versions are taken only once the document is written, from the very same bytes. The
    // snapshot's result does not affect the outcome: the document is already saved by then.
    if (keepVersions) {
        FileVersionHistory::snapshot(
            to, *bytes, isAutosave ? VersionEntry::Kind::autosave : VersionEntry::Kind::manual,
            savedAt);
        if (isAutosave) {
            FileVersionHistory::pruneAutosaves(to, savedAt);
        }
    }
    return std::move(*bytes);
}

}  // namespace vivevod
