#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vivevod::json {

class Ref;

struct WriteError {
    enum class Code { NonFiniteNumber, Unbalanced };
    Code code = Code::NonFiniteNumber;
    QString message() const;
};

// Streams one JSON value as UTF-8. The members of every object come out sorted by key in
// code-point order, whatever order they were written in. Two forms:
// - Pretty: two-space indentation, one member or element per line, "key" : value.
// - Canonical: no whitespace at all.
// Both escape '"', '\\' and control characters, write '/' as "\/", keep other characters as
// UTF-8 (a lone surrogate becomes U+FFFD), and spell doubles in their shortest round-trip form
// (whole values within +-2^53 without a fraction, whole values beyond it but within the 64-bit
// integer ranges with an exponent, so that a double never reads back as an integer). A
// non-finite double fails the whole write.
class Writer {
  public:
    enum class Style { Pretty, Canonical };

    explicit Writer(Style style = Style::Canonical);

    // Room for `bytes` more output, for a caller that knows roughly how much it writes.
    void reserve(qsizetype bytes) { m_out.reserve(m_out.size() + bytes); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Inside an object: the key of the next member. A key may be written only once per object.
    void key(std::string_view asciiKey);
    void key(QStringView key);

    void nullValue();
    void value(bool v);
    void value(std::int64_t v);
    void value(std::uint64_t v);
    // Any other integer type (int, qint64, qsizetype...).
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> &&
             !std::same_as<T, std::uint64_t> && !std::same_as<T, char>) void value(T v) {
        if constexpr (std::is_signed_v<T>) {
            value(static_cast<std::int64_t>(v));
        } else {
            value(static_cast<std::uint64_t>(v));
        }
    }
    void value(double v);
    void value(QStringView v);
    void value(const QString& v) { value(QStringView(v)); }
    void value(std::string_view asciiValue);
    void value(const char* asciiValue) { value(std::string_view(asciiValue)); }

    // A value given as the text this writer's Pretty style writes for it at nesting `depth` (the
    // number of containers around it), copied as it stands. False, with nothing written, when
    // this writer would not place it at that depth in that style; the caller then writes the
    // value itself.
    bool prettyText(std::string_view text, int depth);

    // True when `text` is exactly what the Pretty style writes for `value` at nesting `depth`,
    // when each value is written back as read: members in key order, strings escaped as the
    // writer escapes them, integers within +-2^53 as their digits and other numbers only when
    // not whole, in their shortest form (any number that a typed reader could spell
    // differently makes it false).
    static bool isPrettyText(Ref value, std::string_view text, int depth);

    bool failed() const { return m_error.has_value(); }
    void fail(WriteError error);

    // The finished bytes, or the first error met.
    std::expected<QByteArray, WriteError> finish();

    // UTF-8 of a string, a lone surrogate replaced by U+FFFD.
    static QByteArray sanitizedUtf8(QStringView text);

  private:
    struct Frame {
        bool object;
        bool empty;
        bool sorted;                // keys so far arrived in ascending order
        std::size_t membersStart;   // first entry of m_members that belongs to this object
        std::size_t keyArenaStart;  // m_keyArena size when the object began
    };
    struct Member {
        std::size_t keyOffset;  // into m_keyArena
        std::size_t keyLength;
        qsizetype separatorOffset;  // where the separator before the member begins
        qsizetype memberOffset;     // where the member's key begins
    };

    void beforeValue();
    void beginMember(std::string_view utf8Key);
    void newline(int depth);
    void appendEscaped(QStringView text);
    void appendEscapedUtf8(std::string_view text);
    void sortMembers(Frame& frame);
    std::string_view keyOf(const Member& m) const;

    Style m_style;
    QByteArray m_out;
    std::vector<Frame> m_stack;
    std::vector<Member> m_members;  // members of all open objects, innermost last
    std::string m_keyArena;         // their keys, as UTF-8
    std::optional<WriteError> m_error;
};

}  // namespace vivevod::json
