/*
 * Checks that the on-screen editor and the paged preview wrap text identically, and that the
 * editor's line grid has fixed measures. One list of ScriptElements is loaded into both an
 * EditorCanvas and PreviewPages, and each side is flattened to a list of line texts for
 * comparison. The other test reads positions and heights from the document layout and the caret.
 * The canvas is declared after the controller and document it is given, so it is destroyed before
 * them.
 */
#include "EditorTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "project/FolFile.h"
#include "renderkit/PreviewPages.h"
#include "support/TestRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Paragraphs whose lines end at or near the column's edges: exactly 60 and 61 characters of
// action, 35 and 36 of dialogue, long words, tabs and several full lines.
std::vector<ScriptElement> edgeParagraphs() {
    std::vector<ScriptElement> out;
    const QString sixty = QStringLiteral("0123456789").repeated(6);
    out.push_back(element(ElementType::action, sixty));
    out.push_back(element(ElementType::action, sixty + QStringLiteral("x")));
    // Twelve five-character words fill 60 columns, trailing space included, so the 60 digits start
    // on a new line.
    out.push_back(element(ElementType::action, QStringLiteral("word ").repeated(12) + sixty));
    // 190 characters: three lines of 60 and one of 10. The line numbers checked later count on
    // these four lines.
    out.push_back(element(ElementType::action, QStringLiteral("abcdefghi ").repeated(19)));
    out.push_back(element(ElementType::dialogue,
                          QStringLiteral("abcdefghij").repeated(3) + QStringLiteral("abcde")));
    out.push_back(element(ElementType::dialogue,
                          QStringLiteral("abcdefghij").repeated(3) + QStringLiteral("abcdef")));
    out.push_back(element(ElementType::dialogue,
                          QStringLiteral("Mara counts the coins twice, then a third time, and "
                                         "laughs at the ledger until the lamp goes out.")));
    out.push_back(element(ElementType::parenthetical,
                          QStringLiteral("(quietly, to herself, as the rain keeps on)")));
    out.push_back(
        element(ElementType::lyric, QStringLiteral("Row, row, row your boat ").repeated(4)));
    // 100 letters without a space, longer than the 60-character line, so a break must fall inside
    // the word.
    out.push_back(element(ElementType::action, QStringLiteral("Supercalifragilistic").repeated(5) +
                                                   QStringLiteral(" end\tof\tline")));
    return out;
}

// The text of every line of the editor's paragraphs, paragraph after paragraph.
QStringList editorLines(EditorCanvas& canvas) {
    QStringList lines;
    QTextDocument* doc = partsOf(canvas).document->textStorage().document();
    const qsizetype length = partsOf(canvas).document->textStorage().length();
    // The empty block after the final line feed is no paragraph.
    for (QTextBlock block = doc->begin(); block.isValid() && block.position() < length;
         block = block.next()) {
        // Called for its effect, not its result: asking for the rectangle makes the document
        // layout lay out this block, so its lines exist when they are counted below.
        doc->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // textStart counts from the start of the block, so it indexes block.text() directly.
            // Trailing spaces are part of the line's length, which the check of the "word " line
            // relies on.
            lines.append(block.text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

}  // namespace

// The editor and the preview break the same paragraphs into the same lines.
class LineBreakAgreementTest : public QObject {
    Q_OBJECT

  private slots:
    void editorAndPreviewBreakAlike() {
        const std::vector<ScriptElement> paragraphs = edgeParagraphs();
        EditorController controller;
        EditorEngine document;
        EditorCanvas canvas{document};
        canvas.setController(&controller);
        partsOf(canvas).document->loadAttributedString(
            EditorBuffer::attributedString(paragraphs, partsOf(canvas).document->style().source()));
        const QStringList editor = editorLines(canvas);

        CompleteScriptData data;
        data.script.elements = paragraphs;
        const PreviewPages preview(FolFile(1, data, {}, FileMetadata{}), 10);
        QStringList previewed;
        // Pages are joined into one list, so where a page ends has no bearing on the comparison.
        for (int page = 0; page < preview.pageCount(); ++page) {
            previewed += preview.lineTexts(page);
        }
        // Agreement alone would also hold if both sides wrapped at the same wrong width; the fixed
        // checks after it pin the widths themselves.
        QCOMPARE(previewed, editor);
        // A full action line holds 60 characters, a full dialogue line 35.
        QCOMPARE(editor.at(0).size(), 60);
        QCOMPARE(editor.at(1).size(), 60);
        QCOMPARE(editor.at(2), QStringLiteral("x"));
        // Line numbers run on across paragraphs: 0 is the first, 1 and 2 the second, 3 and 4 the
        // third, 5 to 8 the 190-character one, and 9 starts the dialogue. Changing an earlier
        // paragraph in edgeParagraphs() can shift them.
        QCOMPARE(editor.at(3), QStringLiteral("word ").repeated(12));
        QCOMPARE(editor.at(4), QStringLiteral("0123456789").repeated(6));
        QCOMPARE(editor.at(9).size(), 35);
        QCOMPARE(editor.at(10).size(), 35);
        QCOMPARE(editor.at(11), QStringLiteral("f"));
    }

    // Six lines to the inch: 12-point lines, 57 of them to the 684-point page body, with the
    // caret and the selection as tall as a line.
    void sixLinesToTheInch() {
        std::vector<ScriptElement> lines;
        for (int i = 1; i <= 60; ++i) {
            lines.push_back(element(ElementType::action, QStringLiteral("Line %1").arg(i)));
        }
        EditorController controller;
        EditorEngine document;
        EditorCanvas canvas{document};
        canvas.setController(&controller);
        partsOf(canvas).document->loadAttributedString(
            EditorBuffer::attributedString(lines, partsOf(canvas).document->style().source()));
        QTextDocument* doc = partsOf(canvas).document->textStorage().document();
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        QCOMPARE(layout->blockBoundingRect(doc->findBlockByNumber(0)).height(), 12.0);
        // Block numbers start at 0, so 57 is the 58th line, the first one past the page body. 57 *
        // 12 = 684 holds only while no space is added between action blocks.
        QCOMPARE(layout->blockBoundingRect(doc->findBlockByNumber(57)).y(), 684.0);
        partsOf(canvas).select(3, 3);
        QCOMPARE(partsOf(canvas).viewport->caretRect().height(), 12.0);
        const QTextBlock third = doc->findBlockByNumber(2);
        QCOMPARE(third.layout()->lineAt(0).height(), 12.0);
    }
};

VIVEVOD_REGISTER_TEST(LineBreakAgreementTest);
#include "LineBreakAgreementTest.moc"
