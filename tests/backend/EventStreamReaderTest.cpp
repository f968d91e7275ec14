/*
 * Feeds byte streams to an EventStreamReader and compares the payloads its callback hands over
 * with an expected list. The table tests run each stream once per piece size, with a new reader
 * each time, so a result that depends on where the bytes are cut shows up as a mismatch. finish()
 * ends a stream and hands over an event that still lacks its empty line; without it that event
 * stays undelivered. The bounds test adds limits on line and event length and checks which of them
 * stopped the reader.
 */
#include "EventStreamReader.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// The events of `stream` fed in pieces of `pieceSize` bytes (0: all at once), then finished.
QStringList eventsOf(const QByteArray& stream, int pieceSize, bool finish = true) {
    QStringList events;
    EventStreamReader reader([&](const QString& payload) { events << payload; });
    // The step is at least 1 even for an empty stream, for which the loop body never runs.
    const qsizetype step = pieceSize == 0 ? std::max<qsizetype>(stream.size(), 1) : pieceSize;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        // The last piece is cut to what is left, since sliced() needs a range inside the view: 8
        // bytes in steps of 3 go in as 3, 3 and 2.
        reader.feed(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
    }
    if (finish) {
        reader.finish();
    }
    return events;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot it
// is named after, which then runs once per row.
class EventStreamReaderTest : public QObject {
    Q_OBJECT

  private slots:
    // Every stream gives the same events however its bytes are split.
    void framesEvents_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("blank after colon or not")
            << QByteArray("data:x\n\ndata: x\n\n") << QStringList{"x", "x"};
        QTest::newRow("two blanks keep one") << QByteArray("data:  x\n\n") << QStringList{" x"};
        QTest::newRow("lines joined") << QByteArray("data: x\ndata: y\n\n") << QStringList{"x\ny"};
        QTest::newRow("CR LF pairs")
            << QByteArray("data: x\r\ndata: y\r\n\r\n") << QStringList{"x\ny"};
        QTest::newRow("bare CRs") << QByteArray("data: x\rdata: y\r\r") << QStringList{"x\ny"};
        QTest::newRow("two CRs end a line and an event")
            << QByteArray("data: a\r\rdata: b\n\n") << QStringList{"a", "b"};
        // Had the bare "data" counted as an empty value, the payload would be "\nyes"; had "Data"
        // matched, "no" would be part of it.
        QTest::newRow("ignored lines")
            << QByteArray(": comment\nevent: e\nid: 1\nretry: 5\ndata\nData: no\ndata: yes\n\n")
            << QStringList{"yes"};
        QTest::newRow("empty lines in a row")
            << QByteArray("data: x\n\n\n\n\n") << QStringList{"x"};
        QTest::newRow("final event without line end")
            << QByteArray("data: x\n\ndata: z") << QStringList{"x", "z"};
        QTest::newRow("final event without empty line")
            << QByteArray("data: z\n") << QStringList{"z"};
        QTest::newRow("nothing after the last empty line")
            << QByteArray("data: z\n\n") << QStringList{"z"};
        // Unlike empty lines in a row, which add no events, a data line with no value does make
        // one, with an empty payload.
        QTest::newRow("empty value is an event") << QByteArray("data:\n\n") << QStringList{""};
        // The b is written \x62 because a plain b after \xff would be taken as a further hex digit
        // of that escape.
        QTest::newRow("invalid UTF-8 becomes U+FFFD")
            << QByteArray("data: a\xff\x62\n\n") << QStringList{QStringLiteral("a\uFFFDb")};
        QTest::newRow("multi-byte characters") << QByteArray("data: \xc3\xa9t\xc3\xa9\n\n")
                                               << QStringList{QStringLiteral("\u00e9t\u00e9")};
    }

    void framesEvents() {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        for (const int piece : {0, 1, 2, 3, 7}) {
            QCOMPARE(eventsOf(stream, piece), events);
        }
    }

    // A carriage return and the line feed of its pair in different refills end one line.
    void crLfAcrossRefills() {
        QStringList events;
        EventStreamReader reader([&](const QString& payload) { events << payload; });
        reader.feed("data: x\r");
        reader.feed("\ndata: y\r");
        // The line feed still belongs to the carriage return after y; the carriage return that
        // follows is the empty line that ends the event. The last feed only completes that pair
        // and must not add a second event.
        reader.feed("\n\r");
        reader.feed("\n");
        QCOMPARE(events, QStringList{"x\ny"});
    }

    // Events are handed over as soon as their empty line arrives, before more is read; an
    // unfinished stream (a failure) drops the incomplete event.
    void eventsArriveAsTheyComplete() {
        QStringList events;
        EventStreamReader reader([&](const QString& payload) { events << payload; });
        reader.feed("data: one\n");
        QVERIFY(events.isEmpty());
        reader.feed("\ndata: tw");
        QCOMPARE(events, QStringList{"one"});
        reader.feed("o\n");
        // With finish() the second event would be handed over too, as in the row "final event
        // without empty line".
        QCOMPARE(eventsOf("data: one\n\ndata: two\n", 0, false), QStringList{"one"});
    }

    // A line or an event up to its bound is read; one byte more stops the reader, which then
    // reads nothing more and hands nothing over, however the bytes are split.
    void bounds_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("overflow");
        const int none = int(EventStreamReader::Overflow::none);
        const int line = int(EventStreamReader::Overflow::line);
        const int event = int(EventStreamReader::Overflow::event);
        // Bounds of 16 bytes a line and 12 bytes an event.
        QTest::newRow("line at its bound")
            << QByteArray("data: 0123456789\n\n") << QStringList{"0123456789"} << none;
        // "data: " and eleven characters make 17 bytes. The event before the long line has already
        // been delivered and stays; the one after it is lost.
        QTest::newRow("line past its bound")
            << QByteArray("data: o:ok\n\ndata: 0123456789A\n\ndata: o:late\n\n")
            << QStringList{"o:ok"} << line;
        QTest::newRow("line past its bound without an end")
            << QByteArray("data: 0123456789A") << QStringList{} << line;
        // The colon and 16 characters make 17 bytes, so a line that yields no data is still held
        // to the line bound.
        QTest::newRow("comment past its bound")
            << QByteArray(":0123456789ABCDEF\n\ndata: x\n\n") << QStringList{} << line;
        QTest::newRow("line ends do not count")
            << QByteArray("data: 0123456789\r\n\r\n") << QStringList{"0123456789"} << none;
        // The line feeds that join the values count: 5 + 1 + 5 + 1 + 0 = 12 bytes, exactly the
        // bound.
        QTest::newRow("event at its bound")
            << QByteArray("data: 12345\ndata: 12345\ndata:\n\ndata: x\n\n")
            << QStringList{"12345\n12345\n", "x"} << none;
        // 5 + 1 + 7 = 13 bytes in the event, while each line is well below 16.
        QTest::newRow("event past its bound")
            << QByteArray("data: 12345\ndata: 1234567\n\ndata: x\n\n") << QStringList{} << event;
        // Ten bytes each; a count carried over from the first event would reach 20 and stop the
        // reader.
        QTest::newRow("bound counts each event afresh")
            << QByteArray("data: 1234567890\n\ndata: 1234567890\n\n")
            << QStringList{"1234567890", "1234567890"} << none;
        // The same 13 bytes, but the last line has no end, so the bound must also hold for an
        // event that only finish() would complete.
        QTest::newRow("last event past its bound")
            << QByteArray("data: 12345\ndata: 1234567") << QStringList{} << event;
    }

    void bounds() {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QFETCH(int, overflow);
        for (const int piece : {0, 1, 3, 7}) {
            QStringList seen;
            EventStreamReader reader([&](const QString& payload) { seen << payload; }, {16, 12});
            const qsizetype step = piece == 0 ? stream.size() : piece;
            for (qsizetype at = 0; at < stream.size(); at += step) {
                reader.feed(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
            }
            reader.finish();
            QCOMPARE(seen, events);
            QCOMPARE(int(reader.overflow()), overflow);
            if (overflow != int(EventStreamReader::Overflow::none)) {
                // After an overflow feed() returns false, and neither this complete event nor the
                // second finish() adds to what was seen.
                QVERIFY(!reader.feed("data: more\n\n"));
                reader.finish();
                QCOMPARE(seen, events);
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(EventStreamReaderTest);
#include "EventStreamReaderTest.moc"
