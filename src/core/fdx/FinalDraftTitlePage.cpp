// The title page of a Final Draft document: aligned paragraphs without field names, read back
// into the title-page map.
#include "fdx/FdxText.h"
#include "fdx/FinalDraftImporter.h"

#include <QStringList>

#include <unicode/regex.h>

#include <algorithm>
#include <memory>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Alignment { left, center, right };

Alignment alignmentOf(const FinalDraftImporter::TitlePageLine& line) {
    const QString lower = fdxtext::lowerCased(line.alignment);
    if (lower == u"center") {
        return Alignment::center;
    }
    if (lower == u"right") {
        return Alignment::right;
    }
    return Alignment::left;
}

struct DatePatterns {
    std::vector<std::unique_ptr<icu::RegexPattern>> patterns;

    DatePatterns() {
        const char16_t* sources[] = {
            u"^\\d{1,4}[/\\-.]\\d{1,2}[/\\-.]\\d{1,4}$",
            // A whole month name or abbreviation, in a line that also holds a digit (a day or
            // a year), so that a company such as "Marathon Films" is not taken for a date.
            u"(?i)^(?=.*\\d).*\\b(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|"
            u"july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\b",
            u"^(?:19|20)\\d{2}$",
        };
        for (const char16_t* source : sources) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString(source), 0, parseError, status));
            if (U_FAILURE(status) || !pattern) {
                qFatal("date pattern failed to compile");
            }
            patterns.push_back(std::move(pattern));
        }
    }
};

const DatePatterns& datePatterns() {
    static const DatePatterns instance;
    return instance;
}

QString joinedLines(const std::vector<QString>& lines) {
    QString out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += u'\n';
        }
        out += lines[i];
    }
    return out;
}

// The title page as FinalDraftExporter::titlePageXML writes it, read field by field: 18 empty
// centred paragraphs; the title and two empty ones, the credit and one, the author; an empty one,
// "Story by" and the story credit's lines; an empty one and the source's lines; an empty left
// paragraph and the left block (the notes, the copyright and the rights, which nothing tells
// apart, so the notes); 8 empty right paragraphs, the contact's lines, an empty one and the draft
// date. Nothing when the lines are not in that shape. Two pairs of fields are written alike and
// read as the likelier pair: a credit and a source alone as a title and an author, an author and
// a source alone as a credit and an author.
std::optional<std::map<QString, QString>> writtenTitlePage(
    const std::vector<FinalDraftImporter::TitlePageLine>& lines) {
    const std::size_t n = lines.size();
    const auto is = [&](std::size_t k, QStringView alignment, bool empty) {
        return k < n && lines[k].alignment == alignment && lines[k].text.isEmpty() == empty;
    };
    std::size_t i = 0;
    for (; i < 18; ++i) {
        if (!is(i, u"Center", true)) {
            return std::nullopt;
        }
    }
    std::size_t centredEnd = i;
    while (centredEnd < n && lines[centredEnd].alignment == u"Center") {
        ++centredEnd;
    }
    const auto full = [&](std::size_t k) { return k < centredEnd && !lines[k].text.isEmpty(); };
    const auto blank = [&](std::size_t k) { return k < centredEnd && lines[k].text.isEmpty(); };
    // The lines of a value, from `k` to the next empty paragraph.
    const auto valueLines = [&](std::size_t& k) {
        std::vector<QString> values;
        while (full(k)) {
            values.push_back(lines[k++].text);
        }
        return joinedLines(values);
    };

    std::optional<std::map<QString, QString>> read;
    // Which of title, credit and author are there: the first choice that reads every centred
    // line, the fuller ones first.
    for (int absent = 0; absent < 8 && !read; ++absent) {
        std::map<QString, QString> metadata;
        std::size_t k = i;
        const bool title = !(absent & 4);
        const bool credit = !(absent & 2);
        const bool author = !(absent & 1);
        if (title) {
            if (!(full(k) && blank(k + 1) && blank(k + 2))) {
                continue;
            }
            metadata[u"title"_s] = lines[k].text;
            k += 3;
        }
        if (credit) {
            if (!(full(k) && blank(k + 1))) {
                continue;
            }
            metadata[u"credit"_s] = lines[k].text;
            k += 2;
        }
        if (author) {
            if (!full(k)) {
                continue;
            }
            metadata[u"author"_s] = lines[k++].text;
        }
        if (blank(k) && full(k + 1) && lines[k + 1].text == u"Story by") {
            k += 2;
            metadata[u"story by"_s] = valueLines(k);
        }
        if (blank(k) && full(k + 1)) {
            ++k;
            metadata[u"source"_s] = valueLines(k);
        }
        if (k == centredEnd) {
            read = std::move(metadata);
        }
    }
    if (!read) {
        return std::nullopt;
    }
    i = centredEnd;
    if (is(i, u"Left", true)) {
        std::vector<QString> left;
        for (++i; is(i, u"Left", false); ++i) {
            left.push_back(lines[i].text);
        }
        if (left.empty()) {
            return std::nullopt;
        }
        (*read)[u"notes"_s] = joinedLines(left);
    }
    for (int empty = 0; empty < 8; ++empty, ++i) {
        if (!is(i, u"Right", true)) {
            return std::nullopt;
        }
    }
    std::vector<QString> contact;
    for (; is(i, u"Right", false); ++i) {
        contact.push_back(lines[i].text);
    }
    if (!contact.empty()) {
        (*read)[u"contact"_s] = joinedLines(contact);
    }
    if (is(i, u"Right", true) && is(i + 1, u"Right", false)) {
        (*read)[u"draft date"_s] = lines[i + 1].text;
        i += 2;
    }
    if (i != n) {
        return std::nullopt;
    }
    return read;
}

}  // namespace

const std::vector<QString>& FinalDraftImporter::creditPhrases() {
    static const std::vector<QString> phrases = {
        u"written by"_s,
        u"screenplay by"_s,
        u"story by"_s,
        u"teleplay by"_s,
        u"by"_s,
        u"an original screenplay by"_s,
        u"a screenplay by"_s,
    };
    return phrases;
}

bool FinalDraftImporter::looksLikeDate(const QString& text) {
    const QString trimmed = fdxtext::trimmedBlanks(text);
    const icu::UnicodeString subject = text::icuAlias(trimmed);
    for (const auto& pattern : datePatterns().patterns) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
        if (U_FAILURE(status) || !matcher) {
            continue;
        }
        if (matcher->find(status) && U_SUCCESS(status)) {
            return true;
        }
    }
    return false;
}

std::map<QString, QString> FinalDraftImporter::metadataFromTitlePage(
    const std::vector<TitlePageLine>& lines) {
    if (auto written = writtenTitlePage(lines)) {
        return std::move(*written);
    }
    std::vector<const TitlePageLine*> used;
    for (const TitlePageLine& line : lines) {
        if (!line.text.isEmpty()) {
            used.push_back(&line);
        }
    }
    std::map<QString, QString> metadata;
    if (used.empty()) {
        return metadata;
    }
    const auto& phrases = creditPhrases();
    const auto isCredit = [&](const TitlePageLine& line) {
        const QString lower = fdxtext::lowerCased(line.text);
        return std::find(phrases.begin(), phrases.end(), lower) != phrases.end();
    };
    // The centred lines that are the title, the credit or an author.
    std::vector<bool> placed(used.size(), false);

    // Title, then the credit after it, then the authors after the credit.
    std::size_t i = 0;
    while (i < used.size() &&
           !(alignmentOf(*used[i]) == Alignment::center && !isCredit(*used[i]))) {
        ++i;
    }
    if (i < used.size()) {
        metadata[u"title"_s] = used[i]->text;
        placed[i] = true;
        std::size_t j = i + 1;
        for (; j < used.size(); ++j) {
            const Alignment alignment = alignmentOf(*used[j]);
            if (alignment == Alignment::right) {
                j = used.size();
                break;
            }
            if (alignment == Alignment::center && isCredit(*used[j])) {
                break;
            }
        }
        if (j < used.size()) {
            metadata[u"credit"_s] = used[j]->text;
            placed[j] = true;
            std::vector<QString> authors;
            for (std::size_t k = j + 1; k < used.size(); ++k) {
                if (alignmentOf(*used[k]) != Alignment::center || isCredit(*used[k])) {
                    break;
                }
                authors.push_back(used[k]->text);
                placed[k] = true;
            }
            if (!authors.empty()) {
                metadata[u"author"_s] = joinedLines(authors);
            }
        }
    }

    // Right-aligned lines: the first date-like one is the draft date, the rest the contact. A
    // paragraph that does not look like a date as a whole is read line by line, as the writer puts
    // each contact line in a paragraph of its own.
    std::vector<QString> contact;
    bool haveDate = false;
    const auto place = [&](const QString& text) {
        if (!haveDate && looksLikeDate(text)) {
            metadata[u"draft date"_s] = text;
            haveDate = true;
        } else {
            contact.push_back(text);
        }
    };
    for (const TitlePageLine* line : used) {
        if (alignmentOf(*line) != Alignment::right) {
            continue;
        }
        if (!line->text.contains(u'\n') || looksLikeDate(line->text)) {
            place(line->text);
            continue;
        }
        for (const QString& part : line->text.split(u'\n', Qt::SkipEmptyParts)) {
            place(part);
        }
    }
    if (!contact.empty()) {
        metadata[u"contact"_s] = joinedLines(contact);
    }

    // The lines no field takes (left lines, centred lines beside the title, credit and authors,
    // such as a story credit or a source) are kept in the notes, which the title page does not
    // print: nothing is lost, and nothing prints that the file did not print in that place.
    std::vector<QString> unplaced;
    for (std::size_t k = 0; k < used.size(); ++k) {
        if (!placed[k] && alignmentOf(*used[k]) != Alignment::right) {
            unplaced.push_back(used[k]->text);
        }
    }
    if (!unplaced.empty()) {
        metadata[u"notes"_s] = joinedLines(unplaced);
    }
    return metadata;
}

}  // namespace vivevod
