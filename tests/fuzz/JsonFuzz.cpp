// JSON: whatever parses reads back from what the writer makes of it, as the same value, and
// writing that again gives the same bytes; the parser's finding of the pretty form agrees with
// the writer's; a deferred array read in pieces on several threads reads as in one go.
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
    const QByteArray wrapped = "{\"h\":[" + bytes + "]}";
    const auto oneGo = json::Document::parse(wrapped, {}, deferral);
    json::Deferral inPieces = deferral;
    inPieces.splitBytes = 1;
    inPieces.maxThreads = 4;
    const auto pieces = json::Document::parse(wrapped, {}, inPieces);
    VIVEVOD_FUZZ_CHECK(oneGo.has_value() == pieces.has_value());
    if (!oneGo) {
        VIVEVOD_FUZZ_CHECK(oneGo.error().code == pieces.error().code &&
                           oneGo.error().offset == pieces.error().offset);
    } else {
        const auto a = oneGo->root().find("h").elements();
        const auto b = pieces->root().find("h").elements();
        auto j = b.begin();
        for (auto i = a.begin(); i != a.end(); ++i, ++j) {
            VIVEVOD_FUZZ_CHECK(j != b.end());
            VIVEVOD_FUZZ_CHECK((*i).isDeferred() == (*j).isDeferred());
            if ((*i).isDeferred()) {
                VIVEVOD_FUZZ_CHECK((*i).kind() == (*j).kind() &&
                                   (*i).deferredOffset() == (*j).deferredOffset() &&
                                   (*i).deferredText() == (*j).deferredText());
            } else {
                VIVEVOD_FUZZ_CHECK(JSONValue::fromJson(*i) == JSONValue::fromJson(*j));
            }
        }
        VIVEVOD_FUZZ_CHECK(j == b.end());
    }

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
