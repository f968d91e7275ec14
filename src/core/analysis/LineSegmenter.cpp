/*
 * Turns script elements into the segments of a reading, each with a speaker, a text, an optional
 * tag and a SHA-256 identity. segments() walks the elements once and carries the scene index, the
 * current speaker and a pending tag; cues set the speaker, parentheticals set the tag, and
 * dialogue uses both, so elements must be handled in script order. Text passes through normalize()
 * first, and headings and transitions are then reworded for speech. Around this sit the
 * conversions of the two enums to and from strings and JSON, and the hashing of segments.
 */
#include "analysis/LineSegmenter.h"

#include "json/JsonDecoder.h"
#include "json/JsonWriter.h"
#include "model/CharacterResolver.h"
#include "model/Hashing.h"
#include "text/ScreenplayText.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <string_view>

namespace vivevod {

namespace {

// These strings serve both writing and parsing, so changing one also changes which JSON values are
// accepted.
std::string_view rawValueAscii(LineSegmenter::Narration narration) {
    switch (narration) {
        case LineSegmenter::Narration::full:
            return "full";
        case LineSegmenter::Narration::headings:
            return "headings";
        case LineSegmenter::Narration::none:
            return "none";
    }
    return "none";
}

// Besides JSON, these strings feed identityOf(), so changing one changes the identity of each
// segment of that kind.
std::string_view rawValueAscii(LineSegmenter::Kind kind) {
    switch (kind) {
        case LineSegmenter::Kind::heading:
            return "heading";
        case LineSegmenter::Kind::action:
            return "action";
        case LineSegmenter::Kind::transition:
            return "transition";
        case LineSegmenter::Kind::line:
            return "line";
    }
    return "line";
}

QString fromAscii(std::string_view ascii) {
    return QString::fromLatin1(ascii.data(), qsizetype(ascii.size()));
}

bool equalsAscii(QStringView text, std::string_view ascii) {
    return text == QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
}

// SHA-256 over the four fields, each followed by a zero byte, as lowercase hexadecimal.
QString identityOf(LineSegmenter::Kind kind, const QString& character, const QString& text,
                   const std::optional<QString>& tag) {
    // The zero bytes keep neighbouring fields apart, so character "AB" with text "C" differs from
    // "A" with "BC". An absent tag and an empty one give the same bytes. Scene and element
    // positions are not part of the input, so the same line repeated by a character with the same
    // tag has the same identity.
    QByteArray bytes;
    const std::string_view kindRaw = rawValueAscii(kind);
    bytes.append(kindRaw.data(), qsizetype(kindRaw.size()));
    bytes.append('\0');
    bytes.append(character.toUtf8());
    bytes.append('\0');
    bytes.append(text.toUtf8());
    bytes.append('\0');
    if (tag) {
        bytes.append(tag->toUtf8());
    }
    bytes.append('\0');

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success. Stopping the process otherwise means that no segment is
    // ever built with a meaningless identity.
    if (EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &length, EVP_sha256(),
                   nullptr) != 1) {
        qFatal("LineSegmenter: SHA-256 is unavailable");
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), qsizetype(length)).toHex());
}

bool isAlphabetic(const QString& text, qsizetype index) {
    return u_hasBinaryProperty(UChar32(text::codePointAt(text, index)), UCHAR_ALPHABETIC);
}

// The spoken prefixes of the heading prefix words.
std::optional<QString> spokenPrefix(const QString& word) {
    // Expects the word upper-cased and without full stops, as spokenHeading() prepares it, so
    // "int." and "INT" both arrive as "INT".
    if (word == u"INT") {
        return QStringLiteral("Interior");
    }
    if (word == u"EXT") {
        return QStringLiteral("Exterior");
    }
    if (word == u"INT/EXT" || word == u"I/E" || word == u"INT-EXT") {
        return QStringLiteral("Interior, exterior");
    }
    if (word == u"EXT/INT" || word == u"E/I" || word == u"EXT-INT") {
        return QStringLiteral("Exterior, interior");
    }
    if (word == u"EST") {
        return QStringLiteral("Establishing");
    }
    return std::nullopt;
}

// White space, one or more hyphens or dashes, white space.
const icu::RegexPattern& headingSeparator() {
    static const icu::RegexPattern* const pattern =
        text::compiledPattern(u"\\s+[-\u2013\u2014]+\\s+", 0);
    return *pattern;
}

QString removingEmphasisMarkers(const QString& text) {
    QString result = text;
    result.remove(QStringLiteral("**"));
    result.remove(QStringLiteral("__"));
    result.remove(u'*');
    result.remove(u'_');
    return result;
}

// The speaker of the current speech, as the cue named it and as the resolver resolved it.
struct Speaker {
    QString character;
    QString cueName;
};

}  // namespace

QString LineSegmenter::rawValue(Narration narration) {
    return fromAscii(rawValueAscii(narration));
}

std::optional<LineSegmenter::Narration> LineSegmenter::narrationFromRawValue(QStringView raw) {
    for (Narration narration : allNarrations) {
        // The comparison is exact and case-sensitive: "full" is found, "Full" is not.
        if (equalsAscii(raw, rawValueAscii(narration))) {
            return narration;
        }
    }
    return std::nullopt;
}

LineSegmenter::Narration LineSegmenter::narrationFromJson(json::Ref value,
                                                          json::DecodeContext& ctx) {
    if (!json::expectKind(value, json::Kind::String, ctx)) {
        return Narration::none;
    }
    if (auto narration = narrationFromRawValue(value.toQString())) {
        return *narration;
    }
    // The error travels through ctx. The value returned after it is only a filler and does not
    // mean that the input asked for no narration.
    ctx.fail(json::DecodeError::Code::DataCorrupted,
             QStringLiteral("Cannot initialize Narration from invalid String value ") +
                 value.toQString());
    return Narration::none;
}

void LineSegmenter::toJson(Narration narration, json::Writer& writer) {
    writer.value(rawValueAscii(narration));
}

QString LineSegmenter::rawValue(Kind kind) {
    return fromAscii(rawValueAscii(kind));
}

std::optional<LineSegmenter::Kind> LineSegmenter::kindFromRawValue(QStringView raw) {
    for (Kind kind : allKinds) {
        if (equalsAscii(raw, rawValueAscii(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

LineSegmenter::Kind LineSegmenter::kindFromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!json::expectKind(value, json::Kind::String, ctx)) {
        return Kind::line;
    }
    if (auto kind = kindFromRawValue(value.toQString())) {
        return *kind;
    }
    // As for Narration, the `line` returned after this failure is a filler, and ctx carries the
    // result that counts.
    ctx.fail(
        json::DecodeError::Code::DataCorrupted,
        QStringLiteral("Cannot initialize Kind from invalid String value ") + value.toQString());
    return Kind::line;
}

void LineSegmenter::toJson(Kind kind, json::Writer& writer) {
    writer.value(rawValueAscii(kind));
}

LineSegmenter::Segment::Segment(qsizetype sceneIndex, qsizetype elementIndex, Kind kind,
                                QString character, std::optional<QString> cueName, QString text,
                                std::optional<QString> tag, std::optional<QString> sourceText)
    : m_sceneIndex(sceneIndex),
      m_elementIndex(elementIndex),
      m_kind(kind),
      m_character(std::move(character)),
      m_cueName(std::move(cueName)),
      m_text(std::move(text)),
      m_tag(std::move(tag)) {
    // Uses the members because the parameters have been moved from by now. Without a separate
    // source text, the spoken text is its own source. The identity comes last, once the fields it
    // covers are set.
    m_sourceText = sourceText ? std::move(*sourceText) : m_text;
    m_identity = identityOf(m_kind, m_character, m_text, m_tag);
}

qsizetype LineSegmenter::Segment::characterCount() const {
    return text::graphemeCount(m_text);
}

std::vector<LineSegmenter::Segment> LineSegmenter::segments(
    const Script& script, const std::map<QString, CharacterInfo>& characterData,
    const Options& options) {
    return segments(script.elements, characterData, options);
}

std::vector<LineSegmenter::Segment> LineSegmenter::segments(
    const std::vector<ScriptElement>& elements,
    const std::map<QString, CharacterInfo>& characterData, const Options& options) {
    std::vector<Segment> result;
    if (elements.empty()) {
        return result;
    }
    const CharacterResolver resolver(elements, characterData, options.foldVariants);
    const bool narrateAll = options.narration == Narration::full;
    const bool narrateHeadings = narrateAll || options.narration == Narration::headings;

    // Stays -1 until the first heading, so segments from elements before it carry scene index -1
    // and the first scene is 0.
    qsizetype sceneIndex = -1;
    std::optional<Speaker> speaker;
    std::optional<QString> pendingTag;

    // Adds a segment read by the narrator, which has neither cue name nor tag. `source` is the
    // normalized text before any rewording for speech.
    const auto narrated = [&](qsizetype index, Kind kind, QString text, const QString& source) {
        result.emplace_back(sceneIndex, index, kind, options.narratorName, std::nullopt,
                            std::move(text), std::nullopt, source);
    };

    for (qsizetype index = 0; index < qsizetype(elements.size()); ++index) {
        const ScriptElement& element = elements[std::size_t(index)];
        const QString content = element.content.value_or(QString());
        switch (element.type) {
            case ElementType::sceneHeading: {
                // Counts blank headings and those that are not narrated too, so scene indices do
                // not depend on the narration option.
                ++sceneIndex;
                speaker.reset();
                pendingTag.reset();
                const QString n = normalize(content);
                if (narrateHeadings && !n.isEmpty()) {
                    narrated(index, Kind::heading, spokenHeading(n), n);
                }
                break;
            }
            case ElementType::action: {
                // Action ends the speech. In cue, dialogue, action, dialogue, the second dialogue
                // has no speaker: the narrator reads it under full narration, and otherwise it
                // yields no segment.
                speaker.reset();
                pendingTag.reset();
                const QString n = normalize(content);
                if (narrateAll && !n.isEmpty()) {
                    narrated(index, Kind::action, n, n);
                }
                break;
            }
            case ElementType::transition: {
                speaker.reset();
                pendingTag.reset();
                if (narrateAll) {
                    const QString n = normalize(content);
                    // No value means that there is nothing to say, as for "FADE IN:". The speaker
                    // and the tag have been cleared all the same.
                    if (auto spoken = spokenTransition(n)) {
                        narrated(index, Kind::transition, *spoken, n);
                    }
                }
                break;
            }
            case ElementType::character:
            case ElementType::dualDialogueCharacter: {
                // A tag that no line has used must not pass to the next speaker.
                pendingTag.reset();
                const QString cueName = CharacterResolver::cueName(content);
                if (cueName.isEmpty()) {
                    // A cue that names nobody clears the speaker; otherwise the lines below it
                    // would go to whoever spoke before.
                    speaker.reset();
                } else {
                    // Keeps both names: the resolved one becomes the segment's character and
                    // enters its identity, while the cue name only records how the script put it.
                    speaker = Speaker{resolver.resolveCueName(cueName), cueName};
                }
                break;
            }
            case ElementType::parenthetical:
            case ElementType::dualDialogueParenthetical: {
                const QString tag = parentheticalTag(normalize(content));
                // The latest parenthetical wins, and an empty one such as "()" cancels a tag still
                // waiting.
                if (tag.isEmpty()) {
                    pendingTag.reset();
                } else {
                    pendingTag = tag;
                }
                break;
            }
            case ElementType::dialogue:
            case ElementType::dualDialogue:
            case ElementType::lyric: {
                const QString n = normalize(content);
                // A blank line leaves the speaker and the tag in place for the next line with
                // text.
                if (n.isEmpty()) {
                    break;
                }
                if (speaker) {
                    result.emplace_back(sceneIndex, index, Kind::line, speaker->character,
                                        speaker->cueName, n, pendingTag, n);
                    // A tag covers one line only. After a cue, "(softly)" and two dialogue
                    // elements, the first carries "softly" and the second has no tag.
                    pendingTag.reset();
                } else if (narrateAll) {
                    // A line with no one to speak it (no cue above it, or one that names
                    // nobody) is still part of the script: the narrator reads it, as a lyric
                    // no character sings.
                    narrated(index, Kind::action, n, n);
                }
                break;
            }
            case ElementType::pageBreak:
                // Keeps the speaker and the tag, so a speech can run on across a page break.
                break;
            case ElementType::synopsis:
            case ElementType::section:
            case ElementType::none:
                speaker.reset();
                pendingTag.reset();
                break;
        }
    }
    return result;
}

std::vector<LineSegmenter::Segment> LineSegmenter::segments(const std::vector<Segment>& segments,
                                                            SceneRange inScenes) {
    std::vector<Segment> kept;
    for (const Segment& segment : segments) {
        // Both bounds are inclusive: 2 to 4 keeps scenes 2, 3 and 4. Segments before the first
        // heading are kept only if the range takes in -1.
        if (segment.sceneIndex() >= inScenes.lowerBound &&
            segment.sceneIndex() <= inScenes.upperBound) {
            kept.push_back(segment);
        }
    }
    return kept;
}

QString LineSegmenter::normalize(const QString& text) {
    // One pass: emphasis markers dropped, white space runs collapsed to one space, none kept at
    // either end. This equals removing the markers and then joining the white-space separated
    // pieces with single spaces.
    const auto isMarker = [](QChar c) { return c == u'*' || c == u'_'; };
    // Looks first for anything that needs changing, so that text already in normal form is
    // returned without building a new string.
    bool unchanged = true;
    bool previousSpace = true;  // a space at the start is a change too
    for (QChar c : text) {
        if (isMarker(c) ||
            (text::isWhitespaceOrNewline(c.unicode()) && (c != u' ' || previousSpace))) {
            unchanged = false;
            break;
        }
        previousSpace = c == u' ';
    }
    // previousSpace is still true here for empty text and for text that ends in a space, so both
    // take the rebuilding path below.
    if (unchanged && !previousSpace) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        if (isMarker(c)) {
            continue;
        }
        if (text::isWhitespaceOrNewline(c.unicode())) {
            // A space is only noted here and written before the next kept character, so none ends
            // up at the end; the test on `result` drops those at the start. Markers leave the note
            // alone, so " a * * b" becomes "a b" with a single space.
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result.append(u' ');
            pendingSpace = false;
        }
        result.append(c);
    }
    return result;
}

QString LineSegmenter::stripEmphasis(const QString& text) {
    // Trims after removing the markers, so that blanks inside them go too: "** hi **" becomes
    // "hi". Unlike normalize(), this leaves white space between words as it is.
    return text::trimmedWhitespaceAndNewlines(removingEmphasisMarkers(text));
}

QString LineSegmenter::spokenHeading(const QString& heading) {
    const qsizetype firstSpace = heading.indexOf(u' ');
    // For "INT. HOUSE - DAY" the prefix word becomes "INT" and is spoken as "Interior". The rest
    // is recased to "House - Day", the separator turns into a full stop, and the result is
    // "Interior. House. Day."
    QString prefixWord = text::upperCased(firstSpace < 0 ? heading : heading.left(firstSpace));
    prefixWord.remove(u'.');

    QString result;
    if (const auto prefix = spokenPrefix(prefixWord)) {
        QString rest = firstSpace < 0 ? QString() : text::trimmedBlanks(heading.mid(firstSpace));
        // Only text wholly in capitals is recased; mixed case such as "McCoy's Bar" is taken as
        // deliberate and kept.
        if (rest == text::upperCased(rest)) {
            rest = titleCaseWords(rest);
        }
        result = rest.isEmpty() ? *prefix : *prefix + QStringLiteral(". ") + rest;
    } else {
        // A first word that is not a known prefix stays part of the heading, and the capitals test
        // then covers the whole of it.
        result = heading == text::upperCased(heading) ? titleCaseWords(heading) : heading;
    }
    // The separator needs white space on both sides, so the hyphen in "Drive-In" stays.
    result = text::replacingMatches(headingSeparator(), result, QStringLiteral(". "));
    if (!result.isEmpty()) {
        // Adds a full stop only where no sentence end stands, so a heading that ends in "?" keeps
        // it.
        const QChar last = result.back();
        if (last != u'.' && last != u'!' && last != u'?') {
            result.append(u'.');
        }
    }
    return result;
}

std::optional<QString> LineSegmenter::spokenTransition(const QString& text) {
    QString core = text::trimmedWhitespaceAndNewlines(text);
    // Takes off any run of closing colons and full stops, so "CUT TO:" becomes "CUT TO" and is
    // later spoken as "Cut To." The trim after the loop handles a blank left before the colon.
    while (!core.isEmpty() && (core.back() == u':' || core.back() == u'.')) {
        core.chop(1);
    }
    core = text::trimmedBlanks(core);
    if (core.isEmpty() || text::upperCased(core) == u"FADE IN") {
        return std::nullopt;
    }
    // Every white-space separated word: its first letter upper-cased, the rest lower-cased.
    QString spoken;
    bool awaitingFirstLetter = true;
    // Works on whole clusters so that a letter and its combining accent change case together. A
    // word that opens with a bracket or digit keeps waiting, and its first letter is still the one
    // that gets the capital.
    text::forEachGrapheme(core, [&](qsizetype start, qsizetype end) {
        const QString cluster = core.mid(start, end - start);
        if (text::isWhitespaceOrNewline(cluster.front().unicode())) {
            awaitingFirstLetter = true;
            spoken.append(cluster);
        } else if (awaitingFirstLetter && isAlphabetic(cluster, 0)) {
            awaitingFirstLetter = false;
            spoken.append(text::upperCased(cluster));
        } else {
            spoken.append(text::lowerCased(cluster));
        }
    });
    spoken.append(u'.');
    return spoken;
}

QString LineSegmenter::parentheticalTag(const QString& text) {
    QString tag = text::trimmedWhitespaceAndNewlines(text);
    // Each bracket is removed on its own, so "(softly" without its closing one also gives
    // "softly". At most one goes from each end, and the final trim clears blanks that stood
    // inside, as in "( softly )".
    if (tag.startsWith(u'(')) {
        tag.remove(0, 1);
    }
    if (tag.endsWith(u')')) {
        tag.chop(1);
    }
    return text::trimmedWhitespaceAndNewlines(tag);
}

QString LineSegmenter::titleCaseWords(const QString& text) {
    // Empty parts are kept so that joining restores runs of spaces at their original length.
    const QStringList words = text.split(u' ', Qt::KeepEmptyParts);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0) {
            result.append(u' ');
        }
        result.append(recaseWord(words.at(i)));
    }
    return result;
}

QString LineSegmenter::recaseWord(const QString& word) {
    // Words of one or two characters keep their case, so "TV" stays "TV", and so does a short word
    // such as "OF".
    if (text::graphemeCount(word) <= 2) {
        return word;
    }
    QString result;
    result.reserve(word.size());
    // Set at the start and again after a hyphen, slash or opening bracket: "DRIVE-IN" becomes
    // "Drive-In" and "(NIGHT)" becomes "(Night)". An apostrophe does not set it, so "JOE'S"
    // becomes "Joe's".
    bool capitaliseNext = true;
    text::forEachGrapheme(word, [&](qsizetype start, qsizetype end) {
        const QString cluster = word.mid(start, end - start);
        if (isAlphabetic(cluster, 0)) {
            result.append(capitaliseNext ? text::upperCased(cluster) : text::lowerCased(cluster));
            capitaliseNext = false;
            return;
        }
        result.append(cluster);
        if (cluster == u"-" || cluster == u"/" || cluster == u"(") {
            capitaliseNext = true;
        }
    });
    return result;
}

std::size_t qHash(const LineSegmenter::Segment& segment, std::size_t seed) {
    // Positions are mixed in here although the identity leaves them out, so repeated lines that
    // share an identity also hash by where they stand. Each result seeds the next step.
    seed = hashing::of(std::int64_t(segment.sceneIndex()), seed);
    seed = hashing::of(std::int64_t(segment.elementIndex()), seed);
    seed = hashing::combine(seed, std::size_t(segment.kind()));
    seed = hashing::of(segment.character(), seed);
    seed = hashing::of(segment.cueName(), seed);
    seed = hashing::of(segment.text(), seed);
    seed = hashing::of(segment.sourceText(), seed);
    seed = hashing::of(segment.tag(), seed);
    return hashing::of(segment.identity(), seed);
}

}  // namespace vivevod
