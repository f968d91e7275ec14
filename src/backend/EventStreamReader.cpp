/*
 * Turns arbitrary byte chunks into event payloads in three stages: feed() collects a line,
 * endLine() sorts it into the event's data, and dispatch() joins that data for the handler. The
 * partial line, the data lines and their byte count survive between calls, so a chunk may end
 * anywhere. Passing a bound sets a lasting overflow state that the other steps check before going
 * on.
 */
#include "EventStreamReader.h"

#include "BackendLogging.h"

namespace vivevod {

EventStreamReader::EventStreamReader(EventHandler onEvent)
    : EventStreamReader(std::move(onEvent), Limits{}) {}

EventStreamReader::EventStreamReader(EventHandler onEvent, Limits limits)
    : m_onEvent(std::move(onEvent)), m_limits(limits) {
    m_line.reserve(256);
}

bool EventStreamReader::feed(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end && m_overflow == Overflow::none) {
        // The carriage return has already ended its line. For "a\r" followed by "\nb" in the next
        // call, the line feed is skipped here; taken as another line end, it would read as an
        // empty line and end the event early.
        if (m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            if (*p == '\n') {  // the second half of a CR LF pair
                ++p;
                continue;
            }
        }
        // Append the run up to the next line end in one go.
        const char* run = p;
        while (p < end && *p != '\n' && *p != '\r') {
            ++p;
        }
        if (p > run) {
            // The run is measured against the room left, before anything is copied. With a bound
            // of 10 and 8 bytes held, a run of 2 fits and a run of 3 stops the reader.
            if (p - run > m_limits.maxLineBytes - m_line.size()) {
                stop(Overflow::line);
                break;
            }
            m_line.append(run, p - run);
        }
        if (p == end) {
            break;
        }
        m_afterCarriageReturn = *p == '\r';
        ++p;
        endLine();
    }
    return m_overflow == Overflow::none;
}

void EventStreamReader::finish() {
    if (m_overflow != Overflow::none) {
        return;
    }
    if (!m_line.isEmpty()) {
        endLine();
    }
    if (!m_dataLines.empty() && m_overflow == Overflow::none) {
        dispatch(true);
    }
}

void EventStreamReader::stop(Overflow overflow) {
    qCWarning(lcEventStream,
              "event stream stopped: %s over its bound (line %lld, event %lld bytes)",
              overflow == Overflow::line ? "a line" : "an event",
              static_cast<long long>(m_limits.maxLineBytes),
              static_cast<long long>(m_limits.maxEventBytes));
    m_overflow = overflow;
    // What was collected is dropped, its memory given back.
    m_line = QByteArray();
    m_dataLines = std::vector<QString>();
    m_eventBytes = 0;
}

void EventStreamReader::endLine() {
    if (m_line.isEmpty()) {
        qCDebug(lcEventStream, "raw line: <empty> (event terminator)");
        // An empty line after comments alone hands over nothing, but a bare "data:" line counts as
        // data and yields an empty payload.
        if (!m_dataLines.empty()) {
            dispatch(false);
        }
        return;
    }
    qCDebug(lcEventStream, "raw line: len=%lld", static_cast<long long>(m_line.size()));
    if (m_line.startsWith("data:")) {
        qsizetype start = 5;
        if (m_line.size() > start && m_line.at(start) == ' ') {
            ++start;
        }
        // The joining line feed is charged to each value after the first: "ab" and "cd" cost 2 and
        // 3, the 5 bytes of "ab\ncd". Repeated empty values therefore still reach the bound.
        const qsizetype valueBytes = m_line.size() - start + (m_dataLines.empty() ? 0 : 1);
        if (valueBytes > m_limits.maxEventBytes - m_eventBytes) {
            stop(Overflow::event);
            // Leaving here is required, since stop() has emptied the line that is sliced below.
            return;
        }
        m_eventBytes += valueBytes;
        m_dataLines.push_back(
            QString::fromUtf8(QByteArrayView(m_line).sliced(start)));  // U+FFFD for bad bytes
    }
    // Comments (":"), the event, id and retry fields and anything else carry nothing here.
    m_line.resize(0);  // keeps the capacity
}

void EventStreamReader::dispatch(bool final) {
    QString payload;
    // Joining n lines takes n - 1 line feeds; callers make sure there is at least one line.
    qsizetype length = qsizetype(m_dataLines.size()) - 1;
    for (const QString& line : m_dataLines) {
        length += line.size();
    }
    payload.reserve(length);
    for (std::size_t i = 0; i < m_dataLines.size(); ++i) {
        if (i > 0) {
            payload += QLatin1Char('\n');
        }
        payload += m_dataLines[i];
    }
    // The event is reset before the handler runs, which gets the separately built payload.
    m_dataLines.clear();  // keeps the capacity
    m_eventBytes = 0;
    qCDebug(lcEventStream,
            final ? "onEvent dispatch (final): len=%lld" : "onEvent dispatch: len=%lld",
            static_cast<long long>(payload.size()));
    m_onEvent(payload);
}

}  // namespace vivevod
