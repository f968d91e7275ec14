#pragma once

#include "analysis/StyleCheckMatch.h"
#include "analysis/Utf16Range.h"
#include "model/ElementType.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vivevod {

// Remembers, per distinct paragraph (element type and text), the per-paragraph work of the style
// checker: the paragraph's own matches and its candidate words for the repeated-word rule. Long
// speeches and repeated words, which depend on neighbouring paragraphs, are always recomputed.
//
// The cache has no lock: use it from one thread at a time. It is emptied as a whole when a store
// finds it full; there is no per-entry eviction. Entries are valid only for the checker
// configuration that stored them: a checker of another configuration empties the cache before
// using it.
class StyleCheckLineCache {
  public:
    // A candidate word of the repeated-word rule.
    struct Word {
        Utf16Range range;  // in the paragraph text
        QString word;      // normalised

        friend bool operator==(const Word&, const Word&) = default;
    };

    struct Entry {
        // The paragraph's own matches (a long-action match included; never long-speech or
        // repeated-word matches).
        std::vector<StyleCheckMatch> matches;
        // The candidate words; absent for paragraphs other than action, and for paragraphs stored
        // while the repeated-word rule was off.
        std::optional<std::vector<Word>> words;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit StyleCheckLineCache(qsizetype capacity) : m_capacity(capacity) {}

    StyleCheckLineCache(const StyleCheckLineCache&) = delete;
    StyleCheckLineCache& operator=(const StyleCheckLineCache&) = delete;

    // The number of entries at which the cache empties itself before storing another. A change
    // takes effect at the next store.
    qsizetype capacity() const { return m_capacity; }
    void setCapacity(qsizetype capacity) { m_capacity = capacity; }

    qsizetype count() const { return qsizetype(m_entries.size()); }
    // Removes every entry, keeping the storage for reuse.
    void removeAll();

    // The entry stored for the paragraph, or null; valid until the next change of the cache.
    const Entry* entry(ElementType type, const QString& text) const;
    // Stores an entry for the paragraph; a cache holding `capacity` entries or more is emptied
    // first, so after a store it holds at least one entry and at most max(capacity, 1).
    void store(std::vector<StyleCheckMatch> matches, std::optional<std::vector<Word>> words,
               ElementType type, const QString& text);

  private:
    friend class StyleChecker;

    struct KeyHash {
        std::size_t operator()(const QString& key) const noexcept { return qHash(key, 0); }
    };

    static QString lineKey(ElementType type, const QString& text);
    // Empties the cache when it was filled under another checker configuration.
    void adopt(const std::shared_ptr<const QByteArray>& configuration);

    qsizetype m_capacity;
    std::unordered_map<QString, Entry, KeyHash> m_entries;
    std::shared_ptr<const QByteArray> m_configuration;
};

}  // namespace vivevod
