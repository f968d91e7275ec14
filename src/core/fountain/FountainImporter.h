#pragma once

#include "model/ScriptElement.h"
#include "text/ScreenplayText.h"

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// Reads a Fountain screenplay file: the title page and the body's paragraphs, with the force
// markers, sections, synopses, centred text, page breaks, lyrics, forced scene numbers, dual
// dialogue and the boneyard. Notes, inline revision spans and emphasis stay inside `content`
// exactly as written.
//
// Every line of the body becomes one element; a blank line becomes a blank action (an `action`
// with empty content). Elements never carry an id or revision or authorship marks. A paragraph
// that a force marker made what it is ("." heading, "!" action, "@" cue, ">" transition, "~"
// lyric) is `forced`, as one whose marker the writer typed in the editor is, so that it keeps
// its kind there whatever its text would be read as.
// The texts of one file's elements share a few allocations between them; to their users they are
// ordinary QStrings, each copied out on its first change.
//
// The reader is built for untrusted files: every line test runs in time linear in the line's
// length (no pattern that backtracks on long lines), the boneyard is removed by a linear scan,
// and files beyond maximumFileBytes or maximumLineFeeds are refused as unreadable.
//
// Besides the notation's markers the reader follows three rules that make the writer's output
// read back unchanged:
// - inside a speech, a line that starts with a backslash not followed by "*", "_" or another
//   backslash stays in the speech: the backslash is dropped and the rest is taken as the line
//   of dialogue, untrimmed ("\#1 fan" is dialogue "#1 fan", "\" alone an empty line of
//   dialogue);
// - a line that starts with a force marker ("!", "@", "~") or a backslash is never taken for a
//   transition in capitals ("!GO TO:" is action);
// - a first line that reads as a scene heading, or that starts with one of the marks
//   . ! @ ~ > # =, never opens a title page;
// - carriage returns at the end of a line (among its trailing blanks) are dropped, so CR LF
//   line ends read as LF and no element's text ends in CR.
//
// No shared state beyond compiled patterns; calls may run on any thread and concurrently.
struct FountainImporter {
    FountainImporter() = delete;

    // Larger files are not read (a screenplay is a few hundred kilobytes).
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;
    // Files with more line feeds are not read: every line becomes an element, and a file of
    // nothing but line breaks would otherwise ask for memory out of all proportion to its size.
    static constexpr qint64 maximumLineFeeds = 500'000;

    struct Result {
        // The body's paragraphs in file order.
        std::vector<ScriptElement> elements;
        // The title page: lower-cased keys to values; empty when the file has none.
        std::map<QString, QString> metadata;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // The reader's error. It carries no user-facing text; the caller composes the message.
    enum class ImportError {
        unreadable,  // the file cannot be read
        tooLarge,    // more than maximumFileBytes bytes or maximumLineFeeds line feeds
        notText,     // not valid UTF-8
    };

    // Reads the whole file (a local path), decodes it as UTF-8 and parses it.
    static std::expected<Result, ImportError> importFile(const QString& at);

    // The byte order mark: one at the very start of a text is the file's, not the script's.
    static constexpr char16_t byteOrderMark = 0xFEFF;

    // Parses Fountain text. A leading byte-order mark is ignored (one only: a second is the
    // first character of the text). Never fails: text that is not Fountain at all becomes
    // mostly action.
    static Result parse(const QString& text);

    // -- The line rules, shared with the Fountain writer and the light reader. --

    // The reader's state between two body lines.
    struct SpeechState {
        bool inSpeech = false;
        // The current speech is the right-hand one of a dual-dialogue pair.
        bool rightHandSpeaker = false;

        friend bool operator==(const SpeechState&, const SpeechState&) = default;
    };

    struct LineReading {
        // The element the line appends. For the cue of a right-hand speaker
        // (`dualDialogueCharacter`) the reader also marks the left-hand cue before it.
        ScriptElement element;
        SpeechState state;
    };

    // Reads one body line in the given state. `nextLine` is the following body line, or none at
    // the end of the file; a cue-shaped line is a cue only when the next line can be its speech.
    static LineReading readBodyLine(QStringView line, std::optional<QStringView> nextLine,
                                    SpeechState state);

    // True when a file whose first line (after leading blank lines) is `firstLine`, followed by
    // `secondLine` (none when there is none), starts with a title page.
    static bool startsTitlePage(QStringView firstLine, std::optional<QStringView> secondLine);

    // The shape of a character cue (FountainPatterns::cueLineShape), decided by scans in time
    // linear in the text's length.
    static bool matchesCueLineShape(QStringView text);

    // Removes every boneyard "/*...*/" (shortest match, possibly over several lines) in one
    // linear scan. A "/*" without a later "*/" stays in the text. A "/" and a "*" brought
    // together by a removal open a boneyard as well, so the result holds no boneyard.
    static QString strippingBoneyard(const QString& text);
};

// Text classes and helpers of the Fountain reader and writer.
namespace fountaintext {

// The blank and white-space classes, trimming, the case mappings and the first-character test
// of the shared text rules.
using text::firstCharacterIs;
using text::isBlank;
using text::isUpperCased;
using text::isWhitespaceOrNewline;
using text::lowerCased;
using text::trimmedBlanks;
using text::trimmedWhitespaceAndNewlines;
using text::upperCased;

// The white-space class of the notation's patterns ("\s") as ICU matches it: the Unicode
// White_Space property (tab to carriage return, next line, the Unicode separators). Every line
// terminator is in it.
bool isPatternSpace(char16_t c);

// Contains one of the letters A to Z (upper case, ASCII).
bool containsLetterAToZ(QStringView text);

// True when the pattern has a match anywhere in the text. Matchers are kept per thread and per
// pattern, so nothing is allocated per call once warm. A text longer than ICU can address
// never matches, nor does one whose match ICU gives up on (backtracking limits).
bool search(const icu::RegexPattern& pattern, QStringView text);

// Linear scans that give exactly the matches of patterns that would backtrack on long lines.

// FountainPatterns::center, "^>\s*.+?\s*<\s*$".
bool matchesCenter(QStringView text);

// "^(?:OMIT\s+)?(?:INT|EXT|EST|I/E|INT/EXT|INT./EXT.)[.\s]", case-insensitive: the start of a
// natural scene heading. Scanned; the pattern decides only where a character that matters is
// not ASCII (case folding maps a few other letters onto ASCII ones).
bool startsNaturalHeading(QStringView text);

// The match of "\s+#([^#]+)#\s*$", a forced scene number at the end of a heading: where the
// match starts and the group's text, untrimmed (a view into the text).
struct SceneNumberMatch {
    qsizetype start = 0;
    QStringView number;

    friend bool operator==(const SceneNumberMatch&, const SceneNumberMatch&) = default;
};
std::optional<SceneNumberMatch> findSceneNumber(QStringView text);

// The text with the match of "\s*\([^)]*\)\s*$" (one parenthesised extension at the end and
// the white space around it) replaced by nothing.
QString removingTrailingExtension(QStringView text);
// The same, as a view into the text.
QStringView withoutTrailingExtension(QStringView text);

// "^={3,}\s*$": a page break line (three or more "=", then only white space).
bool isPageBreakLine(QStringView text);

// "^([^:]+):[\s\t]+\S": a title-page key with a value on its line ("Key: value").
bool isTitleKeyWithValue(QStringView text);

// "^([^:]+):\s*$": a title-page key alone on its line ("Key:").
bool isTitleKeyAlone(QStringView text);

// The length of the text without the pattern white space at its end.
qsizetype lengthWithoutTrailingSpace(QStringView text);

// The line feeds of a text, found in one pass that also notes whether the text holds a "*" (a
// text without one holds no boneyard).
struct LineFeeds {
    // The index of every line feed, in order. The text's lines lie between them: a text with n
    // line feeds has n + 1 lines, and carriage returns stay in the lines.
    std::vector<qsizetype> at;
    bool hasAsterisk = false;
};
LineFeeds findLineFeeds(QStringView text);

// Compiles a constant pattern once; the result lives for the whole process. A source that does
// not compile is a programming error and stops the process.
const icu::RegexPattern* compileConstantPattern(const char16_t* source, uint32_t flags);

}  // namespace fountaintext

}  // namespace vivevod
