// The assistant's stream chunks: each line of the input is one event's payload, parsed once with
// the parser's debug logging off and once with it on (every log line formatted, as a developer
// who turns the category on sees them). Logging changes no chunk; every non-empty payload gives
// one, the empty payload none; an unknown payload keeps its text whole.
#include "AIChunkParser.h"
#include "BackendLogging.h"

#include "FuzzCheck.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vivevod;

namespace {

// Each log line is formatted in full (every argument read) before it reaches the handler, which
// drops it: the fuzzer's output stays its own.
void dropLogLine(QtMsgType, const QMessageLogContext&, const QString&) {}

void setLogging(bool on) {
    QLoggingCategory::setFilterRules(
        QLatin1String(lcAIChunk().categoryName()) +
        (on ? QLatin1String(".debug=true") : QLatin1String(".debug=false")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        qInstallMessageHandler(dropLogLine);
        return true;
    }();
    (void)installed;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> lines = bytes.split('\n');
    std::vector<std::optional<AIChunk>> quiet;
    setLogging(false);
    for (const QByteArray& line : lines) {
        quiet.push_back(AIChunkParser::parse(QString::fromUtf8(line)));
    }
    setLogging(true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString payload = QString::fromUtf8(lines[i]);
        const std::optional<AIChunk> logged = AIChunkParser::parse(payload);
        VIVEVOD_FUZZ_CHECK(quiet[std::size_t(i)] == logged);
        VIVEVOD_FUZZ_CHECK(logged.has_value() == !payload.isEmpty());
        if (const auto* unknown = logged ? logged->as<AIChunk::Unknown>() : nullptr) {
            VIVEVOD_FUZZ_CHECK(unknown->prefix + unknown->body == payload);
        }
    }
    return 0;
}
