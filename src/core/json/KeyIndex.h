#pragma once

#include "json/JsonDocument.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vivevod::json {

// Tells which of a fixed list of short strings (a record's keys, an enumeration's raw values) a
// string is, with one probe of a small open-addressed table built at compile time instead of a
// comparison with each string of the list in turn:
//
//   static constexpr KeyIndex<3> kKeys({"id", "type", "content"});
//   kKeys.find(key)  // 0, 1, 2, or -1
//
// Matching is exact, byte for byte. A string listed twice is found at its first position.
//
// MemberSlots, beside it, finds the first member of an object under each key of an index.
//
// Thread safety: a KeyIndex is immutable once built; find() may be called from any thread.
// MemberSlots is a value on the caller's stack.
template <std::size_t N>
class KeyIndex {
  public:
    constexpr explicit KeyIndex(const std::array<std::string_view, N>& keys) : m_keys(keys) {
        for (std::size_t k = 0; k < N; ++k) {
            std::size_t s = slot(keys[k]);
            bool repeated = false;
            while (m_slots[s] != 0) {
                repeated = repeated || keys[std::size_t(m_slots[s] - 1)] == keys[k];
                s = (s + 1) & (kSlots - 1);
            }
            if (!repeated) {
                m_slots[s] = std::uint8_t(k + 1);
            }
        }
    }

    // The position of `key` in the list, or -1.
    int find(std::string_view key) const {
        for (std::size_t s = slot(key);; s = (s + 1) & (kSlots - 1)) {
            const std::uint8_t entry = m_slots[s];
            if (entry == 0) {
                return -1;
            }
            const std::string_view candidate = m_keys[entry - 1];
            if (candidate.size() == key.size() &&
                equalBytes(candidate.data(), key.data(), key.size())) {
                return int(entry - 1);
            }
        }
    }

  private:
    static_assert(N < 255, "a key index holds at most 254 strings");

    // At least four slots per string, so that probes stay short and one is always empty.
    static constexpr std::size_t kSlots = [] {
        std::size_t n = 16;
        while (n < 4 * N) {
            n *= 2;
        }
        return n;
    }();

    static constexpr std::size_t slot(std::string_view key) {
        const std::size_t size = key.size();
        if (size == 0) {
            return 0;
        }
        const auto first = std::size_t(static_cast<unsigned char>(key[0]));
        const auto second = std::size_t(static_cast<unsigned char>(key[size > 1 ? 1 : 0]));
        const auto last = std::size_t(static_cast<unsigned char>(key[size - 1]));
        return (size * 37 + first * 11 + second * 5 + last * 3) & (kSlots - 1);
    }

    // Keys are short: a few word loads beat a library call. A string of 4 bytes or more is
    // compared as words that overlap, never reading outside it.
    static bool equalBytes(const char* a, const char* b, std::size_t size) {
        if (size >= 8) {
            std::size_t i = 0;
            for (; i + 8 < size; i += 8) {
                if (load<std::uint64_t>(a + i) != load<std::uint64_t>(b + i)) {
                    return false;
                }
            }
            return load<std::uint64_t>(a + size - 8) == load<std::uint64_t>(b + size - 8);
        }
        if (size >= 4) {
            return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
                   load<std::uint32_t>(a + size - 4) == load<std::uint32_t>(b + size - 4);
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }

    template <typename Word>
    static Word load(const char* p) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    std::array<std::string_view, N> m_keys;
    std::array<std::uint8_t, kSlots> m_slots{};
};

// The first member of one object under each key of a KeyIndex, found in one walk over its
// members: slot k holds the value under the index's key k (an invalid Ref when there is none).
template <std::size_t N>
class MemberSlots {
  public:
    // `object` must be an object.
    MemberSlots(Ref object, const KeyIndex<N>& keys) : m_doc(object.m_doc) {
        for (const auto member : object.members()) {
            const int k = keys.find(member.key);
            // A value is never at index 0, the document's root.
            if (k >= 0 && m_values[std::size_t(k)] == 0) {
                m_values[std::size_t(k)] = member.value.m_index;
            }
        }
    }

    Ref operator[](std::size_t k) const {
        return m_values[k] != 0 ? Ref(m_doc, m_values[k]) : Ref();
    }

  private:
    const Document* m_doc;
    std::array<std::uint32_t, N> m_values{};
};

}  // namespace vivevod::json
