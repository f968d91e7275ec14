#include "EventStreamReader.h"

#include "BackendLogging.h"

namespace vivevod {

EventStreamReader::EventStreamReader(EventHandler onEvent) : m_onEvent(std::move(onEvent)) {
    m_line.reserve(256);
}

void EventStreamReader::feed(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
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
            m_line.append(run, p - run);
        }
        if (p == end) {
            break;
        }
        m_afterCarriageReturn = *p == '\r';
        ++p;
        endLine();
    }
}

void EventStreamReader::finish() {
    if (!m_line.isEmpty()) {
        endLine();
    }
    if (!m_dataLines.empty()) {
        dispatch(true);
    }
}

void EventStreamReader::endLine() {
    if (m_line.isEmpty()) {
        qCDebug(lcEventStream, "raw line: <empty> (event terminator)");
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
        m_dataLines.push_back(
            QString::fromUtf8(QByteArrayView(m_line).sliced(start)));  // U+FFFD for bad bytes
    }
    // Comments (":"), the event, id and retry fields and anything else carry nothing here.
    m_line.resize(0);  // keeps the capacity
}

void EventStreamReader::dispatch(bool final) {
    QString payload;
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
    m_dataLines.clear();  // keeps the capacity
    qCDebug(lcEventStream,
            final ? "onEvent dispatch (final): len=%lld" : "onEvent dispatch: len=%lld",
            static_cast<long long>(payload.size()));
    m_onEvent(payload);
}

}  // namespace vivevod
