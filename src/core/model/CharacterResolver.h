#pragma once

#include "model/CharacterInfo.h"
#include "model/Script.h"
#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

namespace vivevod {

// Turns the text of a character cue into one character name: through the aliases of the
// document's character records and, when asked, by folding variant names ("YOUNG JOHN",
// "DR. SMITH") into the variant of their group with the most lines.
//
// Names are held in canonical composed form (NFC), so canonically equivalent spellings are one
// name; they are ordered by Unicode scalar value (NameOrder). A resolver is an immutable value
// built from the current elements and records; build a new one when they change. It may be
// built and read on any thread.
struct CharacterResolver {
    // Ascending order of names by the Unicode scalar values of their canonical composed form.
    struct NameOrder {
        bool operator()(const QString& a, const QString& b) const;
    };
    using NameMap = std::map<QString, QString, NameOrder>;

    // Each canonical character name, and each canonical alias, to its character's name.
    NameMap aliasIndex;
    // Each variant name to the winning name of its group; empty unless folding was requested.
    NameMap foldIndex;

    // A resolver without aliases and without folding: every name resolves to itself.
    CharacterResolver() = default;
    // Builds the alias map from the character records and, when `foldVariants` is true, the fold
    // map from the cues and spoken lines of `elements`.
    //
    // Records are applied in ascending order of their names, each name before its own aliases;
    // where two records claim the same canonical name or alias, the later one in that order wins,
    // so the outcome is the same on every run.
    CharacterResolver(const std::vector<ScriptElement>& elements,
                      const std::map<QString, CharacterInfo>& characterData, bool foldVariants);
    CharacterResolver(const Script& script, const std::map<QString, CharacterInfo>& characterData,
                      bool foldVariants);

    // The normalised cue name of a cue's text (possibly empty): every "^" becomes a space, white
    // space and line breaks are trimmed, runs of "*" and "_" are trimmed from both ends, and then
    // canonicalCueName() applies. The result is in canonical composed form.
    static QString cueName(const QString& from);

    // The character name of an already normalised cue name: looked up once in the alias map and
    // the result once in the fold map (no chains).
    QString resolveCueName(const QString& cueName) const;
    // resolveCueName(cueName(cue)); an empty normalised name gives the empty text.
    QString resolveCue(const QString& cue) const;

    // The name without its leading variant prefixes: split at U+0020 (empty pieces dropped),
    // leading members of variantPrefixes() dropped while more than one word remains, the rest
    // joined with single spaces. Matching is exact and case-sensitive.
    static QString baseName(const QString& name);

    // The 15 upper-case words that mark a variant name ("DR.", "YOUNG", "NURSE", ...). Built once,
    // on first use.
    static const std::set<QString>& variantPrefixes();

    friend bool operator==(const CharacterResolver&, const CharacterResolver&) = default;
};

}  // namespace vivevod
