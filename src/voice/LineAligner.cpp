/*
 * Follows a speaker through an expected text by matching heard words against it in order.
 * Construction splits the text into words with normalized keys; align() splits what was heard in
 * the same way and passes each key to step(), which moves the cursor. Progress lives wholly in the
 * State the caller passes in and gets back, and the closing queries read it without changing it.
 */
#include "LineAligner.h"

#include "text/ScreenplayText.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <utility>

namespace vivevod {

namespace {

// En and em dashes part words but a plain hyphen does not: "well-known" is one token, with the key
// "wellknown".
bool isSeparator(char16_t unit) {
    if (QChar::isSurrogate(unit)) {
        return false;
    }
    return unit == u'\u2013' || unit == u'\u2014' || QChar::isSpace(unit);
}

// Letters, marks and digits: the alphanumeric set the keys keep.
bool isAlphanumeric(char32_t scalar) {
    switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
    }
}

// Expects a lower-cased key with straight apostrophes. Script and heard words both pass through
// here, so "gonna" matches "going" exactly. Each entry gives a single word because one token has
// one key.
QString contracted(const QString& word) {
    static const std::pair<QString, QString> table[] = {
        {QStringLiteral("gonna"), QStringLiteral("going")},
        {QStringLiteral("wanna"), QStringLiteral("want")},
        {QStringLiteral("gotta"), QStringLiteral("got")},
        {QStringLiteral("'cause"), QStringLiteral("because")},
        {QStringLiteral("cause"), QStringLiteral("because")},
        {QStringLiteral("ok"), QStringLiteral("okay")},
        {QStringLiteral("yeah"), QStringLiteral("yes")},
        {QStringLiteral("yep"), QStringLiteral("yes")},
        {QStringLiteral("nah"), QStringLiteral("no")},
    };
    for (const auto& [heard, key] : table) {
        if (word == heard) {
            return key;
        }
    }
    return word;
}

// Calls visit(start, end) for every maximal run of non-separator code units.
template <typename Visit>
void forEachToken(const QString& text, Visit visit) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool separator = isSeparator(text.at(i).unicode());
        if (separator && start >= 0) {
            visit(start, i);
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    // Text that ends without a separator still has its last token open.
    if (start >= 0) {
        visit(start, text.size());
    }
}

std::vector<QString> graphemes(const QString& text) {
    std::vector<QString> out;
    text::forEachGrapheme(
        text, [&](qsizetype start, qsizetype end) { out.push_back(text.mid(start, end - start)); });
    return out;
}

// Levenshtein distance kept in one row: before being overwritten, row[j] holds the value for one
// grapheme fewer of a, and diagonal saves its left neighbour.
std::size_t editDistance(const std::vector<QString>& a, const std::vector<QString>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

LineAligner::LineAligner(const QString& text, std::int64_t window, double threshold,
                         double doneFraction)
    : m_words(words(text)),
      m_window(std::max<std::int64_t>(0, window)),
      m_threshold(threshold),
      m_doneFraction(doneFraction) {}

std::vector<LineAligner::Word> LineAligner::words(const QString& in) {
    std::vector<Word> out;
    forEachToken(in, [&](qsizetype start, qsizetype end) {
        QString token = in.mid(start, end - start);
        QString key = normalizedKey(token);
        // A token of punctuation alone, such as "...", has no key and takes no word index.
        if (!key.isEmpty()) {
            out.push_back({std::move(token), std::move(key)});
        }
    });
    return out;
}

QString LineAligner::normalizedKey(const QString& token) {
    const QString lower = text::lowerCased(token);
    QString kept;
    kept.reserve(lower.size());
    // Whole code points are needed here, since half a surrogate pair has no letter category.
    for (const char32_t scalar : lower.toUcs4()) {
        const char32_t plain = scalar == U'\u2019' ? U'\'' : scalar;
        if (plain == U'\'' || isAlphanumeric(plain)) {
            kept.append(QString::fromUcs4(&plain, 1));
        }
    }
    return contracted(kept);
}

// Applies the same filter as words(), so for the same text range i belongs to word i.
std::vector<Utf16Range> LineAligner::wordRanges(const QString& in) {
    std::vector<Utf16Range> out;
    forEachToken(in, [&](qsizetype start, qsizetype end) {
        if (!normalizedKey(in.mid(start, end - start)).isEmpty()) {
            out.push_back({start, end - start});
        }
    });
    return out;
}

double LineAligner::similarity(const QString& heard, const QString& expected) {
    // Canonically equivalent spellings are the same characters.
    const QString a = text::composed(heard);
    const QString b = text::composed(expected);
    if (a == b) {
        return 1.0;
    }
    if (a.isEmpty() || b.isEmpty()) {
        return 0.0;
    }
    const auto h = graphemes(a);
    const auto e = graphemes(b);
    // A cut-off word still counts: "run" against "running" scores 0.9, where edit distance would
    // give 1 - 4/7, about 0.43. A heard word longer than the expected one gets no such credit.
    if (h.size() >= 3 && h.size() <= e.size() && std::equal(h.begin(), h.end(), e.begin())) {
        return 0.9;
    }
    const auto longest = std::max(h.size(), e.size());
    return 1.0 - double(editDistance(h, e)) / double(longest);
}

// Adds to the given state, so words passed a second time are matched again from the new cursor.
LineAligner::State LineAligner::align(State state, const QString& heard) const {
    for (const auto& word : words(heard)) {
        state = step(std::move(state), word.key);
    }
    return state;
}

// Once the cursor has passed the last word, further words are ignored and not counted as strays.
LineAligner::State LineAligner::step(State state, const QString& key) const {
    const auto count = std::int64_t(m_words.size());
    if (state.cursor >= count || key.isEmpty()) {
        return state;
    }
    const std::int64_t end = std::min(state.cursor + m_window, count);
    // Happens with a window of 0, where no word can match.
    if (end <= state.cursor) {
        ++state.strays;
        return state;
    }
    std::optional<std::int64_t> candidate;
    double best = 0;
    for (std::int64_t i = state.cursor; i < end; ++i) {
        const double score = similarity(key, m_words[std::size_t(i)].key);
        // The strict comparison keeps the earliest of equal scores, so a repeated word matches
        // nearest the cursor.
        if (score >= m_threshold && (!candidate || score > best)) {
            candidate = i;
            best = score;
        }
        if (score == 1.0) {
            break;
        }
    }
    if (!candidate) {
        ++state.strays;
        return state;
    }
    const std::int64_t i = *candidate;
    // A pending match is confirmed by another one or two words after it. With the cursor at 2 and
    // 6 pending, a match at 7 marks both and moves the cursor to 8; the words skipped stay
    // unmatched. A stray in between leaves the pending match standing.
    if (state.pending && *state.pending < i && i <= *state.pending + 2) {
        state.matched.insert(*state.pending);
        state.matched.insert(i);
        state.cursor = i + 1;
        state.pending.reset();
    } else if (best < 1.0 && i - state.cursor >= 3) {
        // An inexact match three or more words ahead may be chance, so the cursor waits for
        // confirmation. A later one of this kind replaces it.
        state.pending = i;
    } else {
        // An exact or nearby match is taken at once, and an unconfirmed pending word is dropped
        // unmarked.
        state.pending.reset();
        state.matched.insert(i);
        state.cursor = i + 1;
    }
    return state;
}

// Measures the cursor, not the matches: at 8 of 10 words it gives 0.8 even if some were skipped. A
// text without words counts as complete.
double LineAligner::fraction(const State& state) const {
    if (m_words.empty()) {
        return 1.0;
    }
    return double(state.cursor) / double(m_words.size());
}

bool LineAligner::isDone(const State& state) const {
    return fraction(state) >= m_doneFraction;
}

bool LineAligner::isLastWordMatched(const State& state) const {
    if (m_words.empty()) {
        return true;
    }
    return state.matched.contains(std::int64_t(m_words.size()) - 1);
}

// True once all words before the last are passed, and still true after the last. A one-word text
// is excluded, as it would qualify before anything was heard.
bool LineAligner::isOnLastWord(const State& state) const {
    const auto count = std::int64_t(m_words.size());
    return count >= 2 && state.cursor >= count - 1;
}

}  // namespace vivevod
