#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// One version file of a document, as found in its versions folder.
struct VersionEntry {
    enum class Kind { manual, autosave, beforeRestore };

    QString fileURL;  // local path of the version file; it identifies the entry
    QDateTime timestamp;
    Kind kind = Kind::manual;
    std::int64_t bytes = 0;  // 0 when the size could not be read

    const QString& id() const { return fileURL; }

    static QString rawValue(Kind kind);
    // Exact, case-sensitive.
    static std::optional<Kind> kindFromRawValue(const QString& raw);

    friend bool operator==(const VersionEntry&, const VersionEntry&) = default;
};

}  // namespace vivevod
