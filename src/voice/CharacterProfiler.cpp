/*
 * Works out each speaker's gender, age and introduction from the recorded character data and the
 * script's action text. profiles() drives the work: it normalizes the actions, gathers those that
 * contain the speaker's name and passes them to the scoring and age functions. A usable recorded
 * value wins over anything inferred from the text. Names go into regular expressions in escaped
 * form, through a small wrapper over ICU that reports failures as no match.
 */
#include "CharacterProfiler.h"

#include "analysis/LineSegmenter.h"
#include "analysis/SidesPlanner.h"
#include "text/ScreenplayText.h"

#include <QStringList>

#include <unicode/regex.h>

#include <memory>
#include <set>

namespace vivevod {

namespace {

// A pattern compiled from fixed text and an escaped name.
class Pattern {
  public:
    // A source that does not compile leaves no pattern, and firstGroup(), matches() and count()
    // then find nothing.
    Pattern(const QString& source, bool caseInsensitive) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString text(reinterpret_cast<const UChar*>(source.utf16()),
                                      int32_t(source.size()));
        m_pattern.reset(icu::RegexPattern::compile(
            text, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status));
        if (U_FAILURE(status)) {
            m_pattern.reset();
        }
    }

    // Group 1 of the first match (the whole match when the pattern has no group).
    std::optional<QString> firstGroup(const QString& text) const {
        auto matcher = makeMatcher(text);
        if (!matcher) {
            return std::nullopt;
        }
        UErrorCode status = U_ZERO_ERROR;
        if (!matcher->find(status) || U_FAILURE(status)) {
            return std::nullopt;
        }
        const int group = matcher->groupCount() > 0 ? 1 : 0;
        const icu::UnicodeString found = matcher->group(group, status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return text::fromIcu(found);
    }

    bool matches(const QString& text) const { return firstGroup(text).has_value(); }

    std::int64_t count(const QString& text) const {
        auto matcher = makeMatcher(text);
        std::int64_t n = 0;
        UErrorCode status = U_ZERO_ERROR;
        // Each find() continues after the previous match, so matches do not overlap; an ICU error
        // ends the count with what was found so far.
        while (matcher && matcher->find(status) && U_SUCCESS(status)) {
            ++n;
        }
        return n;
    }

    // The text with every match replaced by `replacement`, taken literally.
    QString replaced(const QString& text, const QString& replacement) const {
        QString out;
        qsizetype last = 0;
        // `last` is the end of the previous match: the text between matches is copied unchanged,
        // and the tail follows after the loop. Without a match the whole text comes back.
        for (const auto& [start, end] : text::matchRanges(*m_pattern, text)) {
            out += QStringView(text).mid(last, start - last);
            out += replacement;
            last = end;
        }
        out += QStringView(text).mid(last);
        return out;
    }

  private:
    // ICU's matcher keeps a reference to its input, so the two live together.
    struct Matching {
        // The string is on the heap so that its address survives moving this struct, since the
        // matcher refers to it. Members are destroyed in reverse order, so the matcher goes before
        // its input.
        std::unique_ptr<icu::UnicodeString> input;
        std::unique_ptr<icu::RegexMatcher> matcher;
        icu::RegexMatcher* operator->() const { return matcher.get(); }
        explicit operator bool() const { return matcher != nullptr; }
    };

    Matching makeMatcher(const QString& text) const {
        if (!m_pattern || !text::fitsIcu(text)) {
            return {};
        }
        Matching out;
        out.input = std::make_unique<icu::UnicodeString>(
            reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        UErrorCode status = U_ZERO_ERROR;
        out.matcher.reset(m_pattern->matcher(*out.input, status));
        if (U_FAILURE(status)) {
            return {};
        }
        return out;
    }

    std::unique_ptr<icu::RegexPattern> m_pattern;
};

// Every ASCII character but letters and digits escaped, so the name matches literally.
QString escaped(const QString& name) {
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 0x80 && !c.isLetterOrNumber()) {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

// Matches the name only as a whole word: ANN is found in "ANN'S" but not in "ANNA" or "JOANN".
// Lookarounds are used because \b needs a word character on one side and would fail between the
// period of a name such as "JR." and a following space.
QString wordPatternSource(const QString& name) {
    return QStringLiteral("(?<![\\p{L}\\p{N}])") + escaped(name) +
           QStringLiteral("(?![\\p{L}\\p{N}])");
}

// Compared exactly with the space-separated parts of a name, so only upper-case names can match.
const std::set<QString>& feminineWords() {
    static const std::set<QString> words = {
        QStringLiteral("MS."),      QStringLiteral("MS"),       QStringLiteral("MRS."),
        QStringLiteral("MRS"),      QStringLiteral("MISS"),     QStringLiteral("NURSE"),
        QStringLiteral("WAITRESS"), QStringLiteral("WOMAN"),    QStringLiteral("GIRL"),
        QStringLiteral("MOTHER"),   QStringLiteral("MOM"),      QStringLiteral("WIFE"),
        QStringLiteral("DAUGHTER"), QStringLiteral("LADY"),     QStringLiteral("ACTRESS"),
        QStringLiteral("QUEEN"),    QStringLiteral("PRINCESS"), QStringLiteral("SISTER"),
        QStringLiteral("AUNT"),     QStringLiteral("GRANDMA"),  QStringLiteral("GRANDMOTHER")};
    return words;
}

const std::set<QString>& masculineWords() {
    static const std::set<QString> words = {
        QStringLiteral("MR."),     QStringLiteral("MR"),         QStringLiteral("MAN"),
        QStringLiteral("GUY"),     QStringLiteral("BOY"),        QStringLiteral("FATHER"),
        QStringLiteral("DAD"),     QStringLiteral("HUSBAND"),    QStringLiteral("SON"),
        QStringLiteral("WAITER"),  QStringLiteral("ACTOR"),      QStringLiteral("KING"),
        QStringLiteral("PRINCE"),  QStringLiteral("BROTHER"),    QStringLiteral("UNCLE"),
        QStringLiteral("GRANDPA"), QStringLiteral("GRANDFATHER")};
    return words;
}

std::optional<std::int64_t> decimal(const QString& digits) {
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const QChar c : digits) {
        const int d = c.digitValue();
        // The limit is tested before multiplying, so value * 10 + d cannot overflow. A character
        // that is not a digit makes the whole text invalid.
        if (d < 0 || value > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
            return std::nullopt;
        }
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

// Splits at periods, exclamation marks and question marks, but not at periods inside the name. For
// "MR. FOX", the text "MR. FOX nods. He sits." gives "MR. FOX nods" and " He sits". The space
// after a period stays at the start of the next sentence.
std::vector<QString> CharacterProfiler::sentences(const QString& name, const QString& input) {
    static const QChar oneDotLeader(0x2024);
    QString text = input;
    if (name.contains(u'.')) {
        QString guarded = name;
        // The periods of the name are swapped for a look-alike character during the split and
        // restored when a piece is closed. The match ignores case, so a mention in another case
        // comes out in the spelling of `name`.
        guarded.replace(u'.', oneDotLeader);
        text = Pattern(wordPatternSource(name), true).replaced(text, guarded);
    }
    std::vector<QString> out;
    QString piece;
    const auto close = [&] {
        // Consecutive marks, as in an ellipsis, leave empty pieces, which are dropped.
        if (!piece.isEmpty()) {
            piece.replace(oneDotLeader, u'.');
            out.push_back(piece);
        }
        piece.clear();
    };
    for (const QChar c : text) {
        if (c == u'.' || c == u'!' || c == u'?') {
            close();
        } else {
            piece += c;
        }
    }
    close();
    return out;
}

// Adds up points for each gender from sentences tied to the name, then from words in the name
// itself. The totals only matter relative to each other.
CharacterProfiler::Scores CharacterProfiler::genderScores(const QString& name,
                                                          const std::vector<QString>& mentions) {
    Scores scores;
    const Pattern word(wordPatternSource(name), true);
    // Looks for the name, later a word, and directly after it "his" or "her" with another word
    // following, as in "ANNA drops her bag".
    const Pattern possessive(QStringLiteral("(?<![\\p{L}])") + escaped(name) +
                                 QStringLiteral("(?![\\p{L}])[^.]*?\\s+\\w+\\s+(his|her)\\s+\\w"),
                             true);
    // "her" is not in this list, so "TOM looks at her" gives no female point. "ANNA drops her bag"
    // scores 3, from the possessive pattern alone, while "TOM drops his bag" scores 1 + 3 = 4.
    const Pattern feminine(QStringLiteral("\\b(she|hers|herself)\\b"), true);
    const Pattern masculine(QStringLiteral("\\b(he|his|himself)\\b"), true);
    const Pattern leading(QStringLiteral("^\\s*(he|she|his|her)\\b"), true);
    for (const QString& mention : mentions) {
        bool carry = false;
        for (const QString& sentence : sentences(name, mention)) {
            const bool named = word.matches(sentence);
            // A sentence without the name still counts when it opens with a pronoun and directly
            // follows one that has the name.
            const bool counts = named || (carry && leading.matches(sentence));
            if (!counts) {
                carry = false;
                continue;
            }
            scores.female += feminine.count(sentence);
            scores.male += masculine.count(sentence);
            if (const auto pronoun = possessive.firstGroup(sentence)) {
                if (text::lowerCased(*pronoun) == QLatin1String("her")) {
                    scores.female += 3;
                } else {
                    scores.male += 3;
                }
            }
            // Set from `named`, not `counts`, so the link reaches one sentence only. In "ANNA
            // enters. She sits. She waits." the second sentence scores a point and the third does
            // not.
            carry = named;
        }
    }
    bool feminineName = false;
    bool masculineName = false;
    // The bonus is given once per gender, however many words match. "MOTHER AND SON" gets 5 on
    // both sides, which cancels out.
    for (const QString& part : name.split(u' ', Qt::SkipEmptyParts)) {
        feminineName = feminineName || feminineWords().contains(part);
        masculineName = masculineName || masculineWords().contains(part);
    }
    if (feminineName) {
        scores.female += 5;
    }
    if (masculineName) {
        scores.male += 5;
    }
    return scores;
}

// Reads a free-text gender, mostly by its first letter: "F" and "Female" are female, "nonbinary"
// is neutral. Text that fits no case, such as "unknown", gives none, and the caller then turns to
// the scores.
std::optional<QString> CharacterProfiler::explicitGender(const std::optional<QString>& recorded) {
    if (!recorded) {
        return std::nullopt;
    }
    QString value = text::lowerCased(*recorded);
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && (value[start] == u' ' || value[start] == u'\t')) {
        ++start;
    }
    while (end > start && (value[end - 1] == u' ' || value[end - 1] == u'\t')) {
        --end;
    }
    value = value.mid(start, end - start);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    if (value.startsWith(u'f') || value == QLatin1String("woman")) {
        return QStringLiteral("female");
    }
    if (value.startsWith(u'm') || value == QLatin1String("man")) {
        return QStringLiteral("male");
    }
    if (value.startsWith(u'n')) {
        return QStringLiteral("neutral");
    }
    return std::nullopt;
}

// Takes the leading number when there is one, so "35 years" is 35. Otherwise it takes the first
// one or two digits found anywhere, so "mid-30s" is 30.
std::optional<std::int64_t> CharacterProfiler::explicitAge(const std::optional<QString>& recorded) {
    if (!recorded) {
        return std::nullopt;
    }
    QString prefix;
    for (const QChar c : *recorded) {
        if (!c.isNumber()) {
            break;
        }
        prefix += c;
    }
    if (const auto value = decimal(prefix)) {
        return value;
    }
    static const Pattern twoDigits(QStringLiteral("(\\d{1,2})"), false);
    if (const auto digits = twoDigits.firstGroup(*recorded)) {
        return decimal(*digits);
    }
    return std::nullopt;
}

// Accepts an age only right after the name, with nothing but spaces, commas, dashes or an opening
// parenthesis between. "ANNA (34)" gives 34 and "ANNA, 30's" gives 30; "ANNA sits, 34" gives none.
// The closing \b also rejects "ANNA, 120", rather than reading 12.
std::optional<std::int64_t> CharacterProfiler::introducedAge(const QString& name,
                                                             const QString& introduction) {
    const Pattern age(
        QStringLiteral("(?<![\\p{L}])") + escaped(name) +
            QStringLiteral("(?![\\p{L}])[\\s,\\-\u2013\u2014(]*(\\d{1,2})(?:'?s)?\\b"),
        true);
    if (const auto digits = age.firstGroup(introduction)) {
        return decimal(*digits);
    }
    return std::nullopt;
}

std::vector<CharacterProfile> CharacterProfiler::profiles(
    const Script& script, const ScriptIndex& index,
    const std::map<QString, CharacterInfo>& characterData) {
    std::vector<QString> actions;
    for (const ScriptElement& element : script.elements) {
        if (element.type == ElementType::action && element.content) {
            QString normalized = LineSegmenter::normalize(*element.content);
            if (!normalized.isEmpty()) {
                actions.push_back(std::move(normalized));
            }
        }
    }
    // Runs parallel to `actions`: the same index means the same paragraph, so both must keep their
    // length and order. Upper-casing once here saves doing it again for each speaker.
    std::vector<QString> upperActions;
    for (const QString& action : actions) {
        upperActions.push_back(text::upperCased(action));
    }
    std::vector<CharacterProfile> out;
    for (const ScriptIndex::Speaker& speaker : index.characters) {
        std::optional<CharacterInfo> record;
        // The first key in map order that belongs to the speaker supplies the record. Further keys
        // of the same character are not consulted, even when this record has no gender or age.
        for (const auto& [key, info] : characterData) {
            if (SidesPlanner::canonicalName(key) == speaker.name) {
                record = info;
                break;
            }
        }
        const QString upperName = text::upperCased(speaker.name);
        std::vector<QString> mentions;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // A coarse filter: ANN also picks up paragraphs about ANNA. The whole-word patterns
            // used on the mentions sort these out later.
            if (upperActions[i].contains(upperName)) {
                mentions.push_back(actions[i]);
            }
        }
        const Pattern word(wordPatternSource(speaker.name), true);
        std::optional<QString> introduction;
        // The introduction is the first paragraph, in script order, that has the name as a whole
        // word.
        for (const QString& mention : mentions) {
            if (word.matches(mention)) {
                introduction = mention;
                break;
            }
        }
        const Scores scores = genderScores(speaker.name, mentions);
        std::optional<QString> gender = explicitGender(record ? record->gender : std::nullopt);
        if (!gender) {
            // A tie, including 0 to 0, leaves the gender open. The scores never yield neutral;
            // that comes only from the record.
            if (scores.female > scores.male) {
                gender = QStringLiteral("female");
            } else if (scores.male > scores.female) {
                gender = QStringLiteral("male");
            }
        }
        std::optional<std::int64_t> age = explicitAge(record ? record->age : std::nullopt);
        // Only the introduction is searched for an age, so a number beside the name in a later
        // paragraph has no effect.
        if (!age && introduction) {
            age = introducedAge(speaker.name, *introduction);
        }
        // The values are matched to the fields of CharacterProfile by position, so this order must
        // follow the struct's.
        out.push_back({speaker.name, speaker.lineCount, speaker.spokenCharacterCount, gender, age,
                       introduction});
    }
    return out;
}

}  // namespace vivevod
