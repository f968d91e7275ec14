#pragma once

// Small builders shared by the analysis tests: elements from (type, text) pairs, and a word
// tagger that answers from a script of words so classifier tests control every word class.

#include "analysis/ProductionHighlightClassifier.h"
#include "analysis/StyleChecker.h"
#include "analysis/WordTagger.h"
#include "model/Script.h"
#include "model/ScriptElement.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vivevod::analysistest {

// Every style check rule, and the options the editor checks with.
inline const std::set<StyleCheckCategory> everyRule(allStyleCheckCategories.begin(),
                                                    allStyleCheckCategories.end());
inline const StyleChecker::Options editorOptions{4, 60, 6, 35, 5};

// "text=category" per match, in order, joined by " | ".
inline QString describe(const std::vector<ProductionMatch>& matches) {
    QStringList parts;
    for (const ProductionMatch& match : matches) {
        parts.append(match.text + u'=' + rawValue(match.category));
    }
    return parts.join(QStringLiteral(" | "));
}

inline ScriptElement element(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

inline ScriptElement emptyElement(ElementType type) {
    ScriptElement e;
    e.type = type;
    return e;
}

using Pairs = std::vector<std::pair<ElementType, QString>>;

inline std::vector<ScriptElement> elements(const Pairs& pairs) {
    std::vector<ScriptElement> list;
    for (const auto& [type, text] : pairs) {
        list.push_back(element(type, text));
    }
    return list;
}

inline Script script(const Pairs& pairs) {
    Script s;
    s.id = QStringLiteral("TEST");
    s.elements = elements(pairs);
    return s;
}

// Splits a text at spaces into words (punctuation attached to a word stays part of it, so write
// the scripted lines without it, or script the punctuated form). Each word's class and lemma come
// from the script; words not in it get no class and no lemma.
class ScriptedWordTagger final : public WordTagger {
  public:
    struct Tag {
        std::optional<WordClass> wordClass;
        std::optional<QString> lemma;
    };

    explicit ScriptedWordTagger(QHash<QString, Tag> tags) : m_tags(std::move(tags)) {}

    std::vector<TaggedWord> tagWords(const QString& text) override {
        std::vector<TaggedWord> words;
        qsizetype start = -1;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool space = i == text.size() || text.at(i).isSpace();
            if (!space && start < 0) {
                start = i;
            } else if (space && start >= 0) {
                const QString word = text.mid(start, i - start);
                const Tag tag = m_tags.value(word);
                words.push_back(TaggedWord{Utf16Range{start, i - start}, tag.wordClass, tag.lemma});
                start = -1;
            }
        }
        return words;
    }

  private:
    QHash<QString, Tag> m_tags;
};

}  // namespace vivevod::analysistest

#include "analysis/ProductionTokenizer.h"

#include <QStringList>

namespace vivevod::analysistest {

// A tokenized line from an annotated text: words separated by single spaces, each written as
// "surface:class" or "surface:class=lemma", where class is one of n (noun), v (verb),
// a (adjective), r (adverb), p (pronoun), d (determiner), i (preposition), t (particle),
// c (conjunction), num (number), x (interjection), o (other word) and ? (no class). A word
// without ":" has no class and no lemma.
inline ProductionTokenizedLine annotatedLine(const QString& annotated) {
    static const QHash<QString, std::optional<WordClass>> classes = {
        {QStringLiteral("n"), WordClass::noun},
        {QStringLiteral("v"), WordClass::verb},
        {QStringLiteral("a"), WordClass::adjective},
        {QStringLiteral("r"), WordClass::adverb},
        {QStringLiteral("p"), WordClass::pronoun},
        {QStringLiteral("d"), WordClass::determiner},
        {QStringLiteral("i"), WordClass::preposition},
        {QStringLiteral("t"), WordClass::particle},
        {QStringLiteral("c"), WordClass::conjunction},
        {QStringLiteral("num"), WordClass::number},
        {QStringLiteral("x"), WordClass::interjection},
        {QStringLiteral("o"), WordClass::otherWord},
        {QStringLiteral("?"), std::nullopt},
    };
    QHash<QString, ScriptedWordTagger::Tag> tags;
    QStringList surfaces;
    for (const QString& word : annotated.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype colon = word.lastIndexOf(u':');
        if (colon <= 0) {
            surfaces.append(word);
            continue;
        }
        const QString surface = word.left(colon);
        QString annotation = word.mid(colon + 1);
        ScriptedWordTagger::Tag tag;
        const qsizetype equals = annotation.indexOf(u'=');
        if (equals >= 0) {
            tag.lemma = annotation.mid(equals + 1);
            annotation = annotation.left(equals);
        }
        tag.wordClass = classes.value(annotation);
        tags.insert(surface, tag);
        surfaces.append(surface);
    }
    ProductionTokenizer tokenizer(std::make_unique<ScriptedWordTagger>(tags));
    return tokenizer.tokenize(surfaces.join(u' '));
}

}  // namespace vivevod::analysistest
