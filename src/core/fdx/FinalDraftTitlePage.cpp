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
    std::vector<TitlePageLine> used;
    for (const TitlePageLine& line : lines) {
        if (!line.text.isEmpty()) {
            used.push_back(line);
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

    // Title, then the credit after it, then the authors after the credit.
    std::size_t i = 0;
    while (i < used.size() && !(alignmentOf(used[i]) == Alignment::center && !isCredit(used[i]))) {
        ++i;
    }
    if (i < used.size()) {
        metadata[u"title"_s] = used[i].text;
        std::size_t j = i + 1;
        for (; j < used.size(); ++j) {
            const Alignment alignment = alignmentOf(used[j]);
            if (alignment == Alignment::right) {
                j = used.size();
                break;
            }
            if (alignment == Alignment::center && isCredit(used[j])) {
                break;
            }
        }
        if (j < used.size()) {
            metadata[u"credit"_s] = used[j].text;
            std::vector<QString> authors;
            for (std::size_t k = j + 1; k < used.size(); ++k) {
                if (alignmentOf(used[k]) != Alignment::center || isCredit(used[k])) {
                    break;
                }
                authors.push_back(used[k].text);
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
    for (const TitlePageLine& line : used) {
        if (alignmentOf(line) != Alignment::right) {
            continue;
        }
        if (!line.text.contains(u'\n') || looksLikeDate(line.text)) {
            place(line.text);
            continue;
        }
        for (const QString& part : line.text.split(u'\n', Qt::SkipEmptyParts)) {
            place(part);
        }
    }
    if (!contact.empty()) {
        metadata[u"contact"_s] = joinedLines(contact);
    }

    // Left-aligned lines: the block at the lower left, where the copyright stands (the writer puts
    // the notes, the copyright and the rights there, in that order, a paragraph per line).
    std::vector<QString> leftLines;
    for (const TitlePageLine& line : used) {
        if (alignmentOf(line) == Alignment::left) {
            leftLines.push_back(line.text);
        }
    }
    if (!leftLines.empty()) {
        metadata[u"copyright"_s] = joinedLines(leftLines);
    }
    return metadata;
}

}  // namespace vivevod
