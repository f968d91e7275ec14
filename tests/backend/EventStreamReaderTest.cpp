#include "EventStreamReader.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// The events of `stream` fed in pieces of `pieceSize` bytes (0: all at once), then finished.
QStringList eventsOf(const QByteArray& stream, int pieceSize, bool finish = true) {
    QStringList events;
    EventStreamReader reader([&](const QString& payload) { events << payload; });
    const qsizetype step = pieceSize == 0 ? std::max<qsizetype>(stream.size(), 1) : pieceSize;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        reader.feed(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
    }
    if (finish) {
        reader.finish();
    }
    return events;
}

}  // namespace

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
        QTest::newRow("empty value is an event") << QByteArray("data:\n\n") << QStringList{""};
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
        QCOMPARE(eventsOf("data: one\n\ndata: two\n", 0, false), QStringList{"one"});
    }
};

VIVEVOD_REGISTER_TEST(EventStreamReaderTest);
#include "EventStreamReaderTest.moc"
