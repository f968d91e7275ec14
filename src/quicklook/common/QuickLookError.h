#pragma once

#include <QString>

namespace vivevod {

// The failure of a file-manager preview or thumbnail: domain "Vivevod.QL", code 1, and a
// description naming what failed.
struct QuickLookError {
    static inline const QString domain = QStringLiteral("Vivevod.QL");
    static constexpr int code = 1;

    QString description;

    // "Vivevod.QL error 1: <description>", the line printed to standard error.
    QString message() const;

    friend bool operator==(const QuickLookError&, const QuickLookError&) = default;
};

}  // namespace vivevod
