#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vivevod::json {

enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

// Bounds the reader enforces before and while it parses. Files come from anywhere (previews and
// thumbnails read whatever the file manager hands them), so both are always on.
struct Limits {
    qsizetype maxBytes = qsizetype(1) << 30;  // 1 GiB
    int maxDepth = 512;                       // nested arrays and objects
};

struct ParseError {
    enum class Code {
        Empty,
        TooLarge,
        TooDeep,
        UnexpectedCharacter,
        UnexpectedEnd,
        InvalidNumber,
        InvalidString,
        InvalidUtf8,
        TrailingCharacters,
    };
    Code code = Code::UnexpectedCharacter;
    qsizetype offset = 0;
    QString message() const;
};

class Document;
class Ref;
template <std::size_t N>
class MemberSlots;

// Asks the reader to keep the elements of one array as their text instead of on the tape: the
// array that is the value of the root object's member `rootMember`. Each element is parsed in
// full (so a malformed one fails the parse as before) and handed to `check` while its values are
// on the tape; the tape is then cut back, so a document of many large elements needs tape for
// one element at a time. `check` gets the element, its exact text, its nesting depth (the number
// of containers around it) and whether that text is exactly what Writer's Pretty style writes for
// the element at that depth (as Writer::isPrettyText decides, found here while parsing), and
// returns a small note that the kept element carries.
//
// A large array is read on several threads: the text is cut where the pretty writer starts an
// element on a new line, each piece is parsed on its own thread, and the pieces are taken only
// when each ends exactly where the next begins (otherwise the array is parsed again in one go,
// so the outcome, errors included, is always that of a parse in one go). `check` is therefore
// called on several threads at once, and may be called for a value after the array's end or for
// an element twice: it must depend on its arguments alone. Each thread takes at least
// `splitBytes` of the text; at most `maxThreads` run (0: one per processor this process may use).
struct Deferral {
    std::string_view rootMember;
    std::function<std::uint8_t(Ref element, std::string_view text, int depth, bool prettyText)>
        check;
    qsizetype splitBytes = qsizetype(1) << 20;
    int maxThreads = 0;
};

// A read-only view of one value inside a parsed Document. Cheap to copy; valid while the
// Document lives. A default-constructed Ref is "missing" (isValid() false).
class Ref {
  public:
    Ref() = default;

    bool isValid() const { return m_doc != nullptr; }
    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    // Int, UInt or Double.
    bool isNumber() const;

    bool boolValue() const;
    // A number whose value is whole and within the signed 64-bit range (2.0 and 1e2 count).
    std::optional<std::int64_t> wholeInt64() const;
    std::optional<std::uint64_t> wholeUInt64() const;
    // An integer literal, or a whole number within +-2^53 however it is written: the numbers that
    // untyped values (JSONValue, AnyCodable) take as integers. A whole double beyond 2^53 stays a
    // double, as the writer spells it with an exponent.
    bool readsAsInteger() const;
    // Any number as a double.
    std::optional<double> number() const;
    // Raw stored payloads; call only for the matching kind.
    std::int64_t intValue() const;
    std::uint64_t uintValue() const;
    double doubleValue() const;

    // The string's UTF-8 bytes, unescaped.
    std::string_view utf8() const;
    QString toQString() const;

    // Number of elements of an array or members of an object (none for a kept element).
    std::size_t size() const;

    // An element kept as text under a Deferral: its kind is that of the value, it has no
    // elements or members here, and its text, position and note are those below.
    bool isDeferred() const;
    std::string_view deferredText() const;
    qsizetype deferredOffset() const;  // in the parsed bytes
    std::uint8_t deferredNote() const;
    // The bytes the document was parsed from (shared, not copied).
    const QByteArray& documentBytes() const;

    // Member lookup on an object (first match, exact key); an invalid Ref when absent.
    Ref find(std::string_view key) const;

    struct Member;
    class ArrayRange;
    class ObjectRange;
    ArrayRange elements() const;
    ObjectRange members() const;

  private:
    friend class Document;
    friend class Parser;
    template <std::size_t N>
    friend class MemberSlots;
    Ref(const Document* doc, std::uint32_t index) : m_doc(doc), m_index(index) {}
    std::uint32_t nextIndex() const;

    const Document* m_doc = nullptr;
    std::uint32_t m_index = 0;
};

struct Ref::Member {
    std::string_view key;  // UTF-8, unescaped
    Ref value;
    QString keyString() const { return QString::fromUtf8(key.data(), qsizetype(key.size())); }
};

class Ref::ArrayRange {
  public:
    class iterator {
      public:
        Ref operator*() const { return Ref(m_doc, m_index); }
        iterator& operator++() {
            m_index = Ref(m_doc, m_index).nextIndex();
            return *this;
        }
        bool operator==(const iterator& o) const { return m_index == o.m_index; }

      private:
        friend class ArrayRange;
        iterator(const Document* d, std::uint32_t i) : m_doc(d), m_index(i) {}
        const Document* m_doc;
        std::uint32_t m_index;
    };
    iterator begin() const { return iterator(m_doc, m_first); }
    iterator end() const { return iterator(m_doc, m_end); }

  private:
    friend class Ref;
    ArrayRange(const Document* d, std::uint32_t first, std::uint32_t end)
        : m_doc(d), m_first(first), m_end(end) {}
    const Document* m_doc;
    std::uint32_t m_first;
    std::uint32_t m_end;
};

class Ref::ObjectRange {
  public:
    class iterator {
      public:
        Member operator*() const;
        iterator& operator++();
        bool operator==(const iterator& o) const { return m_index == o.m_index; }

      private:
        friend class ObjectRange;
        iterator(const Document* d, std::uint32_t i) : m_doc(d), m_index(i) {}
        const Document* m_doc;
        std::uint32_t m_index;  // index of the key node
    };
    iterator begin() const { return iterator(m_doc, m_first); }
    iterator end() const { return iterator(m_doc, m_end); }

  private:
    friend class Ref;
    ObjectRange(const Document* d, std::uint32_t first, std::uint32_t end)
        : m_doc(d), m_first(first), m_end(end) {}
    const Document* m_doc;
    std::uint32_t m_first;
    std::uint32_t m_end;
};

// A parsed JSON text (RFC 8259, strict: UTF-8 only, no comments, no trailing commas, any value
// at the top level). Values live on a flat tape; unescaped strings point into the kept input.
class Document {
  public:
    static std::expected<Document, ParseError> parse(const QByteArray& bytes, Limits limits = {});
    static std::expected<Document, ParseError> parse(const QByteArray& bytes, Limits limits,
                                                     const Deferral& deferral);

    Ref root() const { return Ref(this, 0); }

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    // Leaves its tape to the next document this thread parses (see spareTape()).
    ~Document();

  private:
    friend class Ref;
    friend class Parser;
    Document() = default;

    // Sixteen bytes, so that a document of small values costs at most eight times its text.
    struct Node {
        Kind kind;
        bool wide = false;      // an integer literal beyond both 64-bit ranges
        bool deferred = false;  // a container kept as text: count is its offset in the input
        std::uint8_t note = 0;  // a deferred container's note
        // String length in bytes, or number of elements / members.
        std::uint32_t count = 0;
        struct Extent {
            std::uint32_t end;     // the tape index just past the subtree
            std::uint32_t length;  // a deferred container's text length
        };
        union {
            std::int64_t i;
            std::uint64_t u;
            double d;
            const char* s;
            bool b;
            Extent x;  // containers
        };
    };
    static_assert(sizeof(Node) == 16);

    // The tape index just past the value at `index`.
    std::uint32_t nextOf(std::uint32_t index) const {
        const Node& n = m_tape[index];
        return n.kind == Kind::Array || n.kind == Kind::Object ? n.x.end : index + 1;
    }

    // Unescaped copies of the strings that hold escapes, packed into large blocks. A mark taken
    // before parsing a deferred element gives its room back when the element is cut.
    class StringArena {
      public:
        struct Mark {
            std::size_t block;
            std::size_t used;
        };
        Mark mark() const { return {m_current, m_used}; }
        void release(Mark mark) {
            m_current = mark.block;
            m_used = mark.used;
        }
        char* allocate(std::size_t bytes);

      private:
        struct Block {
            std::unique_ptr<char[]> data;
            std::size_t size;
        };
        std::vector<Block> m_blocks;
        std::size_t m_current = 0;  // the block being filled
        std::size_t m_used = 0;     // bytes taken in it
    };

    // The tape of the last document this thread dropped (a modest one), kept so that the next
    // parse writes to memory that is already mapped instead of faulting fresh pages in.
    // Null while the thread is ending.
    static std::vector<Node>* spareTape();

    QByteArray m_input;
    std::vector<Node> m_tape;
    StringArena m_strings;
};

// The accessors every reader calls per value, inline.

inline Kind Ref::kind() const {
    return m_doc ? m_doc->m_tape[m_index].kind : Kind::Null;
}

inline bool Ref::isNumber() const {
    const Kind k = kind();
    return m_doc && (k == Kind::Int || k == Kind::UInt || k == Kind::Double);
}

inline bool Ref::boolValue() const {
    return m_doc->m_tape[m_index].b;
}

inline std::int64_t Ref::intValue() const {
    return m_doc->m_tape[m_index].i;
}

inline std::uint64_t Ref::uintValue() const {
    return m_doc->m_tape[m_index].u;
}

inline double Ref::doubleValue() const {
    return m_doc->m_tape[m_index].d;
}

inline std::string_view Ref::utf8() const {
    const auto& n = m_doc->m_tape[m_index];
    return std::string_view(n.s, n.count);
}

inline std::size_t Ref::size() const {
    return m_doc && !m_doc->m_tape[m_index].deferred ? m_doc->m_tape[m_index].count : 0;
}

inline bool Ref::isDeferred() const {
    return m_doc && m_doc->m_tape[m_index].deferred;
}

inline std::uint32_t Ref::nextIndex() const {
    return m_doc->nextOf(m_index);
}

inline Ref::ArrayRange Ref::elements() const {
    if (!m_doc || m_doc->m_tape[m_index].kind != Kind::Array) {
        return ArrayRange(m_doc, 0, 0);
    }
    return ArrayRange(m_doc, m_index + 1, m_doc->m_tape[m_index].x.end);
}

inline Ref::ObjectRange Ref::members() const {
    if (!m_doc || m_doc->m_tape[m_index].kind != Kind::Object) {
        return ObjectRange(m_doc, 0, 0);
    }
    return ObjectRange(m_doc, m_index + 1, m_doc->m_tape[m_index].x.end);
}

inline Ref::Member Ref::ObjectRange::iterator::operator*() const {
    const auto& k = m_doc->m_tape[m_index];
    return Member{std::string_view(k.s, k.count), Ref(m_doc, m_index + 1)};
}

inline Ref::ObjectRange::iterator& Ref::ObjectRange::iterator::operator++() {
    m_index = m_doc->nextOf(m_index + 1);
    return *this;
}

// Equality of two short strings such as keys, without a library call.
inline bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace vivevod::json
