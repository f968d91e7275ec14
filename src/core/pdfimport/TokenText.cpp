// Emphasis markup of token text from the fonts of a page, and the repair of punctuation that was
// encoded as UTF-8 and decoded as Windows-1252.
#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "text/ScreenplayText.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace vivevod {

namespace {

// The same mark opens and closes a style. No emphasis gives an empty string, so emphasisMarkup can
// append the result without a test.
QString emphasisMark(bool bold, bool italic) {
    if (bold && italic) {
        return QStringLiteral("***");
    }
    if (bold) {
        return QStringLiteral("**");
    }
    return italic ? QStringLiteral("*") : QString();
}

// The extended grapheme clusters of a text as UTF-16 ranges.
std::vector<std::pair<qsizetype, qsizetype>> characterRanges(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a usable break iterator each UTF-16 unit counts as a character of its own, so the
    // ranges still cover the whole text in order.
    if (U_FAILURE(status) || !iterator || !text::fitsIcu(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            ranges.emplace_back(i, i + 1);
        }
        return ranges;
    }
    const icu::UnicodeString input = text::icuAlias(text);
    iterator->setText(input);
    // The iterator's offsets count UTF-16 units, as QString positions do, so they serve as ranges
    // unchanged. Each boundary ends one cluster and starts the next.
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        ranges.emplace_back(start, end);
    }
    return ranges;
}

// Whether an ASCII `name` holds `word` (lower-case ASCII) in any case.
bool containsAsciiWord(QStringView name, std::string_view word) {
    // Only A to Z are folded, by adding 32; other characters are compared as they stand.
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const auto length = qsizetype(word.size());
    // A name shorter than the word never enters the loop and so does not match.
    for (qsizetype at = 0; at + length <= name.size(); ++at) {
        qsizetype k = 0;
        while (k < length && lower(name[at + k].unicode()) == char16_t(word[std::size_t(k)])) {
            ++k;
        }
        if (k == length) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Gives one bold and one italic flag per UTF-16 unit of the text, or nothing when the page has no
// attributed text, its length differs from that of `text`, or no run is styled.
std::optional<PDFImporter::EmphasisFlags> PDFImporter::emphasisFlags(const PdfPageSource& of,
                                                                     const QString& text) {
    const std::optional<PdfAttributedText> attributed = of.attributedText();
    // Runs are placed by position, so a different length would put the flags on the wrong
    // characters.
    if (!attributed || attributed->length != text.size() || attributed->length == 0) {
        return std::nullopt;
    }
    const qsizetype length = attributed->length;
    EmphasisFlags flags;
    flags.bold.assign(std::size_t(length), 0);
    flags.italic.assign(std::size_t(length), 0);
    bool sawStyledRun = false;
    // Runs of one font follow each other: the emphasis of the last font read.
    std::optional<std::pair<QString, FontEmphasis>> last;
    for (const PdfFontRun& run : attributed->fontRuns) {
        if (!last || last->first != run.fontName) {
            last.emplace(run.fontName, fontEmphasis(run.fontName));
        }
        const FontEmphasis emphasis = last->second;
        // The flags start at zero, so an unstyled run has nothing to write.
        if (!emphasis.bold && !emphasis.italic) {
            continue;
        }
        sawStyledRun = true;
        // Runs are cut to the text, which keeps the writes below inside both vectors. With a
        // length of 10, a run from 8 of length 5 covers 8 and 9; a negative run length covers
        // nothing.
        const qsizetype start = std::clamp<qsizetype>(run.start, 0, length);
        const qsizetype end =
            std::clamp<qsizetype>(run.start + std::max<qsizetype>(run.length, 0), start, length);
        for (qsizetype i = start; i < end; ++i) {
            flags.bold[std::size_t(i)] = emphasis.bold;
            flags.italic[std::size_t(i)] = emphasis.italic;
        }
    }
    if (!sawStyledRun) {
        return std::nullopt;
    }
    return flags;
}

// Looks for the style words anywhere in the name: "Courier-BoldOblique" is both bold and italic,
// since oblique counts as italic.
PDFImporter::FontEmphasis PDFImporter::fontEmphasis(const QString& fontName) {
    // Font names are ASCII as a rule, where lower case is a matter of A to Z alone: searched in
    // place, without a lower-case copy of the name.
    if (std::all_of(fontName.begin(), fontName.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        return {containsAsciiWord(fontName, "bold"),
                containsAsciiWord(fontName, "italic") || containsAsciiWord(fontName, "oblique")};
    }
    const QString lower = fontName.toLower();
    return {lower.contains(QLatin1String("bold")),
            lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique"))};
}

// Writes the units from `start` up to but not including `end` with emphasis marks and escapes.
// Both positions index `codeUnits` and the flags alike. An empty result means that the range is
// invalid or has no emphasised character other than blanks.
std::optional<QString> PDFImporter::emphasisMarkup(QStringView codeUnits, qsizetype start,
                                                   qsizetype end, const EmphasisFlags& flags) {
    using pdfimport::isSpaceOrTab;
    if (start < 0 || end > codeUnits.size() || start >= end ||
        std::size_t(end) > flags.bold.size() || std::size_t(end) > flags.italic.size()) {
        return std::nullopt;
    }
    // Emphasis on spaces and tabs alone does not count, as it would leave marks around nothing
    // visible.
    bool anyEmphasis = false;
    for (qsizetype p = start; p < end && !anyEmphasis; ++p) {
        anyEmphasis = !isSpaceOrTab(codeUnits[p].unicode()) &&
                      (flags.bold[std::size_t(p)] || flags.italic[std::size_t(p)]);
    }
    if (!anyEmphasis) {
        return std::nullopt;
    }
    const std::size_t count = std::size_t(end - start);
    std::vector<char> bold(count);
    std::vector<char> italic(count);
    // Works on copies numbered from 0 at `start`. Blanks lose their own flags first, so that marks
    // sit against visible characters; the next loop gives the style back to blanks inside a styled
    // stretch.
    for (std::size_t k = 0; k < count; ++k) {
        const bool blank = isSpaceOrTab(codeUnits[start + qsizetype(k)].unicode());
        bold[k] = blank ? 0 : flags.bold[std::size_t(start) + k];
        italic[k] = blank ? 0 : flags.italic[std::size_t(start) + k];
    }
    // A blank run between two characters of one emphasised style takes that style.
    for (std::size_t k = 0; k < count;) {
        if (!isSpaceOrTab(codeUnits[start + qsizetype(k)].unicode())) {
            ++k;
            continue;
        }
        std::size_t runEnd = k;
        while (runEnd < count && isSpaceOrTab(codeUnits[start + qsizetype(runEnd)].unicode())) {
            ++runEnd;
        }
        // The blank run must have a neighbour on both sides, which also keeps both indexes in
        // range. In "a b c" with a and b bold, the first space turns bold and the second stays
        // plain, giving "**a b** c".
        if (k > 0 && runEnd < count && (bold[k - 1] || italic[k - 1]) &&
            bold[runEnd] == bold[k - 1] && italic[runEnd] == italic[k - 1]) {
            for (std::size_t b = k; b < runEnd; ++b) {
                bold[b] = bold[k - 1];
                italic[b] = italic[k - 1];
            }
        }
        k = runEnd;
    }
    // The notation's reader takes "*", "_" and "\\" as markers or escapes only as whole grapheme
    // clusters: one that a combining mark joins is literal as it stands, and a backslash before it
    // would show.
    const std::vector<qsizetype> bounds =
        text::graphemeBoundaries(codeUnits.sliced(start, end - start));
    // True when a cluster boundary at k is followed directly by one at k + 1. Positions count from
    // `start`, like k, because the boundaries were taken from the slice.
    const auto aloneInItsCluster = [&](std::size_t k) {
        const auto at = std::lower_bound(bounds.begin(), bounds.end(), qsizetype(k));
        return at != bounds.end() && *at == qsizetype(k) && at + 1 != bounds.end() &&
               *(at + 1) == qsizetype(k) + 1;
    };
    QString markup;
    markup.reserve(qsizetype(count) + 8);
    bool openBold = false;
    bool openItalic = false;
    for (std::size_t k = 0; k < count;) {
        const QChar unit = codeUnits[start + qsizetype(k)];
        // A surrogate pair is copied in one step under the flags of its first half, so that no
        // mark can fall between the halves.
        std::size_t length = 1;
        if (unit.isHighSurrogate() && k + 1 < count &&
            codeUnits[start + qsizetype(k) + 1].isLowSurrogate()) {
            length = 2;
        }
        // Any change of style closes the old mark in full before the new one opens. This comes
        // before the escape below, so that the backslash stays next to its character.
        if (bool(bold[k]) != openBold || bool(italic[k]) != openItalic) {
            markup += emphasisMark(openBold, openItalic);
            openBold = bold[k];
            openItalic = italic[k];
            markup += emphasisMark(openBold, openItalic);
        }
        if ((unit == u'*' || unit == u'_' || unit == u'\\') && aloneInItsCluster(k)) {
            markup += u'\\';
        }
        markup += codeUnits.sliced(start + qsizetype(k), qsizetype(length));
        k += length;
    }
    // Closes a style that runs up to the end of the range; adds nothing when none is open.
    markup += emphasisMark(openBold, openItalic);
    return markup;
}

// Tries each U+00E2 or U+00C2, together with the two characters after it, as one misread
// punctuation mark. Whatever does not decode is copied unchanged.
QString PDFImporter::repairMisdecodedPunctuation(const QString& text) {
    constexpr char16_t lowerA = 0x00E2;
    constexpr char16_t upperA = 0x00C2;
    if (!text.contains(QChar(lowerA)) && !text.contains(QChar(upperA))) {
        return text;
    }
    const auto ranges = characterRanges(text);
    const auto character = [&](std::size_t i) {
        return QStringView(text).sliced(ranges[i].first, ranges[i].second - ranges[i].first);
    };
    QString repaired;
    repaired.reserve(text.size());
    bool changed = false;
    for (std::size_t i = 0; i < ranges.size();) {
        const QStringView current = character(i);
        // The size test leaves out a letter that carries a combining mark.
        const bool circumflexA =
            current.size() == 1 && (current[0] == QChar(lowerA) || current[0] == QChar(upperA));
        // The candidate starts with U+00E2 even where the text has U+00C2, so both letters are
        // tried as the lead byte E2.
        if (circumflexA && i + 2 < ranges.size()) {
            const QString candidate =
                QChar(lowerA) + character(i + 1).toString() + character(i + 2).toString();
            if (const std::optional<QString> decoded = decodeMisreadPunctuation(candidate)) {
                repaired += *decoded;
                changed = true;
                // All three characters are used up by the one decoded mark.
                i += 3;
                continue;
            }
        }
        repaired += current;
        ++i;
    }
    return changed ? repaired : text;
}

// Turns the candidate back into Windows-1252 bytes and reads those as UTF-8. U+00E2 U+20AC U+2122
// becomes E2 80 99, which is U+2019, the right single quotation mark.
std::optional<QString> PDFImporter::decodeMisreadPunctuation(const QString& candidate) {
    if (candidate.isEmpty() || candidate.size() > 16) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-1252", &status);
    if (U_FAILURE(status) || !converter) {
        return std::nullopt;
    }
    // By default ICU writes a substitute for a character the charset lacks. Stopping makes that an
    // error, so such a candidate is refused.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::array<char, 64> bytes{};
    const int32_t byteCount = ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()),
                                              reinterpret_cast<const UChar*>(candidate.utf16()),
                                              int32_t(candidate.size()), &status);
    // Closed before the result is judged, so that the early returns below do not leak the
    // converter.
    ucnv_close(converter);
    if (U_FAILURE(status) || byteCount != 3) {
        return std::nullopt;
    }
    std::array<UChar, 8> decoded{};
    int32_t decodedLength = 0;
    status = U_ZERO_ERROR;
    u_strFromUTF8(decoded.data(), int32_t(decoded.size()), &decodedLength, bytes.data(), byteCount,
                  &status);
    if (U_FAILURE(status) || decodedLength != 1) {
        return std::nullopt;
    }
    const char16_t scalar = decoded[0];
    // Accepts U+2000 to U+206F only, the General Punctuation block; U+2019 is 8217 and passes.
    // Other characters with three-byte encodings stay as they were in the text.
    if (scalar <= 8191 || scalar >= 8304) {
        return std::nullopt;
    }
    return QString(QChar(scalar));
}

}  // namespace vivevod
