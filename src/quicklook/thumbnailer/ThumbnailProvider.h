#pragma once

#include "QuickLookError.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <expected>

namespace vivevod {

// The thumbnail of a project file: the first page of its preview (title page, first body page,
// or the placeholder page of a file that is not a readable project) fitted into a maximum size.
struct ThumbnailProvider {
    ThumbnailProvider() = delete;

    // Fails when the file cannot be read ("Could not read ...") or no image could be made
    // ("Could not render thumbnail").
    static std::expected<QImage, QuickLookError> provideThumbnail(const QString& path,
                                                                  QSizeF maximumSize);
};

}  // namespace vivevod
