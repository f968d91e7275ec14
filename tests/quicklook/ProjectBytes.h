/*
 * Builds a project file's bytes in memory from a script, so that tests can make their own input
 * without a fixture on disk.
 */
#pragma once

// Project files for the tests, written with the real encoder.
#include "project/FolFile.h"

#include <QByteArray>

namespace vivevod::test {

inline QByteArray projectBytes(const Script& script) {
    CompleteScriptData data;
    data.script = script;
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("5C0E6A14-9B7D-4C55-8E2F-0A1B2C3D4E5F");
    const FolFile file(1, data, {}, metadata);
    // A failed encode gives an empty array, not an error.
    return file.encode().value_or(QByteArray());
}

inline ScriptElement makeElement(ElementType type, std::optional<QString> content) {
    ScriptElement element;
    element.type = type;
    element.content = std::move(content);
    return element;
}

}  // namespace vivevod::test
