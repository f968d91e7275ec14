#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/TextRange.h"
#include "pagemodel/PDFExportOptions.h"
#include "pagemodel/PageBreak.h"
#include "renderkit/ScreenplayLayout.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class EditorEngine;
class PrintLayout;
struct ScriptMetadata;

// Renders a screenplay document into a PDF, with no view: copies the document's text,
// prepares the copy for print (sides or cue script, notes, forced scene
// numbers, highlights, dual dialogue), lays it out with the editor's own line
// breaker and page geometry, paginates it by the screenplay's pagination rules
// and draws the title page and every body page with scene numbers, revision
// asterisks, highlights, continuation marks, header, page number and watermark.
// Keeps no state between exports and never changes the document's text. GUI
// thread only (it reads the document).
//
// The steps are public so that they can be tested one by one. The file is split
// in three: text preparation (PDFExporterText.cpp), cue-script text
// (CueScriptText.cpp) and layout and drawing (PDFExporter.cpp).
struct PDFExporter {
    PDFExporter() = delete;

    static constexpr double columnLeft = ScreenplayLayout::leftMarginPoints;
    static constexpr double bodyTop = ScreenplayLayout::topMarginPoints;
    static constexpr double bodyHeight = ScreenplayLayout::contentHeightPoints;
    static constexpr double titlePageWidth = ScreenplayLayout::pageWidthPoints;
    static constexpr double sceneNumberMargin = 36;
    static constexpr double marginBarX = 98;

    // One dual-dialogue pair of the prepared text.
    struct DualContainer {
        TextRange leftRange;   // first cue to the end of the paragraph before the
                               // second cue
        TextRange rightRange;  // second cue to the end of the second speaker's run
        friend bool operator==(const DualContainer&, const DualContainer&) = default;
    };

    struct PreparedText {
        AttributedString text;
        bool rearrangedDualDialogue = false;
    };

    // The PDF of `document` (its text and its controller's script metadata), or
    // nothing for an empty text or a PDF that could not be written. The PDF has no
    // document information: neither the script's title nor its file's name is
    // published in it.
    static std::optional<QByteArray> exportDocument(const EditorEngine& document,
                                                    const PDFExportOptions& options);
    // The same from the parts of a document: its text and its script metadata (title
    // page and default header).
    static std::optional<QByteArray> exportText(const AttributedString& text,
                                                const std::optional<ScriptMetadata>& metadata,
                                                const PDFExportOptions& options);

    // --- preparation of the text (in this order by prepareText)
    static PreparedText prepareText(const AttributedString& text, const PDFExportOptions& options);
    // Marks every scene heading with the number the whole script prints beside it, so that
    // sides and cue scripts, which leave scenes out, print the script's numbers.
    static void numberMasterScenes(AttributedString& text);
    // The number a scene heading has of its own (SceneNumbering::ownNumber), from its first
    // character's attributes and its text. The headings' own numbers in order, resolved, are the
    // numbers the script prints.
    static std::optional<QString> ownSceneNumber(const TextAttributes& attributes,
                                                 const QString& headingText);
    static void keepSidesScenes(AttributedString& text, const PDFExportOptions& options);
    // Deletes every note "[[...]]" with one space after it (`includeNotes` off)
    // or colours it; paints every run black and drops backgrounds, authorship and
    // unaccepted assistant proposals' original-text marks.
    static void prepareNotesAndColours(AttributedString& text, const PDFExportOptions& options);
    // Deletes the paragraphs of assistant edit proposals that are shown in the
    // text and not accepted.
    static void removeProposedEdits(AttributedString& text);
    static void blankPageBreakParagraphs(AttributedString& text);
    // Deletes the paragraphs that take no room in a print made with `options`
    // (PrintedParagraphs): sections and synopses that are not printed, with the
    // empty lines that only set them apart.
    static void removeUnprintedParagraphs(AttributedString& text, const PDFExportOptions& options);
    static void extractForcedSceneNumbers(AttributedString& text);
    static void markSidesHighlights(AttributedString& text, const PDFExportOptions& options);
    static std::vector<DualContainer> detectDualDialogue(const AttributedText& text);
    // The same over the paragraphs' ranges and element types, in text order (any thread).
    struct TypedParagraph {
        TextRange range;
        ElementType type = ElementType::action;
    };
    static std::vector<DualContainer> detectDualDialogue(
        const std::vector<TypedParagraph>& paragraphs);
    static bool transformDualDialogue(AttributedString& text);

    // --- cue scripts
    // Replaces `text` by the cue script of `characters`; whether the plan had any
    // row.
    static bool cueScriptLinesText(const std::set<QString>& characters, AttributedString& text,
                                   const PDFExportOptions& options);
    static void demoteDualDialogueTypes(AttributedString& text, TextRange range);

    // --- pages
    // The header of every body page: the options' header, or for sides and cue
    // scripts without one the default header built from the title.
    static QString headerText(const PDFExportOptions& options, const QString& title);
    // The page breaks of a prepared layout.
    static std::vector<PageBreak> pageBreaks(const PrintLayout& layout,
                                             const PDFExportOptions& options);
    // The pages of a prepared text: its layout and its page breaks. A speech that a page cuts
    // after a sentence goes on as a paragraph of its own on the next page, laid out anew as the
    // pagination measured it: the text is split there (`text` holds the split text) and laid
    // out again, and the breaks stand on that layout.
    struct PrintedPages {
        std::unique_ptr<AttributedString> text;  // the split text, when a speech was split
        std::unique_ptr<PrintLayout> layout;     // of `text`, else of the prepared text
        std::vector<PageBreak> breaks;
    };
    static PrintedPages printedPages(const AttributedString& prepared,
                                     const PDFExportOptions& options);
};

}  // namespace vivevod
