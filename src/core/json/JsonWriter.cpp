/*
 * Builds JSON text by appending to one buffer, m_out, while a stack of frames tracks the open
 * containers and decides where commas, line breaks and indentation go. Object members may arrive
 * in any key order: their offsets and keys are recorded as they are written, and closing the
 * object rearranges its text if a key came out of order. The first fault is remembered while
 * writing continues, and finish reports it instead of the text. A separate matcher walks a parsed
 * value beside its source text to tell whether the Pretty style would produce those same bytes, so
 * that prettyText can copy them unchanged.
 */
#include "json/JsonWriter.h"

#include "json/JsonDocument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vivevod::json {

QString WriteError::message() const {
    switch (code) {
        case Code::NonFiniteNumber:
            return QStringLiteral("a number is not finite");
        case Code::Unbalanced:
            return QStringLiteral("unbalanced JSON containers");
    }
    return {};
}

Writer::Writer(Style style) : m_style(style) {}

// Keeps the first error only, so finish reports the cause rather than a later consequence. Writing
// is not stopped: later calls still append, and finish discards the result.
void Writer::fail(WriteError error) {
    if (!m_error) {
        m_error = error;
    }
}

// `depth` counts the containers around what comes next, at two spaces each, so a closing bracket
// needs the depth left after its own frame is popped. A pretty [1] at the root is '[', a newline,
// two spaces and 1, then a newline and ']'. In other styles nothing is written.
void Writer::newline(int depth) {
    if (m_style == Style::Pretty) {
        m_out.append('\n');
        m_out.append(qsizetype(depth) * 2, ' ');
    }
}

// Must run exactly once before the text of each value, containers included, as it also marks the
// enclosing array as non-empty. At the root there is no separator to write.
void Writer::beforeValue() {
    if (m_stack.empty()) {
        return;
    }
    Frame& f = m_stack.back();
    if (f.object) {
        return;  // the key wrote the separator
    }
    if (!f.empty) {
        m_out.append(',');
    }
    f.empty = false;
    newline(int(m_stack.size()));
}

void Writer::beginObject() {
    beforeValue();
    m_out.append('{');
    // The frame remembers how long m_members and m_keyArena are now. Entries beyond those marks
    // belong to this object, and endObject cuts both back to them, so an enclosing object finds
    // its own last member at the back again.
    m_stack.push_back(Frame{true, true, true, m_members.size(), m_keyArena.size()});
}

void Writer::beginArray() {
    beforeValue();
    m_out.append('[');
    m_stack.push_back(Frame{false, true, true, m_members.size(), m_keyArena.size()});
}

// A close that does not match the innermost container records Unbalanced and leaves the stack and
// the text alone. An empty array closes on the same line, as "[]".
void Writer::endArray() {
    if (m_stack.empty() || m_stack.back().object) {
        fail(WriteError{WriteError::Code::Unbalanced});
        return;
    }
    const bool empty = m_stack.back().empty;
    m_stack.pop_back();
    if (!empty) {
        newline(int(m_stack.size()));
    }
    m_out.append(']');
}

void Writer::endObject() {
    if (m_stack.empty() || !m_stack.back().object) {
        fail(WriteError{WriteError::Code::Unbalanced});
        return;
    }
    // `f` refers into the stack, so sorting and everything read from it must come before pop_back.
    // Sorting also needs the frame still pushed, since it takes the members' indentation from the
    // stack size.
    Frame& f = m_stack.back();
    if (!f.sorted) {
        sortMembers(f);
    }
    const bool empty = f.empty;
    m_members.resize(f.membersStart);
    m_keyArena.resize(f.keyArenaStart);
    m_stack.pop_back();
    if (!empty) {
        newline(int(m_stack.size()));
    }
    m_out.append('}');
}

// The view points into m_keyArena and is valid only until the arena next grows or is cut.
std::string_view Writer::keyOf(const Member& m) const {
    return std::string_view(m_keyArena.data() + m.keyOffset, m.keyLength);
}

// Rebuilds the object's text from its members in key order. A member's piece runs from its opening
// quote to the next member's separator, leaving out commas and indentation, which are written
// afresh because the first member has no comma. For compact {"b":1,"a":2 the pieces are bytes 1 to
// 6 and 7 to 12, ends excluded; swapped and joined they give {"a":2,"b":1. Nested objects have
// already closed, so their text moves as part of a piece.
void Writer::sortMembers(Frame& f) {
    const std::size_t first = f.membersStart;
    const std::size_t count = m_members.size() - first;
    const qsizetype bodyEnd = m_out.size();
    struct Chunk {
        std::size_t member;
        qsizetype begin;
        qsizetype end;
    };
    std::vector<Chunk> chunks;
    chunks.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const Member& m = m_members[first + k];
        const qsizetype end = (k + 1 < count) ? m_members[first + k + 1].separatorOffset : bodyEnd;
        chunks.push_back(Chunk{first + k, m.memberOffset, end});
    }
    // Byte order of UTF-8 is code-point order. Stable, so a repeated key keeps its write order.
    std::stable_sort(chunks.begin(), chunks.end(), [this](const Chunk& a, const Chunk& b) {
        return keyOf(m_members[a.member]) < keyOf(m_members[b.member]);
    });
    // The region begins right after the opening brace. It is replaced by text of the same length,
    // since the same pieces and separators are only reordered.
    const qsizetype regionStart = m_members[first].separatorOffset;
    QByteArray body;
    body.reserve(bodyEnd - regionStart + qsizetype(count) * 2);
    const int depth = int(m_stack.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) {
            body.append(',');
        }
        if (m_style == Style::Pretty) {
            body.append('\n');
            body.append(qsizetype(depth) * 2, ' ');
        }
        body.append(m_out.constData() + chunks[k].begin, chunks[k].end - chunks[k].begin);
    }
    m_out.truncate(regionStart);
    m_out.append(body);
}

void Writer::beginMember(std::string_view utf8Key) {
    if (m_stack.empty() || !m_stack.back().object) {
        fail(WriteError{WriteError::Code::Unbalanced});
        return;
    }
    Frame& f = m_stack.back();
    // Two offsets are kept per member: this one, before the comma and indentation, ends the
    // previous member's piece, and the one taken after newline starts this member's own.
    const qsizetype separator = m_out.size();
    if (!f.empty) {
        m_out.append(',');
    }
    newline(int(m_stack.size()));
    const std::size_t keyOffset = m_keyArena.size();
    // The key is copied because the caller's bytes may be gone by the time the object closes. It
    // is stored unescaped, so sorting compares the real characters and not their escapes.
    m_keyArena.append(utf8Key);
    Member m{keyOffset, utf8Key.size(), separator, m_out.size()};
    // Comparing with the previous key alone is enough: if no neighbouring pair is out of order,
    // the whole object is sorted. Equal keys do not clear the flag, so repeated keys stay in write
    // order and both are written. The view is built after the append, which may have moved the
    // arena.
    if (!f.empty && m_members.size() > f.membersStart &&
        keyOf(m_members.back()) > std::string_view(m_keyArena.data() + keyOffset, utf8Key.size())) {
        f.sorted = false;
    }
    m_members.push_back(m);
    f.empty = false;
    m_out.append('"');
    appendEscapedUtf8(utf8Key);
    m_out.append(m_style == Style::Pretty ? "\" : " : "\":");
}

void Writer::key(std::string_view asciiKey) {
    beginMember(asciiKey);
}

// The converted bytes need to live only through this call, as beginMember copies them into the
// arena.
void Writer::key(QStringView key) {
    const QByteArray utf8 = sanitizedUtf8(key);
    beginMember(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void Writer::nullValue() {
    beforeValue();
    m_out.append("null");
}

void Writer::value(bool v) {
    beforeValue();
    m_out.append(v ? "true" : "false");
}

void Writer::value(std::int64_t v) {
    beforeValue();
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
    // out of room and `ec` needs no check.
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, ptr - buf);
}

void Writer::value(std::uint64_t v) {
    beforeValue();
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, ptr - buf);
}

void Writer::value(double v) {
    if (!std::isfinite(v)) {
        fail(WriteError{WriteError::Code::NonFiniteNumber});
        beforeValue();
        m_out.append("null");  // keeps the text balanced; the write has failed anyway
        return;
    }
    beforeValue();
    char buf[32];
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // Whole doubles up to 2^53 are spelt as integers: 2.0 gives 2, 1e2 gives 100, and -0.0 gives
    // 0, losing its sign. The cast is exact in this range.
    if (v == std::trunc(v) && v >= -kExact && v <= kExact) {
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
        m_out.append(buf, ptr - buf);
        return;
    }
    // A whole value beyond 2^53 but within the 64-bit integer ranges is spelt with an exponent,
    // never as an integer literal that would read back as an integer (beyond those ranges an
    // integer literal reads as a double).
    const bool integerRange = v >= -9223372036854775808.0 && v < 18446744073709551616.0;
    // For example, 2^53 + 2 is written 9.007199254740994e+15. Fractions, and values outside the
    // integer ranges, take the shortest form that reads back as the same double, such as 0.1 or
    // 1e+20.
    const auto [ptr, ec] =
        v == std::trunc(v) && integerRange
            ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
            : std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, ptr - buf);
}

void Writer::value(QStringView v) {
    beforeValue();
    m_out.append('"');
    appendEscaped(v);
    m_out.append('"');
}

void Writer::value(std::string_view asciiValue) {
    beforeValue();
    m_out.append('"');
    appendEscapedUtf8(asciiValue);
    m_out.append('"');
}

namespace {

// Takes an unsigned char so that UTF-8 bytes from 0x80 up are not seen as negative and mistaken
// for control characters. The slash is escaped too, so a/b is written a\/b.
inline bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c == '/';
}

void appendEscapeFor(QByteArray& out, unsigned char c) {
    switch (c) {
        case '"':
            out.append("\\\"", 2);
            return;
        case '\\':
            out.append("\\\\", 2);
            return;
        case '/':
            out.append("\\/", 2);
            return;
        case '\b':
            out.append("\\b", 2);
            return;
        case '\f':
            out.append("\\f", 2);
            return;
        case '\n':
            out.append("\\n", 2);
            return;
        case '\r':
            out.append("\\r", 2);
            return;
        case '\t':
            out.append("\\t", 2);
            return;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(esc, 6);
        }
    }
}

}  // namespace

// Converts UTF-16 by hand so that the outcome for broken surrogates is fixed: each lone one
// becomes U+FFFD. No JSON escaping happens here.
QByteArray Writer::sanitizedUtf8(QStringView text) {
    QByteArray utf8;
    utf8.reserve(text.size());
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p != end) {
        char32_t cp = *p++;
        if (cp < 0x80) {
            utf8.append(char(cp));
            continue;
        }
        // A pair is joined and its second half consumed. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written as the four bytes F0 9F 98 80. A high surrogate not followed by
        // a low one consumes just itself, so the next unit is examined on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate cannot be carried by UTF-8
        }
        char buf[4];
        int n = 0;
        if (cp < 0x800) {
            buf[n++] = char(0xC0 | (cp >> 6));
            buf[n++] = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buf[n++] = char(0xE0 | (cp >> 12));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[n++] = char(0x80 | (cp & 0x3F));
        } else {
            buf[n++] = char(0xF0 | (cp >> 18));
            buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[n++] = char(0x80 | (cp & 0x3F));
        }
        utf8.append(buf, n);
    }
    return utf8;
}

void Writer::appendEscaped(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p != end) {
        // Run of ASCII that needs no escape.
        const char16_t* run = p;
        while (p != end && *p < 0x80 && !needsEscape(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (p != run) {
            const qsizetype n = p - run;
            const qsizetype at = m_out.size();
            m_out.resize(at + n);
            // The pointer is taken after the resize, which may move the buffer.
            char* dst = m_out.data() + at;
            for (qsizetype k = 0; k < n; ++k) {
                dst[k] = char(run[k]);
            }
        }
        if (p == end) {
            break;
        }
        if (*p < 0x80) {
            appendEscapeFor(m_out, static_cast<unsigned char>(*p));
            ++p;
            continue;
        }
        // Non-ASCII run: convert with the surrogate rules above.
        const char16_t* nonAscii = p;
        // The run ends only at an ASCII unit or the end of the text. Both halves of a surrogate
        // pair are above 0x80, so a pair is never split between two conversions.
        while (p != end && *p >= 0x80) {
            ++p;
        }
        m_out.append(sanitizedUtf8(QStringView(nonAscii, p - nonAscii)));
    }
}

// Bytes from 0x80 up are copied as they are, without validation, so the caller must pass valid
// UTF-8.
void Writer::appendEscapedUtf8(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const char* run = p;
        while (p != end && !needsEscape(static_cast<unsigned char>(*p))) {
            ++p;
        }
        m_out.append(run, p - run);
        if (p == end) {
            break;
        }
        appendEscapeFor(m_out, static_cast<unsigned char>(*p));
        ++p;
    }
}

// Inserts an already formatted value. The indentation inside `text` is fixed for one depth, so it
// fits only if that many containers are open now. On false nothing has been written and the caller
// can still write the value another way.
bool Writer::prettyText(std::string_view text, int depth) {
    if (m_style != Style::Pretty || int(m_stack.size()) != depth) {
        return false;
    }
    beforeValue();
    m_out.append(text.data(), qsizetype(text.size()));
    return true;
}

namespace {

// Walks a value beside its text, taking the text as the Pretty style writes it.
class PrettyTextMatcher {
  public:
    explicit PrettyTextMatcher(std::string_view text)
        : m_p(text.data()), m_end(text.data() + text.size()) {}

    // `text` must start at the value itself, without leading indentation, and leftover bytes after
    // the value make the match fail. A failed step may leave m_p partway, so a matcher serves for
    // one attempt.
    bool matchesWhole(Ref value, int depth) { return value_(value, depth) && m_p == m_end; }

  private:
    bool take(char c) {
        if (m_p == m_end || *m_p != c) {
            return false;
        }
        ++m_p;
        return true;
    }

    bool take(std::string_view s) {
        if (std::size_t(m_end - m_p) < s.size() || std::memcmp(m_p, s.data(), s.size()) != 0) {
            return false;
        }
        m_p += s.size();
        return true;
    }

    bool newline(int depth) {
        if (!take('\n')) {
            return false;
        }
        const auto spaces = std::size_t(depth) * 2;
        if (std::size_t(m_end - m_p) < spaces) {
            return false;
        }
        for (std::size_t i = 0; i < spaces; ++i) {
            if (m_p[i] != ' ') {
                return false;
            }
        }
        m_p += spaces;
        return true;
    }

    bool string(std::string_view unescaped) {
        if (!take('"')) {
            return false;
        }
        if (unescaped.data() == m_p) {
            // Read in place, so it held no escape: only '/' would be written otherwise.
            if (std::memchr(unescaped.data(), '/', unescaped.size()) != nullptr) {
                return false;
            }
            m_p += unescaped.size();
        } else {
            const char* q = unescaped.data();
            const char* end = q + unescaped.size();
            while (q != end) {
                const char* run = q;
                while (q != end && !needsEscape(static_cast<unsigned char>(*q))) {
                    ++q;
                }
                if (!take(std::string_view(run, std::size_t(q - run)))) {
                    return false;
                }
                if (q != end) {
                    if (!takeEscapeOf(static_cast<unsigned char>(*q))) {
                        return false;
                    }
                    ++q;
                }
            }
        }
        return take('"');
    }

    // The escape the writer writes for `c`.
    bool takeEscapeOf(unsigned char c) {
        if (std::size_t(m_end - m_p) < 2 || m_p[0] != '\\') {
            return false;
        }
        char expected = 0;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                expected = char(c);
                break;
            case '\b':
                expected = 'b';
                break;
            case '\f':
                expected = 'f';
                break;
            case '\n':
                expected = 'n';
                break;
            case '\r':
                expected = 'r';
                break;
            case '\t':
                expected = 't';
                break;
            default: {
                QByteArray escape;
                appendEscapeFor(escape, c);
                return take(std::string_view(escape.constData(), std::size_t(escape.size())));
            }
        }
        if (m_p[1] != expected) {
            return false;
        }
        m_p += 2;
        return true;
    }

    // Accepts a number only if its spelling is certain to be the writer's. The token is scanned
    // loosely, since the value has already been parsed, and then compared with a fresh conversion:
    // 2.50 fails because 2.5 would be written.
    bool number(Ref value) {
        const char* start = m_p;
        while (m_p != m_end && ((*m_p >= '0' && *m_p <= '9') || *m_p == '-' || *m_p == '+' ||
                                *m_p == '.' || *m_p == 'e' || *m_p == 'E')) {
            ++m_p;
        }
        const std::string_view token(start, std::size_t(m_p - start));
        char buf[32];
        std::to_chars_result r{};
        constexpr std::int64_t kExact = std::int64_t(1) << 53;
        if (value.kind() == Kind::Int) {
            const std::int64_t i = value.intValue();
            // Beyond 2^53 the spelling depends on the overload used to write the value:
            // value(std::int64_t) gives digits and value(double) an exponent. The answer is
            // therefore no, even where the bytes might agree.
            if (i < -kExact || i > kExact) {
                return false;
            }
            r = std::to_chars(buf, buf + sizeof buf, i);
        } else if (value.kind() == Kind::Double) {
            const double d = value.doubleValue();
            // Whole doubles are refused without comparing. Many would be respelt, as 2.0 becomes
            // 2, and the rest are given up as well, so false means "not certain" rather than
            // "different".
            if (!std::isfinite(d) || d == std::trunc(d)) {
                return false;
            }
            r = std::to_chars(buf, buf + sizeof buf, d);
        } else {
            return false;
        }
        return token == std::string_view(buf, std::size_t(r.ptr - buf));
    }

    // `depth` is the number of containers around `value`, so its children are indented for depth +
    // 1 and its closing bracket for depth.
    bool value_(Ref value, int depth) {
        switch (value.kind()) {
            case Kind::Null:
                return take(std::string_view("null"));
            case Kind::Bool:
                return take(std::string_view(value.boolValue() ? "true" : "false"));
            case Kind::Int:
            case Kind::UInt:
            case Kind::Double:
                return number(value);
            case Kind::String:
                return string(value.utf8());
            case Kind::Array: {
                // A deferred container has no children on the tape to compare with, so it cannot
                // be confirmed.
                if (value.isDeferred() || !take('[')) {
                    return false;
                }
                bool first = true;
                for (const Ref item : value.elements()) {
                    if ((!first && !take(',')) || !newline(depth + 1) || !value_(item, depth + 1)) {
                        return false;
                    }
                    first = false;
                }
                // With no elements the bracket must follow at once: "[]" matches, while brackets
                // with a space or line break between them do not.
                return (first || newline(depth)) && take(']');
            }
            case Kind::Object: {
                if (value.isDeferred() || !take('{')) {
                    return false;
                }
                bool first = true;
                std::string_view previous;
                for (const auto member : value.members()) {
                    // Keys must rise strictly in byte order. The first is exempt, as `previous` is
                    // still empty and an empty first key would otherwise fail.
                    if (!first && !(previous < member.key)) {
                        return false;  // the writer would sort, or drop a repeated key
                    }
                    if ((!first && !take(',')) || !newline(depth + 1) || !string(member.key) ||
                        !take(std::string_view(" : ")) || !value_(member.value, depth + 1)) {
                        return false;
                    }
                    previous = member.key;
                    first = false;
                }
                return (first || newline(depth)) && take('}');
            }
        }
        return false;
    }

    const char* m_p;
    const char* m_end;
};

}  // namespace

// True means the text can be handed to prettyText at the same depth. False can also be returned
// for text the writer would reproduce, such as some large numbers, and then costs only an ordinary
// write.
bool Writer::isPrettyText(Ref value, std::string_view text, int depth) {
    return PrettyTextMatcher(text).matchesWhole(value, depth);
}

// Containers left open count as Unbalanced, unless an earlier error is already held. On success
// the buffer is moved out, so the writer no longer holds the text and finish is meant to be the
// last call.
std::expected<QByteArray, WriteError> Writer::finish() {
    if (!m_stack.empty()) {
        fail(WriteError{WriteError::Code::Unbalanced});
    }
    if (m_error) {
        return std::unexpected(*m_error);
    }
    return std::move(m_out);
}

}  // namespace vivevod::json
