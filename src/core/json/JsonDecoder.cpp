/*
 * Turns parsed JSON values into Qt and standard C++ types, recording the first fault with its path
 * instead of throwing. An ObjectReader looks a member up, pushes its key on the shared
 * DecodeContext, runs a scalar reader and pops the key again, so pushes and pops must stay
 * balanced for paths to be right. After a fault, readers return defaults such as 0 or an empty
 * string, so results mean something only once the context's failed() has been checked.
 */
#include "json/JsonDecoder.h"

#include <algorithm>

namespace vivevod::json {

// Joins the parts that are present, for example "type mismatch: expected a string, found a number
// at items[3].name".
QString DecodeError::message() const {
    QString what;
    switch (code) {
        case Code::TypeMismatch:
            what = QStringLiteral("type mismatch");
            break;
        case Code::KeyNotFound:
            what = QStringLiteral("missing key");
            break;
        case Code::DataCorrupted:
            what = QStringLiteral("corrupted data");
            break;
    }
    if (!detail.isEmpty()) {
        what += QStringLiteral(": ") + detail;
    }
    if (!path.isEmpty()) {
        what += QStringLiteral(" at ") + path;
    }
    return what;
}

// The first failure wins: later ones are often consequences of it and are dropped. The path text
// is built only here, so successful reads pay just for the pushes.
void DecodeContext::fail(DecodeError::Code code, QString detail) {
    if (m_error) {
        return;
    }
    QString path;
    for (const auto& seg : m_path) {
        if (seg.isIndex) {
            path += QLatin1Char('[') + QString::number(seg.index) + QLatin1Char(']');
        } else {
            // A dot goes only between a key and what precedes it, so the segments items, 3, name
            // give items[3].name.
            if (!path.isEmpty()) {
                path += QLatin1Char('.');
            }
            path += QString::fromUtf8(seg.key.data(), qsizetype(seg.key.size()));
        }
    }
    m_error = DecodeError{code, path, std::move(detail)};
}

void DecodeContext::failAtParent(DecodeError::Code code, QString detail) {
    if (m_path.empty()) {
        fail(code, std::move(detail));
        return;
    }
    // Copied before the pop, which would leave a reference dangling, and put back afterwards so
    // that the caller's own pop still matches its push.
    const Segment last = m_path.back();
    m_path.pop_back();
    fail(code, std::move(detail));
    m_path.push_back(last);
}

namespace {

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "a boolean";
        case Kind::Int:
        case Kind::UInt:
        case Kind::Double:
            return "a number";
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Object:
            return "an object";
    }
    return "a value";
}

void mismatch(DecodeContext& ctx, const char* expected, Ref got) {
    ctx.fail(DecodeError::Code::TypeMismatch, QStringLiteral("expected %1, found %2")
                                                  .arg(QLatin1String(expected))
                                                  .arg(QLatin1String(kindName(got.kind()))));
}

}  // namespace

bool failKind(Ref value, Kind kind, DecodeContext& ctx) {
    if (value.isValid() && value.kind() == kind) {
        return true;
    }
    // Once the context has failed the message would be discarded, so it is not built.
    if (!ctx.failed()) {
        mismatch(ctx, kindName(kind), value);
    }
    return false;
}

QString readString(Ref value, DecodeContext& ctx) {
    if (!expectKind(value, Kind::String, ctx)) {
        return {};
    }
    return value.toQString();
}

bool readBool(Ref value, DecodeContext& ctx) {
    if (!expectKind(value, Kind::Bool, ctx)) {
        return false;
    }
    return value.boolValue();
}

std::int64_t readInteger(Ref value, DecodeContext& ctx) {
    // A whole double such as 2.0 passes here. 2.5 or an integer above the signed range is still a
    // number and so counts as corrupted data, while the string "2" is a type mismatch.
    if (auto v = value.wholeInt64()) {
        return *v;
    }
    if (!ctx.failed()) {
        if (value.isNumber()) {
            ctx.fail(DecodeError::Code::DataCorrupted,
                     QStringLiteral("number is not a 64-bit integer"));
        } else {
            mismatch(ctx, "an integer", value);
        }
    }
    return 0;
}

double readNumber(Ref value, DecodeContext& ctx) {
    if (auto v = value.number()) {
        return *v;
    }
    if (!ctx.failed()) {
        mismatch(ctx, "a number", value);
    }
    return 0;
}

// For anything but an object m_object stays invalid, and later member reads then return nothing
// without reporting further faults.
ObjectReader::ObjectReader(Ref value, DecodeContext& ctx) : m_ctx(ctx) {
    if (expectKind(value, Kind::Object, ctx)) {
        m_object = value;
    }
}

Ref ObjectReader::member(std::string_view key, bool required) {
    if (!m_object.isValid()) {
        return {};
    }
    Ref v = m_object.find(key);
    if (!v.isValid() || v.isNull()) {
        if (required && !m_ctx.failed()) {
            // The key is pushed just for this failure, so the path names the absent member itself
            // rather than its record.
            m_ctx.push(key);
            m_ctx.fail(DecodeError::Code::KeyNotFound, QString::fromUtf8(key.data(), key.size()));
            m_ctx.pop();
        }
        return {};
    }
    return v;
}

Ref ObjectReader::required(std::string_view key) {
    return member(key, true);
}

Ref ObjectReader::optional(std::string_view key) {
    return member(key, false);
}

// Expects locals named key and v. The result is held until the key is popped, then converted to
// the caller's return type; in the optional readers a member of the wrong type therefore yields an
// engaged default, not nullopt.
#define VIVEVOD_READ_MEMBER(reader) \
    m_ctx.push(key);                \
    auto result = reader(v, m_ctx); \
    m_ctx.pop();                    \
    return result

QString ObjectReader::string(std::string_view key) {
    Ref v = member(key, true);
    if (!v.isValid()) {
        return {};
    }
    VIVEVOD_READ_MEMBER(readString);
}

std::optional<QString> ObjectReader::optString(std::string_view key) {
    Ref v = member(key, false);
    if (!v.isValid()) {
        return std::nullopt;
    }
    VIVEVOD_READ_MEMBER(readString);
}

bool ObjectReader::boolean(std::string_view key) {
    Ref v = member(key, true);
    if (!v.isValid()) {
        return false;
    }
    VIVEVOD_READ_MEMBER(readBool);
}

std::optional<bool> ObjectReader::optBool(std::string_view key) {
    Ref v = member(key, false);
    if (!v.isValid()) {
        return std::nullopt;
    }
    VIVEVOD_READ_MEMBER(readBool);
}

std::int64_t ObjectReader::integer(std::string_view key) {
    Ref v = member(key, true);
    if (!v.isValid()) {
        return 0;
    }
    VIVEVOD_READ_MEMBER(readInteger);
}

std::optional<std::int64_t> ObjectReader::optInteger(std::string_view key) {
    Ref v = member(key, false);
    if (!v.isValid()) {
        return std::nullopt;
    }
    VIVEVOD_READ_MEMBER(readInteger);
}

double ObjectReader::number(std::string_view key) {
    Ref v = member(key, true);
    if (!v.isValid()) {
        return 0;
    }
    VIVEVOD_READ_MEMBER(readNumber);
}

std::optional<double> ObjectReader::optNumber(std::string_view key) {
    Ref v = member(key, false);
    if (!v.isValid()) {
        return std::nullopt;
    }
    VIVEVOD_READ_MEMBER(readNumber);
}

#undef VIVEVOD_READ_MEMBER

JSONObject ObjectReader::unknownFields(std::span<const std::string_view> knownKeys) const {
    JSONObject result;
    if (!m_object.isValid()) {
        return result;
    }
    for (const auto& member : m_object.members()) {
        if (std::find(knownKeys.begin(), knownKeys.end(), member.key) != knownKeys.end()) {
            continue;
        }
        // emplace keeps the first of repeated keys, matching find(), which also stops at the
        // first. Null members are kept here, although the optional readers treat them as missing.
        result.emplace(member.keyString(), JSONValue::fromJson(member.value));
    }
    return result;
}

}  // namespace vivevod::json
