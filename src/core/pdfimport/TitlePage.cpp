// Title pages: the test that tells one from a screenplay page, and the reading of its fields.
#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"
#include "text/ScreenplayText.h"

#include <QStringList>

#include <array>

namespace vivevod {

namespace {

// The "TitlePage" argument is shared by the patterns below. Each caller keeps the returned pointer
// in a function-local static, so a pattern is compiled on first use and then reused for the life
// of the process.
const icu::RegexPattern* titlePagePattern(const char16_t* source, uint32_t flags = 0) {
    return text::compiledPattern(source, flags, "TitlePage");
}

// Anchored at both ends, so the date must be the whole text: "2026-12-13" matches, "Draft
// 2026-12-13" does not.
const icu::RegexPattern& isoDate() {
    static const icu::RegexPattern* const pattern = titlePagePattern(uR"re(^\d{4}-\d{2}-\d{2}$)re");
    return *pattern;
}

// The two separators are matched independently, so "12/13-26" passes as well as "12.13.2026". Day
// and month order does not matter here, because no range is checked.
const icu::RegexPattern& numericDate() {
    static const icu::RegexPattern* const pattern =
        titlePagePattern(uR"re(^\d{1,2}[\.\-/]\d{1,2}[\.\-/]\d{2,4}$)re");
    return *pattern;
}

// Any run of ASCII letters stands for the month; it is not compared with month names. "December
// 13, 2026" matches, while "Dec. 13, 2026" fails on the full stop.
const icu::RegexPattern& writtenDate() {
    static const icu::RegexPattern* const pattern =
        titlePagePattern(uR"re(^[A-Za-z]+ \d{1,2},? \d{4}$)re");
    return *pattern;
}

// A line that names a draft in words: the word "draft" in a short line.
bool namesADraft(const QString& lower) {
    // The pattern is lower-case and case-sensitive, so the caller must pass lower-cased text. The
    // word boundaries keep "drafted" out, and the 40-unit limit keeps out longer sentences that
    // merely mention a draft.
    static const icu::RegexPattern* const pattern = titlePagePattern(uR"re(\bdraft\b)re");
    return lower.size() <= 40 && Shapes::matches(*pattern, lower);
}

// The day before the month, as most of the world writes a date: "13 December 2026".
const icu::RegexPattern& dayFirstWrittenDate() {
    static const icu::RegexPattern* const pattern =
        titlePagePattern(uR"re(^\d{1,2} [A-Za-z]+,? \d{4}$)re");
    return *pattern;
}

// White space is required before the "&" or "and", so "Jane Doe and" asks for another line but a
// name such as "Ireland" does not.
const icu::RegexPattern& continuation() {
    static const icu::RegexPattern* const pattern =
        titlePagePattern(uR"re((?:\s+&|\s+and)$)re", UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// Both alternatives must fill the line, with at most one punctuation mark after the words: "FADE
// IN:" matches, "Fade in on a house" does not.
const icu::RegexPattern& fadeExclusion() {
    static const icu::RegexPattern* const pattern = titlePagePattern(
        uR"re(^\s*FADE\s+(IN|OUT)[:\.\s]?\s*$|^\s*FADE\s+TO\s+BLACK[:\.\s]?\s*$)re",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// Only the end of the line is anchored, so "CUT TO:" and "DISSOLVE TO:" both match. Unlike the
// fade pattern it is case-sensitive.
const icu::RegexPattern& toExclusion() {
    static const icu::RegexPattern* const pattern = titlePagePattern(uR"re(\s*TO:\s*$)re");
    return *pattern;
}

// A copyright line: it opens with the copyright sign, "(c)" or the word.
bool isCopyright(const QString& lower) {
    return lower.startsWith(u'\u00A9') || lower.startsWith(u"(c)") ||
           lower.startsWith(u"copyright");
}

// Takes the text in its original case, since the written forms accept both cases. The whole text
// must be a date, so the caller passes it already trimmed.
bool isDate(const QString& text) {
    return Shapes::matches(isoDate(), text) || Shapes::matches(numericDate(), text) ||
           Shapes::matches(writtenDate(), text) || Shapes::matches(dayFirstWrittenDate(), text);
}

// Each word (a run of characters other than white space) with its first character in upper
// case and the rest in lower case.
QString capitalizedWords(const QString& text) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text::isWhitespaceOrNewline(text[i].unicode())) {
            result += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text::isWhitespaceOrNewline(text[end].unicode())) {
            ++end;
        }
        const QStringView word = QStringView(text).sliced(i, end - i);
        // A character outside the basic plane takes two UTF-16 units; cutting after the first
        // would split the pair and damage the character.
        const qsizetype firstLength =
            (word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate()) ? 2 : 1;
        result += text::upperCased(word.first(firstLength));
        result += text::lowerCased(word.sliced(firstLength));
        i = end;
    }
    return result;
}

enum class Label { none, credit, storyBy, source, contact };

// A credit line of its own: "Written by", "by", and the other short lines that end in "by"
// ("Screenplay by", "Teleplay by", "Written and directed by").
bool isCreditLine(const QString& lower) {
    // A bare "by" needs its own test because the suffix test demands a space before it, which in
    // turn keeps words like "nearby" from counting as a credit.
    return lower == u"by" || (lower.size() <= 40 && lower.endsWith(u" by"));
}

Label labelOf(const QString& lower) {
    // This test has to come before the credit test: "story by" also ends in " by" and would
    // otherwise be read as an author credit.
    if (lower.startsWith(u"story by")) {
        return Label::storyBy;
    }
    if (isCreditLine(lower)) {
        return Label::credit;
    }
    // "source" counts only as the whole line, whereas the two phrases count as prefixes, so "based
    // on the novel" is a label too.
    if (lower.startsWith(u"based on") || lower.startsWith(u"adapted from") || lower == u"source") {
        return Label::source;
    }
    if (lower == u"contact" || lower == u"contact:") {
        return Label::contact;
    }
    return Label::none;
}

// A line that ends an author block: another label, a draft line.
bool endsAuthorBlock(const QString& lower) {
    static const std::array<const char16_t*, 5> equals = {u"written by", u"by", u"source",
                                                          u"contact", u"contact:"};
    // These are tested as prefixes, so "draft 3" ends the block as well as a bare "draft".
    static const std::array<const char16_t*, 4> prefixes = {u"story by", u"based on",
                                                            u"adapted from", u"draft"};
    for (const char16_t* word : equals) {
        if (lower == QStringView(word)) {
            return true;
        }
    }
    if (isCreditLine(lower)) {
        return true;
    }
    for (const char16_t* prefix : prefixes) {
        if (lower.startsWith(QStringView(prefix))) {
            return true;
        }
    }
    return false;
}

// The first value for a key wins. A field the caller already put in the map is therefore kept, and
// later lines cannot replace it.
void setIfAbsent(std::map<QString, QString>& into, const QString& key, const QString& value) {
    into.try_emplace(key, value);
}

}  // namespace

// One fade or "TO:" line rejects the page at once; otherwise the decision rests on counts of
// non-blank tokens. Two texts longer than 44 characters are tolerated and a third is not, and 25
// tokens pass where 26 fail. A page without text passes, since nothing rejects it.
bool PDFImporter::looksLikeTitlePage(const std::vector<Token>& tokens) {
    std::size_t kept = 0;
    int longTexts = 0;
    for (const Token& token : tokens) {
        const QString text = pdfimport::trimmedSpacesAndTabs(token.text);
        if (text.isEmpty()) {
            continue;
        }
        ++kept;
        if (Shapes::matches(fadeExclusion(), text) || Shapes::matches(toExclusion(), text)) {
            return false;
        }
        if (pdfimport::characterCount(text) > 44) {
            ++longTexts;
        }
    }
    if (longTexts > 2) {
        return false;
    }
    return kept < 26;
}

// Reads the tokens in the order given and takes the first non-blank one as the title, so the order
// of `tokens` decides the result. Labels are then paired with the lines after them, and the foot
// of the page serves as contact when no contact is known.
void PDFImporter::readTitlePage(const std::vector<Token>& tokens, std::map<QString, QString>& into,
                                double pageHeight) {
    struct Kept {
        QString text;
        double y = 0;
    };
    std::vector<Kept> t;
    for (const Token& token : tokens) {
        QString text = pdfimport::trimmedSpacesAndTabs(token.text);
        if (!text.isEmpty()) {
            t.push_back({std::move(text), token.y});
        }
    }
    if (t.empty()) {
        return;
    }
    const std::size_t count = t.size();
    // The title, with the lines directly below its first one that are neither a label, a date
    // nor a copyright line.
    QString title = t[0].text;
    std::size_t i = 1;
    // The reference moves down with each accepted line, so the 24-point limit applies between
    // neighbours: lines at y 500, 480 and 460 form one title, and a next line at 430 (a drop of
    // 30) ends it.
    for (double reference = t[0].y; i < count; ++i) {
        const double drop = reference - t[i].y;
        const QString lower = text::lowerCased(t[i].text);
        // Written as a negation so that a drop that is not a number also stops the title, along
        // with a line at the same height or higher.
        if (!(drop > 0) || drop > 24 || labelOf(lower) != Label::none || endsAuthorBlock(lower) ||
            isDate(t[i].text) || namesADraft(lower) || isCopyright(lower)) {
            break;
        }
        title += u'\n' + t[i].text;
        reference = t[i].y;
    }
    setIfAbsent(into, QStringLiteral("title"), title);
    while (i < count) {
        const QString lower = text::lowerCased(t[i].text);
        const Label label = labelOf(lower);
        if (isCopyright(lower)) {
            setIfAbsent(into, QStringLiteral("copyright"), t[i].text);
            ++i;
            continue;
        }
        // "Story by Jane Doe" on one line: the name follows the label.
        if (label == Label::storyBy && lower.size() > 8) {
            // 8 is the length of "story by". When the label stands alone, the code falls through
            // and takes the name from the following line.
            const QString name = pdfimport::trimmedSpacesAndTabs(QStringView(t[i].text).sliced(8));
            if (!name.isEmpty()) {
                setIfAbsent(into, QStringLiteral("storyBy"), name);
                ++i;
                continue;
            }
        }
        // A label on the last line has no value to pair with, so it is handled like an unlabelled
        // line and passed over.
        if (label == Label::none || i + 1 >= count) {
            // A date, or a draft named in words ("First Draft", "Revised Draft 2").
            if (isDate(t[i].text) || namesADraft(lower)) {
                setIfAbsent(into, QStringLiteral("draftDate"), t[i].text);
            }
            ++i;
            continue;
        }
        QString value = t[i + 1].text;
        std::size_t used = 2;
        // "Jane Doe &" followed by "John Roe" becomes "Jane Doe & John Roe". `used` includes the
        // label line, so at most five lines are joined here.
        while (Shapes::matches(continuation(), value) && used < 6 && i + used < count) {
            value += u' ' + t[i + used].text;
            ++used;
        }
        switch (label) {
            case Label::credit: {
                double reference = t[i + 1].y;
                // `used` still counts the label, so the author block holds at most seven lines.
                // Further authors are separated by line breaks, unlike the joined ones above.
                while (used <= 7 && i + used < count) {
                    const Kept& next = t[i + used];
                    const double drop = reference - next.y;
                    if (!(drop > 0) || drop > 24) {
                        break;
                    }
                    // The line is left unconsumed, so the outer loop reads it next as a label,
                    // draft or date of its own.
                    if (endsAuthorBlock(text::lowerCased(next.text)) || isDate(next.text)) {
                        break;
                    }
                    value += u'\n' + next.text;
                    reference = next.y;
                    ++used;
                }
                // Only the label is recased ("WRITTEN BY" becomes "Written By"); the author keeps
                // the case printed on the page.
                setIfAbsent(into, QStringLiteral("credit"), capitalizedWords(t[i].text));
                setIfAbsent(into, QStringLiteral("author"), value);
                break;
            }
            case Label::storyBy:
                setIfAbsent(into, QStringLiteral("storyBy"), value);
                break;
            case Label::source:
                setIfAbsent(into, QStringLiteral("source"), value);
                break;
            case Label::contact:
                setIfAbsent(into, QStringLiteral("contact"), value);
                break;
            // Unlabelled lines were handled before the switch, so this case only completes the
            // enumeration.
            case Label::none:
                break;
        }
        // Steps over the label and every line taken into its value, so none of them is read a
        // second time.
        i += used;
    }
    // A contact found under a label, or present in the map beforehand, takes precedence over the
    // guess from the foot of the page.
    if (into.contains(QStringLiteral("contact"))) {
        return;
    }
    const auto titleField = into.find(QStringLiteral("title"));
    const auto draftDate = into.find(QStringLiteral("draftDate"));
    QStringList contact;
    for (const Kept& kept : t) {
        // y grows upwards, so this keeps the bottom quarter: on a page 792 points high, tokens
        // below y 198.
        if (!(kept.y < 0.25 * pageHeight)) {
            continue;
        }
        if ((titleField != into.end() && kept.text == titleField->second) ||
            (draftDate != into.end() && kept.text == draftDate->second) || isDate(kept.text) ||
            isCopyright(text::lowerCased(kept.text))) {
            continue;
        }
        contact << kept.text;
    }
    // Without any footer text the key stays absent rather than being set to an empty string.
    if (!contact.isEmpty()) {
        into[QStringLiteral("contact")] = contact.join(u'\n');
    }
}

}  // namespace vivevod
