#pragma once

#include "editor/engine/DigestSummary.h"
#include "editor/engine/ParagraphDigestEntry.h"
#include "editor/engine/PendingDigestEdit.h"
#include "editor/engine/TextRange.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

class TextStorage;

// The per-paragraph digests of the editor text, kept up to date incrementally from the queue of
// replacements that the editor's replace operation fills.
//
// The update works in two passes. First it applies each queued edit, in order and in that
// edit's own coordinates, to the structure of the cache only: the digests the edit touches
// become one stale placeholder spanning their new extent, and the digests after it move by the
// change in length. Then it digests the paragraphs of the stale placeholders from the current
// text. Digests that no edit touched are only moved (and keep their outline row ids). A queued
// edit that lies outside the digested text, or a cache that does not tile the text afterwards,
// makes it rebuild from the whole text.
//
// The summary's totals (scenes, words, cue and location counts) are kept as the cache changes:
// a digest's share is taken out when an edit drops it and added when it is digested, so an
// update costs the edited paragraphs plus one walk that collects the outline rows.
//
// Used on the thread that owns the text.
class ParagraphDigests {
  public:
    explicit ParagraphDigests(const TextStorage& storage);

    // How the note rows learn the top of their paragraph in the layout.
    void setParagraphTopY(std::function<double(qsizetype)> paragraphTopY);
    // Top of the paragraph holding `at` in the layout; 0 without a layout (no view attached) or
    // for an empty text.
    double paragraphTopY(qsizetype at) const { return m_paragraphTopY ? m_paragraphTopY(at) : 0.0; }

    const std::vector<ParagraphDigestEntry>& paragraphDigestCache() const { return m_cache; }
    const std::vector<PendingDigestEdit>& pendingDigestEdits() const { return m_pending; }
    void enqueue(const PendingDigestEdit& edit) { m_pending.push_back(edit); }
    // Empties the cache and the queue; the next update rebuilds.
    void reset();

    // Brings the cache up to date, empties the queue and returns the summary of the cache.
    DigestSummary updateParagraphDigests();
    // The same, written into `summary` (whose lists keep their storage for the next call).
    void updateParagraphDigests(DigestSummary& summary);
    // The digest of one paragraph range of the current text.
    ParagraphDigestEntry computeParagraphDigest(TextRange range) const;
    // Moves every digest from `from` on by `delta`.
    void shiftDigestEntries(std::size_t from, std::int64_t delta);

    // The summary of `digests` worked out from scratch (what the kept totals must equal).
    static DigestSummary summarize(const std::vector<ParagraphDigestEntry>& digests);
    // The location a scene heading names, after a real prefix ("INT.", "EXT ", "I/E", ...).
    static std::optional<QString> sceneLocation(const QString& heading);
    // The document's word count as last counted whole: at each load and by the editor's
    // debounced recount after edits (the kept summary counts the digested paragraphs).
    void setCachedDocumentWordCount(std::int64_t count) { m_cachedDocumentWordCount = count; }
    std::int64_t cachedDocumentWordCount() const { return m_cachedDocumentWordCount; }

    // Words: maximal runs of code units other than 0x09-0x0D, 0x20 and 0xA0.
    static std::int64_t countWords(QStringView text);

  private:
    // A cue or location name and how many paragraphs name it.
    using NameCounts = std::map<QString, std::int64_t>;
    // The totals the summary reports besides the outline rows.
    struct Totals {
        std::int64_t sceneCount = 0;
        std::int64_t wordCount = 0;
        NameCounts cues;
        NameCounts locations;
        // The lists by count, worked out again only after a count changed.
        std::vector<QString> cueList;
        std::vector<QString> locationList;
        bool cuesChanged = true;
        bool locationsChanged = true;

        // Adds (`sign` 1) or takes out (-1) what one digest counts.
        void account(const ParagraphDigestEntry& digest, int sign);
    };

    void rebuild();
    void currentSummary(DigestSummary& summary);
    std::vector<OutlineEntry> noteEntries(std::int64_t location, const QString& text) const;

    const TextStorage& m_storage;
    std::function<double(qsizetype)> m_paragraphTopY;
    std::vector<ParagraphDigestEntry> m_cache;
    std::vector<PendingDigestEdit> m_pending;
    Totals m_totals;
    std::int64_t m_cachedDocumentWordCount = 0;
};

}  // namespace vivevod
