#pragma once

#include "RehearsalDirector.h"
#include "TableReadSession.h"
#include "analysis/LineSegmenter.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// What the prompter shows at one moment: the reader's current line with its speaker and tag, the
// other part's line that cues it, the reader's next line with its cue, the scene heading and a
// status. Rebuilt from its inputs every time; pure.
struct PrompterScreen {
    enum class Status { listening, speaking, idle };

    std::optional<QString> cue;
    std::optional<QString> current;
    std::optional<QString> currentTag;
    std::optional<QString> currentKey;  // element index, ":" and the segment identity
    std::optional<QString> next;
    std::optional<QString> nextCue;
    std::optional<QString> currentSpeaker;
    std::optional<QString> cueSpeaker;
    std::optional<QString> nextSpeaker;
    std::optional<QString> nextCueSpeaker;
    std::optional<QString> sceneHeading;
    Status status = Status::idle;

    static PrompterScreen empty(Status status = Status::idle) {
        PrompterScreen screen;
        screen.status = status;
        return screen;
    }

    // The screen for the rehearsal's state over the display segments of the scope; `cueWords`
    // keeps that many last words of a cue (an ellipsis before them when cut).
    static PrompterScreen make(const std::vector<LineSegmenter::Segment>& display,
                               const std::vector<TableReadSession::Line>& lines,
                               const RehearsalDirector::State& state,
                               const std::set<QString>& rehearseAs, bool isListening,
                               bool showOtherPartsLines, int cueWords);

    // The last `words` words of a text, after "…" when some were dropped.
    static QString tail(const QString& text, int words);

    friend bool operator==(const PrompterScreen&, const PrompterScreen&) = default;
};

}  // namespace vivevod
