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
// The line buffer and the list of data lines keep their capacity from line to line, so reading
// allocates per line at most, never per byte. Not thread-safe: one reader per stream.
class EventStreamReader {
  public:
    using EventHandler = std::function<void(const QString& payload)>;

    explicit EventStreamReader(EventHandler onEvent);

    void feed(QByteArrayView bytes);
    void finish();

  private:
    void endLine();
    void dispatch(bool final);

    EventHandler m_onEvent;
    QByteArray m_line;
    std::vector<QString> m_dataLines;
    bool m_afterCarriageReturn = false;
};

}  // namespace vivevod
