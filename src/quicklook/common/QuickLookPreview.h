#pragma once

#include "QuickLookError.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace vivevod {

// The preview of a project file as PDF bytes: what the preview window shows and what
// `vivevod-preview --output` writes. Needs a QGuiApplication; no state, any thread.
struct QuickLookPreview {
    QuickLookPreview() = delete;

    // Reads the file and renders it. A file that is not a readable project file still gives a
    // PDF (the placeholder page); an error comes only when the file cannot be read or no PDF
    // could be produced ("Could not render preview").
    static std::expected<QByteArray, QuickLookError> renderPreview(const QString& path);
};

}  // namespace vivevod
