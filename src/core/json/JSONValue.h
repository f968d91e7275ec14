#pragma once

#include "json/JsonDocument.h"

#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace vivevod {

namespace json {
class Writer;
}

// Any JSON value as an owned typed tree. Numbers keep their case: int 1, uint 1 and double 1.0
// are three different values. Object members are held in a map (their stored order is not kept).
class JSONValue {
  public:
    enum class Case : std::uint8_t { Bool, Int, UInt, Double, String, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue>;

    JSONValue() = default;  // null
    static JSONValue null() { return JSONValue(); }
    explicit JSONValue(bool v) : m_v(v) {}
    explicit JSONValue(std::int64_t v) : m_v(v) {}
    explicit JSONValue(std::uint64_t v) : m_v(v) {}
    explicit JSONValue(double v) : m_v(v) {}
    explicit JSONValue(QString v) : m_v(std::move(v)) {}
    explicit JSONValue(Array v) : m_v(std::move(v)) {}
    explicit JSONValue(Object v) : m_v(std::move(v)) {}

    Case kind() const { return static_cast<Case>(m_v.index()); }
    bool isNull() const { return kind() == Case::Null; }

    const bool* asBool() const { return std::get_if<bool>(&m_v); }
    const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&m_v); }
    const std::uint64_t* asUInt() const { return std::get_if<std::uint64_t>(&m_v); }
    const double* asDouble() const { return std::get_if<double>(&m_v); }
    const QString* asString() const { return std::get_if<QString>(&m_v); }
    const Array* asArray() const { return std::get_if<Array>(&m_v); }
    const Object* asObject() const { return std::get_if<Object>(&m_v); }

    // Reading: null, bool, an integer in the signed 64-bit range as int (2.0 included), one above
    // it within the unsigned range as uint (integers as Ref::readsAsInteger() takes them: a
    // whole number written with a fraction or exponent only within +-2^53), any other number
    // as double,
    // string, array, object.
    static JSONValue fromJson(json::Ref value);
    // Writing fails (through the writer's error) for a double that is not finite.
    void toJson(json::Writer& writer) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b) = default;

  private:
    std::variant<bool, std::int64_t, std::uint64_t, double, QString, Array, Object, std::monostate>
        m_v{std::monostate{}};
};

using JSONObject = std::map<QString, JSONValue>;

}  // namespace vivevod
