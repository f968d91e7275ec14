#include "pdfimport/LineClassifier.h"

#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"
#include "text/ScreenplayText.h"

#include <cmath>

namespace vivevod {

namespace {

bool near(double x, const std::optional<double>& column) {
    return column && std::abs(x - *column) <= 8;
}

bool opensLikeSpeechOrProse(const QString& text) {
    if (Shapes::looksLikeProse(text)) {
        return true;
    }
    if (text.isEmpty()) {
        return false;
    }
    const QChar first = text.front();
    return first == u'"' || first == QChar(0x201C) || first == u'-' || first == QChar(0x2013) ||
           first == QChar(0x2014);
}

}  // namespace

bool LineClassifier::isRunningHeaderToken(const Token& token) const {
    const QString text = pdfimport::trimmedSpacesAndTabs(token.text);
    if (pdfimport::characterCount(text) <= 2) {
        return true;
    }
    if (Shapes::matches(Shapes::pageNumberShape(), QString(text).remove(u' '))) {
        return true;
    }
    if (Shapes::matches(Shapes::dateShape(), text)) {
        return true;
    }
    const QString key = PDFImporter::furnitureKey(text);
    if (key.isEmpty()) {
        return false;
    }
    return topBandRepeats.value(key, 0) >= topBandRepeatFloor;
}

bool LineClassifier::isFurniture(const ImportRow& row) const {
    if (QString(row.text).remove(u'*').remove(u' ').isEmpty()) {
        return true;
    }
    if (row.y < 36) {
        return true;
    }
    if (row.y > row.pageHeight - 60 &&
        std::all_of(row.tokens.begin(), row.tokens.end(),
                    [&](const Token& token) { return isRunningHeaderToken(token); })) {
        return true;
    }
    const QString upper = text::upperCased(row.text);
    return Shapes::matches(Shapes::continuationMarkerShape(), upper) &&
           upper.contains(QLatin1String("MORE"));
}

LineType LineClassifier::classify(const ImportRow& row, const ImportRow* previous,
                                  const DialogueContext& context) const {
    using Kind = LineType::Kind;
    const QString& text = row.text;
    const qsizetype length = pdfimport::characterCount(text);

    // 1. Scene heading.
    if (Shapes::matches(Shapes::sceneHeadingShape(), text)) {
        return LineType::sceneHeading(Shapes::splitSceneNumbers(text).first);
    }
    // 2. A scene number on a line of its own.
    if (length <= 8 && Shapes::matches(Shapes::sceneNumberShape(), text) &&
        (near(row.x, model.sceneNumberX) || row.x < model.actionX - 8)) {
        return LineType::of(Kind::sceneNumber);
    }
    // 3. Transition.
    if (length <= 40 && Shapes::matches(Shapes::transitionShape(), text) &&
        !pdfimport::containsLowerCase(text)) {
        return LineType::of(Kind::transition);
    }
    // 4. Character cue, unless it is an all-capitals line inside a speech.
    const QString stripped = pdfimport::trimmedSpacesAndTabs(
        Shapes::removingAllMatches(Shapes::contdSuffixShape(), text));
    if (Shapes::looksLikeCue(text) || Shapes::looksLikeCue(stripped)) {
        const bool setAside =
            previous && previous->pageNumber == row.pageNumber && previous->y - row.y > 0 &&
            context.inDialogue && previous->y - row.y < 1.3 * model.linePitch &&
            near(row.x, model.dialogueX) && !near(row.x, model.cueX) && !row.dualSide;
        if (!setAside && (near(row.x, model.cueX) || row.x > model.actionX + 8 || row.dualSide)) {
            return LineType::of(Kind::character);
        }
    }
    // 5. Parenthetical; otherwise on to dialogue or action.
    if (Shapes::matches(Shapes::parentheticalOpenShape(), text)) {
        if (context.inDialogue && !row.dualSide && model.parentheticalX &&
            !near(row.x, model.parentheticalX) && near(row.x, model.dialogueX)) {
            return LineType::of(Kind::dialogue);
        }
        if (context.inDialogue || near(row.x, model.parentheticalX)) {
            const qsizetype close = text.indexOf(u')');
            const QString after =
                close < 0 ? QString()
                          : pdfimport::trimmedSpacesAndTabs(QStringView(text).sliced(close + 1));
            if (pdfimport::characterCount(after) < 3) {
                return LineType::of(Kind::parenthetical);
            }
            if (context.inDialogue) {
                return LineType::of(Kind::dialogue);
            }
        }
    }
    // 6. Dialogue or action.
    if (near(row.x, model.dialogueX)) {
        return LineType::of(Kind::dialogue);
    }
    bool left = false;
    if (!(row.x > model.actionX + 8)) {
        left = context.sawColumnDialogue ? true : row.x <= model.actionX - 8;
    }
    const auto gapTest = [&]() {
        if (!previous) {
            return LineType::of(Kind::dialogue);
        }
        if (previous->pageNumber != row.pageNumber) {
            return LineType::of(Kind::action);
        }
        const double factor = (!context.beforeFirstCue && previous->y == context.cueY) ? 3.0 : 1.6;
        return LineType::of(model.linePitch * factor > previous->y - row.y ? Kind::dialogue
                                                                           : Kind::action);
    };
    if (opensLikeSpeechOrProse(text)) {
        if (!context.inDialogue || left) {
            return LineType::of(Kind::action);
        }
        return gapTest();
    }
    if (Shapes::looksLikeCue(text) || !context.inDialogue || left) {
        return LineType::of(Kind::action);
    }
    if (text.endsWith(u'!') || text.endsWith(u'?') || text.endsWith(QChar(0x2026)) ||
        text.endsWith(u'.')) {
        return gapTest();
    }
    return LineType::of(Kind::action);
}

}  // namespace vivevod
