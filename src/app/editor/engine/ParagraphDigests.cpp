/*
 * Keeps one digest per paragraph, in text order and without gaps, and sums them into the outline,
 * counts and name lists of a DigestSummary. updateParagraphDigests() takes the queued edits, first
 * merging the touched digests into stale placeholders, then reading only those stretches again
 * from the storage. Whatever leaves or enters the cache also passes through Totals::account(), so
 * the sums never need a full recount. If the digests no longer tile the text, rebuild() starts
 * from nothing. Edits must be queued in the order they were made, because each is applied in the
 * coordinates left by the one before.
 */
#include "editor/engine/ParagraphDigests.h"

#include "editor/engine/CueParagraph.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/TextStorage.h"
#include "fountain/FountainPatterns.h"
#include "model/SceneNumbering.h"
#include "text/ScreenplayText.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

namespace vivevod {

namespace {

// Tab through carriage return, the space and the no-break space part words; punctuation does not,
// so "well-known" is one word.
bool isWordSeparator(char16_t u) {
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0;
}

QString untitledIfEmpty(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(untitled)") : text;
}

// Most frequent names come first and ties go alphabetically, so the order does not depend on where
// names stand in the script. The pairs are copied out because a map's keys are const and could not
// be moved into the result.
std::vector<QString> byCount(const std::map<QString, std::int64_t>& counts) {
    std::vector<std::pair<QString, std::int64_t>> items(counts.begin(), counts.end());
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) {
            return a.second > b.second;
        }
        return a.first < b.first;
    });
    std::vector<QString> out;
    out.reserve(items.size());
    for (auto& item : items) {
        out.push_back(std::move(item.first));
    }
    return out;
}

}  // namespace

ParagraphDigests::ParagraphDigests(const TextStorage& storage) : m_storage(storage) {}

void ParagraphDigests::setParagraphTopY(std::function<double(qsizetype)> paragraphTopY) {
    m_paragraphTopY = std::move(paragraphTopY);
}

// With the cache empty, the next update rebuilds from the text, so edits queued against the former
// text must go too.
void ParagraphDigests::reset() {
    m_cache.clear();
    m_pending.clear();
    m_totals = Totals{};
}

// Adds a digest with sign 1 and takes it out with -1. The digest taken out must be the same as the
// one added, or the sums drift until the next rebuild.
void ParagraphDigests::Totals::account(const ParagraphDigestEntry& digest, int sign) {
    if (digest.outlineEntry && digest.isSceneHeading) {
        sceneCount += sign;
    }
    wordCount += sign * digest.wordCount;
    const auto count = [sign](NameCounts& counts, const QString& name) {
        auto it = counts.try_emplace(name, 0).first;
        it->second += sign;
        // A name whose last use is gone must leave the map, or it would still be listed with a
        // count of 0.
        if (it->second == 0) {
            counts.erase(it);
        }
    };
    if (digest.characterCue) {
        count(cues, *digest.characterCue);
        // Only a digest with a cue marks the list for sorting again, so typing in an action
        // paragraph leaves the sorted list alone.
        cuesChanged = true;
    }
    if (digest.sceneLocation) {
        count(locations, *digest.sceneLocation);
        locationsChanged = true;
    }
}

// Counts each step from separator to word, so runs of blanks and blanks at either end add nothing:
// "  two  words " gives 2.
std::int64_t ParagraphDigests::countWords(QStringView text) {
    std::int64_t count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool separator = isWordSeparator(c.unicode());
        if (!separator && !inWord) {
            ++count;
        }
        inWord = !separator;
    }
    return count;
}

// Gives the place named by a heading: "INT. HOUSE - KITCHEN - DAY" yields "HOUSE - KITCHEN". A
// heading without a known prefix, or with nothing after it, yields no location.
std::optional<QString> ParagraphDigests::sceneLocation(const QString& heading) {
    // The first match wins, so longer forms must stand before their beginnings. Were "INT." tried
    // first, "INT./EXT. CAR" would leave "/EXT. CAR" as the location.
    static constexpr std::array<QLatin1StringView, 12> prefixes = {
        QLatin1StringView("INT./EXT."), QLatin1StringView("INT/EXT."),
        QLatin1StringView("INT./EXT"),  QLatin1StringView("INT/EXT"),
        QLatin1StringView("I/E."),      QLatin1StringView("I/E"),
        QLatin1StringView("INT."),      QLatin1StringView("INT"),
        QLatin1StringView("EXT."),      QLatin1StringView("EXT"),
        QLatin1StringView("EST."),      QLatin1StringView("EST"),
    };
    const QString t = text::trimmedSpacesAndTabs(heading);
    qsizetype matched = -1;
    for (const QLatin1StringView prefix : prefixes) {
        if (t.size() < prefix.size()) {
            continue;
        }
        bool same = true;
        for (qsizetype i = 0; i < prefix.size() && same; ++i) {
            // Only the heading is put in upper case, so the prefixes in the table must be written
            // in capitals.
            same = t.at(i).toUpper() == QLatin1Char(prefix.at(i));
        }
        if (!same) {
            continue;
        }
        // A real prefix: it ends with a full stop, or the heading goes on with a full stop, a
        // slash or a blank. "INTERIOR HALL" names no location.
        const bool endsWithStop = prefix.back() == QLatin1Char('.');
        // A null character stands for the end of the heading, which lets a bare "INT" count as a
        // prefix; the check for remaining text below then returns no location.
        const QChar next = t.size() > prefix.size() ? t.at(prefix.size()) : QChar();
        if (endsWithStop || next.isNull() || next == QLatin1Char('.') || next == QLatin1Char('/') ||
            next == QLatin1Char(' ') || next == QLatin1Char('\t')) {
            matched = prefix.size();
            break;
        }
    }
    if (matched < 0) {
        return std::nullopt;
    }
    qsizetype start = matched;
    while (start < t.size() && t.at(start) == QLatin1Char(' ')) {
        ++start;
    }
    if (start >= t.size()) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(t).mid(start);
    // The last spaced dash cuts off the time of day, and earlier ones stay in the name. Without
    // such a dash the whole rest is the location.
    const qsizetype dash = rest.lastIndexOf(u" - ");
    const QString location = text::trimmedSpacesAndTabs(dash >= 0 ? rest.left(dash) : rest);
    if (location.isEmpty()) {
        return std::nullopt;
    }
    return location;
}

std::vector<OutlineEntry> ParagraphDigests::noteEntries(std::int64_t location,
                                                        const QString& text) const {
    std::vector<OutlineEntry> out;
    const std::vector<text::Match> matches = text::allMatches(FountainPatterns::noteFinder(), text);
    if (matches.empty()) {
        return out;
    }
    // All notes of a paragraph share its top, so it is measured once, and not at all when the
    // paragraph has no notes.
    const double y = paragraphTopY(qsizetype(location));
    for (const text::Match& m : matches) {
        // The match includes two brackets at each end. For "[[ a  b ]]" its length is 10, the
        // inner text has 6 units, and joining the pieces gives "a b".
        const QStringView inner = QStringView(text).mid(m.location + 2, m.length - 4);
        QStringList pieces;
        QString piece;
        for (const QChar c : inner) {
            if (text::isWhitespaceOrNewline(c)) {
                if (!piece.isEmpty()) {
                    pieces.append(piece);
                    piece.clear();
                }
            } else {
                piece.append(c);
            }
        }
        if (!piece.isEmpty()) {
            pieces.append(piece);
        }
        QString noteText = pieces.join(QLatin1Char(' '));
        if (noteText.isEmpty()) {
            noteText = QStringLiteral("(empty note)");
        }
        OutlineEntry entry;
        entry.id = QUuid::createUuid();
        entry.text = noteText;
        entry.kind = OutlineEntry::Kind::note;
        entry.sectionLevel = 0;
        // The row points at the note itself, so several notes in one paragraph have different
        // locations though they share a height.
        entry.paragraphLocation = location + m.location;
        entry.yPosition = y;
        out.push_back(std::move(entry));
    }
    return out;
}

// Reads one paragraph from the storage without touching the cache or the totals; the caller
// accounts for the result. Ids are created anew on each call, so a row keeps its id only as long
// as its digest stays in the cache.
ParagraphDigestEntry ParagraphDigests::computeParagraphDigest(TextRange range) const {
    const qsizetype total = m_storage.length();
    ParagraphDigestEntry digest;
    // An out-of-range request gives an empty digest at the clamped location: 100 in a text of 80
    // becomes 80 with length 0. Such a digest cannot pass the tiling check of the update.
    if (range.length <= 0 || range.location < 0 || range.location >= total) {
        qCInfo(lcEditor, "FOL_DUAL computeParagraphDigest OOB paraLoc=%d paraLen=%d storageLen=%d",
               int(range.location), int(range.length), int(total));
        digest.location = std::clamp<qsizetype>(range.location, 0, total);
        digest.length = 0;
        return digest;
    }
    const TextRange r = range.clamped(total);
    digest.location = r.location;
    digest.length = r.length;
    // The attributes at the first code unit speak for the whole paragraph, its element type
    // included.
    const TextAttributes attrs = m_storage.attributes(r.location);
    // A paragraph marked as a proposed edit adds no rows, words or names, but it keeps its
    // location and length so that the digests still cover the text.
    if (textattr::has(attrs, TextAttributeKey::proposedEdit)) {
        return digest;
    }
    const ElementType type = textattr::elementType(attrs);
    const QString paragraph = m_storage.substring(r);
    // The line feed belongs to the digest's length but not to the content read below.
    const qsizetype n =
        paragraph.endsWith(QLatin1Char('\n')) ? paragraph.size() - 1 : paragraph.size();
    QStringView content = QStringView(paragraph).left(n);
    // A force marker (".FLASHBACK", "@DeMARCO") is markup, not the paragraph's text: outline
    // rows, cues and words leave it out.
    if (n > 0 && textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar)) {
        content = content.sliced(1);
    }
    switch (type) {
        case ElementType::sceneHeading:
        case ElementType::section:
        case ElementType::synopsis: {
            QString t = text::trimmedSpacesAndTabs(content);
            // Without a marker character (left out above), a heading whose text still starts
            // with the "." that forces a heading in Fountain ("..." does not) reads without it.
            if (type == ElementType::sceneHeading &&
                !textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar) &&
                t.startsWith(QLatin1Char('.')) && !t.startsWith(QLatin1String(".."))) {
                t = text::trimmedSpacesAndTabs(QStringView(t).mid(1));
            }
            OutlineEntry entry;
            entry.id = QUuid::createUuid();
            entry.paragraphLocation = r.location;
            // Heading, section and synopsis rows leave here unmeasured, unlike note rows, which
            // get their height at once.
            entry.yPosition = 0;
            if (type == ElementType::sceneHeading) {
                entry.kind = OutlineEntry::Kind::sceneHeading;
                entry.sectionLevel = 0;
                entry.text = untitledIfEmpty(t);
                const std::optional<QString> stored =
                    textattr::string(attrs, TextAttributeKey::sceneNumber);
                // A number stored as an attribute wins; an empty or absent one falls back to a
                // number written in the heading text.
                if (stored && !stored->isEmpty()) {
                    entry.forcedSceneNumber = stored;
                } else {
                    entry.forcedSceneNumber = SceneNumbering::extractForced(t);
                }
                digest.isSceneHeading = true;
                digest.sceneLocation = sceneLocation(t);
            } else {
                // Typed sections carry their depth as "#" marks; sections read from a file carry
                // it beside their text, which is all theirs.
                const EditorBuffer::OutlineMarks marks = EditorBuffer::outlineMarks(attrs, t);
                const QString own = text::trimmedSpacesAndTabs(QStringView(t).mid(marks.length));
                entry.text = untitledIfEmpty(own);
                if (type == ElementType::section) {
                    entry.kind = OutlineEntry::Kind::section;
                    const qint64 stored =
                        textattr::integer(attrs, TextAttributeKey::sectionLevel).value_or(1);
                    // Typed marks win over the stored level. A stored level below 1 is raised to
                    // 1, which is also the level when none is stored.
                    entry.sectionLevel = marks.level.value_or(std::max<qint64>(1, stored));
                } else {
                    entry.kind = OutlineEntry::Kind::synopsis;
                    entry.sectionLevel = 0;
                }
            }
            digest.outlineEntry = std::move(entry);
            break;
        }
        case ElementType::action:
        case ElementType::dialogue:
            digest.wordCount = countWords(content);
            break;
        case ElementType::character:
        case ElementType::dualDialogueCharacter: {
            const QString cue = CueParagraph::editorName(m_storage, r);
            // An empty name is left out, or the cue list would count a blank character.
            if (!cue.isEmpty()) {
                digest.characterCue = cue;
            }
            break;
        }
        default:
            break;
    }
    // Notes are looked for in paragraphs of every type, and the plain search for "[[" spares most
    // of them the pattern match. The full paragraph is passed on, force marker included, because
    // the note locations are offsets from the paragraph's start.
    if (n > 1 && content.contains(u"[[")) {
        digest.noteEntries = noteEntries(r.location, paragraph);
    }
    return digest;
}

// Every location held in a digest has to move together with it: its own, its outline row's and its
// notes'. Lengths and heights stay as they are.
void ParagraphDigests::shiftDigestEntries(std::size_t from, std::int64_t delta) {
    if (delta == 0 || from >= m_cache.size()) {
        return;
    }
    for (std::size_t i = from; i < m_cache.size(); ++i) {
        ParagraphDigestEntry& d = m_cache[i];
        d.location += delta;
        if (d.outlineEntry) {
            d.outlineEntry->paragraphLocation += delta;
        }
        for (OutlineEntry& note : d.noteEntries) {
            note.paragraphLocation += delta;
        }
    }
}

// Digests the whole text again and recounts the totals from zero, so it is right whatever state
// the cache was in.
void ParagraphDigests::rebuild() {
    m_cache.clear();
    m_totals = Totals{};
    const qsizetype total = m_storage.length();
    // A guess of 50 units per paragraph: a text of 5000 units reserves 116 entries. A poor guess
    // costs only memory or a reallocation.
    m_cache.reserve(std::size_t(total / 50 + 16));
    qsizetype position = 0;
    while (true) {
        const TextRange paragraph = m_storage.paragraphRange(std::min(position, total));
        if (paragraph.isEmpty()) {
            break;
        }
        m_cache.push_back(computeParagraphDigest(paragraph));
        m_totals.account(m_cache.back(), 1);
        const qsizetype next = paragraph.end();
        // Stopping when the position does not advance keeps an odd paragraph range from looping
        // forever.
        if (next <= position || next >= total) {
            break;
        }
        position = next;
    }
}

DigestSummary ParagraphDigests::updateParagraphDigests() {
    DigestSummary summary;
    updateParagraphDigests(summary);
    return summary;
}

void ParagraphDigests::updateParagraphDigests(DigestSummary& summary) {
    const qsizetype total = m_storage.length();
    // An empty text has no paragraphs to digest, so queued edits are dropped along with the cache
    // and the summary is reset.
    if (total == 0) {
        m_cache.clear();
        m_pending.clear();
        m_totals = Totals{};
        summary = DigestSummary{};
        return;
    }
    std::vector<PendingDigestEdit> edits;
    // The swap empties the queue before any work is done, so each edit is applied once even when
    // the update ends in a rebuild.
    edits.swap(m_pending);
    m_pending.reserve(edits.capacity());

    // Pass 1: structure only, each edit in its own coordinates.
    std::vector<char> stale(m_cache.size(), 0);
    // The stale flags run parallel to the cache, so each erase below must be made in both.
    for (const PendingDigestEdit& edit : edits) {
        if (m_cache.empty()) {
            break;
        }
        // The cache stays sorted and gapless in each edit's coordinates, so the digest that
        // holds the edit is found by bisection.
        std::size_t first = m_cache.size();
        // The search finds the first digest starting after the edit, and the one before it is the
        // candidate. With digests at 0, 10 and 30, an edit at 10 finds 30 and settles on 10.
        const auto after =
            std::upper_bound(m_cache.begin(), m_cache.end(), edit.location,
                             [](std::int64_t location, const ParagraphDigestEntry& d) {
                                 return location < d.location;
                             });
        if (after != m_cache.begin()) {
            const std::size_t i = std::size_t(after - m_cache.begin()) - 1;
            if (m_cache[i].location <= edit.location && edit.location < m_cache[i].end()) {
                first = i;
            }
        }
        if (first == m_cache.size()) {
            if (m_cache.back().end() == edit.location) {
                first = m_cache.size() - 1;  // an edit at the end of the digested text
            } else {
                // No digest holds the edit, so the cache no longer fits the log. Clearing it ends
                // the loop on the next turn and leads to the rebuild.
                m_cache.clear();
                stale.clear();
                continue;  // the rebuild below starts the totals again
            }
        }
        const std::int64_t oldEnd = edit.location + edit.oldLength;
        std::size_t last = first;
        // An edit with a line feed also takes in the paragraph starting right at its old end,
        // since the two may now be one. With paragraphs 0 to 10 and 10 to 20, deleting the line
        // feed at 9 gives an old end of 10 and merges both.
        while (last + 1 < m_cache.size() &&
               (edit.containedNewline ? m_cache[last + 1].location <= oldEnd
                                      : m_cache[last + 1].location < oldEnd)) {
            ++last;
        }
        const std::int64_t delta = edit.newLength - edit.oldLength;
        for (std::size_t i = first; i <= last; ++i) {
            m_totals.account(m_cache[i], -1);  // a placeholder counts nothing
        }
        ParagraphDigestEntry placeholder;
        placeholder.location = m_cache[first].location;
        // The placeholder covers the merged stretch at its new length: paragraphs 0 to 10 and 10
        // to 20 less one unit give 0 to 19.
        placeholder.length = m_cache[last].end() + delta - placeholder.location;
        m_cache.erase(m_cache.begin() + std::ptrdiff_t(first) + 1,
                      m_cache.begin() + std::ptrdiff_t(last) + 1);
        stale.erase(stale.begin() + std::ptrdiff_t(first) + 1,
                    stale.begin() + std::ptrdiff_t(last) + 1);
        m_cache[first] = std::move(placeholder);
        stale[first] = 1;
        // Later digests move at once, because the next edit is given in the coordinates that
        // follow this one.
        shiftDigestEntries(first + 1, delta);
    }

    if (m_cache.empty()) {
        rebuild();
        currentSummary(summary);
        return;
    }

    // Pass 2: digest the stale stretches from the current text. A stretch that is still one
    // paragraph (typing) is digested in place, and so is a lone stretch whose paragraphs were
    // split or joined; otherwise the cache is put together again.
    bool consistent = true;
    std::vector<std::vector<ParagraphDigestEntry>> fresh;
    bool sameCount = true;
    // One list is made for each stale digest, in cache order, and the steps below rely on that
    // order to pair them up again.
    for (std::size_t i = 0; i < m_cache.size() && consistent; ++i) {
        if (!stale[i]) {
            continue;
        }
        std::vector<ParagraphDigestEntry>& digests = fresh.emplace_back();
        const std::int64_t regionEnd = m_cache[i].end();
        qsizetype position = qsizetype(m_cache[i].location);
        while (position < regionEnd) {
            const TextRange paragraph = m_storage.paragraphRange(position);
            // A paragraph that does not start where the last one ended means the stretch's edges
            // are not paragraph edges in the text.
            if (paragraph.isEmpty() || paragraph.location != position) {
                consistent = false;
                break;
            }
            digests.push_back(computeParagraphDigest(paragraph));
            position = paragraph.end();
        }
        // The last paragraph may run beyond the stretch, which would overlap the next digest, so
        // the end must match exactly.
        if (position != regionEnd) {
            consistent = false;
        }
        sameCount = sameCount && digests.size() == 1;
    }
    if (consistent) {
        // Pass 1 took the old digests out of the totals, and this puts their replacements in.
        // Should the tiling check below still fail, the rebuild resets the totals, so nothing is
        // counted twice.
        for (const std::vector<ParagraphDigestEntry>& digests : fresh) {
            for (const ParagraphDigestEntry& d : digests) {
                m_totals.account(d, 1);
            }
        }
        auto next = fresh.begin();
        if (sameCount) {
            for (std::size_t i = 0; i < m_cache.size(); ++i) {
                if (stale[i]) {
                    m_cache[i] = std::move(next->front());
                    ++next;
                }
            }
        } else if (fresh.size() == 1 && !fresh.front().empty()) {
            // One stretch (a Return, a joined paragraph, a paste) is spliced into the cache
            // where it stands: only the digests after it move, and the cache keeps its
            // storage instead of filling a new copy of the whole script.
            const auto at =
                m_cache.begin() + (std::find(stale.begin(), stale.end(), 1) - stale.begin());
            std::vector<ParagraphDigestEntry>& digests = fresh.front();
            *at = std::move(digests.front());
            // The first new digest takes the placeholder's slot and the others go in behind it: a
            // paste that makes three paragraphs inserts two.
            m_cache.insert(at + 1, std::make_move_iterator(digests.begin() + 1),
                           std::make_move_iterator(digests.end()));
        } else {
            // Several stretches with changed paragraph counts come here, and so does a lone
            // stretch deleted to nothing, whose empty list makes its placeholder vanish.
            std::vector<ParagraphDigestEntry> patched;
            patched.reserve(m_cache.size() + 8);
            for (std::size_t i = 0; i < m_cache.size(); ++i) {
                if (!stale[i]) {
                    patched.push_back(std::move(m_cache[i]));
                    continue;
                }
                std::move(next->begin(), next->end(), std::back_inserter(patched));
                ++next;
            }
            m_cache = std::move(patched);
        }
        // The digests must tile the text from 0 to its end.
        std::int64_t expected = 0;
        // Only lengths and locations are compared with the text. A replacement of equal length
        // that was never queued goes unnoticed here, so every change must reach the queue.
        for (const ParagraphDigestEntry& d : m_cache) {
            if (d.location != expected || d.length <= 0) {
                consistent = false;
                break;
            }
            expected = d.end();
        }
        consistent = consistent && expected == total;
    }
    if (!consistent) {
        qCWarning(lcEditor, "paragraph digests out of step (%d edits, length %d); rebuilding",
                  int(edits.size()), int(total));
        rebuild();
    }
    currentSummary(summary);
}

// Fills the caller's summary from the cache and the totals. The two outline lists run parallel: a
// heading with two notes in paragraph 4 gives three rows and the indices 4, 4, 4.
void ParagraphDigests::currentSummary(DigestSummary& summary) {
    summary.outline.clear();
    summary.outlineParagraphs.clear();
    for (std::size_t i = 0; i < m_cache.size(); ++i) {
        const ParagraphDigestEntry& d = m_cache[i];
        if (d.outlineEntry) {
            summary.outline.push_back(*d.outlineEntry);
            summary.outlineParagraphs.push_back(std::int64_t(i));
        }
        for (const OutlineEntry& note : d.noteEntries) {
            summary.outline.push_back(note);
            summary.outlineParagraphs.push_back(std::int64_t(i));
        }
    }
    summary.sceneCount = m_totals.sceneCount;
    summary.wordCount = m_totals.wordCount;
    // The sorted list is kept with the totals and made again only after a cue was added or taken
    // out.
    if (m_totals.cuesChanged) {
        m_totals.cueList = byCount(m_totals.cues);
        m_totals.cuesChanged = false;
    }
    if (m_totals.locationsChanged) {
        m_totals.locationList = byCount(m_totals.locations);
        m_totals.locationsChanged = false;
    }
    summary.characterCues = m_totals.cueList;
    summary.locations = m_totals.locationList;
}

// Computes the same summary from a given list of digests alone, without the cache or the running
// totals. Its row order and counting rules must stay the same as those of currentSummary() and
// Totals::account().
DigestSummary ParagraphDigests::summarize(const std::vector<ParagraphDigestEntry>& digests) {
    DigestSummary summary;
    std::map<QString, std::int64_t> cues;
    std::map<QString, std::int64_t> locations;
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const ParagraphDigestEntry& d = digests[i];
        if (d.outlineEntry) {
            summary.outline.push_back(*d.outlineEntry);
            if (d.isSceneHeading) {
                ++summary.sceneCount;
            }
        }
        summary.outline.insert(summary.outline.end(), d.noteEntries.begin(), d.noteEntries.end());
        // Adds the paragraph's index once per row just added, which keeps both lists equally long;
        // a paragraph without rows adds none.
        summary.outlineParagraphs.insert(summary.outlineParagraphs.end(),
                                         (d.outlineEntry ? 1 : 0) + d.noteEntries.size(),
                                         std::int64_t(i));
        summary.wordCount += d.wordCount;
        if (d.characterCue) {
            ++cues[*d.characterCue];
        }
        if (d.sceneLocation) {
            ++locations[*d.sceneLocation];
        }
    }
    summary.characterCues = byCount(cues);
    summary.locations = byCount(locations);
    return summary;
}

}  // namespace vivevod
