#pragma once

#include "AIChunk.h"

#include <QString>

#include <optional>

namespace vivevod {

// Turns the payload of one event of the assistant's stream into an AIChunk. A payload is a prefix
// naming its kind ("o:", "tu_start:", ...) followed by a body: plain text for streamed text and
// argument fragments, a decimal number for the wire version, a JSON object for every structured
// kind.
//
// Every non-empty payload gives a chunk: an unknown prefix, or a JSON body without the required
// members of the right kinds, gives `unknown` with the text kept. Only an empty payload gives
// none. Bodies are taken as they are: nothing is trimmed (except the version's number).
//
// Stateless and pure apart from debug log lines (kinds, lengths and ids only); any thread.
struct AIChunkParser {
    static std::optional<AIChunk> parse(const QString& payload);
};

}  // namespace vivevod
