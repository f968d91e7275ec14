#pragma once

#include "model/Script.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// Decides what an actor's cue script holds: the actor's own speeches, the line that cues each of
// them (with the name of its speaker when it is dialogue), the headings of the scenes the actor
// takes part in, and an elision wherever material has been left out. It lays nothing out.
//
// Pure; keeps no state between calls and may run on any thread.
struct CueScriptPlanner {
    CueScriptPlanner() = delete;

    struct Options {
        // When true, each cue-in row carries the last `tailWordCount` words of its line.
        bool tailOnly = false;
        std::int64_t tailWordCount = 0;

        Options(bool tailOnlyValue, std::int64_t tailWordCountValue)
            : tailOnly(tailOnlyValue), tailWordCount(tailWordCountValue) {}

        friend bool operator==(const Options&, const Options&) = default;
    };

    // One printed row of the cue script.
    class Row {
      public:
        enum class Case : std::uint8_t {
            sceneHeading,  // the heading of a kept scene
            cueInSpeaker,  // the cue of the person who speaks the cue-in line
            cueIn,         // the line that cues the actor
            actorCue,      // one of the actor's own cues
            actorBody,     // dialogue, parenthetical or lyric of the actor's speech
            elision,       // material left out between the previous row and the next
        };

        static Row sceneHeading(qsizetype elementIndex) {
            return {Case::sceneHeading, elementIndex};
        }
        static Row cueInSpeaker(qsizetype elementIndex) {
            return {Case::cueInSpeaker, elementIndex};
        }
        // `tailText` is present only when the plan was made with `tailOnly`.
        static Row cueIn(qsizetype elementIndex, std::optional<QString> tailText) {
            Row row{Case::cueIn, elementIndex};
            row.m_tailText = std::move(tailText);
            return row;
        }
        static Row actorCue(qsizetype elementIndex) { return {Case::actorCue, elementIndex}; }
        static Row actorBody(qsizetype elementIndex) { return {Case::actorBody, elementIndex}; }
        static Row elision() { return {Case::elision, 0}; }

        Case rowCase() const { return m_case; }
        // The element of every row but an elision.
        std::optional<qsizetype> elementIndex() const {
            return m_case == Case::elision ? std::nullopt : std::optional<qsizetype>(m_index);
        }
        // The shortened cue-in text; absent for every other row.
        const std::optional<QString>& tailText() const { return m_tailText; }

        friend bool operator==(const Row&, const Row&) = default;

      private:
        Row(Case rowCase, qsizetype index) : m_case(rowCase), m_index(index) {}

        Case m_case;
        qsizetype m_index;
        std::optional<QString> m_tailText;
    };

    struct CueScriptPlan {
        std::vector<Row> rows;                       // in printing order
        std::set<qsizetype> includedElementIndices;  // every element with a row other than elision
        qsizetype keptSceneCount = 0;                // scenes whose heading is printed
        qsizetype totalSceneCount = 0;               // scene headings of the script
        qsizetype actorLineCount = 0;                // the actor's non-blank spoken lines

        static CueScriptPlan empty() { return {}; }

        friend bool operator==(const CueScriptPlan&, const CueScriptPlan&) = default;
    };

    // The cue script of the characters (canonical cue names, compared exactly with the canonical
    // names of the script's cues). Reads only each element's type and content.
    static CueScriptPlan plan(const Script& script, const std::set<QString>& characters,
                              const Options& options);
};

}  // namespace vivevod
