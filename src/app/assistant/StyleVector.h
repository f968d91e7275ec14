#pragma once

#include "json/JSONValue.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace vivevod {

// A stylometric summary of lines of text: word and sentence lengths, vocabulary variety,
// contractions, questions, exclamations, first- and second-person pronouns and recurring
// three-word phrases. Every user gets identical numbers from identical text. Pure; any thread.
struct StyleVector {
    std::int64_t lineCount = 0;
    std::int64_t totalWords = 0;
    double avgWordsPerLine = 0;
    double avgWordLength = 0;
    double avgSentenceLength = 0;
    double typeTokenRatio = 0;
    double contractionRate = 0;
    double questionRate = 0;
    double exclamationRate = 0;
    double firstPersonRate = 0;
    double secondPersonRate = 0;
    std::vector<std::pair<QString, std::int64_t>> topTrigrams;

    StyleVector() = default;
    explicit StyleVector(const QStringList& lines);

    // Words: runs of letters, digits and apostrophes (' and ’), stripped of apostrophes at
    // both ends; case kept.
    static QStringList tokenize(const QString& text);
    // Sentences: ended by ".", "?" or "!" at the end of the text or before white space; trimmed.
    static QStringList sentences(const QString& text);
    // The twelve members, rates rounded to two decimals.
    JSONValue::Object json() const;
};

}  // namespace vivevod
