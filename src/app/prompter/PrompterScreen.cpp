/*
 * Derives the prompter's view from the rehearsal state by working over two lists: the rehearsal's
 * own lines, which the state indexes, and the display segments, which also hold headings. The
 * state's line index is first translated into a display position, then moved forward to a line of
 * the reader, which becomes the anchor. The cue, the next line with its cue and the scene heading
 * are all found relative to that anchor. Without an anchor, just the status is returned.
 */
#include "prompter/PrompterScreen.h"

#include <QRegularExpression>

#include <algorithm>

namespace vivevod {

namespace {

using Segment = LineSegmenter::Segment;
using Kind = RehearsalDirector::State::Kind;

bool isReaderLine(const Segment& segment, const std::set<QString>& rehearseAs) {
    return segment.kind() == LineSegmenter::Kind::line && rehearseAs.contains(segment.character());
}

std::optional<QString> speakerLabel(const Segment& segment) {
    if (segment.kind() != LineSegmenter::Kind::line) {
        return std::nullopt;
    }
    return segment.cueName().value_or(segment.character());
}

// The display segment of rehearsal line i: the same element and identity, else the first at or
// after its element.
std::optional<std::size_t> displayIndex(const std::vector<Segment>& display,
                                        const std::vector<TableReadSession::Line>& lines,
                                        std::int64_t i) {
    // The index comes from the director's state and may point at no line, so it is checked before
    // it is used as an unsigned subscript.
    if (i < 0 || i >= std::int64_t(lines.size()) || display.empty()) {
        return std::nullopt;
    }
    const Segment& wanted = lines[std::size_t(i)].segment;
    // The exact match has to run over the whole list first: several segments can share an element
    // index, and the looser search below would stop at the first of them.
    for (std::size_t n = 0; n < display.size(); ++n) {
        if (display[n].elementIndex() == wanted.elementIndex() &&
            display[n].identity() == wanted.identity()) {
            return n;
        }
    }
    // This takes the first segment in list order that is not before the wanted element, so a line
    // with no display segment of its own still lands near its place; past the last element there
    // is none.
    for (std::size_t n = 0; n < display.size(); ++n) {
        if (display[n].elementIndex() >= wanted.elementIndex()) {
            return n;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> readerLineFrom(const std::vector<Segment>& display, std::size_t from,
                                          const std::set<QString>& rehearseAs) {
    for (std::size_t n = from; n < display.size(); ++n) {
        if (isReaderLine(display[n], rehearseAs)) {
            return n;
        }
    }
    return std::nullopt;
}

// The nearest line segment before `index`, when it is not the reader's.
std::optional<std::size_t> cueBefore(const std::vector<Segment>& display, std::size_t index,
                                     const std::set<QString>& rehearseAs) {
    // The test decrements after comparing, so the body starts at index - 1 and the unsigned
    // counter stops cleanly at 0; index itself is not examined.
    for (std::size_t n = index; n-- > 0;) {
        if (display[n].kind() == LineSegmenter::Kind::line) {
            if (isReaderLine(display[n], rehearseAs)) {
                return std::nullopt;
            }
            return n;
        }
    }
    return std::nullopt;
}

}  // namespace

QString PrompterScreen::tail(const QString& text, int words) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList parts = text.split(space, Qt::SkipEmptyParts);
    // A count of zero or less still keeps one word, so a cut cue is not reduced to a bare
    // ellipsis.
    const qsizetype keep = std::max(words, 1);
    // A text short enough is returned untouched, with its own line breaks and spacing; a cut one
    // is rejoined with single spaces. With words = 2, "go home right now" becomes "…right now".
    if (parts.size() <= keep) {
        return text;
    }
    return QStringLiteral("\u2026") + parts.mid(parts.size() - keep).join(QLatin1Char(' '));
}

PrompterScreen PrompterScreen::make(const std::vector<Segment>& display,
                                    const std::vector<TableReadSession::Line>& lines,
                                    const RehearsalDirector::State& state,
                                    const std::set<QString>& rehearseAs, bool isListening,
                                    bool showOtherPartsLines, int cueWords) {
    Status status = Status::idle;
    std::optional<std::size_t> anchor;
    switch (state.kind) {
        case Kind::mine: {
            status = isListening ? Status::listening : Status::idle;
            if (const auto at = displayIndex(display, lines, state.line)) {
                // The scan starts at the line itself, which is normally the reader's; it moves on
                // when displayIndex fell back to some other segment.
                anchor = readerLineFrom(display, *at, rehearseAs);
            }
            break;
        }
        case Kind::partner:
        case Kind::cueGap: {
            status = state.kind == Kind::partner ? Status::speaking : Status::idle;
            if (const auto at = displayIndex(display, lines, state.line)) {
                // The search starts one past the other part's line, so the reader already sees the
                // line that comes up next while the cue is spoken or its gap runs.
                anchor = readerLineFrom(display, *at + 1, rehearseAs);
            }
            break;
        }
        // No line is running yet, so the first line with the writer's role stands in and the
        // reader can see the opening line early.
        case Kind::preparing: {
            const auto writer = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
                return line.role == TableReadSession::Role::writer;
            });
            if (writer != lines.end()) {
                anchor = displayIndex(display, lines, writer - lines.begin());
            }
            break;
        }
        case Kind::idle:
        case Kind::paused:
        case Kind::finished:
            break;
    }
    if (!anchor || *anchor >= display.size()) {
        return empty(status);
    }

    const std::size_t n = *anchor;
    const Segment& current = display[n];
    PrompterScreen screen;
    screen.status = status;
    screen.current = current.text();
    screen.currentTag = current.tag();
    screen.currentKey =
        QString::number(current.elementIndex()) + QLatin1Char(':') + current.identity();
    screen.currentSpeaker = speakerLabel(current);

    std::optional<std::size_t> nextCue;
    if (const auto next = readerLineFrom(display, n + 1, rehearseAs)) {
        screen.next = display[*next].text();
        screen.nextSpeaker = speakerLabel(display[*next]);
        // When two of the reader's lines follow each other with no other line between, cueBefore
        // meets the reader's own line and gives no cue for the second.
        nextCue = cueBefore(display, *next, rehearseAs);
    }
    const auto cue = cueBefore(display, n, rehearseAs);
    if (showOtherPartsLines) {
        if (cue) {
            screen.cue = tail(display[*cue].text(), cueWords);
            screen.cueSpeaker = speakerLabel(display[*cue]);
        }
        if (nextCue) {
            screen.nextCue = tail(display[*nextCue].text(), cueWords);
            screen.nextCueSpeaker = speakerLabel(display[*nextCue]);
        }
    }
    const qsizetype scene = current.sceneIndex();
    // The heading is shown when the cue does not already place the line in its scene, that is for
    // a scene's first line or after the reader's own line. The cue counts here even when
    // showOtherPartsLines keeps its text off the screen.
    const bool cueInScene = cue && display[*cue].sceneIndex() == scene;
    if (!cueInScene && scene >= 0) {
        for (const Segment& segment : display) {
            if (segment.kind() == LineSegmenter::Kind::heading && segment.sceneIndex() == scene) {
                screen.sceneHeading = segment.sourceText();
                break;
            }
        }
    }
    return screen;
}

}  // namespace vivevod
