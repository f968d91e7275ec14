#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace vivevod {

// One outline row: a scene heading, section, synopsis or note of the editor text.
struct OutlineEntry {
    enum class Kind { sceneHeading, section, synopsis, note };

    QUuid id;
    QString text;
    Kind kind = Kind::sceneHeading;
    std::int64_t sectionLevel = 0;
    // UTF-16 offset of the row's paragraph (of a note's "[[") in the editor text.
    std::int64_t paragraphLocation = 0;
    // Vertical position in the editor's text-container coordinates.
    double yPosition = 0;
    std::optional<QString> forcedSceneNumber;

    friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

}  // namespace vivevod
