#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// One JSON value carried by a JSON Patch operation. A type of its own, separate
// from JSONValue. Kinds: null marker, bool, signed and unsigned 64-bit integer, double, string,
// list, map (member order not kept). The value cannot be changed after construction.
class AnyCodable {
  public:
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using List = std::vector<AnyCodable>;
    using Map = std::map<QString, AnyCodable>;
    using Value = std::variant<Null, bool, std::int64_t, std::uint64_t, double, QString, List, Map>;

    AnyCodable() = default;  // the null marker
    explicit AnyCodable(Value value) : m_value(std::move(value)) {}
    explicit AnyCodable(bool v) : m_value(v) {}
    explicit AnyCodable(std::int64_t v) : m_value(v) {}
    explicit AnyCodable(int v) : m_value(std::int64_t(v)) {}
    explicit AnyCodable(std::uint64_t v) : m_value(v) {}
    explicit AnyCodable(double v) : m_value(v) {}
    explicit AnyCodable(QString v) : m_value(std::move(v)) {}
    explicit AnyCodable(List v) : m_value(std::move(v)) {}
    explicit AnyCodable(Map v) : m_value(std::move(v)) {}

    const Value& value() const { return m_value; }
    bool isNull() const { return std::holds_alternative<Null>(m_value); }

    // Reading tries, in order: null, bool, an integer in the signed 64-bit range (2.0 included),
    // one in the unsigned range (integers as json::Ref::readsAsInteger() takes them), any other
    // number, string, array, object.
    static AnyCodable fromJson(json::Ref value, json::DecodeContext& ctx);
    // Validates as fromJson does. A value reads back as it is spelled, but for numbers and
    // repeated keys, which the caller's text check covers.
    static void checkJson(json::Ref value, json::DecodeContext& ctx);
    // Booleans before integers; a non-finite double fails the write (the writer's error).
    void toJson(json::Writer& writer) const;

    friend bool operator==(const AnyCodable&, const AnyCodable&) = default;

  private:
    Value m_value;
};

}  // namespace vivevod
