/*
 * Holds the fixed list of highlight colours and resolves stored ids to them. The list is built on
 * first use and then shared; lookups scan it by id, and display() turns a missing or unknown id
 * into transparent.
 */
#include "outline/HighlightPalette.h"

namespace vivevod {

const std::vector<HighlightSwatch>& HighlightPalette::swatches() {
    // Built once and never changed, so the pointers swatch() returns into it stay valid while the
    // program runs.
    static const std::vector<HighlightSwatch> palette = [] {
        struct Entry {
            const char* id;
            float r, g, b;
        };
        static constexpr Entry entries[] = {
            {"red", 0.93f, 0.32f, 0.32f},     {"orange", 0.97f, 0.55f, 0.20f},
            {"amber", 0.96f, 0.74f, 0.18f},   {"yellow", 0.98f, 0.86f, 0.27f},
            {"lime", 0.62f, 0.85f, 0.27f},    {"green", 0.30f, 0.78f, 0.36f},
            {"emerald", 0.20f, 0.74f, 0.51f}, {"teal", 0.16f, 0.71f, 0.69f},
            {"cyan", 0.20f, 0.74f, 0.85f},    {"sky", 0.32f, 0.65f, 0.92f},
            {"blue", 0.31f, 0.50f, 0.93f},    {"indigo", 0.40f, 0.41f, 0.92f},
            {"violet", 0.55f, 0.37f, 0.93f},  {"purple", 0.68f, 0.36f, 0.93f},
            {"fuchsia", 0.85f, 0.32f, 0.86f}, {"pink", 0.93f, 0.40f, 0.66f},
            {"rose", 0.94f, 0.37f, 0.49f},    {"bronze", 0.66f, 0.46f, 0.30f},
            {"slate", 0.46f, 0.50f, 0.58f},
        };
        std::vector<HighlightSwatch> list;
        // Comes first and is a real entry, so swatch("None") finds a transparent swatch, not null.
        list.push_back(HighlightSwatch{QStringLiteral("None"), QColor(Qt::transparent)});
        for (const Entry& e : entries) {
            list.push_back(
                HighlightSwatch{QString::fromLatin1(e.id), QColor::fromRgbF(e.r, e.g, e.b, 1.0f)});
        }
        return list;
    }();
    return palette;
}

// The match is exact and case-sensitive: "red" is found, "Red" gives null.
const HighlightSwatch* HighlightPalette::swatch(const QString& id) {
    for (const HighlightSwatch& s : swatches()) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

// No value and an unknown id both come out transparent; only swatch() tells them apart.
QColor HighlightPalette::display(const std::optional<QString>& stored) {
    const HighlightSwatch* s = swatch(stored.value_or(QStringLiteral("None")));
    return s ? s->display : QColor(Qt::transparent);
}

}  // namespace vivevod
