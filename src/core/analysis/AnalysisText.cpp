/*
 * Splits, recases, walks and searches QString text, with ICU doing the work that Qt's own
 * functions do not cover. Positions are UTF-16 offsets throughout, so a range can be passed
 * straight to QString::mid(). Cheap checks come first: ASCII text takes Qt's case mapping, and
 * text below the combining marks is walked without a break iterator. Text that fails
 * text::fitsIcu() reaches neither the iterator nor the matcher. Replacement is built on
 * matchRanges(), and counting falls back on forEachGrapheme().
 */
#include "analysis/AnalysisText.h"

#include <QtGlobal>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace vivevod::analysis {

bool isBlankText(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return text::isWhitespaceOrNewline(c.unicode()); });
}

std::vector<QString> splitAtWhiteSpace(const QString& text) {
    std::vector<QString> pieces;
    // -1 means that no piece is open. For "a  b" a piece opens at 0 and closes at 1, the next
    // opens at 3, and the check after the loop adds it.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text::isWhitespaceOrNewline(text.at(i).unicode())) {
            if (start >= 0) {
                pieces.push_back(text.mid(start, i - start));
                start = -1;
            }
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0) {
        pieces.push_back(text.mid(start));
    }
    return pieces;
}

std::vector<QString> splitAtSpacesAndHyphens(const QString& text) {
    std::vector<QString> pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed like the others. In "A--B" the
    // second hyphen finds i equal to start, so no empty piece is added.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i) == u' ' || text.at(i) == u'-') {
            if (i > start) {
                pieces.push_back(text.mid(start, i - start));
            }
            start = i + 1;
        }
    }
    return pieces;
}

namespace {

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

QString upperCased(const QString& text) {
    if (isAscii(text)) {
        return text.toUpper();  // Qt's mapping is locale-independent as well
    }
    return text::upperCased(text);
}

QString lowerCased(const QString& text) {
    if (isAscii(text)) {
        return text.toLower();
    }
    return text::lowerCased(text);
}

namespace {

// One character break iterator per thread, created on first use.
icu::BreakIterator* characterIterator() {
    // An iterator holds the text it is walking, so threads must not share one. If creation fails,
    // the null stays for the life of the thread and forEachGrapheme() uses its plain walk.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

}  // namespace

void forEachGrapheme(const QString& text, const std::function<void(qsizetype, qsizetype)>& visit) {
    if (text.isEmpty()) {
        return;
    }
    icu::BreakIterator* iterator = characterIterator();
    // Below the combining marks each UTF-16 unit is a character by itself, except that CR LF
    // counts as one. The same walk serves when ICU cannot be used.
    if (text::liesBelowCombiningMarks(text) || iterator == nullptr || !text::fitsIcu(text)) {
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype width =
                (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
            visit(i, i + width);
            i += width;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    // The iterator keeps referring to the string's buffer, so each walk must set its text anew.
    // `visit` must not start another walk on this thread, because that would redirect the shared
    // iterator.
    iterator->setText(&utext, status);
    if (U_SUCCESS(status)) {
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             end = iterator->next()) {
            visit(start, end);
            start = end;
        }
    }
    utext_close(&utext);
}

qsizetype graphemeCount(const QString& text) {
    if (text::liesBelowCombiningMarks(text)) {
        qsizetype count = text.size();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text.at(i) == u'\r' && text.at(i + 1) == u'\n') {
                --count;
            }
        }
        return count;
    }
    qsizetype count = 0;
    forEachGrapheme(text, [&count](qsizetype, qsizetype) { ++count; });
    return count;
}

char32_t codePointAt(const QString& text, qsizetype index) {
    const char16_t c = text.at(index).unicode();
    // The bound check keeps at() in range when a high surrogate comes last. The pair D83D DE00
    // gives 1F600.
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(index + 1).unicode())) {
        return QChar::surrogateToUcs4(c, text.at(index + 1).unicode());
    }
    return c;
}

const icu::RegexPattern* compilePattern(const char16_t* source, uint32_t flags) {
    return text::compiledPattern(source, flags, "analysis");
}

std::vector<std::pair<qsizetype, qsizetype>> matchRanges(const icu::RegexPattern& pattern,
                                                         const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    if (text.isEmpty() || !text::fitsIcu(text)) {
        return ranges;
    }
    const icu::UnicodeString input = text::icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `input` instead of copying it, so `input` has to be a named object
    // that outlives the matcher.
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        return ranges;
    }
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) {
            break;
        }
        ranges.emplace_back(start, end);
    }
    return ranges;
}

QString replacingMatches(const icu::RegexPattern& pattern, const QString& text,
                         const QString& replacement) {
    const auto ranges = matchRanges(pattern, text);
    if (ranges.empty()) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    // End of the input already dealt with. With "a - b", the match [1, 4) and the replacement ".
    // ", the loop appends "a" and ". ", and the rest "b" completes "a. b".
    qsizetype copied = 0;
    for (const auto& [start, end] : ranges) {
        result.append(QStringView(text).mid(copied, start - copied));
        result.append(replacement);
        copied = end;
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

QByteArray utf8Bytes(const QString& text) {
    return text.toUtf8();
}

}  // namespace vivevod::analysis
