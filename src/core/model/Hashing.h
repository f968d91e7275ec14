#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Small helpers for the field-by-field hashes of the model's value records.
namespace vivevod::hashing {

inline std::size_t combine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

inline std::size_t of(bool v, std::size_t seed) {
    return combine(seed, v ? 0x5bd1e995u : 0x1b873593u);
}
inline std::size_t of(std::int64_t v, std::size_t seed) {
    return combine(seed, ::qHash(qint64(v), 0));
}
// 0.0 and -0.0 hash alike (they compare equal).
inline std::size_t of(double v, std::size_t seed) {
    return combine(seed, ::qHash(v == 0.0 ? 0.0 : v, 0));
}
inline std::size_t of(const QString& v, std::size_t seed) {
    return combine(seed, ::qHash(v, 0));
}

// Any record with a qHash(record, seed) found by argument-dependent lookup.
template <typename T>
std::size_t of(const T& record, std::size_t seed) {
    return combine(seed, qHash(record, std::size_t(0)));
}

template <typename T>
std::size_t of(const std::vector<T>& list, std::size_t seed) {
    seed = combine(seed, list.size());
    for (const auto& item : list) {
        seed = of(item, seed);
    }
    return seed;
}

// Ordered maps iterate by key, so equal maps hash alike whatever the insertion order.
template <typename K, typename V>
std::size_t of(const std::map<K, V>& map, std::size_t seed) {
    seed = combine(seed, map.size());
    for (const auto& [k, v] : map) {
        seed = of(k, seed);
        seed = of(v, seed);
    }
    return seed;
}

// Presence first, then the value: an absent field hashes differently from every present value.
template <typename T>
std::size_t of(const std::optional<T>& v, std::size_t seed) {
    seed = combine(seed, v.has_value() ? 1u : 0u);
    return v ? of(*v, seed) : seed;
}

}  // namespace vivevod::hashing
