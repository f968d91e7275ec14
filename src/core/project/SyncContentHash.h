#pragma once

#include "model/CompleteScriptData.h"
#include "project/FolFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vivevod {

// The content marker that sync compares: "sha256-content-v1:" and the SHA-256, in lowercase hex,
// of the canonical JSON of {"current": state} (keys sorted at every depth, no whitespace, "/"
// written "\/"). It names the document's content alone: history, file metadata, top-level
// unknown keys and the file's formatting do not enter it. Pure and stateless; any thread.
struct SyncContentHash {
    static inline const QString prefix = QStringLiteral("sha256-content-v1:");

    // Absent when the state cannot be serialised (a non-finite number).
    static std::optional<QString> markerForContent(const CompleteScriptData& content);
    static std::optional<QString> marker(const FolFile& file);
    // Absent when the bytes are not a readable project file.
    static std::optional<QString> markerForPlaintext(const QByteArray& bytes);

    // True unless a non-empty stored marker equals the marker of a readable file's content:
    // every doubt counts as changed.
    static bool diverges(const std::optional<QString>& marker, const FolFile* from);
    static bool divergesFromPlaintext(const std::optional<QString>& marker,
                                      const std::optional<QByteArray>& fromPlaintext);

    // The exact bytes that are hashed; absent when serialisation fails.
    static std::optional<QByteArray> canonicalBytes(const CompleteScriptData& content);
};

}  // namespace vivevod
