#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// The map shared by RevisionRanges and AuthorshipRanges: a key (revision level or
// authorship source) to a list of integer lists. Each inner list is meant to be a pair
// [location, length] in UTF-16 code units; it is carried as read, whatever its length.
using MarkRangeList = std::vector<std::vector<std::int64_t>>;
using MarkRangeMap = std::map<QString, MarkRangeList>;

namespace markranges {

// Reads the object {"ranges": {key: [[n, n], ...], ...}}; "ranges" is required.
MarkRangeMap read(json::Ref value, json::DecodeContext& ctx);
// Validates as read() does; marks the context normalized when the object holds members other
// than "ranges".
void check(json::Ref value, json::DecodeContext& ctx);
// Writes {"ranges": {...}}; "ranges" is always written, also when the map is empty.
void write(const MarkRangeMap& ranges, json::Writer& writer);

std::size_t hash(const MarkRangeMap& ranges, std::size_t seed);

// True when a list is a pair that a reader applies to a text of textLength UTF-16 units:
// exactly two members, location >= 0, length >= 1, and not reaching past the end.
bool isApplicablePair(const std::vector<std::int64_t>& pair, std::int64_t textLength);

// Keeps the marks on the characters of the window [keepFrom, keepTo) of a text of textLength
// units and moves them to the start of the new text, which is that window alone: every
// applicable pair is cut to the window and shifted by -keepFrom; a pair that keeps no character,
// and every list that is not an applicable pair of the old text, is dropped. A key whose list
// loses all its pairs this way is removed; a key whose list was empty already stays.
MarkRangeMap trimmed(const MarkRangeMap& ranges, std::int64_t textLength, std::int64_t keepFrom,
                     std::int64_t keepTo);

}  // namespace markranges
}  // namespace vivevod
