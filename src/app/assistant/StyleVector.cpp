/*
 * Computes a numeric style profile from lines of text and turns it into JSON. The constructor does
 * the counting in one pass: each line is split into words and, separately, into sentences, and the
 * totals are then divided into averages and rates. Both splitters work on graphemes, so a letter
 * with combining marks is handled as one unit. Values keep full precision in the members and are
 * rounded only when json is called.
 */
#include "assistant/StyleVector.h"

#include "assistant/JsonText.h"
#include "assistant/ToolDefinition.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>

namespace vivevod {

namespace {

// Splits text at the boundaries Qt finds for user-perceived characters. Empty pieces are skipped,
// so callers may read the first unit of any entry.
QStringList graphemes(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start) {
            result << text.mid(start, next - start);
        }
        start = next;
    }
    return result;
}

bool isApostrophe(const QString& character) {
    return character == QLatin1String("'") || character == QString(QChar(0x2019));
}

bool isWordCharacter(const QString& character) {
    if (isApostrophe(character)) {
        return true;
    }
    // Judges the whole grapheme by its first code point, so a letter followed by a combining
    // accent still counts as a letter. Going through UCS-4 keeps letters stored as surrogate pairs
    // intact.
    const char32_t first = character.toUcs4().value(0);
    return QChar::isLetter(first) || QChar::isNumber(first);
}

const QSet<QString>& firstPerson() {
    static const QSet<QString> words{"i",  "me", "my",  "mine", "myself",
                                     "we", "us", "our", "ours", "ourselves"};
    return words;
}

const QSet<QString>& secondPerson() {
    static const QSet<QString> words{"you", "your", "yours", "yourself", "yourselves"};
    return words;
}

}  // namespace

QStringList StyleVector::tokenize(const QString& text) {
    QStringList tokens;
    QStringList current;
    // Closes the current word. Apostrophes are taken off the ends only, so 'Don't stop' in single
    // quotes gives Don't and stop, and a run of nothing but apostrophes gives no word.
    const auto finish = [&tokens, &current] {
        while (!current.isEmpty() && isApostrophe(current.first())) {
            current.removeFirst();
        }
        while (!current.isEmpty() && isApostrophe(current.last())) {
            current.removeLast();
        }
        if (!current.isEmpty()) {
            tokens << current.join(QString());
        }
        current.clear();
    };
    for (const QString& character : graphemes(text)) {
        if (isWordCharacter(character)) {
            current << character;
        } else {
            finish();
        }
    }
    // A text that ends in a word has no separator after it, so the last word must be closed here.
    finish();
    return tokens;
}

QStringList StyleVector::sentences(const QString& text) {
    QStringList result;
    const QStringList characters = graphemes(text);
    QString buffer;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString& c = characters[i];
        buffer += c;
        const bool terminator =
            c == QLatin1String(".") || c == QLatin1String("?") || c == QLatin1String("!");
        if (!terminator) {
            continue;
        }
        const bool atEnd = i + 1 == characters.size();
        // A terminator ends a sentence only before white space or at the end. "Wait... what? 3.5"
        // therefore gives "Wait...", "what?" and "3.5", with neither the inner dots nor the
        // decimal point splitting anything.
        if (atEnd || characters[i + 1].at(0).isSpace()) {
            const QString sentence = tool_support::trimmed(buffer);
            if (!sentence.isEmpty()) {
                result << sentence;
            }
            buffer.clear();
        }
    }
    // Text left without a closing terminator still counts as a sentence.
    const QString rest = tool_support::trimmed(buffer);
    if (!rest.isEmpty()) {
        result << rest;
    }
    return result;
}

StyleVector::StyleVector(const QStringList& lines) {
    // With no lines every member keeps its zero default, and the division by the line count
    // further down is never reached.
    if (lines.isEmpty()) {
        return;
    }
    std::int64_t words = 0;
    std::int64_t characters = 0;
    std::int64_t contractions = 0;
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t sentenceCount = 0;
    std::int64_t questions = 0;
    std::int64_t exclamations = 0;
    QSet<QString> distinct;
    std::map<QString, std::int64_t> trigrams;
    for (const QString& line : lines) {
        const QStringList tokens = tokenize(line);
        words += tokens.size();
        QStringList lowered;
        for (const QString& token : tokens) {
            characters += tool_support::characterCount(token);
            // The tokenizer has already stripped outer apostrophes, so one found here is inside
            // the word. Possessives such as "Sam's" count as well as "don't".
            if (token.contains(QLatin1Char('\'')) || token.contains(QChar(0x2019))) {
                ++contractions;
            }
            const QString lower = token.toLower();
            lowered << lower;
            distinct.insert(lower);
            first += firstPerson().contains(lower) ? 1 : 0;
            second += secondPerson().contains(lower) ? 1 : 0;
        }
        for (const QString& sentence : sentences(line)) {
            ++sentenceCount;
            // Each sentence adds at most one to each count, and "What?!" adds one to both.
            questions += sentence.contains(QLatin1Char('?')) ? 1 : 0;
            exclamations += sentence.contains(QLatin1Char('!')) ? 1 : 0;
        }
        // The lowered list belongs to one line, so no phrase spans two lines. Five words give
        // three phrases; fewer than three give none.
        for (qsizetype i = 0; i + 2 < lowered.size(); ++i) {
            ++trigrams[lowered[i] + QLatin1Char(' ') + lowered[i + 1] + QLatin1Char(' ') +
                       lowered[i + 2]];
        }
    }
    const double w = double(words);
    const double s = double(sentenceCount);
    lineCount = lines.size();
    totalWords = words;
    avgWordsPerLine = w / double(lines.size());
    // Lines may hold no words, such as "...", so each word rate falls back to 0 instead of
    // dividing by zero. The sentence rates below do the same with their own count.
    avgWordLength = words ? double(characters) / w : 0;
    // Distinct lowered words over all words: "The cat saw the dog" has 4 of 5, giving 0.8.
    typeTokenRatio = words ? double(distinct.size()) / w : 0;
    contractionRate = words ? double(contractions) / w : 0;
    firstPersonRate = words ? double(first) / w : 0;
    secondPersonRate = words ? double(second) / w : 0;
    avgSentenceLength = sentenceCount ? w / s : 0;
    questionRate = sentenceCount ? double(questions) / s : 0;
    exclamationRate = sentenceCount ? double(exclamations) / s : 0;
    for (const auto& [phrase, count] : trigrams) {
        // A phrase seen once is not recurring and is left out, so short texts often have an empty
        // list.
        if (count >= 2) {
            topTrigrams.emplace_back(phrase.normalized(QString::NormalizationForm_C), count);
        }
    }
    // Higher counts come first and ties go by code point, which gives a fixed order that does not
    // depend on locale. The cut to ten must come after this sort, or frequent phrases could be
    // lost.
    std::stable_sort(topTrigrams.begin(), topTrigrams.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) {
            return a.second > b.second;
        }
        return a.first.toUcs4() < b.first.toUcs4();
    });
    if (topTrigrams.size() > 10) {
        topTrigrams.resize(10);
    }
}

// Only the averages and rates go through the rounding helper; the line, word and phrase counts are
// written as integers.
JSONValue::Object StyleVector::json() const {
    const auto r = [](double v) { return JSONValue(JsonText::rounded(v, 2)); };
    JSONValue::Array phrases;
    for (const auto& [phrase, count] : topTrigrams) {
        phrases.emplace_back(JSONValue::Object{{QStringLiteral("phrase"), JSONValue(phrase)},
                                               {QStringLiteral("count"), JSONValue(count)}});
    }
    return {{QStringLiteral("line_count"), JSONValue(lineCount)},
            {QStringLiteral("total_words"), JSONValue(totalWords)},
            {QStringLiteral("avg_words_per_line"), r(avgWordsPerLine)},
            {QStringLiteral("avg_word_length"), r(avgWordLength)},
            {QStringLiteral("avg_sentence_length"), r(avgSentenceLength)},
            {QStringLiteral("type_token_ratio"), r(typeTokenRatio)},
            {QStringLiteral("contraction_rate"), r(contractionRate)},
            {QStringLiteral("question_rate"), r(questionRate)},
            {QStringLiteral("exclamation_rate"), r(exclamationRate)},
            {QStringLiteral("first_person_rate"), r(firstPersonRate)},
            {QStringLiteral("second_person_rate"), r(secondPersonRate)},
            {QStringLiteral("top_trigrams"), JSONValue(std::move(phrases))}};
}

}  // namespace vivevod
