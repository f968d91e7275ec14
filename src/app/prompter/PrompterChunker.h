#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

// Cuts the line the writer is about to speak into pieces that fit a narrow column, one piece on
// screen at a time, and tells which part of a piece the writer has already spoken. Offsets count
// user-perceived characters (grapheme clusters) of the trimmed line. Measures with the prompter
// font, so main thread only.
struct PrompterChunker {
    PrompterChunker() = delete;

    struct Chunk {
        QString text;
        std::int64_t start = 0;
        std::int64_t end = 0;  // exclusive
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };
    using Word = Chunk;

    static std::vector<Chunk> chunks(const QString& line, double width, double fontSize);
    static std::vector<Word> words(const QString& text);
    // The single-line width of the text in the prompter font, rounded up; 0 for an empty text or
    // a size that is not a positive finite number.
    static double measure(const QString& text, double fontSize);
    // The spoken part and the rest of a chunk, for a spoken offset in the line; the spoken part
    // always ends at a word boundary.
    static std::pair<QString, QString> split(const QString& text, std::int64_t start,
                                             std::int64_t end,
                                             std::optional<std::int64_t> spokenTo);
};

}  // namespace vivevod
