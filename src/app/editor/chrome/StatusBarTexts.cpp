/*
 * Turns the editing model's numbers into the short strings of a status bar. The functions keep no
 * state, so a result depends on the arguments and, for a scene's length and time, on what the
 * controller answers. Scene lookups take two steps: an outline index is first resolved to its
 * scene heading, and that heading's index is then used to ask for the length and the time. A value
 * that is missing on the way ends as an empty optional or a dash.
 */
#include "editor/chrome/StatusBarTexts.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/ScreenTimeEstimate.h"

#include <cmath>

namespace vivevod {

namespace {

// Guards the indexing below: an unset, negative or too large index counts as no current entry, so
// nothing is in range of an empty outline.
bool inRange(const std::vector<OutlineEntry>& outline, std::optional<qint64> index) {
    return index && *index >= 0 && *index < qint64(outline.size());
}

}  // namespace

QString StatusBarTexts::sceneNumber(const std::vector<OutlineEntry>& outline,
                                    std::optional<qint64> currentIndex) {
    const QString dash = QStringLiteral("\u2014");
    if (!inRange(outline, currentIndex)) {
        return dash;
    }
    qint64 count = 0;
    // The current entry is included: with headings at 0, 3 and 7, index 5 gives 2 and index 7
    // gives 3.
    for (qint64 i = 0; i <= *currentIndex; ++i) {
        if (outline[std::size_t(i)].kind == OutlineEntry::Kind::sceneHeading) {
            ++count;
        }
    }
    return count == 0 ? dash : QString::number(count);
}

std::optional<qint64> StatusBarTexts::currentSceneIndex(const std::vector<OutlineEntry>& outline,
                                                        std::optional<qint64> currentIndex) {
    if (!inRange(outline, currentIndex)) {
        return std::nullopt;
    }
    for (qint64 i = *currentIndex; i >= 0; --i) {
        if (outline[std::size_t(i)].kind == OutlineEntry::Kind::sceneHeading) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<QString> StatusBarTexts::sceneLength(const EditorController& controller,
                                                   std::optional<qint64> sceneIndex) {
    if (!sceneIndex) {
        return std::nullopt;
    }
    const std::optional<QString> label = controller.sceneLengthLabel(*sceneIndex);
    if (!label) {
        return std::nullopt;
    }
    return QStringLiteral("(") + *label + QStringLiteral(" pp)");
}

std::optional<QString> StatusBarTexts::sceneScreenTime(const EditorController& controller,
                                                       std::optional<qint64> sceneIndex) {
    if (!sceneIndex) {
        return std::nullopt;
    }
    const std::optional<double> pages = controller.sceneLengthPages(*sceneIndex);
    if (!pages) {
        return std::nullopt;
    }
    return ScreenTimeEstimate::format(ScreenTimeEstimate::seconds(*pages));
}

std::optional<QString> StatusBarTexts::matchLabel(qsizetype matchCount,
                                                  std::optional<qsizetype> currentIndex,
                                                  const QString& query) {
    if (matchCount > 0) {
        // The index counts from zero and the label from one. Matches without a current one read as
        // if at the first: five of them give "1 of 5".
        const qsizetype k = currentIndex ? *currentIndex + 1 : 1;
        return QStringLiteral("%1 of %2").arg(k).arg(matchCount);
    }
    if (!query.isEmpty()) {
        return QStringLiteral("0 of 0");
    }
    return std::nullopt;
}

QString StatusBarTexts::pageLabel(qint64 currentPage, qint64 pageCount) {
    return QStringLiteral("%1 of %2").arg(currentPage).arg(pageCount);
}

QString StatusBarTexts::wordCount(std::int64_t words) {
    // From 1000 on the count is shown in thousands with one decimal: 12340 becomes "12.3k words".
    if (words > 999) {
        return QString::asprintf("%.1fk words", double(words) / 1000);
    }
    return QString::number(words) +
           (words == 1 ? QStringLiteral(" word") : QStringLiteral(" words"));
}

QString StatusBarTexts::zoomPercent(double zoom) {
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
}

}  // namespace vivevod
