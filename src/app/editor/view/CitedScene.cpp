#include "editor/view/CitedScene.h"

#include "editor/engine/AttributedText.h"
#include "editor/engine/TextAttributeKey.h"
#include "text/ScreenplayText.h"

namespace vivevod {

std::optional<TextRange> CitedScene::headingRange(const AttributedText& text,
                                                  const QString& citedText) {
    if (text.length() == 0) {
        return std::nullopt;
    }
    const QString cited = text::trimmedWhitespaceAndNewlines(citedText);
    if (cited.isEmpty()) {
        return std::nullopt;
    }
    const QString whole = text.string();
    qsizetype found = whole.indexOf(cited);
    if (found < 0) {
        // The first non-empty line, as written.
        QString first;
        QString current;
        for (const QChar c : cited) {
            if (text::isWhitespaceOrNewline(c) && !text::isBlank(c)) {
                if (!current.isEmpty()) {
                    first = current;
                    break;
                }
                continue;
            }
            current.append(c);
        }
        if (first.isEmpty()) {
            first = current;
        }
        if (!first.isEmpty() && first != cited) {
            found = whole.indexOf(first);
        }
    }
    if (found < 0) {
        return std::nullopt;
    }
    return sceneHeadingRange(text, found);
}

std::optional<TextRange> CitedScene::sceneHeadingRange(const AttributedText& text,
                                                       qsizetype before) {
    qsizetype location = std::clamp<qsizetype>(before, 0, text.length());
    while (true) {
        const TextRange paragraph = text.paragraphRange(location);
        if (!paragraph.isEmpty() &&
            textattr::string(text.attributes(paragraph.location), TextAttributeKey::elementType) ==
                rawValue(ElementType::sceneHeading)) {
            return paragraph;
        }
        if (paragraph.location == 0) {
            return std::nullopt;
        }
        location = paragraph.location - 1;
    }
}

}  // namespace vivevod
