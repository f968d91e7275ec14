/*
 * Exercises the JSON parser, the writer, the value type between them and the reader that decodes
 * object fields. Many tests go round the loop of parsing text, converting the root to a JSONValue
 * and writing it again, then compare bytes or values. Others check which error code a bad text
 * gives, and at which byte. A further group defers the elements of one named array: a callback
 * receives each container element with its raw text and returns a small note, and reading on
 * several threads must give the same result as reading in one go.
 */
#include "json/JSONValue.h"
#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

using namespace vivevod;

namespace {

// A failed write returns a marker that is not valid JSON, so a comparison with real output fails
// visibly instead of dereferencing an empty result.
QByteArray write(const JSONValue& v, json::Writer::Style style = json::Writer::Style::Canonical) {
    json::Writer w(style);
    v.toJson(w);
    auto out = w.finish();
    return out ? *out : QByteArray("<write failed>");
}

// The document is a local that dies on return, so callers depend on the JSONValue holding
// everything it needs by itself. A parse failure is logged and gives a marker string, which then
// fails the caller's comparison.
JSONValue read(const QByteArray& text) {
    auto doc = json::Document::parse(text);
    if (!doc) {
        qWarning() << "parse failed:" << doc.error().message();
        return JSONValue(QStringLiteral("<parse failed>"));
    }
    return JSONValue::fromJson(doc->root());
}

// Every value of a parsed document, a deferred element as its place, text and note.
QString describe(json::Ref value) {
    // This test comes before the switch so that a deferred element is shown by its offset, raw
    // text and note, not by its kind. Two documents then describe alike only if those three agree
    // as well.
    if (value.isDeferred()) {
        return QStringLiteral("D(%1,%2,%3)")
            .arg(value.deferredOffset())
            .arg(QString::fromUtf8(value.deferredText()))
            .arg(value.deferredNote());
    }
    switch (value.kind()) {
        case json::Kind::String:
            return u'"' + value.toQString() + u'"';
        case json::Kind::Array: {
            QString out = QStringLiteral("[");
            // Each item is followed by a comma, the last one too, so 1 and 2 give [1,2,]. Strings
            // are not escaped either: the result is meant for comparing, not for parsing.
            for (const json::Ref item : value.elements()) {
                out += describe(item) + u',';
            }
            return out + u']';
        }
        case json::Kind::Object: {
            QString out = QStringLiteral("{");
            for (const auto& member : value.members()) {
                out += member.keyString() + u':' + describe(member.value) + u',';
            }
            return out + u'}';
        }
        case json::Kind::Null:
            return QStringLiteral("null");
        case json::Kind::Bool:
            return value.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
        // The remaining kinds are the numbers. Seventeen significant digits are enough to tell any
        // two doubles apart.
        default:
            return QString::number(*value.number(), 'g', 17);
    }
}

// An element of the arrays below: nested objects with escapes, pretty or not.
JSONValue sampleElement(int i) {
    // For i = 7 the string is a, a quote, b, a line feed and 7, so writing it needs two escapes.
    // The object goes into the list twice, which gives equal text at two different offsets.
    JSONValue::Object inner{{QStringLiteral("n"), JSONValue(std::int64_t(i))},
                            {QStringLiteral("s"), JSONValue(QStringLiteral("a\"b\n%1").arg(i))}};
    return JSONValue(JSONValue::Object{
        {QStringLiteral("id"), JSONValue(std::int64_t(i))},
        {QStringLiteral("list"), JSONValue(JSONValue::Array{JSONValue(inner), JSONValue(inner)})},
    });
}

// The ids run from 0 to count - 1, and id sorts before list, so the pretty text of each element
// starts with its id line. The rows that edit this text by searching for an id rely on that.
QByteArray prettyArray(int count) {
    JSONValue::Array items;
    for (int i = 0; i < count; ++i) {
        items.push_back(sampleElement(i));
    }
    return write(JSONValue(std::move(items)), json::Writer::Style::Pretty);
}

}  // namespace

// The class has no data members: a test keeps its state in locals, so the slots can run in any
// order or alone. A slot whose name ends in _data supplies the rows for the slot named without
// that ending.
class JsonTest : public QObject {
    Q_OBJECT

  private slots:
    void canonicalForm_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("canonical");
        // Negative zero loses its sign: -0 is written back as 0.
        QTest::newRow("scalars") << QByteArray(" [true , false,null, 0, -0 ,\"x\"] ")
                                 << QByteArray("[true,false,null,0,0,\"x\"]");
        QTest::newRow("keys sorted at every depth")
            << QByteArray("{\"b\": {\"z\": 1, \"a\": [ {\"y\":2,\"x\":1} ]}, \"a\": []}")
            << QByteArray("{\"a\":[],\"b\":{\"a\":[{\"x\":1,\"y\":2}],\"z\":1}}");
        // Keys sort by code point: the empty key first, then B (0x42), _ (0x5F), b (0x62) and é
        // (0xE9). Sorting without regard to case would put b and B side by side.
        QTest::newRow("code point order, not case folded")
            << QByteArray("{\"b\":1,\"B\":2,\"é\":3,\"_\":4,\"\":5}")
            << QByteArray("{\"\":5,\"B\":2,\"_\":4,\"b\":1,\"é\":3}");
        QTest::newRow("solidus and controls escaped")
            << QByteArray("[\"a/b\", \"q\\\"\\\\\", \"\\u0001\\t\\n\", \"\\u00e9\\ud83c\\udfac\"]")
            << QByteArray(
                   "[\"a\\/b\",\"q\\\"\\\\\",\"\\u0001\\t\\n\",\"\xc3\xa9\xf0\x9f\x8e\xac\"]");
        // A number with a fraction or exponent becomes an integer when its value is whole, so 1e2
        // gives 100. Underflow is accepted, with 1e-400 read as 0, whereas the overflowing 1e400
        // is refused in the next table.
        QTest::newRow("whole numbers read as integers")
            << QByteArray("[2.0, 1e2, -3.0e0, 2.5, 1e-400]") << QByteArray("[2,100,-3,2.5,0]");
        QTest::newRow("empty containers")
            << QByteArray("{ \"a\" : { }, \"b\" : [ ] }") << QByteArray("{\"a\":{},\"b\":[]}");
    }
    void canonicalForm() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, canonical);
        QCOMPARE(write(read(input)), canonical);
        // Writing is a fixed point: parsing the canonical text gives the same text again.
        QCOMPARE(write(read(canonical)), canonical);
    }

    // The expected codes separate three situations: input that stops too early, a byte that cannot
    // stand where it is, and a token that starts well but is malformed. The rows below sit close
    // to the borders between them.
    void rejectsWhatIsNotJson_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        using C = json::ParseError::Code;
        QTest::newRow("empty") << QByteArray("  ") << int(C::Empty);
        QTest::newRow("trailing comma") << QByteArray("[1,]") << int(C::UnexpectedCharacter);
        QTest::newRow("trailing comma in object")
            << QByteArray("{\"a\":1,}") << int(C::UnexpectedCharacter);
        // The array is already complete when the slashes come, so they count as trailing text and
        // not as a bad character inside the value.
        QTest::newRow("comment") << QByteArray("[1] // no") << int(C::TrailingCharacters);
        QTest::newRow("two values") << QByteArray("{} {}") << int(C::TrailingCharacters);
        // The 0 is a complete number by itself, so the 1 after it is reported as a character out
        // of place and not as a bad number.
        QTest::newRow("leading zero") << QByteArray("[01]") << int(C::UnexpectedCharacter);
        QTest::newRow("bare fraction") << QByteArray("[1.]") << int(C::InvalidNumber);
        QTest::newRow("plus sign") << QByteArray("[+1]") << int(C::UnexpectedCharacter);
        QTest::newRow("overflowing double") << QByteArray("[1e400]") << int(C::InvalidNumber);
        QTest::newRow("bad escape") << QByteArray("[\"\\x\"]") << int(C::InvalidString);
        QTest::newRow("short unicode escape")
            << QByteArray("[\"\\u12g4\"]") << int(C::InvalidString);
        QTest::newRow("raw control character") << QByteArray("[\"a\nb\"]") << int(C::InvalidString);
        // The bytes C0 AF would be a slash spread over two bytes; UTF-8 allows only the shortest
        // form.
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]") << int(C::InvalidUtf8);
        // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 may not encode.
        QTest::newRow("encoded surrogate")
            << QByteArray("[\"\xed\xa0\x80\"]") << int(C::InvalidUtf8);
        // E2 announces three bytes, but the closing quote comes in place of the third.
        QTest::newRow("truncated UTF-8") << QByteArray("[\"\xe2\x82\"]") << int(C::InvalidUtf8);
        QTest::newRow("unterminated string") << QByteArray("[\"abc") << int(C::UnexpectedEnd);
        QTest::newRow("unterminated string with an escape")
            << QByteArray("[\"a\\nbc") << int(C::UnexpectedEnd);
        QTest::newRow("input ends in an escape")
            << QByteArray("[\"a\\n\\") << int(C::UnexpectedEnd);
        // The closing quote arrives where a hex digit is due. Input remains after it, so this is a
        // malformed string and not an early end.
        QTest::newRow("unicode escape cut by the closing quote")
            << QByteArray("[\"a\\n\\u12\"]") << int(C::InvalidString);
        // The escaped quote does not close the string, so the bracket becomes part of its content
        // and the input then runs out.
        QTest::newRow("escaped quote then end") << QByteArray("[\"a\\\"]") << int(C::UnexpectedEnd);
        QTest::newRow("unterminated object") << QByteArray("{\"a\":1") << int(C::UnexpectedEnd);
        QTest::newRow("single quotes") << QByteArray("['a']") << int(C::UnexpectedCharacter);
        QTest::newRow("NaN") << QByteArray("[NaN]") << int(C::UnexpectedCharacter);
        // Each letter present matches the literal true, so the fault is the missing rest. NaN
        // above fails at its first letter instead.
        QTest::newRow("truncated literal") << QByteArray("[tru") << int(C::UnexpectedEnd);
    }
    // Strings are scanned in blocks of bytes: a special byte must be found wherever it falls
    // relative to a block, in strings with and without escapes.
    void stringsAreReadWhereverTheirSpecialBytesFall() {
        struct Special {
            QByteArray encoded;  // as written inside the JSON string
            QByteArray decoded;  // empty: the string is refused
            // 0 means the string is accepted, otherwise this is the expected ParseError code. The
            // codes used in this table must therefore differ from 0.
            int code;
        };
        using C = json::ParseError::Code;
        // Accepted cases: three escapes, then a two-byte and a four-byte character. Refused cases:
        // a raw control byte, a byte that never occurs in UTF-8, and a lead byte followed by the
        // letter a or the closing quote instead of its continuation.
        const std::vector<Special> specials = {{"\\\"", "\"", 0},
                                               {"\\\\", "\\", 0},
                                               {"\\u0001", "\x01", 0},
                                               {"\xc3\xa9", "\xc3\xa9", 0},
                                               {"\xf0\x9f\x8e\xac", "\xf0\x9f\x8e\xac", 0},
                                               {"\x01", "", int(C::InvalidString)},
                                               {"\xff", "", int(C::InvalidUtf8)},
                                               {"\xc3", "", int(C::InvalidUtf8)}};
        // Every length from 0 to 40 is tried with each position in it, which makes 861 pairs,
        // times 8 specials and 2 prefixes. The special byte starts at offset 2 + at in the text,
        // or at 4 + at when the escaped line feed comes first.
        for (const bool escapedBefore : {false, true}) {
            for (int length = 0; length <= 40; ++length) {
                for (int at = 0; at <= length; ++at) {
                    for (const Special& special : specials) {
                        QByteArray plain(length, 'a');
                        QByteArray text = plain;
                        text.insert(at, special.encoded);
                        QByteArray expected = plain;
                        expected.insert(at, special.decoded);
                        if (escapedBefore) {
                            text.prepend("\\n");
                            expected.prepend("\n");
                        }
                        auto doc = json::Document::parse("[\"" + text + "\"]");
                        // Names the failing combination, since the line number of a check inside
                        // four loops would not. The special bytes appear in hex because some of
                        // them cannot be printed: é shows as c3a9.
                        const QByteArray where = "length " + QByteArray::number(length) + " at " +
                                                 QByteArray::number(at) + " " +
                                                 special.encoded.toHex();
                        if (special.code != 0) {
                            // The order matters: the error may be read only once the parse is
                            // known to have failed.
                            QVERIFY2(!doc && int(doc.error().code) == special.code, where);
                            continue;
                        }
                        QVERIFY2(doc, where);
                        const json::Ref item = *doc->root().elements().begin();
                        // The view gets its length explicitly, so the comparison covers size and
                        // content without looking for a terminating zero.
                        QVERIFY2(item.utf8() == std::string_view(expected.constData(),
                                                                 std::size_t(expected.size())),
                                 where);
                    }
                }
            }
        }
    }

    void rejectsWhatIsNotJson() {
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        auto doc = json::Document::parse(input);
        // A failed QVERIFY leaves the function, so error() on the next line is reached only when
        // there is an error.
        QVERIFY(!doc);
        QCOMPARE(int(doc.error().code), code);
    }

    void limitsAreEnforcedWithoutCrashing() {
        // Far deeper than any stack could recurse through.
        const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
        auto doc = json::Document::parse(deep);
        QVERIFY(!doc);
        QCOMPARE(doc.error().code, json::ParseError::Code::TooDeep);

        // Objects count towards the depth limit just as arrays do: 600 of them, one inside the
        // other, already exceed the default.
        const QByteArray objects = QByteArray("{\"a\":").repeated(600) + "1" + QByteArray(600, '}');
        QCOMPARE(json::Document::parse(objects).error().code, json::ParseError::Code::TooDeep);

        json::Limits small;
        // Only containers count as levels: with a limit of 3, a number inside three arrays passes
        // and one inside four does not.
        small.maxDepth = 3;
        QVERIFY(json::Document::parse("[[[1]]]", small));
        QVERIFY(!json::Document::parse("[[[[1]]]]", small));

        // The text is 5 bytes long against a limit of 4. Its single level of nesting is within the
        // depth limit still set to 3, so only the size can cause the error.
        small.maxBytes = 4;
        QCOMPARE(json::Document::parse("[1,2]", small).error().code,
                 json::ParseError::Code::TooLarge);
    }

    void numberCasesFollowTheirRanges() {
        // The literals sit on both sides of each range border. A whole number takes the signed
        // 64-bit case if it fits, then the unsigned one, then a double. Thus 2^63 - 1 is signed,
        // 2^63 and 2^64 - 1 are unsigned, and 2^64 is a double.
        const JSONValue v = read(
            "[1, -1, 2.5, \"1\", true, null, 9223372036854775807, 9223372036854775808,"
            " 18446744073709551615, 18446744073709551616, -9223372036854775808,"
            " -9223372036854775809, 9223372036854775808.0]");
        const auto& a = *v.asArray();
        QCOMPARE(a.size(), std::size_t(13));
        QCOMPARE(a[0], JSONValue(std::int64_t(1)));
        QCOMPARE(a[1], JSONValue(std::int64_t(-1)));
        QCOMPARE(a[2], JSONValue(2.5));
        QCOMPARE(a[3], JSONValue(QStringLiteral("1")));
        QCOMPARE(a[4], JSONValue(true));
        QVERIFY(a[5].isNull());
        QCOMPARE(a[6], JSONValue(std::numeric_limits<std::int64_t>::max()));
        QCOMPARE(a[7], JSONValue(std::uint64_t(9223372036854775808ULL)));
        QCOMPARE(a[8], JSONValue(std::numeric_limits<std::uint64_t>::max()));
        QCOMPARE(a[9], JSONValue(18446744073709551616.0));
        QCOMPARE(a[10], JSONValue(std::numeric_limits<std::int64_t>::min()));
        // This literal rounds to -2^63 as a double, the same quantity as the entry before it, yet
        // it must stay a double and not turn into the signed minimum.
        QCOMPARE(a[11], JSONValue(-9223372036854775809.0));
        // The same digits without the fraction gave the unsigned case in a[7]; with .0 the value
        // is out of signed range and becomes a double.
        QCOMPARE(a[12], JSONValue(9223372036854775808.0));
        // The cases never compare equal across kinds.
        QVERIFY(JSONValue(std::int64_t(1)) != JSONValue(std::uint64_t(1)));
        QVERIFY(JSONValue(std::int64_t(1)) != JSONValue(1.0));
        QVERIFY(JSONValue(true) != JSONValue(std::int64_t(1)));
        // Every value reads back from what was written, a whole double beyond 2^53 too.
        QCOMPARE(read(write(v)), v);
        // Written in plain digits, this double would read back as the signed 64-bit minimum, which
        // is another case and compares unequal. The exponent keeps the two apart.
        QVERIFY(write(JSONValue(-9223372036854775808.0)).contains('e'));
    }

    void doublesRoundTripExactly_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("tenth") << 0.1;
        QTest::newRow("third") << 1.0 / 3.0;
        // The largest finite double. It is a whole number, but far beyond both integer ranges, so
        // it still reads back as a double.
        QTest::newRow("huge") << 1.7976931348623157e308;
        // The smallest positive double, where a reader that flushes tiny values to zero would lose
        // it.
        QTest::newRow("denormal") << 4.9406564584124654e-324;
        QTest::newRow("negative") << -123456.789;
        QTest::newRow("milliseconds") << 1765612800123.5;
    }
    void doublesRoundTripExactly() {
        QFETCH(double, value);
        const JSONValue back = read(write(JSONValue(value)));
        QVERIFY(back.asDouble());
        QCOMPARE(*back.asDouble(), value);
    }

    // JSON has no form for infinity or NaN. The writer does not report this at value(): the calls
    // that follow go on as usual, and the error comes out of finish(), so a caller has one place
    // to check.
    void writerFailsOnNonFiniteNumbers() {
        for (double bad :
             {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::quiet_NaN()}) {
            json::Writer w;
            w.beginObject();
            w.key("a");
            w.value(bad);
            w.endObject();
            auto out = w.finish();
            QVERIFY(!out);
            QCOMPARE(out.error().code, json::WriteError::Code::NonFiniteNumber);
        }
    }

    // Keys go in as version, current, history and come out sorted, and so do the keys of the
    // nested object, where z is written before a/b. Each key call must be followed by exactly one
    // value, which may be a whole container.
    void writerSortsMembersWrittenInAnyOrder() {
        json::Writer w(json::Writer::Style::Pretty);
        w.beginObject();
        w.key("version");
        w.value(1);
        w.key("current");
        w.beginObject();
        w.key("z");
        w.beginArray();
        w.value(QStringLiteral("x"));
        w.beginObject();
        w.endObject();
        w.endArray();
        w.key(QStringLiteral("a/b"));
        w.nullValue();
        w.endObject();
        w.key("history");
        w.beginArray();
        w.endArray();
        w.endObject();
        auto out = w.finish();
        QVERIFY(out);
        // The pretty form uses two spaces per level and a colon with a space on either side. Empty
        // containers stay on one line, and no line feed follows the last brace.
        QCOMPARE(*out, QByteArray("{\n"
                                  "  \"current\" : {\n"
                                  "    \"a\\/b\" : null,\n"
                                  "    \"z\" : [\n"
                                  "      \"x\",\n"
                                  "      {}\n"
                                  "    ]\n"
                                  "  },\n"
                                  "  \"history\" : [],\n"
                                  "  \"version\" : 1\n"
                                  "}"));
        // The pretty form reads back to the same value as the canonical one.
        QCOMPARE(
            write(read(*out)),
            QByteArray(
                "{\"current\":{\"a\\/b\":null,\"z\":[\"x\",{}]},\"history\":[],\"version\":1}"));
    }

    // The parser tells, for each element of a deferred array, whether its text is the pretty
    // writer's own form; that must agree with the writer's check of the parsed value.
    void deferredElementsKnowTheirPrettyForm_data() {
        // Each element is judged as it would stand inside an array that is itself a member of the
        // root object. Its own members are therefore indented by 6 spaces and its closing bracket
        // by 4.
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("pretty");
        QTest::newRow("members and nesting")
            << QByteArray(
                   "{\n      \"a\" : 1,\n      \"b\" : [\n        true,\n        null\n"
                   "      ],\n      \"c\" : \"x\\/y\\n\\u0001 caf\xc3\xa9\"\n    }")
            << true;
        QTest::newRow("empty containers")
            << QByteArray("{\n      \"a\" : {},\n      \"b\" : []\n    }") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("space in empty object") << QByteArray("{ }") << false;
        // The writer puts an empty container on one line, so even a well-indented split form is
        // not its own.
        QTest::newRow("empty array on two lines") << QByteArray("[\n    ]") << false;
        QTest::newRow("numbers") << QByteArray("[\n      -12,\n      0.5,\n      1.25\n    ]")
                                 << true;
        // The writer would print this value as 1, and the two numbers below as 100 and 0. A
        // different spelling of the same number is enough to fail the check.
        QTest::newRow("whole double") << QByteArray("[\n      1.0\n    ]") << false;
        QTest::newRow("exponent") << QByteArray("[\n      1e2\n    ]") << false;
        QTest::newRow("negative zero") << QByteArray("[\n      -0\n    ]") << false;
        // This is 2^53 + 1, the first whole number that a double cannot hold; it does not count as
        // pretty even though its digits are plain.
        QTest::newRow("integer beyond 2^53")
            << QByteArray("[\n      9007199254740993\n    ]") << false;
        QTest::newRow("unescaped slash") << QByteArray("[\n      \"a/b\"\n    ]") << false;
        // Escapes must be the ones the writer would choose: none for a letter, lower-case hex
        // digits, the short form where it exists, and raw UTF-8 for characters beyond the basic
        // plane.
        QTest::newRow("escaped letter") << QByteArray("[\n      \"\\u0041\"\n    ]") << false;
        QTest::newRow("upper-case hex") << QByteArray("[\n      \"\\u001F\"\n    ]") << false;
        QTest::newRow("lower-case hex") << QByteArray("[\n      \"\\u001f\"\n    ]") << true;
        QTest::newRow("long form of a short escape")
            << QByteArray("[\n      \"\\u000a\"\n    ]") << false;
        QTest::newRow("escaped surrogate pair")
            << QByteArray("[\n      \"\\ud83d\\ude00\"\n    ]") << false;
        QTest::newRow("keys out of order")
            << QByteArray("{\n      \"b\" : 1,\n      \"a\" : 2\n    }") << false;
        // Keys must rise strictly, so an equal neighbour fails just like one out of order.
        QTest::newRow("repeated key")
            << QByteArray("{\n      \"a\" : 1,\n      \"a\" : 2\n    }") << false;
        QTest::newRow("escaped key out of order")
            << QByteArray("{\n      \"b\" : 1,\n      \"\\u0001\" : 2\n    }") << false;
        QTest::newRow("deeper indentation") << QByteArray("{\n        \"a\" : 1\n    }") << false;
        QTest::newRow("closing bracket indented")
            << QByteArray("{\n      \"a\" : 1\n      }") << false;
        QTest::newRow("tab") << QByteArray("{\n\t\"a\" : 1\n    }") << false;
        QTest::newRow("carriage return") << QByteArray("{\r\n      \"a\" : 1\n    }") << false;
        QTest::newRow("space before comma")
            << QByteArray("{\n      \"a\" : 1 ,\n      \"b\" : 2\n    }") << false;
        QTest::newRow("comma on its own line")
            << QByteArray("{\n      \"a\" : 1\n    ,\n      \"b\" : 2\n    }") << false;
        QTest::newRow("compact separator") << QByteArray("{\n      \"a\": 1\n    }") << false;
        QTest::newRow("compact") << QByteArray("{\"a\":1}") << false;
    }
    void deferredElementsKnowTheirPrettyForm() {
        QFETCH(QByteArray, element);
        QFETCH(bool, pretty);
        std::vector<std::pair<bool, bool>> seen;  // the parser's answer, the writer's
        // Elements of the member h that are containers go to this callback, and the byte it
        // returns is kept as their note. It asks the writer about the same value, text and depth,
        // so the two answers can be compared side by side.
        const json::Deferral deferral{
            "h", [&](json::Ref value, std::string_view text, int depth, bool prettyText) {
                seen.emplace_back(prettyText, json::Writer::isPrettyText(value, text, depth));
                return std::uint8_t(0);
            }};
        // The element twice, to see that one element's form does not leak into the next.
        const QByteArray doc = "{\"h\":[" + element + ", [1], " + element + "]}";
        QVERIFY(json::Document::parse(doc, {}, deferral));
        // This must come first, because the checks below index three entries. They also rely on
        // the calls arriving in the order of the elements.
        QCOMPARE(seen.size(), std::size_t(3));
        QCOMPARE(seen[0].second, pretty);
        QCOMPARE(seen[0].first, pretty);
        // The compact [1] lies between the two copies. It must be refused even after a pretty
        // element, and must not spoil the answer for the one that follows.
        QCOMPARE(seen[1].first, false);
        QCOMPARE(seen[2].first, pretty);
    }

    // A deferred array read on several threads reads exactly as in one go: the same elements,
    // texts and notes, or the same error at the same byte, whatever the cuts land on.
    void deferredArraysReadInPiecesAsInOneGo_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("joins");  // the pieces join up: each element is checked once
        // The pretty writer's layout, then another member whose elements look the same.
        const QByteArray pretty =
            write(JSONValue(JSONValue::Object{
                      {QStringLiteral("a"), JSONValue(std::int64_t(1))},
                      {QStringLiteral("h"), JSONValue(JSONValue::Array{})},
                      {QStringLiteral("z"),
                       JSONValue(JSONValue::Array{sampleElement(90), sampleElement(91)})}}),
                  json::Writer::Style::Pretty);
        const QByteArray elements = prettyArray(40);
        // The array was written as a root, so each line after the first needs two more spaces to
        // stand as a member. Line feeds inside strings are escaped, so the replacement touches
        // layout only. The copy is needed because replace edits in place.
        const QByteArray nested = QByteArray(elements).replace("\n", "\n  ");
        const QByteArray whole = QByteArray(pretty).replace("\"h\" : []", "\"h\" : " + nested);
        QTest::newRow("pretty, with look-alikes after the array") << whole << true;
        QTest::newRow("pretty, the array last") << "{\n  \"h\" : " + nested + "\n}" << true;
        // Members laid out like the array's elements, inside every element.
        QTest::newRow("cuts inside elements")
            << QByteArray(whole).replace("\"id\" : ", "\"c\" : [{},\n    {}],\n      \"id\" : ")
            << false;
        // A bare 2 goes in just before the element with id 20. It is not a container, so it stays
        // an ordinary value between deferred ones.
        QTest::newRow("a number among the elements")
            << QByteArray(whole).replace("},\n    {\n      \"id\" : 20,",
                                         "},\n    2,\n    {\n      \"id\" : 20,")
            << false;
        // The doubled comma sits deep in the array, after thirty sound elements. The error must be
        // reported there, whichever thread meets it.
        QTest::newRow("an error in a later element")
            << QByteArray(whole).replace("\"id\" : 30,", "\"id\" : 30,,") << false;
        // The text stops in the middle of an element, so neither the array nor the root object is
        // ever closed.
        QTest::newRow("cut off") << whole.first(whole.indexOf("\"id\" : 35,")) << false;
    }
    void deferredArraysReadInPiecesAsInOneGo() {
        QFETCH(QByteArray, text);
        QFETCH(bool, joins);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        int calls = 0;
        // The callback may run on several threads at once, so the shared set and counter are
        // touched only under the lock. The note is worked out after the lock is released, from the
        // arguments alone, so it does not depend on the thread or on the order of calls.
        const auto check = [&](json::Ref element, std::string_view kept, int depth, bool pretty) {
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                ++calls;
            }
            const auto id = element.find("id").wholeInt64().value_or(-1);
            // Mixes all the arguments into one byte, so that a wrong one is likely to show in the
            // note. With id 3, a text of 100 bytes, depth 2 and pretty true: 21 + 100 is 0x79, xor
            // 0x20 gives 0x59, xor 1 gives 0x58.
            return std::uint8_t(std::uint8_t(id * 7 + std::int64_t(kept.size())) ^
                                std::uint8_t(depth << 4) ^ std::uint8_t(pretty));
        };
        // The reference reading in one go: 2^40 here is far above the size of the text, while the
        // parses below pass 1 and a number of threads.
        const auto expected = json::Document::parse(text, {}, {"h", check, qsizetype(1) << 40});
        for (const int maxThreads : {2, 3, 7}) {
            // The reference parse and the earlier rounds use the same callback, so their threads
            // and calls must be cleared before counting again.
            threads.clear();
            calls = 0;
            const auto got = json::Document::parse(text, {}, {"h", check, 1, maxThreads});
            // Without calls from at least two threads, the comparison below would say nothing
            // about reading in pieces.
            QVERIFY(threads.size() > 1);
            QCOMPARE(got.has_value(), expected.has_value());
            if (expected) {
                QCOMPARE(describe(got->root()), describe(expected->root()));
                // The array holds 40 container elements. This guards against two results that
                // agree only because nothing was deferred in either.
                QVERIFY(describe(expected->root()).count(u"D(") >= 40);
            } else {
                QCOMPARE(got.error().code, expected.error().code);
                QCOMPARE(got.error().offset, expected.error().offset);
            }
            if (joins) {
                // Forty elements need forty calls, which leaves room for two repeats. Reading the
                // whole array a second time would come to about 80.
                QVERIFY2(calls <= 42, qPrintable(QString::number(calls)));
            }
        }
    }

    void deferredElementsThatAreNotContainersKeepTheirValues() {
        const json::Deferral deferral{
            "h", [](json::Ref, std::string_view, int, bool) { return std::uint8_t(0); }};
        // A deferred array stands between two strings with escapes of their own, so its handling
        // must not disturb the decoded text of its neighbours.
        const auto doc =
            json::Document::parse("{\"h\":[\"a\\nb\", [\"c\\td\"], \"e\\\"f\", 2]}", {}, deferral);
        QVERIFY(doc);
        std::vector<json::Ref> items;
        for (const json::Ref item : doc->root().find("h").elements()) {
            items.push_back(item);
        }
        QCOMPARE(items.size(), std::size_t(4));
        QCOMPARE(items[0].utf8(), std::string_view("a\nb"));
        QVERIFY(items[1].isDeferred());
        // The deferred text is the source as written, with the backslash and t still two
        // characters, while the plain strings around it are already decoded.
        QCOMPARE(items[1].deferredText(), std::string_view("[\"c\\td\"]"));
        QCOMPARE(items[2].utf8(), std::string_view("e\"f"));
        QCOMPARE(items[3].wholeInt64(), std::optional<std::int64_t>(2));
    }

    void loneSurrogatesBecomeReplacementCharacters() {
        // The letter between the halves keeps them from forming a valid pair, so each one is lone.
        const QString text = QString(QChar(0xD800)) + QStringLiteral("a") + QChar(0xDC00);
        const QByteArray out = write(JSONValue(text));
        // Each lone half becomes U+FFFD, the bytes EF BF BD. The literal is split before the a
        // because that letter would otherwise be taken as a further hex digit of \xbd.
        QCOMPARE(out, QByteArray("\"\xef\xbf\xbd"
                                 "a\xef\xbf\xbd\""));
        // Escaped lone surrogates read the same way.
        QCOMPARE(read("[\"\\ud800a\\udc00\"]"),
                 JSONValue(JSONValue::Array{JSONValue(QStringLiteral("\uFFFDa\uFFFD"))}));
    }

    void objectReaderTreatsNullAsMissing() {
        auto doc = json::Document::parse("{\"s\":\"x\",\"n\":null,\"i\":2.0,\"f\":2.5,\"b\":true}");
        QVERIFY(doc);
        json::DecodeContext ctx;
        json::ObjectReader r(doc->root(), ctx);
        QCOMPARE(r.string("s"), QStringLiteral("x"));
        QCOMPARE(r.optString("n"), std::nullopt);
        QCOMPARE(r.optString("missing"), std::nullopt);
        // The source has 2.0, which is whole and so serves as an integer.
        QCOMPARE(r.integer("i"), std::int64_t(2));
        QCOMPARE(r.number("f"), 2.5);
        QCOMPARE(r.boolean("b"), true);
        QVERIFY(!ctx.failed());

        // The getter returns normally and the failure is noted in the context, so the caller has
        // to ask ctx. Null gives the same code as an absent key.
        r.string("n");  // required and null
        QVERIFY(ctx.failed());
        QCOMPARE(ctx.error()->code, json::DecodeError::Code::KeyNotFound);

        // Each further failure gets a fresh context, so the error examined can only come from the
        // call just made.
        json::DecodeContext ctx2;
        json::ObjectReader r2(doc->root(), ctx2);
        r2.integer("f");  // a fraction is not an integer
        QVERIFY(ctx2.failed());
        json::DecodeContext ctx3;
        json::ObjectReader r3(doc->root(), ctx3);
        // Optional excuses a null or missing field, not one of another type.
        r3.optBool("s");  // wrong type fails even when optional
        QVERIFY(ctx3.failed());
        QCOMPARE(ctx3.error()->code, json::DecodeError::Code::TypeMismatch);
        QCOMPARE(ctx3.error()->path, QStringLiteral("s"));
    }

    // Matching is exact, so Version stays although version is known, and a known key that the
    // object lacks, here current, does no harm. Of the five members four remain. A null member is
    // kept as a null value, unlike in the optional getters, which treat it as missing.
    void unknownFieldsSkipKnownKeysExactly() {
        auto doc = json::Document::parse(
            "{\"version\":1,\"Version\":2,\"\":null,\"extra\":{},\"list\":[]}");
        QVERIFY(doc);
        json::DecodeContext ctx;
        json::ObjectReader r(doc->root(), ctx);
        const JSONObject unknown = r.unknownFields({"version", "current"});
        QCOMPARE(unknown.size(), std::size_t(4));
        QVERIFY(unknown.contains(QStringLiteral("Version")));
        QVERIFY(unknown.at(QString()).isNull());
        QCOMPARE(unknown.at(QStringLiteral("extra")), JSONValue(JSONValue::Object{}));
        QCOMPARE(unknown.at(QStringLiteral("list")), JSONValue(JSONValue::Array{}));
    }
};

VIVEVOD_REGISTER_TEST(JsonTest);
#include "JsonTest.moc"
