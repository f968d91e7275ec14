// The JSON reader: the parser that writes the tape and the views (Ref) that read it. Both follow
// the tape's layout node for node, and the parser's pretty-form tracking mirrors the writer's
// rules, so they are kept in one file rather than split along the tape.
#include "json/JsonDocument.h"

#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vivevod::json {

QString ParseError::message() const {
    const char* what = "";
    switch (code) {
        case Code::Empty:
            what = "no JSON value";
            break;
        case Code::TooLarge:
            what = "document too large";
            break;
        case Code::TooDeep:
            what = "document nested too deeply";
            break;
        case Code::UnexpectedCharacter:
            what = "unexpected character";
            break;
        case Code::UnexpectedEnd:
            what = "unexpected end of document";
            break;
        case Code::InvalidNumber:
            what = "invalid number";
            break;
        case Code::InvalidString:
            what = "invalid string";
            break;
        case Code::InvalidUtf8:
            what = "invalid UTF-8";
            break;
        case Code::TrailingCharacters:
            what = "characters after the JSON value";
            break;
    }
    return QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(offset);
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

template <typename Word>
Word loadWord(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// True when the `count` bytes at p are all spaces. A run of 4 bytes or more is read as words, the
// last of which may overlap the one before (never reading outside the run).
[[gnu::always_inline]] inline bool allSpaces(const char* p, std::size_t count) {
    constexpr std::uint64_t kSpaces8 = 0x2020202020202020ULL;
    constexpr std::uint32_t kSpaces4 = 0x20202020U;
    if (count >= 8) {
        for (; count > 8; p += 8, count -= 8) {
            if (loadWord<std::uint64_t>(p) != kSpaces8) {
                return false;
            }
        }
        return loadWord<std::uint64_t>(p + count - 8) == kSpaces8;
    }
    if (count >= 4) {
        return loadWord<std::uint32_t>(p) == kSpaces4 &&
               loadWord<std::uint32_t>(p + count - 4) == kSpaces4;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (p[i] != ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

char* Document::StringArena::allocate(std::size_t bytes) {
    constexpr std::size_t kBlockSize = std::size_t(64) << 10;
    while (m_current < m_blocks.size()) {
        Block& block = m_blocks[m_current];
        if (block.size - m_used >= bytes) {
            char* at = block.data.get() + m_used;
            m_used += bytes;
            return at;
        }
        ++m_current;
        m_used = 0;
    }
    const std::size_t size = std::max(kBlockSize, bytes);
    m_blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size});
    m_current = m_blocks.size() - 1;
    m_used = bytes;
    return m_blocks.back().data.get();
}

// Recursive-descent parser writing a flat tape. Depth is bounded by Limits::maxDepth, so the
// recursion is bounded too.
//
// The elements of a deferred array are parsed with `Pretty` set: the parser then also notes, in
// m_pretty, whether the text is exactly what Writer's Pretty style writes for the value (the
// layout, member order, escapes and number spellings that Writer::isPrettyText checks against a
// parsed value), so that a kept element needs no second walk over its text.
class Parser {
  public:
    Parser(Document& doc, Limits limits, const Deferral* deferral)
        : m_doc(doc),
          m_limits(limits),
          m_deferral(deferral),
          m_begin(doc.m_input.constData()),
          m_p(m_begin),
          m_end(m_begin + doc.m_input.size()) {}

    std::optional<ParseError> run() {
        // Rough tape size guess: one node per 8 bytes keeps reallocation rare on typical files.
        // Under a deferral most of the text is kept as text, so the tape starts smaller.
        std::size_t nodes = std::size_t(m_end - m_begin) / 8 + 4;
        if (m_deferral != nullptr) {
            nodes = std::min(nodes, kDeferredTapeGuess);
        }
        m_doc.m_tape.reserve(nodes);
        skipWhitespace();
        if (m_p == m_end) {
            return fail(ParseError::Code::Empty);
        }
        if (!parseValue<false>(0)) {
            return m_error;
        }
        skipWhitespace();
        if (m_p != m_end) {
            return fail(ParseError::Code::TrailingCharacters);
        }
        return std::nullopt;
    }

  private:
    using Node = Document::Node;

    static constexpr std::size_t kDeferredTapeGuess = std::size_t(1) << 16;

    ParseError fail(ParseError::Code code) {
        m_error = ParseError{code, qsizetype(m_p - m_begin)};
        return *m_error;
    }

    void skipWhitespace() {
        while (m_p != m_end) {
            // Indentation comes in long runs of spaces: take them eight at a time.
            if (m_end - m_p >= 8) {
                std::uint64_t v;
                std::memcpy(&v, m_p, 8);
                if (v == 0x2020202020202020ULL) {
                    m_p += 8;
                    continue;
                }
            }
            if (!isSpace(*m_p)) {
                return;
            }
            ++m_p;
        }
    }

    // Whitespace where the pretty writer starts a new line indented `depth` levels.
    template <bool Pretty>
    void lineBreak(int depth) {
        if constexpr (Pretty) {
            if (m_pretty) {
                const auto spaces = std::size_t(depth) * 2;
                if (std::size_t(m_end - m_p) > spaces + 1 && *m_p == '\n' &&
                    allSpaces(m_p + 1, spaces) && !isSpace(m_p[spaces + 1])) {
                    m_p += spaces + 1;
                    return;
                }
                m_pretty = false;
            }
        }
        skipWhitespace();
    }

    // The separator between a key and its value: " : " in the pretty form.
    template <bool Pretty>
    bool keySeparator() {
        if constexpr (Pretty) {
            if (m_pretty) {
                if (m_end - m_p > 3 && std::memcmp(m_p, " : ", 3) == 0 && !isSpace(m_p[3])) {
                    m_p += 3;
                    return true;
                }
                m_pretty = false;
            }
        }
        skipWhitespace();
        if (m_p == m_end) {
            fail(ParseError::Code::UnexpectedEnd);
            return false;
        }
        if (*m_p != ':') {
            fail(ParseError::Code::UnexpectedCharacter);
            return false;
        }
        ++m_p;
        skipWhitespace();
        return true;
    }

    // After a member or element: ',' straight away, or the closing bracket on its own line.
    // Leaves m_p on the ',' or the bracket (or whatever stands there instead).
    template <bool Pretty>
    void afterItem(int depth) {
        if constexpr (Pretty) {
            if (m_p != m_end && *m_p == ',') {
                return;
            }
            lineBreak<Pretty>(depth - 1);
            if (m_p != m_end && *m_p == ',') {
                m_pretty = false;
            }
        } else {
            skipWhitespace();
        }
    }

    enum class Next { item, closed, failed };

    // After an item of a container that `close` ends: past the "," when another item follows
    // (and its line break), past `close` when the container ends; an error otherwise.
    template <bool Pretty>
    Next nextItem(int depth, char close) {
        afterItem<Pretty>(depth);
        if (m_p == m_end) {
            fail(ParseError::Code::UnexpectedEnd);
            return Next::failed;
        }
        if (*m_p == ',') {
            ++m_p;
            lineBreak<Pretty>(depth);
            return Next::item;
        }
        if (*m_p == close) {
            ++m_p;
            return Next::closed;
        }
        fail(ParseError::Code::UnexpectedCharacter);
        return Next::failed;
    }

    // Called for every value: inline, with the rare growth of the tape out of the way.
    [[gnu::always_inline]] std::uint32_t push(Kind kind) {
        std::vector<Node>& tape = m_doc.m_tape;
        if (tape.size() == tape.capacity()) [[unlikely]] {
            growTape();
        }
        Node n;
        n.kind = kind;
        n.u = 0;
        tape.push_back(n);
        return std::uint32_t(tape.size() - 1);
    }

    [[gnu::noinline]] void growTape() {
        std::vector<Node>& tape = m_doc.m_tape;
        tape.reserve(std::max<std::size_t>(16, tape.capacity() * 2));
    }

    template <bool Pretty>
    bool parseValue(int depth) {
        if (m_p == m_end) {
            fail(ParseError::Code::UnexpectedEnd);
            return false;
        }
        switch (*m_p) {
            case '{':
                return parseObject<Pretty>(depth + 1);
            case '[':
                return parseArray<Pretty>(depth + 1);
            case '"':
                return parseString<Pretty>();
            case 't':
                return parseLiteral("true", 4, Kind::Bool, true);
            case 'f':
                return parseLiteral("false", 5, Kind::Bool, false);
            case 'n':
                return parseLiteral("null", 4, Kind::Null, false);
            default:
                if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                    return parseNumber<Pretty>();
                }
                fail(ParseError::Code::UnexpectedCharacter);
                return false;
        }
    }

    bool parseLiteral(const char* word, std::size_t len, Kind kind, bool value) {
        if (std::size_t(m_end - m_p) < len || std::memcmp(m_p, word, len) != 0) {
            fail(std::size_t(m_end - m_p) < len ? ParseError::Code::UnexpectedEnd
                                                : ParseError::Code::UnexpectedCharacter);
            return false;
        }
        m_p += len;
        const auto i = push(kind);
        m_doc.m_tape[i].b = value;
        return true;
    }

    template <bool Pretty>
    bool parseObject(int depth) {
        if (depth > m_limits.maxDepth) {
            fail(ParseError::Code::TooDeep);
            return false;
        }
        ++m_p;  // '{'
        const auto self = push(Kind::Object);
        std::uint32_t count = 0;
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
        } else {
            lineBreak<Pretty>(depth);
            if (m_p != m_end && *m_p == '}') {
                if constexpr (Pretty) {
                    m_pretty = false;  // the writer writes an empty object as {}
                }
                ++m_p;
            } else {
                std::string_view previousKey;
                while (true) {
                    if (m_p == m_end) {
                        fail(ParseError::Code::UnexpectedEnd);
                        return false;
                    }
                    if (*m_p != '"') {
                        fail(ParseError::Code::UnexpectedCharacter);
                        return false;
                    }
                    if (!parseString<Pretty>()) {
                        return false;
                    }
                    if constexpr (Pretty) {
                        // The writer sorts members and drops a repeated key.
                        const Node& keyNode = m_doc.m_tape.back();
                        const std::string_view key(keyNode.s, keyNode.count);
                        if (count > 0 && !lessBytes(previousKey, key)) {
                            m_pretty = false;
                        }
                        previousKey = key;
                    }
                    const bool defer =
                        !Pretty && depth == 1 && isDeferredMember(m_doc.m_tape.back());
                    if (!keySeparator<Pretty>()) {
                        return false;
                    }
                    if (defer && m_p != m_end && *m_p == '[') {
                        if (!parseArray<false>(depth + 1, true)) {
                            return false;
                        }
                    } else if (!parseValue<Pretty>(depth)) {
                        return false;
                    }
                    ++count;
                    const Next next = nextItem<Pretty>(depth, '}');
                    if (next == Next::failed) {
                        return false;
                    }
                    if (next == Next::closed) {
                        break;
                    }
                }
            }
        }
        auto& n = m_doc.m_tape[self];
        n.count = count;
        n.x.end = std::uint32_t(m_doc.m_tape.size());
        return true;
    }

    // Code-point order of two UTF-8 strings, as the writer sorts keys (without a library call:
    // keys are short).
    static bool lessBytes(std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
            }
        }
        return a.size() < b.size();
    }

    bool isDeferredMember(const Node& key) const {
        return m_deferral != nullptr && key.count == m_deferral->rootMember.size() &&
               std::memcmp(key.s, m_deferral->rootMember.data(), key.count) == 0;
    }

    // Parses one element of a deferred array, lets the deferral check it, then keeps only its
    // text: the tape and the unescaped strings are cut back to the element's own node. (An
    // element that is not a container stays on the tape as it is, its string included.)
    bool parseDeferredElement(int depth) {
        const auto first = std::uint32_t(m_doc.m_tape.size());
        const auto strings = m_doc.m_strings.mark();
        const char* from = m_p;
        m_pretty = true;
        if (!parseValue<true>(depth)) {
            return false;
        }
        const std::string_view text(from, std::size_t(m_p - from));
        const std::uint8_t note = m_deferral->check(Ref(&m_doc, first), text, depth, m_pretty);
        m_doc.m_tape.resize(first + 1);
        Node& n = m_doc.m_tape[first];
        if (n.kind == Kind::Array || n.kind == Kind::Object) {
            m_doc.m_strings.release(strings);
            n.deferred = true;
            n.note = note;
            n.count = std::uint32_t(from - m_begin);
            n.x.end = first + 1;
            n.x.length = std::uint32_t(text.size());
        }
        return true;
    }

    // One piece of a deferred array read on its own thread: from an element's first byte to
    // the first byte of the next piece's first element (`stop`; none for the last piece).
    struct Piece {
        struct Kept {
            std::uint32_t offset;
            std::uint32_t length;
            std::uint8_t note;
            Kind kind;
        };
        enum class Outcome { failed, landed, closed };
        const char* from = nullptr;
        const char* stop = nullptr;
        std::vector<Kept> kept;
        Outcome outcome = Outcome::failed;
        const char* end = nullptr;  // just past the array's ']' when the piece closed it
    };

    // Parses the elements of a deferred array from piece.from until the next one would start at
    // piece.stop, or the array ends. Anything else (an error, an element that is not a
    // container, an element that runs past piece.stop) fails the piece.
    void parsePiece(Piece& piece, int depth) {
        std::vector<Node>& tape = m_doc.m_tape;
        m_p = piece.from;
        while (true) {
            const std::size_t first = tape.size();
            if (!parseDeferredElement(depth) || !tape[first].deferred) {
                return;
            }
            const Node& n = tape[first];
            piece.kept.push_back(Piece::Kept{n.count, n.x.length, n.note, n.kind});
            tape.resize(first);
            const Next next = nextItem<false>(depth, ']');
            if (next == Next::failed) {
                return;
            }
            if (next == Next::closed) {
                piece.outcome = Piece::Outcome::closed;
                piece.end = m_p;
                return;
            }
            if (m_p == piece.stop) {
                piece.outcome = Piece::Outcome::landed;
                return;
            }
            if (piece.stop != nullptr && m_p > piece.stop) {
                return;
            }
        }
    }

    // Reads the elements of a deferred array, m_p being on the first, on several threads (see
    // Deferral). True when the whole array is read (m_p past its ']', its elements on the tape);
    // false, with nothing changed, when the array is too small or the pieces do not join up.
    bool parseDeferredInPieces(int depth, std::uint32_t& count) {
        const auto available = std::size_t(m_end - m_p);
        const auto split = std::size_t(std::max<qsizetype>(1, m_deferral->splitBytes));
        // The processors this process may run on, not all the machine has.
        std::size_t threads = std::size_t(std::max(
            1, m_deferral->maxThreads > 0 ? m_deferral->maxThreads : QThread::idealThreadCount()));
        threads = std::min(threads, available / split);
        if (threads < 2) {
            return false;
        }
        // Where the pretty writer ends one element and starts the next, an object, on its line.
        std::string seam = "},\n";
        seam.append(std::size_t(depth) * 2, ' ');
        seam.push_back('{');
        const std::string_view rest(m_p, available);
        std::vector<Piece> pieces(1);
        pieces[0].from = m_p;
        for (std::size_t k = 1; k < threads; ++k) {
            const std::size_t from =
                std::max(k * (available / threads), std::size_t(pieces.back().from - m_p) + 1);
            const std::size_t at = rest.find(seam, from);
            if (at == std::string_view::npos) {
                break;
            }
            pieces.emplace_back().from = m_p + at + seam.size() - 1;
        }
        if (pieces.size() < 2) {
            return false;
        }
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
            pieces[k].stop = pieces[k + 1].from;
        }
        const auto readPiece = [&](Piece& piece) {
            Document scratch;
            scratch.m_input = m_doc.m_input;
            Parser reader(scratch, m_limits, m_deferral);
            reader.parsePiece(piece, depth);
        };
        {
            std::vector<std::jthread> workers;
            workers.reserve(pieces.size() - 1);
            for (std::size_t k = 1; k < pieces.size(); ++k) {
                workers.emplace_back([&readPiece, &piece = pieces[k]] { readPiece(piece); });
            }
            readPiece(pieces[0]);
        }
        // Piece 0 starts on the first element, so a piece that ends exactly where the next
        // begins puts that one on an element too; the piece that closes the array ends it, and
        // pieces after it (text after the array) are dropped.
        std::size_t used = 0;
        while (used < pieces.size() && pieces[used].outcome == Piece::Outcome::landed) {
            ++used;
        }
        if (used == pieces.size() || pieces[used].outcome != Piece::Outcome::closed) {
            return false;
        }
        for (std::size_t k = 0; k <= used; ++k) {
            for (const Piece::Kept& kept : pieces[k].kept) {
                const auto i = push(kept.kind);
                Node& n = m_doc.m_tape[i];
                n.deferred = true;
                n.note = kept.note;
                n.count = kept.offset;
                n.x.end = i + 1;
                n.x.length = kept.length;
                ++count;
            }
        }
        m_p = pieces[used].end;
        return true;
    }

    template <bool Pretty>
    bool parseArray(int depth, bool deferElements = false) {
        if (depth > m_limits.maxDepth) {
            fail(ParseError::Code::TooDeep);
            return false;
        }
        ++m_p;  // '['
        const auto self = push(Kind::Array);
        std::uint32_t count = 0;
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
        } else {
            lineBreak<Pretty>(depth);
            if (m_p != m_end && *m_p == ']') {
                if constexpr (Pretty) {
                    m_pretty = false;  // the writer writes an empty array as []
                }
                ++m_p;
            } else if (!deferElements || !parseDeferredInPieces(depth, count)) {
                while (true) {
                    if (!(deferElements ? parseDeferredElement(depth)
                                        : parseValue<Pretty>(depth))) {
                        return false;
                    }
                    ++count;
                    const Next next = nextItem<Pretty>(depth, ']');
                    if (next == Next::failed) {
                        return false;
                    }
                    if (next == Next::closed) {
                        break;
                    }
                }
            }
        }
        auto& n = m_doc.m_tape[self];
        n.count = count;
        n.x.end = std::uint32_t(m_doc.m_tape.size());
        return true;
    }

    // Length of a valid UTF-8 sequence starting at p (first byte >= 0x80), or 0.
    static int utf8Sequence(const unsigned char* p, const unsigned char* end) {
        const unsigned char c = *p;
        auto cont = [&](int k) { return p + k < end && (p[k] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) {
            return cont(1) ? 2 : 0;
        }
        if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2)) {
                return 0;
            }
            if (c == 0xE0 && p[1] < 0xA0) {
                return 0;  // overlong
            }
            if (c == 0xED && p[1] >= 0xA0) {
                return 0;  // surrogate
            }
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) {
                return 0;
            }
            if (c == 0xF0 && p[1] < 0x90) {
                return 0;
            }
            if (c == 0xF4 && p[1] >= 0x90) {
                return 0;
            }
            return 4;
        }
        return 0;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool readHex4(const char*& q, std::uint32_t& out) {
        if (m_end - q < 4) {
            m_p = q;
            fail(ParseError::Code::UnexpectedEnd);
            return false;
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hexValue(q[k]);
            if (h < 0) {
                m_p = q + k;
                fail(ParseError::Code::InvalidString);
                return false;
            }
            v = (v << 4) | std::uint32_t(h);
        }
        q += 4;
        out = v;
        return true;
    }

    // Writes cp as UTF-8 at out; returns its length.
    static int encodeUtf8(char* out, std::uint32_t cp) {
        if (cp < 0x80) {
            out[0] = char(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = char(0xC0 | (cp >> 6));
            out[1] = char(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = char(0xE0 | (cp >> 12));
            out[1] = char(0x80 | ((cp >> 6) & 0x3F));
            out[2] = char(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = char(0xF0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3F));
        out[2] = char(0x80 | ((cp >> 6) & 0x3F));
        out[3] = char(0x80 | (cp & 0x3F));
        return 4;
    }

    // Reads the escape whose backslash is at q: moves q past it and writes the character it
    // stands for at out, returning its length; 0 when the escape is malformed (the error set).
    template <bool Pretty>
    int readEscape(const char*& q, char* out) {
        ++q;
        if (q == m_end) {
            m_p = q;
            fail(ParseError::Code::UnexpectedEnd);
            return 0;
        }
        const char* letter = q;
        std::uint32_t cp = 0;
        int length = 1;
        switch (*q) {
            case '"':
            case '\\':
            case '/':
                out[0] = *q;
                break;
            case 'b':
                out[0] = '\b';
                break;
            case 'f':
                out[0] = '\f';
                break;
            case 'n':
                out[0] = '\n';
                break;
            case 'r':
                out[0] = '\r';
                break;
            case 't':
                out[0] = '\t';
                break;
            case 'u': {
                ++q;
                if (!readHex4(q, cp)) {
                    return 0;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate pairs with an escaped low one; alone it becomes U+FFFD,
                    // as UTF-8 cannot carry it.
                    std::uint32_t low = 0;
                    if (m_end - q >= 6 && q[0] == '\\' && q[1] == 'u') {
                        const char* save = q;
                        q += 2;
                        if (!readHex4(q, low)) {
                            return 0;
                        }
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            q = save;
                            cp = 0xFFFD;
                        }
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                length = encodeUtf8(out, cp);
                break;
            }
            default:
                m_p = q;
                fail(ParseError::Code::InvalidString);
                return 0;
        }
        if (*letter != 'u') {
            ++q;
        }
        if constexpr (Pretty) {
            if (!isWrittenEscape(letter, cp)) {
                m_pretty = false;
            }
        }
        return length;
    }

    // True when one of the eight bytes at p is '"', '\\', a control character or not ASCII (or,
    // with `Slash`, '/').
    template <bool Slash>
    static bool hasSpecialByte(const char* p) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        const std::uint64_t quote = v ^ (ones * 0x22);
        const std::uint64_t backslash = v ^ (ones * 0x5C);
        std::uint64_t found =
            ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (v - ones * 0x20) | v;
        if constexpr (Slash) {
            const std::uint64_t slash = v ^ (ones * 0x2F);
            found |= (slash - ones) & ~slash;
        }
        // A byte below 0x20 borrows into its high bit, as does a zero byte of the XORs; a
        // non-ASCII byte has it set already. Borrows only spread past a byte that matched.
        return (found & highs) != 0;
    }

    template <bool Slash>
    static bool isPlainAscii(unsigned char c) {
        return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && (!Slash || c != '/');
    }

    // The first byte at or after q that is not plain ASCII string content (with `Slash`, '/'
    // counts as not plain: the pretty writer escapes it), or end.
    template <bool Slash>
    static const char* skipPlain(const char* q, const char* end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time: a signed comparison with 0x20 catches control characters and
        // every byte of 0x80 or above at once.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        [[maybe_unused]] const __m128i slash = _mm_set1_epi8('/');
        while (end - q >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmplt_epi8(v, space));
            if constexpr (Slash) {
                special = _mm_or_si128(special, _mm_cmpeq_epi8(v, slash));
            }
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                return q + __builtin_ctz(unsigned(mask));
            }
            q += 16;
        }
#endif
        while (end - q >= 8 && !hasSpecialByte<Slash>(q)) {
            q += 8;
        }
        while (q != end && isPlainAscii<Slash>(static_cast<unsigned char>(*q))) {
            ++q;
        }
        return q;
    }

    // Whether the escape whose letter is at q (past the backslash) is the one the pretty writer
    // writes for the character it stands for: \" \\ \/ \b \f \n \r \t, and \u00xx (lower-case
    // hex) for the other control characters.
    static bool isWrittenEscape(const char* q, std::uint32_t cp) {
        if (*q != 'u') {
            return true;
        }
        return cp < 0x20 && cp != '\b' && cp != '\f' && cp != '\n' && cp != '\r' && cp != '\t' &&
               !(q[4] >= 'A' && q[4] <= 'F');
    }

    // The quote that closes a string, searched from q (inside it, not escaped): each backslash
    // takes the byte after it along. Null when the input ends first. This only sizes the
    // unescaped copy; reading the string still checks every escape and byte.
    const char* closingQuote(const char* q) const {
        while (true) {
#if defined(__SSE2__)
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            while (m_end - q >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                const int mask = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
                if (mask != 0) {
                    q += __builtin_ctz(unsigned(mask));
                    break;
                }
                q += 16;
            }
#endif
            while (q != m_end && *q != '"' && *q != '\\') {
                ++q;
            }
            if (q == m_end) {
                return nullptr;
            }
            if (*q == '"') {
                return q;
            }
            if (m_end - q < 2) {
                return nullptr;
            }
            q += 2;
        }
    }

    // Unescapes a string whose text runs from `start` to its closing quote at `close`, with
    // plain characters up to q, into the string arena.
    template <bool Pretty>
    bool unescapeInto(const char* start, const char* q, const char* close) {
        char* const out = m_doc.m_strings.allocate(std::size_t(close - start));
        std::memcpy(out, start, std::size_t(q - start));
        char* o = out + (q - start);
        while (q < close) {
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c < 0x20) {
                m_p = q;
                fail(ParseError::Code::InvalidString);
                return false;
            }
            if (c == '\\') {
                const int length = readEscape<Pretty>(q, o);
                if (length == 0) {
                    return false;
                }
                o += length;
                continue;
            }
            if (c < 0x80) {
                if (Pretty && c == '/') {
                    m_pretty = false;  // the pretty writer escapes it
                }
                // A run of plain characters is copied at once.
                const char* run = q;
                q = skipPlain<Pretty>(q + 1, close);
                std::memcpy(o, run, std::size_t(q - run));
                o += q - run;
                continue;
            }
            const int len = utf8Sequence(reinterpret_cast<const unsigned char*>(q),
                                         reinterpret_cast<const unsigned char*>(m_end));
            if (len == 0) {
                m_p = q;
                fail(ParseError::Code::InvalidUtf8);
                return false;
            }
            std::memcpy(o, q, std::size_t(len));
            o += len;
            q += len;
        }
        if (q != close) {
            // Cannot happen: an escape never reaches past the quote that ends the string.
            m_p = q;
            fail(ParseError::Code::InvalidString);
            return false;
        }
        finishString(out, std::size_t(o - out));
        m_p = close + 1;
        return true;
    }

    template <bool Pretty>
    bool parseString() {
        const char* start = ++m_p;  // past '"'
        const char* q = start;
        // Fast path: plain characters up to the closing quote, many ASCII bytes at a time.
        while (q != m_end) {
            q = skipPlain<Pretty>(q, m_end);
            if (q == m_end) {
                break;
            }
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"') {
                // Most strings end here, without escapes.
                finishString(start, std::size_t(q - start));
                m_p = q + 1;
                return true;
            }
            if (c == '\\' || c < 0x20) {
                break;
            }
            if constexpr (Pretty) {
                if (c == '/') {
                    m_pretty = false;  // the pretty writer escapes it
                    ++q;
                    continue;
                }
            }
            const int len = utf8Sequence(reinterpret_cast<const unsigned char*>(q),
                                         reinterpret_cast<const unsigned char*>(m_end));
            if (len == 0) {
                m_p = q;
                fail(ParseError::Code::InvalidUtf8);
                return false;
            }
            q += len;
        }
        if (q == m_end) {
            m_p = q;
            fail(ParseError::Code::UnexpectedEnd);
            return false;
        }
        if (static_cast<unsigned char>(*q) < 0x20) {
            m_p = q;
            fail(ParseError::Code::InvalidString);
            return false;
        }
        // Slow path: the string holds escapes. Unescaped, it is never longer than its text, so
        // once its closing quote is found it is unescaped straight into the string arena.
        if (const char* close = closingQuote(q); close != nullptr) {
            return unescapeInto<Pretty>(start, q, close);
        }
        std::string& buf = m_unescaped;
        buf.assign(start, std::size_t(q - start));
        while (true) {
            if (q == m_end) {
                m_p = q;
                fail(ParseError::Code::UnexpectedEnd);
                return false;
            }
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"') {
                break;
            }
            if (c < 0x20) {
                m_p = q;
                fail(ParseError::Code::InvalidString);
                return false;
            }
            if (c == '\\') {
                char decoded[4];
                const int length = readEscape<Pretty>(q, decoded);
                if (length == 0) {
                    return false;
                }
                buf.append(decoded, std::size_t(length));
                continue;
            }
            if (c < 0x80) {
                if (Pretty && c == '/') {
                    m_pretty = false;  // the pretty writer escapes it
                }
                // A run of plain characters is copied at once.
                const char* run = q;
                q = skipPlain<Pretty>(q + 1, m_end);
                buf.append(run, std::size_t(q - run));
                continue;
            }
            const int len = utf8Sequence(reinterpret_cast<const unsigned char*>(q),
                                         reinterpret_cast<const unsigned char*>(m_end));
            if (len == 0) {
                m_p = q;
                fail(ParseError::Code::InvalidUtf8);
                return false;
            }
            buf.append(q, std::size_t(len));
            q += len;
        }
        char* owned = m_doc.m_strings.allocate(buf.size());
        std::memcpy(owned, buf.data(), buf.size());
        finishString(owned, buf.size());
        m_p = q + 1;
        return true;
    }

    [[gnu::always_inline]] void finishString(const char* data, std::size_t len) {
        const auto i = push(Kind::String);
        auto& n = m_doc.m_tape[i];
        n.s = data;
        n.count = std::uint32_t(len);
    }

    // Decimal order of magnitude of a syntactically valid number (digits before the point plus
    // the exponent); only its sign matters, to tell overflow from underflow.
    static long long decimalOrder(const char* p, const char* end) {
        if (*p == '-') {
            ++p;
        }
        long long order = 0;
        bool seenNonZero = false;
        long long leadingFractionZeros = 0;
        while (p != end && *p >= '0' && *p <= '9') {
            if (*p != '0' || seenNonZero) {
                seenNonZero = true;
                ++order;
            }
            ++p;
        }
        if (p != end && *p == '.') {
            ++p;
            while (p != end && *p >= '0' && *p <= '9') {
                if (!seenNonZero) {
                    if (*p == '0') {
                        ++leadingFractionZeros;
                    } else {
                        seenNonZero = true;
                    }
                }
                ++p;
            }
        }
        if (!seenNonZero) {
            return -1;
        }
        if (order == 0) {
            order = -leadingFractionZeros;
        }
        long long exponent = 0;
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool neg = false;
            if (p != end && (*p == '+' || *p == '-')) {
                neg = (*p == '-');
                ++p;
            }
            while (p != end && *p >= '0' && *p <= '9') {
                if (exponent < 1000000000LL) {
                    exponent = exponent * 10 + (*p - '0');
                }
                ++p;
            }
            if (neg) {
                exponent = -exponent;
            }
        }
        return order + exponent;
    }

    template <bool Pretty>
    bool parseNumber() {
        const char* start = m_p;
        if (!parseNumberNode()) {
            return false;
        }
        if constexpr (Pretty) {
            if (m_pretty && !isWrittenNumber(m_doc.m_tape.back(),
                                             std::string_view(start, std::size_t(m_p - start)))) {
                m_pretty = false;
            }
        }
        return true;
    }

    // Whether the pretty writer spells the number on `n` as `token`: an integer within +-2^53 as
    // its digits, any other number only when it is not whole, in its shortest round-trip form.
    static bool isWrittenNumber(const Node& n, std::string_view token) {
        char buf[32];
        std::to_chars_result r{};
        constexpr std::int64_t kExact = std::int64_t(1) << 53;
        if (n.kind == Kind::Int) {
            if (n.i < -kExact || n.i > kExact) {
                return false;
            }
            r = std::to_chars(buf, buf + sizeof buf, n.i);
        } else if (n.kind == Kind::Double) {
            if (!std::isfinite(n.d) || n.d == std::trunc(n.d)) {
                return false;
            }
            r = std::to_chars(buf, buf + sizeof buf, n.d);
        } else {
            return false;
        }
        return token == std::string_view(buf, std::size_t(r.ptr - buf));
    }

    bool parseNumberNode() {
        const char* start = m_p;
        const char* q = m_p;
        const bool negative = (*q == '-');
        if (negative) {
            ++q;
        }
        if (q == m_end) {
            m_p = q;
            fail(ParseError::Code::UnexpectedEnd);
            return false;
        }
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            while (q != m_end && *q >= '0' && *q <= '9') {
                ++q;
            }
        } else {
            m_p = q;
            fail(ParseError::Code::InvalidNumber);
            return false;
        }
        const char* intEnd = q;
        bool integral = true;
        if (q != m_end && *q == '.') {
            integral = false;
            ++q;
            const char* digits = q;
            while (q != m_end && *q >= '0' && *q <= '9') {
                ++q;
            }
            if (q == digits) {
                m_p = q;
                fail(ParseError::Code::InvalidNumber);
                return false;
            }
        }
        if (q != m_end && (*q == 'e' || *q == 'E')) {
            integral = false;
            ++q;
            if (q != m_end && (*q == '+' || *q == '-')) {
                ++q;
            }
            const char* digits = q;
            while (q != m_end && *q >= '0' && *q <= '9') {
                ++q;
            }
            if (q == digits) {
                m_p = q;
                fail(ParseError::Code::InvalidNumber);
                return false;
            }
        }
        m_p = q;
        const auto i = push(Kind::Int);
        auto& n = m_doc.m_tape[i];
        if (integral) {
            // Exact integer reading: int64 first, then uint64 for non-negative values above it.
            const char* digits = negative ? start + 1 : start;
            std::uint64_t magnitude = 0;
            auto [ptr, ec] = std::from_chars(digits, intEnd, magnitude);
            if (ec == std::errc() && ptr == intEnd) {
                if (!negative) {
                    if (magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                        n.kind = Kind::Int;
                        n.i = std::int64_t(magnitude);
                    } else {
                        n.kind = Kind::UInt;
                        n.u = magnitude;
                    }
                    return true;
                }
                if (magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
                    n.kind = Kind::Int;
                    n.i = magnitude == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                              ? std::numeric_limits<std::int64_t>::min()
                              : -std::int64_t(magnitude);
                    return true;
                }
            }
            // Out of range for both: read as a double, never again as a whole 64-bit number.
            n.wide = true;
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, q, d);
        if (ptr != q || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
            m_p = start;
            fail(ParseError::Code::InvalidNumber);
            return false;
        }
        if (ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; a magnitude beyond the double range is refused, as it
            // could never be written back.
            if (decimalOrder(start, q) > 0) {
                m_p = start;
                fail(ParseError::Code::InvalidNumber);
                return false;
            }
            d = negative ? -0.0 : 0.0;
        }
        n.kind = Kind::Double;
        n.d = d;
        return true;
    }

    Document& m_doc;
    Limits m_limits;
    const Deferral* m_deferral;
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::optional<ParseError> m_error;
    bool m_pretty = false;    // while parsing a deferred element: its text is the pretty form
    std::string m_unescaped;  // a string with escapes, as it is unescaped
};

std::expected<Document, ParseError> Document::parse(const QByteArray& bytes, Limits limits) {
    return parse(bytes, limits, Deferral{});
}

std::expected<Document, ParseError> Document::parse(const QByteArray& bytes, Limits limits,
                                                    const Deferral& deferral) {
    if (bytes.size() > limits.maxBytes) {
        return std::unexpected(ParseError{ParseError::Code::TooLarge, 0});
    }
    if (bytes.size() >= qsizetype(std::numeric_limits<std::uint32_t>::max())) {
        return std::unexpected(ParseError{ParseError::Code::TooLarge, 0});
    }
    Document doc;
    doc.m_input = bytes;
    if (std::vector<Node>* spare = spareTape()) {
        doc.m_tape = std::exchange(*spare, {});
        doc.m_tape.clear();
    }
    Parser parser(doc, limits, deferral.check ? &deferral : nullptr);
    if (auto error = parser.run()) {
        return std::unexpected(*error);
    }
    return doc;
}

namespace {

// Set once the thread's spare tape is destroyed: a document dropped after that keeps its tape.
thread_local bool t_spareTapeGone = false;

}  // namespace

std::vector<Document::Node>* Document::spareTape() {
    struct Holder {
        std::vector<Node> tape;
        ~Holder() { t_spareTapeGone = true; }
    };
    if (t_spareTapeGone) {
        return nullptr;
    }
    thread_local Holder holder;
    return &holder.tape;
}

Document::~Document() {
    // A tape too large to keep around is given back.
    constexpr std::size_t kMaxSpareNodes = std::size_t(1) << 20;  // 16 MiB
    if (m_tape.capacity() == 0 || m_tape.capacity() > kMaxSpareNodes) {
        return;
    }
    std::vector<Node>* spare = spareTape();
    if (spare != nullptr && spare->capacity() < m_tape.capacity()) {
        m_tape.clear();
        *spare = std::move(m_tape);
    }
}

// ---- Ref ----

std::optional<std::int64_t> Ref::wholeInt64() const {
    if (!m_doc) {
        return std::nullopt;
    }
    const auto& n = m_doc->m_tape[m_index];
    switch (n.kind) {
        case Kind::Int:
            return n.i;
        case Kind::Double:
            if (n.wide) {
                return std::nullopt;
            }
            // 2^63 is not representable; the largest double below it is.
            if (std::isfinite(n.d) && n.d == std::trunc(n.d) && n.d >= -9223372036854775808.0 &&
                n.d < 9223372036854775808.0) {
                return std::int64_t(n.d);
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

bool Ref::readsAsInteger() const {
    if (!m_doc) {
        return false;
    }
    const auto& n = m_doc->m_tape[m_index];
    if (n.kind == Kind::Int || n.kind == Kind::UInt) {
        return true;
    }
    constexpr double kExact = 9007199254740992.0;  // 2^53
    return n.kind == Kind::Double && !n.wide && n.d == std::trunc(n.d) && n.d >= -kExact &&
           n.d <= kExact;
}

std::optional<std::uint64_t> Ref::wholeUInt64() const {
    if (!m_doc) {
        return std::nullopt;
    }
    const auto& n = m_doc->m_tape[m_index];
    switch (n.kind) {
        case Kind::Int:
            if (n.i >= 0) {
                return std::uint64_t(n.i);
            }
            return std::nullopt;
        case Kind::UInt:
            return n.u;
        case Kind::Double:
            if (n.wide) {
                return std::nullopt;
            }
            if (std::isfinite(n.d) && n.d == std::trunc(n.d) && n.d >= 0 &&
                n.d < 18446744073709551616.0) {
                return std::uint64_t(n.d);
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<double> Ref::number() const {
    if (!m_doc) {
        return std::nullopt;
    }
    const auto& n = m_doc->m_tape[m_index];
    switch (n.kind) {
        case Kind::Int:
            return double(n.i);
        case Kind::UInt:
            return double(n.u);
        case Kind::Double:
            return n.d;
        default:
            return std::nullopt;
    }
}

QString Ref::toQString() const {
    const auto& n = m_doc->m_tape[m_index];
    return QString::fromUtf8(n.s, qsizetype(n.count));
}

std::string_view Ref::deferredText() const {
    const auto& n = m_doc->m_tape[m_index];
    return std::string_view(m_doc->m_input.constData() + n.count, n.x.length);
}

qsizetype Ref::deferredOffset() const {
    return qsizetype(m_doc->m_tape[m_index].count);
}

std::uint8_t Ref::deferredNote() const {
    return m_doc->m_tape[m_index].note;
}

const QByteArray& Ref::documentBytes() const {
    return m_doc->m_input;
}

Ref Ref::find(std::string_view key) const {
    if (!m_doc || m_doc->m_tape[m_index].kind != Kind::Object) {
        return {};
    }
    const auto& tape = m_doc->m_tape;
    std::uint32_t i = m_index + 1;
    const std::uint32_t end = tape[m_index].x.end;
    while (i < end) {
        const auto& k = tape[i];
        if (k.count == key.size() && std::memcmp(k.s, key.data(), key.size()) == 0) {
            return Ref(m_doc, i + 1);
        }
        i = m_doc->nextOf(i + 1);
    }
    return {};
}

}  // namespace vivevod::json
