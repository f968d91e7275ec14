/*
 * Breaks a line into words, packs the words greedily into chunks that fit a column and cuts a
 * chunk where speech has got to. Offsets count grapheme clusters, while QString counts UTF-16
 * units; clusterStarts is the table that leads from one to the other, and both words and split
 * depend on it.
 */
#include "prompter/PrompterChunker.h"

#include "prompter/PrompterSettings.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <cmath>

namespace vivevod {

namespace {

// The UTF-16 positions where the grapheme clusters of the text begin, and its length last.
std::vector<qsizetype> clusterStarts(const QString& text) {
    // An e with a combining accent followed by x gives 0, 2, 3. An empty text gives just 0, so the
    // size less one is the cluster count in either case.
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = finder.toNextBoundary();
    starts.push_back(0);
    while (at != -1 && at < text.size()) {
        starts.push_back(at);
        at = finder.toNextBoundary();
    }
    if (text.isEmpty()) {
        starts.clear();
    }
    starts.push_back(text.size());
    return starts;
}

// Judges a cluster by its first code point, joining a surrogate pair so that isSpace sees the
// whole character.
bool clusterIsSpace(const QString& text, qsizetype from) {
    const char32_t code = text.at(from).isHighSurrogate() && from + 1 < text.size()
                              ? QChar::surrogateToUcs4(text.at(from), text.at(from + 1))
                              : text.at(from).unicode();
    return QChar::isSpace(code);
}

QString trimmedLine(const QString& line) {
    return line.trimmed();
}

}  // namespace

double PrompterChunker::measure(const QString& text, double fontSize) {
    if (text.isEmpty() || !std::isfinite(fontSize) || fontSize <= 0) {
        return 0;
    }
    const double width = QFontMetricsF(PrompterSettings::font(fontSize)).horizontalAdvance(text);
    return std::isfinite(width) ? std::ceil(width) : 0;
}

std::vector<PrompterChunker::Word> PrompterChunker::words(const QString& text) {
    std::vector<Word> result;
    const std::vector<qsizetype> starts = clusterStarts(text);
    // wordStart is the cluster index of the open word and wordFrom the UTF-16 position of the same
    // place; the two are set together.
    std::optional<std::int64_t> wordStart;
    qsizetype wordFrom = 0;
    const std::int64_t count = std::int64_t(starts.size()) - 1;
    for (std::int64_t i = 0; i < count; ++i) {
        const qsizetype from = starts[std::size_t(i)];
        if (clusterIsSpace(text, from)) {
            if (wordStart) {
                result.push_back({text.mid(wordFrom, from - wordFrom), *wordStart, i});
                wordStart.reset();
            }
        } else if (!wordStart) {
            wordStart = i;
            wordFrom = from;
        }
    }
    // A word that runs to the end of the text has no space to close it. With two spaces between
    // them, "to" and "be" get the ranges 0 to 2 and 4 to 6.
    if (wordStart) {
        result.push_back({text.mid(wordFrom), *wordStart, count});
    }
    return result;
}

std::vector<PrompterChunker::Chunk> PrompterChunker::chunks(const QString& line, double width,
                                                            double fontSize) {
    const QString trimmed = trimmedLine(line);
    if (trimmed.isEmpty()) {
        return {};
    }
    const bool badSize = std::isnan(fontSize) || std::isinf(fontSize) || fontSize < 0;
    // The line stays whole when it fits and also when the width or the size is unusable. A size of
    // zero measures as 0 and so counts as fitting.
    if (!std::isfinite(width) || width <= 1 || badSize || measure(trimmed, fontSize) <= width) {
        return {{trimmed, 0, std::int64_t(clusterStarts(trimmed).size()) - 1}};
    }
    std::vector<Chunk> result;
    std::optional<Chunk> current;
    for (const Word& word : words(trimmed)) {
        // The first word of a chunk is taken without measuring, so a word wider than the column
        // stands alone and is not cut.
        if (!current) {
            current = word;
            continue;
        }
        const QString candidate = current->text + QLatin1Char(' ') + word.text;
        if (measure(candidate, fontSize) > width) {
            result.push_back(*current);
            current = word;
        } else {
            current->text = candidate;
            current->end = word.end;
        }
    }
    if (current && !current->text.isEmpty()) {
        result.push_back(*current);
    }
    return result;
}

std::pair<QString, QString> PrompterChunker::split(const QString& text, std::int64_t start,
                                                   std::int64_t end,
                                                   std::optional<std::int64_t> spokenTo) {
    if (!spokenTo || start >= *spokenTo) {
        return {QString(), text};
    }
    if (*spokenTo >= end) {
        return {text, QString()};
    }
    const std::int64_t within = *spokenTo - start;
    const std::vector<Word> chunkWords = words(text);
    // Looks from the back for the last word spoken in full; a word only partly spoken stays in the
    // rest. For "to be or" with start 10 and spokenTo 14, within is 4, the words end at 2, 5 and
    // 8, and the result is "to" and " be or", the space staying with the rest.
    for (auto word = chunkWords.rbegin(); word != chunkWords.rend(); ++word) {
        if (word->end <= within) {
            const std::vector<qsizetype> starts = clusterStarts(text);
            const qsizetype cut = starts[std::size_t(word->end)];
            return {text.left(cut), text.mid(cut)};
        }
    }
    // Speech is still inside the first word.
    return {QString(), text};
}

}  // namespace vivevod
