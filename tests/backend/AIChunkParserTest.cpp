/*
 * Checks how one text payload becomes one typed chunk. The text up to the first colon is a prefix
 * that picks the type, and the rest is read as plain text, a number or a JSON object, depending on
 * that type. Where a JSON body lacks a field its type needs, the result is usually an Unknown
 * chunk that keeps prefix and body as received. One table pairs payloads with expected chunks, and
 * a second one checks the debug line the parser writes while it works.
 */
#include "AIChunkParser.h"
#include "BackendLogging.h"
#include "support/TestRegistry.h"

#include <QStringList>
#include <QTest>

using namespace vivevod;

class AIChunkParserTest : public QObject {
    Q_OBJECT

    std::vector<AIChunk> m_expected;

    // The test table carries just the payload and an index, while the expected chunk itself goes
    // into m_expected. The index is taken before the push, so the first row gets 0 and points at
    // the element added right after.
    void row(const char* name, const QString& payload, AIChunk::Value expected) {
        QTest::newRow(name) << payload << int(m_expected.size());
        m_expected.push_back(AIChunk{std::move(expected)});
    }

  private slots:
    void parsesPayloads_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("expected");
        m_expected.clear();
        using C = AIChunk;
        const auto json = [](const char* text) { return QString::fromUtf8(text); };

        // The prefix alone decides the type, so an empty body still gives an Output with empty
        // text.
        row("output only prefix", "o:", C::Output{""});
        // Neither the leading blanks nor the line break is trimmed, unlike in a version body.
        row("output kept verbatim", "o:  hi\n", C::Output{"  hi\n"});
        row("thought", "t:why", C::Thought{"why"});
        row("redacted", "r:xyz", C::RedactedThought{"xyz"});
        // The JSON of a thinking block is carried on as raw text and not split into fields.
        row("thinking block", "b:{\"a\":1}", C::ThinkingBlock{"{\"a\":1}"});
        // A version that does not read as a whole number becomes 0 and not Unknown. Whitespace
        // around the number and a sign are accepted, so " 2" with a line break gives 2 and "+3"
        // gives 3, but a blank between digits gives 0.
        row("version empty", "v:", C::Version{0});
        row("version letters", "v:abc", C::Version{0});
        // Twenty nines are about 1e20, beyond any 64-bit integer, and the result is 0, not a
        // wrapped or clamped number.
        row("version out of range", "v:99999999999999999999", C::Version{0});
        row("version trimmed", "v: 2\n", C::Version{2});
        row("version negative", "v:-7", C::Version{-7});
        row("version plus", "v:+3", C::Version{3});
        row("version inner blank", "v:1 2", C::Version{0});
        // The body is half a JSON object. The short form passes it on as it came, without parsing,
        // and has no id to report.
        row("short args fragment", "ta:{\"scene\":", C::ToolArgsDelta{"{\"scene\":", std::nullopt});
        // The long form wraps the fragment in JSON, so it is unescaped once: partial_json arrives
        // as an opening brace and "a" in plain quotes, itself still incomplete.
        row("tool delta", json("tu_delta:{\"id\":\"c1\",\"partial_json\":\"{\\\"a\\\"\"}"),
            C::ToolArgsDelta{"{\"a\"", QStringLiteral("c1")});
        row("tool delta without fragment", json("tu_delta:{\"id\":\"c1\"}"),
            C::Unknown{"tu_delta:", "{\"id\":\"c1\"}"});
        // The id is enough for a finished call: the name stays absent and the input becomes an
        // empty object.
        row("tool end with only id", json("tu_end:{\"id\":\"c1\"}"),
            C::ToolCall{QStringLiteral("c1"), std::nullopt, {}});
        // An input that is not an object counts as an empty one and does not spoil the whole
        // chunk.
        row("tool end with array input", json("tu_end:{\"id\":\"c1\",\"input\":[1]}"),
            C::ToolCall{QStringLiteral("c1"), std::nullopt, {}});
        row("tool end with input", json("tu_end:{\"id\":\"c1\",\"input\":{\"n\":2}}"),
            C::ToolCall{QStringLiteral("c1"), std::nullopt,
                        JSONObject{{QStringLiteral("n"), JSONValue(std::int64_t(2))}}});
        // The long form cannot do without its id, so a name alone gives Unknown.
        row("tool start without id", json("tu_start:{\"name\":\"read_script\"}"),
            C::Unknown{"tu_start:", "{\"name\":\"read_script\"}"});
        row("tool start", json("tu_start:{\"name\":\"read_script\",\"id\":\"c1\",\"index\":3}"),
            C::ToolStart{"read_script", QStringLiteral("c1"), 3});
        // The short form reports no id even when the body carries one.
        row("short tool start", json("ts:{\"name\":\"read_script\",\"id\":\"c1\"}"),
            C::ToolStart{"read_script", std::nullopt, std::nullopt});
        // Here args is text and not an object, so the call keeps its name and gets an empty input.
        row("short tool call", json("tc:{\"name\":\"n\",\"args\":\"x\"}"),
            C::ToolCall{std::nullopt, QStringLiteral("n"), {}});
        // A content of null is a value and gives a result holding null, whereas the next row, with
        // no content at all, gives Unknown.
        row("tool result with null content", json("tu_result:{\"id\":\"c1\",\"content\":null}"),
            C::ToolUseResult{"c1", JSONValue(), std::nullopt, std::nullopt, std::nullopt});
        row("tool result without content", json("tu_result:{\"id\":\"c1\"}"),
            C::Unknown{"tu_result:", "{\"id\":\"c1\"}"});
        // An is_error of false is kept as false, which differs from the absent value expected in
        // the null content row.
        row("tool result with options",
            json("tu_result:{\"id\":\"c1\",\"content\":[true],\"is_error\":false,\"latency_ms\":"
                 "12,\"skill\":\"s\"}"),
            C::ToolUseResult{"c1", JSONValue(JSONValue::Array{JSONValue(true)}), false, 12,
                             QStringLiteral("s")});
        // A location needs both ends. With start alone the location is dropped and the citation
        // still stands.
        row("citation without end",
            json("citation:{\"cited_text\":\"x\",\"index\":1,"
                 "\"location\":{\"start\":2}}"),
            C::Citation{std::nullopt, std::nullopt, "x", std::nullopt, 1});
        row("citation with location",
            json("citation:{\"cited_text\":\"x\",\"index\":1,\"document_id\":\"d\","
                 "\"location\":{\"start\":2,\"end\":5}}"),
            C::Citation{QStringLiteral("d"), std::nullopt, "x", C::CitationLocation{2, 5}, 1});
        // The text "1" is not converted to a number, and here the wrong type costs the whole
        // citation, because the index is required.
        row("citation index as text", json("citation:{\"cited_text\":\"x\",\"index\":\"1\"}"),
            C::Unknown{"citation:", "{\"cited_text\":\"x\",\"index\":\"1\"}"});
        // An index must be a whole number: 1.5 is not rounded and makes the chunk Unknown, while
        // 2.0 in the next row is accepted as 2.
        row("step index 1.5",
            json("plan_step_start:{\"plan_id\":\"p\",\"step_id\":\"s\",\"skill\":\"k\","
                 "\"index\":1.5}"),
            C::Unknown{"plan_step_start:",
                       "{\"plan_id\":\"p\",\"step_id\":\"s\",\"skill\":\"k\",\"index\":1.5}"});
        row("step index 2.0",
            json("plan_step_start:{\"plan_id\":\"p\",\"step_id\":\"s\",\"skill\":\"k\","
                 "\"index\":2.0,\"total\":4}"),
            C::PlanStepStart{"p", "s", "k", std::nullopt, 2, 4});
        row("plan start", json("plan_start:{\"plan_id\":\"p\",\"steps\":3}"),
            C::PlanStart{"p", std::nullopt, 3});
        // A reason of null is treated like a missing one.
        row("plan step end",
            json("plan_step_end:{\"plan_id\":\"p\",\"step_id\":\"s\","
                 "\"status\":\"ok\",\"reason\":null}"),
            C::PlanStepEnd{"p", "s", "ok", std::nullopt});
        row("plan end", json("plan_end:{\"plan_id\":\"p\",\"status\":\"done\",\"summary\":\"x\"}"),
            C::PlanEnd{"p", "done", QStringLiteral("x")});
        row("skill start", json("skill_start:{\"skill\":\"k\",\"plan_id\":\"p\"}"),
            C::SkillStart{"k", QStringLiteral("p"), std::nullopt});
        // The step_id is the number 7 where text is wanted. As the field is optional, it is left
        // out and the chunk survives.
        row("skill end", json("skill_end:{\"skill\":\"k\",\"status\":\"ok\",\"step_id\":7}"),
            C::SkillEnd{"k", std::nullopt, std::nullopt, "ok", std::nullopt});
        row("recoverable error",
            json("recoverable_error:{\"code\":\"rate\",\"message\":\"m\",\"retry_in_ms\":250,"
                 "\"tool_id\":\"t\"}"),
            C::RecoverableError{"rate", "m", std::nullopt, 250, std::nullopt, QStringLiteral("t")});
        row("status", json("status:{\"level\":\"info\",\"message\":\"m\",\"icon\":\"i\"}"),
            C::Status{"info", "m", QStringLiteral("i")});
        row("status empty object", "status:{}", C::Unknown{"status:", "{}"});
        // Valid JSON that is not an object ends up as Unknown, just like an object without the
        // needed fields.
        row("status array", "status:[1]", C::Unknown{"status:", "[1]"});
        row("error object", json("e:{\"error\":\"boom\"}"), C::Error{"boom"});
        // An error chunk falls back to the whole body when it finds no error text, so neither the
        // number here nor the plain text below turns into Unknown.
        row("error number", json("e:{\"error\":5}"), C::Error{"{\"error\":5}"});
        row("error plain text", "e:it broke", C::Error{"it broke"});
        // The first colon ends the prefix and later ones belong to the body, so "zz:a:b" splits
        // into "zz:" and "a:b".
        row("unknown with two colons", "zz:a:b", C::Unknown{"zz:", "a:b"});
        // Without a colon the whole payload takes the place of the prefix and the body is empty.
        row("unknown without colon", "hello", C::Unknown{"hello", ""});
        row("prefix is case-sensitive", "O:x", C::Unknown{"O:", "x"});
    }

    void parsesPayloads() {
        QFETCH(QString, payload);
        QFETCH(int, expected);
        const std::optional<AIChunk> chunk = AIChunkParser::parse(payload);
        QVERIFY(chunk.has_value());
        // The kinds are compared first because QCOMPARE prints both numbers when they differ,
        // while the full comparison below can just report that it failed.
        QCOMPARE(int(chunk->kind()), int(m_expected.at(expected).kind()));
        QVERIFY(*chunk == m_expected.at(expected));
    }

    // An empty payload gives no chunk at all, which callers must tell apart from an Unknown one.
    void emptyPayloadGivesNoChunk() { QCOMPARE(AIChunkParser::parse(QString()), std::nullopt); }

    // With its debug logging on, the parser names each chunk's ids and states as they came.
    void debugLogNamesTheChunk_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("line");
        const auto json = [](const char* text) { return QString::fromUtf8(text); };
        QTest::newRow("plan end") << json("plan_end:{\"plan_id\":\"plan-42\",\"status\":\"done\"}")
                                  << QStringLiteral("parse → .planEnd id=plan-42 status=done");
        QTest::newRow("step end") << json(
                                         "plan_step_end:{\"plan_id\":\"p\",\"step_id\":"
                                         "\"step-7\",\"status\":\"skipped\"}")
                                  << QStringLiteral(
                                         "parse → .planStepEnd stepID=step-7 status=skipped");
        QTest::newRow("skill end") << json("skill_end:{\"skill\":\"rewrite\",\"status\":\"ok\"}")
                                   << QStringLiteral("parse → .skillEnd rewrite status=ok");
        QTest::newRow("tool start") << json("tu_start:{\"name\":\"read_script\",\"id\":\"c1\"}")
                                    << QStringLiteral("parse → .toolStart name=read_script");
        // A call without a name is logged with a dash in its place, so the line keeps its shape.
        QTest::newRow("tool call without name")
            << json("tu_end:{\"id\":\"c1\"}") << QStringLiteral("parse → .toolCall name=—");
        QTest::newRow("tool result") << json("tu_result:{\"id\":\"call-9\",\"content\":1}")
                                     << QStringLiteral("parse → .toolUseResult id=call-9");
        QTest::newRow("status") << json("status:{\"level\":\"warning\",\"message\":\"m\"}")
                                << QStringLiteral("parse → .status level=warning");
    }

    void debugLogNamesTheChunk() {
        QFETCH(QString, payload);
        QFETCH(QString, line);
        // Static because the handler below is passed as a plain function pointer, so its lambda
        // cannot capture anything but can still reach a static. The list outlives the call and is
        // therefore cleared for each row.
        static QStringList logged;
        logged.clear();
        const QString rule = QLatin1String(lcAIChunk().categoryName()) + QStringLiteral(".debug=");
        // Debug output is switched on by a rule naming the parser's own category, since a category
        // with debug disabled would write nothing to catch.
        QLoggingCategory::setFilterRules(rule + QStringLiteral("true"));
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // The handler receives the messages of the whole process, so those of other
                // categories are dropped here. The names are compared as text, not as pointers.
                if (QLatin1String(context.category) == QLatin1String(lcAIChunk().categoryName())) {
                    logged.append(message);
                }
            });
        const std::optional<AIChunk> chunk = AIChunkParser::parse(payload);
        // The handler and the rule are put back before the checks, because a failing QVERIFY
        // returns at once and would skip anything after it.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(rule + QStringLiteral("false"));
        QVERIFY(chunk.has_value());
        QVERIFY2(logged.contains(line), qPrintable(logged.join(QLatin1Char('\n'))));
    }
};

VIVEVOD_REGISTER_TEST(AIChunkParserTest);
#include "AIChunkParserTest.moc"
