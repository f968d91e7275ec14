/*
 * Resolves a cue's text to one character name with two lookups, aliases first and variant folding
 * second. The alias map is built before the elements are scanned, because lines are counted under
 * alias-resolved names. Both maps and the grouping share NameOrder, so canonically equivalent
 * spellings meet in one entry. Each lookup happens once, so the fold map has to hold final
 * winners, not chains.
 */
#include "model/CharacterResolver.h"

#include "model/CueNameRules.h"
#include "model/ScriptIndex.h"
#include "text/ScreenplayText.h"

#include <QStringList>

#include <algorithm>

namespace vivevod {

namespace {

// Orders UTF-16 code units so that comparing them orders the code points they encode: the
// surrogates (D800-DFFF) go above the rest of the BMP.
char16_t codePointRank(char16_t c) {
    // E000-FFFF moves down to D800-F7FF and the surrogates move up to F800-FFFF. So U+FF21 ranks
    // as F721, below the lead surrogate D83D, which ranks as F83D.
    if (c >= 0xE000) {
        return char16_t(c - 0x800);
    }
    if (c >= 0xD800) {
        return char16_t(c + 0x2000);
    }
    return c;
}

bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y) {
            return codePointRank(x) < codePointRank(y);
        }
    }
    // When one text is a prefix of the other, the shorter sorts first.
    return a.size() < b.size();
}

// The alias map: records in ascending order of their names, each name before its aliases, a
// later write replacing an earlier one.
CharacterResolver::NameMap buildAliasIndex(const std::map<QString, CharacterInfo>& characterData) {
    std::vector<const std::pair<const QString, CharacterInfo>*> records;
    records.reserve(characterData.size());
    for (const auto& entry : characterData) {
        records.push_back(&entry);
    }
    // The map's own order is by UTF-16 code unit; the resolver's order is by code point of the
    // composed form. Ties (canonically equivalent keys) fall back to the code units, which are
    // distinct, so the order is total.
    const CharacterResolver::NameOrder nameOrder;
    // The order decides who wins a contested name, because later writes replace earlier ones
    // below.
    std::stable_sort(records.begin(), records.end(), [&](const auto* a, const auto* b) {
        if (nameOrder(a->first, b->first)) {
            return true;
        }
        if (nameOrder(b->first, a->first)) {
            return false;
        }
        return codePointLess(a->first, b->first);
    });

    CharacterResolver::NameMap aliasIndex;
    for (const auto* record : records) {
        const QString name = text::composed(canonicalCueName(record->first));
        // A key that is only an extension, such as "(V.O.)", names nobody; its aliases are skipped
        // with it.
        if (name.isEmpty()) {
            continue;
        }
        // This may overwrite an alias from an earlier record. If ANN lists the alias BOB and a
        // record BOB exists, BOB is first mapped to ANN and then back to itself.
        aliasIndex.insert_or_assign(name, name);
        if (!record->second.aliases) {
            continue;
        }
        for (const QString& alias : *record->second.aliases) {
            const QString canonicalAlias = text::composed(canonicalCueName(alias));
            if (!canonicalAlias.isEmpty()) {
                aliasIndex.insert_or_assign(canonicalAlias, name);
            }
        }
    }
    return aliasIndex;
}

QString aliasResolved(const CharacterResolver::NameMap& aliasIndex, const QString& name) {
    const auto it = aliasIndex.find(name);
    return it == aliasIndex.end() ? name : it->second;
}

// The fold map: alias-resolved names that stand in cues, grouped by base name; in each group of
// two or more, every name maps to the one with the most lines (then the fewest user-perceived
// characters, then the first in name order).
CharacterResolver::NameMap buildFoldIndex(const std::vector<ScriptElement>& elements,
                                          const CharacterResolver::NameMap& aliasIndex) {
    std::map<QString, qsizetype, CharacterResolver::NameOrder> lineCounts;
    std::optional<QString> speaker;
    for (const ScriptElement& element : elements) {
        if (isAnyCharacterCue(element.type)) {
            const QString name = CharacterResolver::cueName(element.content.value_or(QString()));
            if (name.isEmpty()) {
                // A cue that names nobody still ends the previous speech, so the lines after it
                // are credited to no one.
                speaker.reset();
            } else {
                speaker = aliasResolved(aliasIndex, name);
                // Registers a speaker with no lines yet, so that the name takes part in grouping;
                // a count already there is kept.
                lineCounts.try_emplace(*speaker, 0);
            }
        } else if (ScriptIndex::isSpokenBody(element.type)) {
            // Counts one per non-blank spoken element, whatever the length of its text.
            if (speaker && !ScriptIndex::isBlank(element)) {
                ++lineCounts[*speaker];
            }
        } else if (!isAnyParenthetical(element.type) && !ScriptIndex::isTransparent(element.type)) {
            speaker.reset();
        }
    }

    std::map<QString, std::vector<QString>, CharacterResolver::NameOrder> groups;
    // lineCounts is walked in name order, so the names in each group are ascending too.
    for (const auto& [name, lines] : lineCounts) {
        groups[CharacterResolver::baseName(name)].push_back(name);
    }

    const CharacterResolver::NameOrder nameOrder;
    CharacterResolver::NameMap foldIndex;
    for (const auto& [base, names] : groups) {
        // A name alone in its group needs no entry, since a failed lookup leaves it unchanged.
        if (names.size() < 2) {
            continue;
        }
        const QString* winner = &names.front();
        qsizetype winnerLines = lineCounts.at(*winner);
        qsizetype winnerLength = text::graphemeCount(*winner);
        for (const QString& candidate : names) {
            if (&candidate == winner) {
                continue;
            }
            const qsizetype lines = lineCounts.at(candidate);
            const qsizetype length = text::graphemeCount(candidate);
            // With 4 lines each, JOHN (4 characters) beats YOUNG JOHN (10); with 5 lines against
            // 4, YOUNG JOHN would win despite its length.
            const bool better = lines != winnerLines
                                    ? lines > winnerLines
                                    : (length != winnerLength ? length < winnerLength
                                                              : nameOrder(candidate, *winner));
            if (better) {
                winner = &candidate;
                winnerLines = lines;
                winnerLength = length;
            }
        }
        for (const QString& name : names) {
            // Compares addresses, as winner points into names, which must not change during the
            // choice. The winner gets no entry and so resolves to itself.
            if (&name != winner) {
                foldIndex.insert_or_assign(name, *winner);
            }
        }
    }
    return foldIndex;
}

}  // namespace

bool CharacterResolver::NameOrder::operator()(const QString& a, const QString& b) const {
    // Both texts must qualify for the short path, and it must order them just as the composed
    // comparison would; otherwise map lookups would become inconsistent.
    if (text::liesBelowCombiningMarks(a) && text::liesBelowCombiningMarks(b)) {
        return codePointLess(a, b);
    }
    return codePointLess(text::composed(a), text::composed(b));
}

CharacterResolver::CharacterResolver(const std::vector<ScriptElement>& elements,
                                     const std::map<QString, CharacterInfo>& characterData,
                                     bool foldVariants)
    : aliasIndex(buildAliasIndex(characterData)) {
    // Without folding the map stays empty and resolveCueName() returns the alias result.
    if (foldVariants) {
        foldIndex = buildFoldIndex(elements, aliasIndex);
    }
}

CharacterResolver::CharacterResolver(const Script& script,
                                     const std::map<QString, CharacterInfo>& characterData,
                                     bool foldVariants)
    : CharacterResolver(script.elements, characterData, foldVariants) {}

QString CharacterResolver::cueName(const QString& from) {
    return resolverCueName(from);
}

QString CharacterResolver::resolveCueName(const QString& cueName) const {
    // Composing matters for a name with no alias entry, which is returned just as it is passed in.
    const QString resolved = aliasResolved(aliasIndex, text::composed(cueName));
    const auto folded = foldIndex.find(resolved);
    return folded == foldIndex.end() ? resolved : folded->second;
}

QString CharacterResolver::resolveCue(const QString& cue) const {
    const QString name = cueName(cue);
    return name.isEmpty() ? QString() : resolveCueName(name);
}

QString CharacterResolver::baseName(const QString& name) {
    QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    const std::set<QString>& prefixes = variantPrefixes();
    qsizetype first = 0;
    // The last word is kept even when it is a prefix itself: "OLD DR. SMITH" gives "SMITH", but
    // "DR. YOUNG" gives "YOUNG".
    while (words.size() - first > 1 && prefixes.contains(words.at(first))) {
        ++first;
    }
    return words.mid(first).join(u' ');
}

const std::set<QString>& CharacterResolver::variantPrefixes() {
    // Entries have to be upper-case, because cue names arrive upper-cased and matching is exact.
    // Forms with and without the full stop are separate entries.
    static const std::set<QString> prefixes = {
        QStringLiteral("DR."),    QStringLiteral("DR"),      QStringLiteral("MR."),
        QStringLiteral("MR"),     QStringLiteral("MRS."),    QStringLiteral("MRS"),
        QStringLiteral("MS."),    QStringLiteral("MS"),      QStringLiteral("NURSE"),
        QStringLiteral("YOUNG"),  QStringLiteral("OLD"),     QStringLiteral("OLDER"),
        QStringLiteral("ZOMBIE"), QStringLiteral("OFFICER"), QStringLiteral("DETECTIVE"),
    };
    return prefixes;
}

}  // namespace vivevod
