#pragma once

#include "model/CharacterInfo.h"
#include "model/Script.h"
#include "model/ScriptElement.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// Turns a screenplay's element list into the ordered spoken units of a performance: scene
// headings, action and transitions read by a narrator, and each character's lines with the
// delivery note of the parenthetical before them. Every unit carries a content-derived identity
// that does not depend on where the unit stands, so a line keeps its identity when unrelated text
// around it changes.
//
// Pure functions without state; safe to call from any thread, several calls at once included.
struct LineSegmenter {
    LineSegmenter() = delete;

    // Which non-dialogue elements the narrator reads.
    enum class Narration : std::uint8_t {
        full,      // headings, action, transitions and lines that no character speaks
        headings,  // scene headings only
        none,      // nothing; only character lines
    };
    static constexpr std::array<Narration, 3> allNarrations = {Narration::full, Narration::headings,
                                                               Narration::none};
    static QString rawValue(Narration narration);
    static std::optional<Narration> narrationFromRawValue(QStringView raw);
    static Narration narrationFromJson(json::Ref value, json::DecodeContext& ctx);
    static void toJson(Narration narration, json::Writer& writer);

    // The kind of a spoken unit.
    enum class Kind : std::uint8_t {
        heading,     // a scene heading
        action,      // an action paragraph, or a line of a speech (or a lyric) without a speaker
        transition,  // a transition
        line,        // a dialogue, dual dialogue or lyric paragraph under a character cue
    };
    static constexpr std::array<Kind, 4> allKinds = {Kind::heading, Kind::action, Kind::transition,
                                                     Kind::line};
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(QStringView raw);
    static Kind kindFromJson(json::Ref value, json::DecodeContext& ctx);
    static void toJson(Kind kind, json::Writer& writer);

    struct Options {
        Narration narration = Narration::none;
        // Fold variant cues of one character ("YOUNG BOB", "BOB") into one speaker.
        bool foldVariants = false;
        // The speaker of every narrated unit.
        QString narratorName;

        Options(Narration narrationValue, bool foldVariantsValue, QString narratorNameValue)
            : narration(narrationValue),
              foldVariants(foldVariantsValue),
              narratorName(std::move(narratorNameValue)) {}

        friend bool operator==(const Options&, const Options&) = default;
    };

    // One spoken unit. Built only through its constructor, which computes the identity.
    class Segment {
      public:
        // `sourceText` defaults to `text`.
        Segment(qsizetype sceneIndex, qsizetype elementIndex, Kind kind, QString character,
                std::optional<QString> cueName, QString text, std::optional<QString> tag,
                std::optional<QString> sourceText = std::nullopt);

        // The scene the element belongs to, counting scene headings from 0; -1 before the first.
        qsizetype sceneIndex() const { return m_sceneIndex; }
        // The position of the source element in the element list.
        qsizetype elementIndex() const { return m_elementIndex; }
        Kind kind() const { return m_kind; }
        // The resolved character of a line; the narrator name for every other kind.
        const QString& character() const { return m_character; }
        // For a line, the canonical cue name of the cue that opened the speech, before aliases
        // and variant folding; absent for the other kinds.
        const std::optional<QString>& cueName() const { return m_cueName; }
        // What is spoken.
        const QString& text() const { return m_text; }
        // The normalised element text before any rewriting.
        const QString& sourceText() const { return m_sourceText; }
        // For a line, the delivery note of the parenthetical before it, without parentheses.
        const std::optional<QString>& tag() const { return m_tag; }
        // 64 lowercase hexadecimal digits: the SHA-256 digest of the kind's raw value, the
        // character, the text and the tag (each as UTF-8 followed by one zero byte; an absent
        // tag contributes nothing but its zero byte). Positions do not enter it.
        const QString& identity() const { return m_identity; }

        // True for every kind but `line`.
        bool isNarration() const { return m_kind != Kind::line; }
        // The number of user-perceived characters of `text`.
        qsizetype characterCount() const;

        friend bool operator==(const Segment&, const Segment&) = default;

      private:
        qsizetype m_sceneIndex = -1;
        qsizetype m_elementIndex = 0;
        Kind m_kind = Kind::line;
        QString m_character;
        std::optional<QString> m_cueName;
        QString m_text;
        QString m_sourceText;
        std::optional<QString> m_tag;
        QString m_identity;
    };

    // A closed range of scene indices, both bounds included.
    struct SceneRange {
        qsizetype lowerBound = 0;
        qsizetype upperBound = 0;
    };

    // The segmentation of the script's elements.
    static std::vector<Segment> segments(const Script& script,
                                         const std::map<QString, CharacterInfo>& characterData,
                                         const Options& options);
    // The spoken units of the elements, in element order; at most one per element. Only the names
    // of the character data and their aliases are read.
    static std::vector<Segment> segments(const std::vector<ScriptElement>& elements,
                                         const std::map<QString, CharacterInfo>& characterData,
                                         const Options& options);
    // The segments whose scene index lies inside the range, in their order.
    static std::vector<Segment> segments(const std::vector<Segment>& segments, SceneRange inScenes);

    // The element text without emphasis markers ("*", "_"), trimmed, with every inner run of white
    // space and line breaks reduced to one space.
    static QString normalize(const QString& text);
    // The text without "*" and "_", trimmed of white space and line breaks; inner white space is
    // kept.
    static QString stripEmphasis(const QString& text);
    // The spoken form of a scene heading: "INT. KITCHEN - DAY" reads "Interior. Kitchen. Day.".
    static QString spokenHeading(const QString& heading);
    // The spoken form of a transition ("CUT TO:" reads "Cut To."); nothing for "FADE IN" and for
    // a text that reduces to nothing.
    static std::optional<QString> spokenTransition(const QString& text);
    // The delivery note of a parenthetical: "(beat)" gives "beat"; "()" gives the empty text.
    static QString parentheticalTag(const QString& text);
    // Every piece between single spaces recased with recaseWord(); runs of spaces survive.
    static QString titleCaseWords(const QString& text);
    // A word of at most two characters unchanged; otherwise letters upper-cased after the start,
    // "-", "/" and "(" and lower-cased elsewhere ("JEAN-PAUL" -> "Jean-Paul").
    static QString recaseWord(const QString& word);
};

std::size_t qHash(const LineSegmenter::Segment& segment, std::size_t seed = 0);

}  // namespace vivevod
