#pragma once

#include "editor/engine/OutlineEntry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

class EditorController;

// The texts of the status bar, computed from the editing model's current values.
struct StatusBarTexts {
    StatusBarTexts() = delete;

    // The ordinal of the scene at the caret: the scene headings from the outline's start through
    // the current entry; an em dash without a current entry or before the first scene.
    static QString sceneNumber(const std::vector<OutlineEntry>& outline,
                               std::optional<qint64> currentIndex);
    // The scene heading at or before the current entry.
    static std::optional<qint64> currentSceneIndex(const std::vector<OutlineEntry>& outline,
                                                   std::optional<qint64> currentIndex);
    // "(3/8 pp)", "(1.5 pp)"; nothing without a measurable scene.
    static std::optional<QString> sceneLength(const EditorController& controller,
                                              std::optional<qint64> sceneIndex);
    // The scene's screen time ("1:15"); nothing without a measurable scene.
    static std::optional<QString> sceneScreenTime(const EditorController& controller,
                                                  std::optional<qint64> sceneIndex);
    // "k of n" for the matches, "0 of 0" for a query without them, nothing without a query.
    static std::optional<QString> matchLabel(qsizetype matchCount,
                                             std::optional<qsizetype> currentIndex,
                                             const QString& query);
    static QString pageLabel(qint64 currentPage, qint64 pageCount);
    // "0 words", "1 word", "999 words", "1.0k words".
    static QString wordCount(std::int64_t words);
    // "125%": the zoom in percent, rounded half away from zero.
    static QString zoomPercent(double zoom);
};

}  // namespace vivevod
