#pragma once

#include "model/ElementType.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// Classifies a run of consecutive paragraphs the way a Fountain reader would, from a seed that
// summarises the paragraphs before the run. Forced paragraphs keep their type, with three
// adjustments (centred transitions, ">"-led actions, dual-dialogue cues). Pure apart from the
// shared compiled patterns it reads.
struct ContinuousParser {
    ContinuousParser() = delete;

    struct Input {
        QString text;                       // the paragraph without its line feed
        std::optional<ElementType> forced;  // the forced type, when the type is forced
        friend bool operator==(const Input&, const Input&) = default;
    };

    struct Output {
        ElementType type = ElementType::action;
        bool centered = false;
        friend bool operator==(const Output&, const Output&) = default;
    };

    struct Seed {
        std::optional<ElementType> lastSignificantType;
        qsizetype blankRunCount = 0;
        static Seed empty() { return Seed{}; }
        friend bool operator==(const Seed&, const Seed&) = default;
    };

    static std::vector<Output> classify(const std::vector<Input>& paragraphs, const Seed& seed);

    // All types except pageBreak, synopsis, section and none.
    static bool isSignificant(ElementType type);
};

}  // namespace vivevod

// Test tables and queued signals carry outputs by value.
Q_DECLARE_METATYPE(vivevod::ContinuousParser::Output)
