// JSON: whatever parses reads back from what the writer makes of it, as the same value, and
// writing that again gives the same bytes; the parser's finding of the pretty form agrees with
// the writer's.
#include "json/JSONValue.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace vivevod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Taken as elements of a deferred array, each element is found in the pretty writer's own
    // form exactly when the writer's check of the parsed value says so.
    const json::Deferral deferral{
        "h", [](json::Ref element, std::string_view text, int depth, bool prettyText) {
            VIVEVOD_FUZZ_CHECK(prettyText == json::Writer::isPrettyText(element, text, depth));
            return std::uint8_t(0);
        }};
    (void)json::Document::parse("{\"h\":[" + bytes + "]}", {}, deferral);

    const auto doc = json::Document::parse(bytes);
    if (!doc) {
        return 0;
    }
    const JSONValue value = JSONValue::fromJson(doc->root());
    for (const auto style : {json::Writer::Style::Canonical, json::Writer::Style::Pretty}) {
        json::Writer writer(style);
        value.toJson(writer);
        const auto written = writer.finish();
        VIVEVOD_FUZZ_CHECK(written.has_value());
        const auto again = json::Document::parse(*written);
        VIVEVOD_FUZZ_CHECK(again.has_value());
        const JSONValue back = JSONValue::fromJson(again->root());
        VIVEVOD_FUZZ_CHECK(back == value);
        json::Writer rewriter(style);
        back.toJson(rewriter);
        const auto rewritten = rewriter.finish();
        VIVEVOD_FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
    }
    return 0;
}
