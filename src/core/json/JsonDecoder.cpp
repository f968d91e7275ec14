#include "json/JsonDecoder.h"

#include <algorithm>

namespace vivevod::json {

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

void DecodeContext::fail(DecodeError::Code code, QString detail) {
    if (error_) {
        return;
    }
    QString path;
    for (const auto& seg : path_) {
        if (seg.isIndex) {
            path += QLatin1Char('[') + QString::number(seg.index) + QLatin1Char(']');
        } else {
            if (!path.isEmpty()) {
                path += QLatin1Char('.');
            }
            path += QString::fromUtf8(seg.key.data(), qsizetype(seg.key.size()));
        }
    }
    error_ = DecodeError{code, path, std::move(detail)};
}

void DecodeContext::failAtParent(DecodeError::Code code, QString detail) {
    if (path_.empty()) {
        fail(code, std::move(detail));
        return;
    }
    const Segment last = path_.back();
    path_.pop_back();
    fail(code, std::move(detail));
    path_.push_back(last);
}

void DecodeContext::push(std::string_view key) {
    path_.push_back(Segment{key, 0, false});
}

void DecodeContext::push(std::size_t index) {
    path_.push_back(Segment{{}, index, true});
}

void DecodeContext::pop() {
    if (!path_.empty()) {
        path_.pop_back();
    }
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

bool expectKind(Ref value, Kind kind, DecodeContext& ctx) {
    if (value.isValid() && value.kind() == kind) {
        return true;
    }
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

ObjectReader::ObjectReader(Ref value, DecodeContext& ctx) : ctx_(ctx) {
    if (expectKind(value, Kind::Object, ctx)) {
        object_ = value;
    }
}

Ref ObjectReader::member(std::string_view key, bool required) {
    if (!object_.isValid()) {
        return {};
    }
    Ref v = object_.find(key);
    if (!v.isValid() || v.isNull()) {
        if (required && !ctx_.failed()) {
            ctx_.push(key);
            ctx_.fail(DecodeError::Code::KeyNotFound, QString::fromUtf8(key.data(), key.size()));
            ctx_.pop();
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

#define VIVEVOD_READ_MEMBER(reader) \
    ctx_.push(key);                 \
    auto result = reader(v, ctx_);  \
    ctx_.pop();                     \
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
    if (!object_.isValid()) {
        return result;
    }
    for (const auto& member : object_.members()) {
        if (std::find(knownKeys.begin(), knownKeys.end(), member.key) != knownKeys.end()) {
            continue;
        }
        result.emplace(member.keyString(), JSONValue::fromJson(member.value));
    }
    return result;
}

}  // namespace vivevod::json
