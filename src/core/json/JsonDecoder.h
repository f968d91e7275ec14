#pragma once

#include "json/JSONValue.h"
#include "json/JsonDocument.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace vivevod::json {

// Why a record could not be read from its JSON form.
struct DecodeError {
    enum class Code { TypeMismatch, KeyNotFound, DataCorrupted };
    Code code = Code::DataCorrupted;
    QString path;    // dotted path to the offending member, e.g. "current.script.elements[3].type"
    QString detail;  // e.g. "Unsupported JSON value"
    QString message() const;
};

// Carries the first failure of a record read. Readers go on after a failure (returning defaults)
// and the caller checks failed() once at the end, so record code stays linear.
class DecodeContext {
  public:
    // How much of a fault a context records. A check that only needs to know whether a value
    // reads (and reads it again for the message when it does not) skips the path bookkeeping.
    enum class Detail { full, outcomeOnly };

    DecodeContext() = default;
    explicit DecodeContext(Detail detail) : m_tracksPath(detail == Detail::full) {}

    bool failed() const { return m_error.has_value(); }
    const std::optional<DecodeError>& error() const { return m_error; }
    void fail(DecodeError::Code code, QString detail = {});
    // Fails with the path of the value that encloses the current one: for a member whose fault is
    // its record's.
    void failAtParent(DecodeError::Code code, QString detail = {});

    // Checking without reading (json::checkValue) notes here when the value holds something a
    // read would drop or change (an unknown member of a closed record, a null optional member),
    // so that writing the read value back would not give the same members.
    void markNormalized() { m_normalized = true; }
    bool normalized() const { return m_normalized; }

    // Path bookkeeping for messages; kept cheap (only materialised on failure), and none at all
    // under Detail::outcomeOnly (a fault then carries no path).
    void push(std::string_view key) {
        if (m_tracksPath) {
            m_path.push_back(Segment{key, 0, false});
        }
    }
    void push(std::size_t index) {
        if (m_tracksPath) {
            m_path.push_back(Segment{{}, index, true});
        }
    }
    void pop() {
        if (!m_path.empty()) {
            m_path.pop_back();
        }
    }

  private:
    struct Segment {
        std::string_view key;
        std::size_t index;
        bool isIndex;
    };
    std::vector<Segment> m_path;
    std::optional<DecodeError> m_error;
    bool m_normalized = false;
    bool m_tracksPath = true;
};

// Reads the members of one JSON object. Optional readers treat a missing member and a null member
// alike (no value); required readers fail the context when the member is missing or null.
// A member of the wrong JSON type fails the context in both.
class ObjectReader {
  public:
    ObjectReader(Ref value, DecodeContext& ctx);

    bool ok() const { return m_object.isValid() && !m_ctx.failed(); }
    Ref object() const { return m_object; }
    DecodeContext& context() const { return m_ctx; }

    QString string(std::string_view key);
    std::optional<QString> optString(std::string_view key);
    bool boolean(std::string_view key);
    std::optional<bool> optBool(std::string_view key);
    // Whole number in the signed 64-bit range (2.0 counts, 2.5 does not).
    std::int64_t integer(std::string_view key);
    std::optional<std::int64_t> optInteger(std::string_view key);
    // Any number.
    double number(std::string_view key);
    std::optional<double> optNumber(std::string_view key);

    // The member itself, for nested records. required() fails when missing or null.
    Ref required(std::string_view key);
    // Invalid Ref when missing or null.
    Ref optional(std::string_view key);

    // Every member whose key is not among the known keys, read as JSONValue.
    JSONObject unknownFields(std::initializer_list<std::string_view> knownKeys) const {
        return unknownFields(std::span(knownKeys.begin(), knownKeys.size()));
    }
    JSONObject unknownFields(std::span<const std::string_view> knownKeys) const;

  private:
    Ref member(std::string_view key, bool required);

    Ref m_object;
    DecodeContext& m_ctx;
};

// Scalar readers for array elements and map values; fail the context on a wrong type.
QString readString(Ref value, DecodeContext& ctx);
bool readBool(Ref value, DecodeContext& ctx);
std::int64_t readInteger(Ref value, DecodeContext& ctx);
double readNumber(Ref value, DecodeContext& ctx);
// Fails the context for a value that is not of `kind` (the slow side of expectKind).
bool failKind(Ref value, Kind kind, DecodeContext& ctx);
// Checks the kind and fails the context when it differs; true when it matches.
inline bool expectKind(Ref value, Kind kind, DecodeContext& ctx) {
    return (value.isValid() && value.kind() == kind) || failKind(value, kind, ctx);
}

// Parses bytes and runs a record reader over the root value.
template <typename T, typename ReadFn>
std::expected<T, DecodeError> decodeBytes(const QByteArray& bytes, ReadFn&& read,
                                          Limits limits = {}) {
    auto doc = Document::parse(bytes, limits);
    if (!doc) {
        return std::unexpected(
            DecodeError{DecodeError::Code::DataCorrupted, {}, doc.error().message()});
    }
    DecodeContext ctx;
    T result = read(doc->root(), ctx);
    if (ctx.failed()) {
        return std::unexpected(*ctx.error());
    }
    return result;
}

}  // namespace vivevod::json
