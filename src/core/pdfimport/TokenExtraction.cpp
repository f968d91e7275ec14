// The tokens of one PDF page: text lines cut into fragments, measured, with giant watermark
// lettering and overprinted duplicates dropped.
#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "text/ScreenplayText.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace vivevod {

namespace {

// A half-open range of UTF-16 positions of the page text.
struct Line {
    // Used both for whole lines and for the fragments cut from them. Line breaks lie outside the
    // range, and positions stay relative to the page text, so they can be passed straight to the
    // page's measuring calls.
    qsizetype startIdx = 0;
    qsizetype endIdx = 0;
};

// The identity of a token for duplicate detection: its text and half-point buckets of x, y and
// width.
struct Key {
    // Emphasis, height and line number are left out, so two prints of the same text at the same
    // place count as one even when those differ.
    QString text;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// Hashes exactly the fields that equality compares, which QSet needs to find equal keys. It sits
// in the same namespace as Key so that Qt finds it by argument-dependent lookup.
size_t qHash(const Key& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.x, key.y, key.w);
}

// Only space and tab count as blank. A no-break space is treated as a visible character and does
// not add to a run of blanks.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Page geometry larger than this is not a real page (the largest PDF page is 14,400 points); a
// box beyond it, or with a coordinate that is not a number, counts as no box.
constexpr double kGeometryLimit = 1.0e7;

bool isUsable(double value) {
    return std::isfinite(value) && std::abs(value) <= kGeometryLimit;
}

// One unusable coordinate discards the whole rectangle, since the rest could not be placed.
// Callers test for a zero rectangle and then try another source or skip the character.
PdfRect sanitized(const PdfRect& rect) {
    if (!isUsable(rect.x) || !isUsable(rect.y) || !isUsable(rect.width) || !isUsable(rect.height)) {
        return PdfRect{};
    }
    return rect;
}

// A number of a trace line: truncated to an integer, or its plain name when it has none.
std::string traceNumber(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // Converting a double outside the range of long long is undefined behaviour, so values near
    // that limit (about 9.22e18) are printed as floating point instead.
    if (std::abs(value) > 9.0e18) {
        return std::to_string(value);
    }
    return std::to_string(static_cast<long long>(value));
}

// The first `limit` characters of a text in quotes, with quotes, backslashes and control
// characters escaped.
std::string traceText(const QString& text, qsizetype limit) {
    // Working on UCS-4 makes `limit` count code points, so shortening cannot cut a surrogate pair
    // in half.
    const QList<uint> scalars = text.toUcs4();
    std::string out = "\"";
    qsizetype taken = 0;
    for (const uint scalar : scalars) {
        if (taken++ >= limit) {
            break;
        }
        switch (scalar) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (scalar < 0x20 || scalar == 0x7F) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", scalar);
                    out += buffer;
                } else {
                    const char32_t one = char32_t(scalar);
                    out += QString::fromUcs4(&one, 1).toStdString();
                }
        }
    }
    out += '"';
    return out;
}

void trace(const std::string& line) {
    std::fputs(("[pdf] " + line + "\n").c_str(), stderr);
}

// Measures characters of one page, by a selection first or by the character box first.
class Measurer {
  public:
    Measurer(const PdfPageSource& page, bool selectionFirst)
        : m_page(page), m_selectionFirst(selectionFirst) {}

    // Falls back to the other source when the preferred one gives nothing usable; a zero rectangle
    // means neither did. Results are not cached, so each call asks the page again.
    PdfRect measure(qsizetype index) const {
        if (m_selectionFirst) {
            const std::optional<PdfRect> selection = m_page.selectionBounds(index, index + 1);
            if (selection && !sanitized(*selection).isZero()) {
                return sanitized(*selection);
            }
            return sanitized(m_page.characterBounds(index));
        }
        const PdfRect box = sanitized(m_page.characterBounds(index));
        if (!box.isZero()) {
            return box;
        }
        const std::optional<PdfRect> selection = m_page.selectionBounds(index, index + 1);
        return selection ? sanitized(*selection) : PdfRect{};
    }

  private:
    // Held by reference, so the page must outlive the measurer.
    const PdfPageSource& m_page;
    bool m_selectionFirst;
};

// Cuts one text line into fragments at runs of 3 blanks, at baseline jumps and, when
// `columnAware`, at gaps wider than 36 points after one or two blanks.
std::vector<Line> cutLine(const QString& text, const Line& line, const Measurer& measurer,
                          bool columnAware) {
    std::vector<Line> fragments;
    // Start of the fragment being built, absent between fragments. `close` dereferences it, so it
    // may be called only while a fragment is open.
    std::optional<qsizetype> open;
    int blanks = 0;
    qsizetype blankRunStart = 0;
    // The right edge of the last measured visible character and the reference mid-height
    // (NaN while there is none).
    double rightEdge = std::nan("");
    double referenceMid = std::nan("");
    const auto close = [&](qsizetype at) {
        fragments.push_back({*open, at});
        open.reset();
    };
    for (qsizetype i = line.startIdx; i < line.endIdx; ++i) {
        const char16_t c = text[i].unicode();
        if (isBlank(c)) {
            if (blanks == 0) {
                blankRunStart = i;
            }
            ++blanks;
            // Fires once, at exactly the third blank, and ends the fragment where the run began.
            // "A", three blanks and "B" give the ranges 0 to 1 and 4 to 5; a longer run does not
            // close again.
            if (blanks == 3 && open) {
                close(blankRunStart);
            }
            continue;
        }
        std::optional<PdfRect> box;
        // Measures on first request and keeps the box, so the tests below share one measurement
        // per character.
        const auto measured = [&]() -> const PdfRect& {
            if (!box) {
                box = measurer.measure(i);
            }
            return *box;
        };
        bool cut = false;
        // Compares mid-heights rather than bottoms, with a tolerance of half the character's
        // height but at least 3 points: 6 points for a 12-point box, 3 for a 4-point one.
        // Characters without a usable box never cause a cut.
        if (open && !std::isnan(referenceMid)) {
            const PdfRect& b = measured();
            if (!b.isZero() && b.height > 0 &&
                std::abs((b.y + b.height / 2) - referenceMid) > std::max(0.5 * b.height, 3.0)) {
                cut = true;
            }
        }
        if (!cut && columnAware && open && (blanks == 1 || blanks == 2)) {
            // With the last edge at 150 and the next character at 190, the gap of 40 points cuts
            // the line although only one or two blanks lie between. Without a blank in the text a
            // wide gap alone does not cut.
            const PdfRect& b = measured();
            if (b.width > 0 && !std::isnan(rightEdge) && b.x - rightEdge > 36) {
                cut = true;
            }
        }
        if (cut) {
            // Blanks before the cut belong to neither fragment; without any, the new fragment
            // starts directly where the old one ends.
            close(blanks > 0 ? blankRunStart : i);
            // Forgets the old fragment's position, so the new one is compared only with its own
            // characters.
            rightEdge = std::nan("");
            referenceMid = std::nan("");
        }
        if (!open) {
            open = i;
        }
        const PdfRect& b = measured();
        // An unmeasurable character leaves the previous edge and mid-height in force, so the next
        // measurable one is still compared with something real.
        if (!b.isZero() && b.width > 0) {
            rightEdge = b.x + b.width;
            if (b.height > 0) {
                referenceMid = b.y + b.height / 2;
            }
        }
        blanks = 0;
    }
    if (open) {
        // One or two blanks at the end of the line may stay in this range; the caller trims them
        // from the text. A line of blanks alone yields no fragment.
        close(line.endIdx);
    }
    return fragments;
}

}  // namespace

// `selectionFirst` chooses which measurement is preferred, and `columnAware` turns on both the gap
// cuts and the final reading order. A page without text gives an empty list.
std::vector<Token> PDFImporter::extractTokens(const PdfPageSource& from, bool columnAware,
                                              bool selectionFirst) {
    const QString pageText = from.string();
    if (pageText.isEmpty() || from.characterCount() < 1) {
        return {};
    }
    // The string and the reported character count may differ. Taking the smaller keeps every index
    // valid for both.
    const qsizetype limit = std::min(pageText.size(), from.characterCount());
    const QString text = pageText.first(limit);
    const std::optional<EmphasisFlags> flags = emphasisFlags(from, pageText);
    const PdfRect mediaBox = sanitized(from.mediaBox());
    const double pageHeight = mediaBox.height;
    // On a page 792 points high the limit is 158.4 points. On a page of 750 points or less, or one
    // without a usable media box, it is 150.
    const double watermarkHeight = std::max(0.2 * pageHeight, 150.0);
    const Measurer measurer(from, selectionFirst);
    const bool tracing = debugTrace();

    std::vector<Line> lines;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            lines.push_back({lineStart, i});
            lineStart = i + 1;
        }
    }
    // The text after the last line break is a line too. Empty lines are also recorded, so a
    // token's line number counts them.
    lines.push_back({lineStart, text.size()});

    std::vector<Token> tokens;
    // The smallest x below 200 among the tokens so far (the estimate's left margin).
    std::optional<double> leftMargin;
    for (std::size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const Line& line = lines[lineIndex];
        for (const Line& fragment : cutLine(text, line, measurer, columnAware)) {
            const qsizetype length = fragment.endIdx - fragment.startIdx;
            const QStringView raw = QStringView(text).sliced(fragment.startIdx, length);
            Token token;
            token.text = pdfimport::withoutControlCharacters(
                repairMisdecodedPunctuation(text::trimmedWhitespaceAndNewlines(raw)));
            // Trimmed again because removing control characters can leave white space exposed at
            // either end.
            token.text = text::trimmedWhitespaceAndNewlines(token.text);
            if (token.text.isEmpty()) {
                continue;
            }
            if (length <= 80) {
                const std::optional<PdfRect> selection =
                    from.selectionBounds(fragment.startIdx, fragment.endIdx);
                // The height is that of the whole fragment. Dropping it here, before it becomes a
                // token, also keeps it out of the left margin and out of the estimates made from
                // the previous token.
                if (selection && sanitized(*selection).height > watermarkHeight) {
                    if (tracing) {
                        trace("watermark fragment dropped line=" + std::to_string(lineIndex) +
                              " h=" + traceNumber(sanitized(*selection).height) +
                              " text=" + traceText(token.text, 40));
                    }
                    continue;
                }
            }
            if (flags) {
                if (const std::optional<QString> markup =
                        emphasisMarkup(text, fragment.startIdx, fragment.endIdx, *flags)) {
                    // The markup passes through the same clean-up as the plain text, so a
                    // difference between the two comes from emphasis marks and not from repaired
                    // or trimmed characters.
                    const QString styled = text::trimmedWhitespaceAndNewlines(
                        pdfimport::withoutControlCharacters(repairMisdecodedPunctuation(
                            text::trimmedWhitespaceAndNewlines(*markup))));
                    if (styled != token.text) {
                        bool hasPlain = false;
                        for (qsizetype p = fragment.startIdx; p < fragment.endIdx && !hasPlain;
                             ++p) {
                            // One visible character that is neither bold nor italic is enough to
                            // make the fragment mixed; blanks are ignored.
                            hasPlain = !isBlank(text[p].unicode()) &&
                                       !flags->bold[std::size_t(p)] &&
                                       !flags->italic[std::size_t(p)];
                        }
                        (hasPlain ? token.styledText : token.fullyStyledText) = styled;
                    }
                }
            }

            // Geometry from the measured characters.
            std::optional<PdfRect> firstVisible;
            std::optional<PdfRect> lastVisible;
            double heightSum = 0;
            int measuredCount = 0;
            for (qsizetype p = fragment.startIdx; p < fragment.endIdx; ++p) {
                const PdfRect box = measurer.measure(p);
                if (box.isZero() || !(box.width > 0) || !(box.height > 0)) {
                    continue;
                }
                // Measured blanks count towards the mean height but not towards the edges.
                // Whenever a first visible box exists, `measuredCount` is at least 1, so the
                // division below cannot be by zero.
                heightSum += box.height;
                ++measuredCount;
                if (!isBlank(text[p].unicode())) {
                    if (!firstVisible) {
                        firstVisible = box;
                    }
                    lastVisible = box;
                }
            }
            token.line = int(lineIndex);
            if (firstVisible) {
                token.x = firstVisible->x;
                token.y = firstVisible->y;
                // From the left edge of the first visible character to the right edge of the last:
                // 100 to 160 plus a width of 7 gives 67.
                token.width = lastVisible->x + lastVisible->width - firstVisible->x;
                token.height = heightSum / measuredCount;
            } else {
                // Degenerate bounds: estimate a box from the text's place.
                const double column =
                    double(std::max<qsizetype>(fragment.startIdx - line.startIdx, 0));
                // The estimate allows 7.2 points per UTF-16 unit, so ten units are 72 points wide.
                token.width = double(length) * 7.2;
                if (!tokens.empty()) {
                    const Token& previous = tokens.back();
                    token.height = previous.height > 0 ? previous.height : 12;
                    if (previous.line == token.line) {
                        // Leaves two estimated character widths after the previous token, so
                        // fragments of one line stay apart and in order.
                        token.x = previous.x + previous.width + 14.4;
                        token.y = previous.y;
                    } else {
                        token.x = leftMargin.value_or(72) + column * 7.2;
                        token.y = previous.y - 14 * std::max(token.line - previous.line, 1);
                    }
                } else {
                    token.x = 72 + column * 7.2;
                    token.y = pageHeight - 72 - 14 * double(token.line);
                    token.height = 12;
                }
                if (tracing) {
                    trace("degenerate-bounds fragment recovered line=" + std::to_string(lineIndex) +
                          " est x=" + traceNumber(token.x) + " y=" + traceNumber(token.y) +
                          " text=" + traceText(token.text, 60));
                }
            }
            // Estimated positions take part as well, and a token at x 200 or beyond never sets the
            // margin.
            if (token.x < 200 && (!leftMargin || token.x < *leftMargin)) {
                leftMargin = token.x;
            }
            tokens.push_back(std::move(token));
        }
    }
    // Duplicates go before ordering, so the reading order does not see the same fragment twice.
    tokens = dropOverprintedDuplicates(std::move(tokens));
    if (columnAware) {
        return orderTokens(std::move(tokens));
    }
    return tokens;
}

// Keeps the first of several equal tokens and preserves the order of the rest. The vector is taken
// by value so that the tokens can be moved into the result.
std::vector<Token> PDFImporter::dropOverprintedDuplicates(std::vector<Token> tokens) {
    if (tokens.size() < 2) {
        return tokens;
    }
    QSet<Key> seen;
    std::vector<Token> kept;
    kept.reserve(tokens.size());
    int dropped = 0;
    for (Token& token : tokens) {
        // Blank tokens are passed through without a key, so they are never dropped as duplicates.
        if (text::trimmedWhitespaceAndNewlines(token.text).isEmpty()) {
            kept.push_back(std::move(token));
            continue;
        }
        // Doubling the points before rounding gives the half-point buckets, which absorb tiny
        // differences between two prints. The text is copied because the token itself is moved
        // away afterwards.
        Key key{token.text, pdfimport::roundedKey(token.x * 2), pdfimport::roundedKey(token.y * 2),
                pdfimport::roundedKey(token.width * 2)};
        if (seen.contains(key)) {
            ++dropped;
            continue;
        }
        seen.insert(std::move(key));
        kept.push_back(std::move(token));
    }
    if (dropped > 0 && debugTrace()) {
        trace("dropped " + std::to_string(dropped) + " overprinted duplicate fragment(s)");
    }
    return kept;
}

}  // namespace vivevod
