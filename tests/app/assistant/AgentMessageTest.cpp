/*
 * Pins down the two JSON forms of a history entry: the stored record, which must read back
 * unchanged, and the request dictionary sent to the model. Texts go through the helpers read() and
 * wire(), so malformed records show up as a missing value and request forms can be compared as
 * exact strings. Attachments are checked alone and inside a message, since a bad one must make the
 * whole message unreadable. The last test covers PlannerLoop, which completes a history whose tool
 * calls were left without results.
 */
#include "assistant/AgentMessage.h"
#include "assistant/JsonText.h"
#include "assistant/PlannerLoop.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// The parse result is used unchecked, so the text must be valid JSON. Faults in the shape of the
// record come back as the unexpected value.
std::expected<AgentMessage, QString> read(const QString& text) {
    return AgentMessage::fromStored(*JsonText::parse(text));
}

// The compact text has its keys in alphabetical order, as the expected strings show, which is what
// makes whole-string comparison possible.
QString wire(const AgentMessage& message) {
    return JsonText::compactOr(message.wireDictionary(), {});
}

}  // namespace

// The history entries in their stored and request forms.
class AgentMessageTest : public QObject {
    Q_OBJECT

  private slots:
    void storedForm() {
        const auto plain = AgentMessage::ai(QStringLiteral("Hi"));
        // Empty parts are left out of the record: a plain response has three members and no
        // entries for calls or the other optional arguments.
        QCOMPARE(plain.toStored().asObject()->size(), std::size_t(3));
        const auto rich = AgentMessage::ai(QString(), {{"c1", "read_script", "{}"}},
                                           QStringLiteral("hmm"), QStringLiteral("block"));
        QCOMPARE(*AgentMessage::fromStored(rich.toStored()), rich);
        // The extra text survives the stored round trip above but must not go out with a request.
        QVERIFY(!wire(rich).contains(QLatin1String("hmm")));
        const QString id = uuidText(rich.id());
        QCOMPARE(id, id.toUpper());
        // 32 hexadecimal digits and four hyphens make 36, so the id is written without braces.
        QCOMPARE(id.size(), 36);

        const auto a =
            read(QStringLiteral("{\"kind\":\"tool\",\"toolCallId\":\"c\",\"name\":\"n\","
                                "\"content\":\"x\"}"));
        const auto b =
            read(QStringLiteral("{\"kind\":\"tool\",\"toolCallId\":\"c\",\"name\":\"n\","
                                "\"content\":\"x\"}"));
        // Records without an id still read, and each reading makes a new id. The same text read
        // twice therefore gives two messages that differ in id.
        QVERIFY(a && b && a->id() != b->id());
        // The calls member has the wrong type here, but a human message does not look at it. In an
        // assistant record a malformed call is an error, as the "bad call" row shows.
        const auto human =
            read(QStringLiteral("{\"kind\":\"human\",\"content\":\"q\",\"toolCalls\":1}"));
        QVERIFY(human && human->asHuman());
    }

    // Most rows carry no id, which is allowed, so each fails for the defect it is named after. The
    // "bad id" row shows the limit of that: a missing id is replaced, an invalid one is refused.
    void badRecords_data() {
        QTest::addColumn<QString>("record");
        QTest::newRow("assistant kind") << "{\"kind\":\"assistant\",\"content\":\"x\"}";
        QTest::newRow("no kind") << "{\"content\":\"x\"}";
        QTest::newRow("bad id") << "{\"id\":\"nope\",\"kind\":\"ai\",\"content\":\"x\"}";
        QTest::newRow("number content") << "{\"kind\":\"human\",\"content\":3}";
        QTest::newRow("tool without name")
            << "{\"kind\":\"tool\",\"toolCallId\":\"c\",\"content\":\"x\"}";
        QTest::newRow("bad call")
            << "{\"kind\":\"ai\",\"content\":\"\",\"toolCalls\":[{\"id\":\"c\"}]}";
    }
    void badRecords() {
        QFETCH(QString, record);
        QVERIFY(!read(record));
    }

    // An attachment's stored record needs all five members; a message holding one that lacks
    // any of them does not read. Unlike a message, an attachment never gets a fresh id.
    void attachmentNeedsAllFiveMembers_data() {
        QTest::addColumn<QString>("left");
        for (const char* name : {"id", "filename", "mediaType", "base64Data", "byteCount"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void attachmentNeedsAllFiveMembers() {
        QFETCH(QString, left);
        const VevozAttachment png{QUuid::createUuid(), "b.png", "image/png", "QQ==", 1};
        // The complete record must read first. That way the failure below can be put down to the
        // member that was removed.
        QCOMPARE(*VevozAttachment::fromStored(png.toStored()), png);
        JSONValue::Object record = *png.toStored().asObject();
        // Checks that the member was really there. A misspelled name would erase nothing and leave
        // the record complete.
        QCOMPARE(record.erase(left), std::size_t(1));
        QVERIFY(!VevozAttachment::fromStored(JSONValue(record)));
        // Everything else in this message is valid, so the incomplete attachment is the one reason
        // for it to be refused.
        const JSONValue message(JSONValue::Object{
            {QStringLiteral("kind"), JSONValue(QStringLiteral("human"))},
            {QStringLiteral("content"), JSONValue(QStringLiteral("See this"))},
            {QStringLiteral("attachments"), JSONValue(JSONValue::Array{JSONValue(record)})}});
        QVERIFY(!AgentMessage::fromStored(message));
    }

    void requestForm() {
        const VevozAttachment pdf{QUuid::createUuid(), "a.pdf", "application/pdf", "QQ==", 1};
        const VevozAttachment png{QUuid::createUuid(), "b.png", "image/png", "QQ==", 1};
        // With no text there are just the two attachment blocks, and no empty text block is added.
        const auto two = AgentMessage::human(QString(), {pdf, png}).wireDictionary();
        QCOMPARE(two.asObject()->at("content").asArray()->size(), std::size_t(2));
        const auto three = AgentMessage::human("Hi", {pdf, png}).wireDictionary();
        const auto& blocks = *three.asObject()->at("content").asArray();
        // Two attachments and the text make three blocks: the attachments in the order given, then
        // the text. The media type picks the block type, so the PDF becomes a document and the PNG
        // an image.
        QCOMPARE(blocks.size(), std::size_t(3));
        QCOMPARE(*blocks[1].asObject()->at("type").asString(), QStringLiteral("image"));
        QCOMPARE(*blocks[0].asObject()->at("type").asString(), QStringLiteral("document"));
        QCOMPARE(*blocks[2].asObject()->at("text").asString(), QStringLiteral("Hi"));
        // Without attachments the content is a plain string, even when it is empty, and not a list
        // of blocks.
        QCOMPARE(wire(AgentMessage::human(QString())),
                 QStringLiteral("{\"content\":\"\",\"role\":\"user\"}"));
        // The arguments stay a string that holds JSON, not a nested object, which is why their
        // quotes are escaped in the expected text.
        QCOMPARE(wire(AgentMessage::ai(QString(), {{"c1", "read_script", "{\"scene\":2}"}})),
                 QStringLiteral("{\"content\":\"\",\"role\":\"assistant\",\"tool_calls\":[{"
                                "\"function\":{\"arguments\":\"{\\\"scene\\\":2}\",\"name\":"
                                "\"read_script\"},\"id\":\"c1\",\"type\":\"function\"}]}"));
        QCOMPARE(wire(AgentMessage::tool("c1", "read_script", "x")),
                 QStringLiteral("{\"content\":\"x\",\"name\":\"read_script\",\"role\":\"tool\","
                                "\"tool_call_id\":\"c1\"}"));
    }

    // Calls of the last response without a result get a failure result; answered ones keep
    // theirs, and a history that ends otherwise is left alone.
    void pendingCallsAreAnswered() {
        // Call "a" has its result and "b" has none, so one entry is added and the history grows
        // from three to four. The return value tells whether anything was added.
        std::vector<AgentMessage> history{
            AgentMessage::human("q"),
            AgentMessage::ai("", {{"a", "read_script", "{}"}, {"b", "list_dialogue", "{}"}}),
            AgentMessage::tool("a", "read_script", "ok")};
        QVERIFY(PlannerLoop::answerPendingCalls(history, "stopped"));
        QCOMPARE(history.size(), std::size_t(4));
        QCOMPARE(history[3].asTool()->toolCallId, QStringLiteral("b"));
        QCOMPARE(history[3].asTool()->content,
                 QStringLiteral("{\"error\":\"stopped\",\"success\":false}"));
        // Repeating the call is harmless: "b" now has a result, so nothing is added and the new
        // reason is not used.
        QVERIFY(!PlannerLoop::answerPendingCalls(history, "again"));
        history.push_back(AgentMessage::human("next"));
        QVERIFY(!PlannerLoop::answerPendingCalls(history, "again"));
    }
};

VIVEVOD_REGISTER_TEST(AgentMessageTest);
#include "AgentMessageTest.moc"
