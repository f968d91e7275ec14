#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

namespace vivevod {

// Frames the body of an event stream (text/event-stream) into events, byte by byte, however the
// bytes are split across calls of feed().
//
// Lines end at a line feed, a carriage return, or a carriage return followed by a line feed (one
// end, even when the two bytes arrive in different calls). A line beginning with ":" is a comment;
// a line beginning with "data:" adds its value (the rest of the line, one leading blank removed)
// to the event; every other field is ignored. An empty line ends the event: when it holds data
// lines, their values joined with line feeds are handed to the callback, which returns before
// the next byte is read. Lines are decoded as UTF-8, invalid sequences becoming U+FFFD.
//
// finish() ends the stream: a last line without its end is handled, and data lines not yet ended
// by an empty line are handed over as a final event. A stream that fails is simply not finished:
// what was collected of the incomplete event is dropped with the reader.
//
// Bounds (Limits): a line longer than maxLineBytes (without its end), or an event whose data
// (its values and the line feeds that join them) grows beyond maxEventBytes, stops the reader:
// what it holds is dropped, feed() returns false from then on and reads nothing more, finish()
// hands nothing over, and overflow() says which bound was passed. So the reader never holds more
// than about one line and one event of its bounds, however the stream runs on.
//
// The line buffer and the list of data lines keep their capacity from line to line, so reading
// allocates per line at most, never per byte. Not thread-safe: one reader per stream.
class EventStreamReader {
  public:
    using EventHandler = std::function<void(const QString& payload)>;

    // The longest line and the largest event data a reader takes by default. One event carries
    // one piece of an assistant reply, and the largest piece is a whole model output at once (a
    // tool call's arguments, a thinking block): a model writes at most some hundred thousand
    // tokens in one reply, well under 1 MiB of text even escaped as JSON. Four times that leaves
    // room for any legitimate event.
    static constexpr qsizetype defaultMaxLineBytes = qsizetype(4) << 20;
    static constexpr qsizetype defaultMaxEventBytes = qsizetype(4) << 20;

    struct Limits {
        qsizetype maxLineBytes = defaultMaxLineBytes;
        qsizetype maxEventBytes = defaultMaxEventBytes;
    };

    enum class Overflow { none, line, event };

    explicit EventStreamReader(EventHandler onEvent);
    EventStreamReader(EventHandler onEvent, Limits limits);

    // False once a bound has been passed (see overflow()); the bytes are then not read.
    bool feed(QByteArrayView bytes);
    void finish();

    Overflow overflow() const { return m_overflow; }
    const Limits& limits() const { return m_limits; }

  private:
    void endLine();
    void dispatch(bool final);
    void stop(Overflow overflow);

    EventHandler m_onEvent;
    Limits m_limits;
    QByteArray m_line;
    std::vector<QString> m_dataLines;
    // The bytes of the event's data so far: its values' UTF-8 and the line feeds between them.
    qsizetype m_eventBytes = 0;
    bool m_afterCarriageReturn = false;
    Overflow m_overflow = Overflow::none;
};

}  // namespace vivevod
