#pragma once

#include "model/ScriptElement.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// Cuts an element list into scenes and matches scene headings (the read tool's helpers). Only a
// scene heading opens a scene; paragraphs before the first heading belong to none.
struct SceneSlicer {
    SceneSlicer() = delete;

    struct Scene {
        int ordinal = 0;               // 1 for the first scene heading
        QString heading;               // the heading paragraph's text as stored
        std::optional<QString> label;  // the heading's scene number
        qsizetype start = 0;           // index of the heading paragraph
        qsizetype end = 0;             // index of the scene's last paragraph, inclusive

        friend bool operator==(const Scene&, const Scene&) = default;
    };

    static std::vector<Scene> scenes(const std::vector<ScriptElement>& elements);
    // The comparison form: trimmed, a leading "." and a trailing "#12A#" dropped, upper case,
    // typographic quotes and dashes made plain, runs of white space made single spaces.
    static QString normalizedHeading(const QString& heading);
    // The scenes whose normalised heading contains the normalised query, in script order; none
    // for a query that normalises to nothing.
    static std::vector<Scene> scenes(const QString& matchingHeading, const std::vector<Scene>& in);
};

}  // namespace vivevod
