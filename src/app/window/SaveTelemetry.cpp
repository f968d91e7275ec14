/*
 * Reduces a script to the property map reported on a save. One pass over the elements tallies them
 * by type, a second counts words, and the totals become bucket labels through countBucket() with
 * the boundary list for each measure. The boundary lists must be in ascending order, as each
 * bucket starts where the one before it ends.
 */
#include "window/SaveTelemetry.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace vivevod {

const std::vector<std::int64_t>& SaveTelemetry::sceneBoundaries() {
    static const std::vector<std::int64_t> b = {1, 5, 20, 60};
    return b;
}
const std::vector<std::int64_t>& SaveTelemetry::wordBoundaries() {
    static const std::vector<std::int64_t> b = {100, 1000, 5000, 20000, 60000};
    return b;
}
const std::vector<std::int64_t>& SaveTelemetry::characterBoundaries() {
    static const std::vector<std::int64_t> b = {1, 5, 15, 30};
    return b;
}
const std::vector<std::int64_t>& SaveTelemetry::paragraphBoundaries() {
    static const std::vector<std::int64_t> b = {50, 200, 1000, 5000};
    return b;
}

QString SaveTelemetry::countBucket(std::int64_t count, std::span<const std::int64_t> boundaries) {
    // Zero has a label of its own, so the buckets below can start at 1.
    if (count == 0) {
        return QStringLiteral("0");
    }
    std::int64_t lo = 1;
    // With the scene boundaries, 7 passes 1 and 5, leaving lo at 5, and stops at 20: "5_19". A
    // count of 60 passes them all and gives "60_plus". A first boundary of 1 never matches a
    // positive count, so no "1_0" arises.
    for (std::int64_t b : boundaries) {
        if (count < b) {
            return QStringLiteral("%1_%2").arg(lo).arg(b - 1);
        }
        lo = b;
    }
    return QStringLiteral("%1_plus").arg(lo);
}

std::int64_t SaveTelemetry::wordCount(const std::vector<ScriptElement>& elements) {
    std::int64_t words = 0;
    for (const ScriptElement& e : elements) {
        if (!e.content) {
            continue;
        }
        // Starts afresh for each element, so the last word of one and the first of the next count
        // as two.
        bool inWord = false;
        const QString& text = *e.content;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text.at(i).unicode();
            // Joins a surrogate pair into one code point before the white-space test; an unpaired
            // surrogate is tested as it stands.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            const bool space = QChar::isSpace(c);
            // Counts a word at its first character, so repeated, leading or trailing spaces add
            // nothing.
            if (!space && !inWord) {
                ++words;
            }
            inWord = !space;
        }
    }
    return words;
}

QVariantMap SaveTelemetry::documentSavedProperties(const std::vector<ScriptElement>& elements,
                                                   bool hasTitlePage, bool isAutosave) {
    std::int64_t scenes = 0;
    std::int64_t actions = 0;
    std::int64_t dialogues = 0;
    QSet<QString> characters;
    for (const ScriptElement& e : elements) {
        switch (e.type) {
            case ElementType::sceneHeading:
                ++scenes;
                break;
            case ElementType::action:
                ++actions;
                break;
            case ElementType::dialogue:
                ++dialogues;
                break;
            case ElementType::character:
                // Names are compared as exact text, so a difference in case or an added extension
                // counts as another character. Cues without content share one empty entry.
                characters.insert(e.content.value_or(QString()));
                break;
            default:
                break;
        }
    }
    // The floor of 1 keeps a script with neither action nor dialogue from dividing by zero; it
    // gives 0.0. One dialogue to three actions gives 0.25, which is rounded to 0.3.
    const double ratio = double(dialogues) / double(std::max<std::int64_t>(actions + dialogues, 1));
    const double rounded = std::round(ratio * 10.0) / 10.0;  // halves away from zero
    // The paragraph count takes in every element, whatever its type, unlike the tallies above.
    return {
        {QStringLiteral("scene_count_bucket"), countBucket(scenes, sceneBoundaries())},
        {QStringLiteral("word_count_bucket"), countBucket(wordCount(elements), wordBoundaries())},
        {QStringLiteral("unique_character_count_bucket"),
         countBucket(characters.size(), characterBoundaries())},
        {QStringLiteral("paragraph_count_bucket"),
         countBucket(std::int64_t(elements.size()), paragraphBoundaries())},
        {QStringLiteral("dialogue_ratio_bucket"), QString::asprintf("%.1f", rounded)},
        {QStringLiteral("has_title_page"), hasTitlePage},
        {QStringLiteral("is_autosave"), isAutosave},
    };
}

}  // namespace vivevod
