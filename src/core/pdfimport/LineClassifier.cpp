#include "pdfimport/LineClassifier.h"

#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"
#include "text/ScreenplayText.h"

#include <algorithm>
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

// The right edge of the printed text column: a one-inch right margin.
constexpr double kRightMargin = 72;

bool startsWithLetterOrDigit(const QString& text) {
    return !text.isEmpty() && (text.front().isLetter() || text.front().isDigit());
}

// Whether `lower` sits directly below `upper` on the same page, closer than a blank line.
bool directlyBelow(const ImportRow& upper, const ImportRow& lower, double pitch, double factor) {
    const double gap = upper.y - lower.y;
    return upper.pageNumber == lower.pageNumber && gap > 0 && gap < factor * pitch;
}

bool isBareSceneNumber(const QString& text) {
    return pdfimport::characterCount(text) <= 8 &&
           Shapes::matches(Shapes::sceneNumberShape(), text);
}

}  // namespace

// A line in capitals that starts right of the middle of the text column and ends at the right
// margin, as transitions are printed, whatever its words.
bool LineClassifier::printedAsTransition(const ImportRow& row) const {
    if (row.dualSide || !startsWithLetterOrDigit(row.text) || isBareSceneNumber(row.text) ||
        pdfimport::containsLowerCase(row.text) || pdfimport::characterCount(row.text) > 60) {
        return false;
    }
    const double right = row.pageWidth - kRightMargin;
    return row.x > (model.actionX + right) / 2 && std::abs(row.endX - right) <= 36;
}

// A line in capitals at the action indent (scene numbers in the margin aside), alone between
// blank lines and not ending like a sentence: how a scene heading without INT. or EXT. prints.
bool LineClassifier::printedAsHeading(const ImportRow& row, const ImportRow* previous,
                                      const ImportRow* next) const {
    if (row.dualSide || pdfimport::containsLowerCase(row.text) ||
        !startsWithLetterOrDigit(row.text) || isBareSceneNumber(row.text)) {
        return false;
    }
    double x = row.x;
    for (const Token& token : row.tokens) {
        if (!isBareSceneNumber(pdfimport::trimmedSpacesAndTabs(token.text))) {
            x = token.x;
            break;
        }
    }
    if (!near(x, model.actionX)) {
        return false;
    }
    int letters = 0;
    for (const QChar c : row.text) {
        letters += c.isLetter() ? 1 : 0;
    }
    static const QString sentenceEnds = QStringLiteral(".!?:;,-\"')\u2026\u2014\u2019\u201D");
    if (letters < 2 || sentenceEnds.contains(row.text.back())) {
        return false;
    }
    return !(previous && directlyBelow(*previous, row, model.linePitch, 1.6)) &&
           !(next && directlyBelow(row, *next, model.linePitch, 1.6));
}

// A line whose middle is the middle of the text column or of the page, away from every column
// the document's speeches use, with a blank line above it (a line directly under another one
// belongs to that one's paragraph or speech), and not followed directly by a speech (which would
// make it a cue).
bool LineClassifier::printedCentered(const ImportRow& row, const ImportRow* previous,
                                     const ImportRow* next) const {
    if (row.dualSide || row.text.startsWith(u'(') || near(row.x, model.actionX) ||
        near(row.x, model.dialogueX) || near(row.x, model.parentheticalX) ||
        near(row.x, model.cueX) || near(row.x, model.sceneNumberX)) {
        return false;
    }
    const double middle = (row.x + row.endX) / 2;
    const double columnMiddle = (model.actionX + row.pageWidth - kRightMargin) / 2;
    if (std::abs(middle - columnMiddle) > 8 && std::abs(middle - row.pageWidth / 2) > 8) {
        return false;
    }
    if (previous && directlyBelow(*previous, row, model.linePitch, 1.6)) {
        return false;
    }
    if (next && directlyBelow(row, *next, model.linePitch, 1.3)) {
        // A speech under a cue, or the rest of a paragraph at the same indent.
        const bool speech = near(next->x, model.dialogueX) || near(next->x, model.parentheticalX) ||
                            next->text.startsWith(u'(') || next->x < row.x - 8 ||
                            std::abs(next->x - row.x) <= 8;
        if (speech) {
            return false;
        }
    }
    return true;
}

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
    if (std::all_of(row.text.begin(), row.text.end(),
                    [](QChar c) { return c == u'*' || c == u' '; })) {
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
    // A (MORE) marker opens with its parenthesis, which no letter's upper case turns into.
    if (!row.text.startsWith(u'(')) {
        return false;
    }
    const QString upper = text::upperCased(row.text);
    return Shapes::matches(Shapes::continuationMarkerShape(), upper) &&
           upper.contains(QLatin1String("MORE"));
}

LineType LineClassifier::classify(const ImportRow& row, const ImportRow* previous,
                                  const ImportRow* next, const DialogueContext& context) const {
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
    // 3. Transition: by its words away from the action indent, or by its place at the right.
    if (length <= 40 && row.x > model.actionX + 8 &&
        Shapes::matches(Shapes::transitionShape(), text) && !pdfimport::containsLowerCase(text)) {
        return LineType::of(Kind::transition);
    }
    if (printedAsTransition(row)) {
        return LineType::of(Kind::transition);
    }
    // A heading or centred text known only by its place.
    if (printedAsHeading(row, previous, next)) {
        return LineType::sceneHeading(Shapes::splitSceneNumbers(text).first);
    }
    if (printedCentered(row, previous, next)) {
        return LineType::centeredAction();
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
    // 5. Parenthetical; otherwise on to dialogue or action. Where the script prints its speeches
    // in their columns, a bracketed line at the action indent is action even right after a
    // speech: a "(beat)" set off by blank lines between two paragraphs of action.
    const bool atActionIndent = context.sawColumnDialogue && !row.dualSide &&
                                near(row.x, model.actionX) && !near(row.x, model.dialogueX) &&
                                !near(row.x, model.parentheticalX);
    if (!atActionIndent && Shapes::matches(Shapes::parentheticalOpenShape(), text)) {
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
