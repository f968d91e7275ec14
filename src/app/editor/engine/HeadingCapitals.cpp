#include "editor/engine/HeadingCapitals.h"

#include "text/ScreenplayText.h"

#include <vector>

namespace vivevod {

namespace {

bool isTrueVariant(const QVariant& value) {
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

// The runs of flagged letters in `range` of `text`.
std::vector<TextRange> flaggedRuns(const AttributedText& text, TextRange range) {
    std::vector<TextRange> runs;
    text.enumerateAttribute(TextAttributeKey::shownInCapitals, range,
                            [&](TextRange run, const QVariant& value) {
                                if (isTrueVariant(value)) {
                                    runs.push_back(run);
                                }
                            });
    return runs;
}

// The lower-case form of one flagged code unit, when it is one code unit too.
QChar ownCaseOf(QChar shown) {
    const QString lower = text::lowerCased(QStringView(&shown, 1));
    return lower.size() == 1 ? lower.at(0) : shown;
}

}  // namespace

void HeadingCapitals::show(AttributedString& text, qsizetype end) {
    const QString proper = text.text().left(end);
    const QString upper = text::upperCased(proper);
    if (upper == proper || upper.size() != proper.size()) {
        return;
    }
    for (qsizetype i = 0; i < proper.size(); ++i) {
        if (upper.at(i) != proper.at(i)) {
            text.replaceCodeUnit(i, upper.at(i));
            text.addAttribute(TextAttributeKey::shownInCapitals, true, TextRange{i, 1});
        }
    }
}

void HeadingCapitals::restore(AttributedString& text) {
    const TextRange all{0, text.length()};
    const std::vector<TextRange> runs = flaggedRuns(text, all);
    if (runs.empty()) {
        return;
    }
    for (const TextRange run : runs) {
        for (qsizetype i = run.location; i < run.end(); ++i) {
            text.replaceCodeUnit(i, ownCaseOf(text.text().at(i)));
        }
    }
    text.removeAttribute(TextAttributeKey::shownInCapitals, all);
}

QString HeadingCapitals::ownCase(const AttributedText& from, TextRange range) {
    QString text = from.substring(range);
    for (const TextRange run : flaggedRuns(from, range)) {
        for (qsizetype i = run.location; i < run.end(); ++i) {
            const qsizetype at = i - range.location;
            text[at] = ownCaseOf(text.at(at));
        }
    }
    return text;
}

}  // namespace vivevod
