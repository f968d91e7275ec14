#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// One colour the writer can give a character: the identifier documents store in
// CharacterInfo::highlightColor and the colour the interface shows for it.
struct HighlightSwatch {
    QString id;
    QColor display;
    friend bool operator==(const HighlightSwatch&, const HighlightSwatch&) = default;
};

// The fixed, ordered palette of 20 swatches, "None" (transparent) first and "slate" last, built
// once. The editor's cue colouring maps the same identifiers to text colours of its own; only
// the identifiers are shared. Safe on any thread after first use.
struct HighlightPalette {
    HighlightPalette() = delete;

    static const std::vector<HighlightSwatch>& swatches();
    // The swatch whose id equals `id` exactly (case-sensitive); none for an unknown id.
    static const HighlightSwatch* swatch(const QString& id);
    // The colour shown for a stored id ("None" when absent): transparent for "None" and for an
    // unknown id.
    static QColor display(const std::optional<QString>& stored);
};

}  // namespace vivevod
