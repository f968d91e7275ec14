#pragma once

#include "pdfimport/ColumnModel.h"
#include "pdfimport/DialogueContext.h"
#include "pdfimport/ImportRow.h"

#include <QHash>
#include <QString>

#include <optional>

namespace vivevod {

// The screenplay type of one printed line. A scene heading carries the scene number printed
// with it, when there is one; two types are equal when their kinds and numbers are.
struct LineType {
    enum class Kind {
        sceneHeading,
        action,
        character,
        parenthetical,
        dialogue,
        transition,
        lyric,
        furniture,
        sceneNumber,
    };
    Kind kind = Kind::action;
    std::optional<QString> number;  // sceneHeading only
    bool centered = false;          // action only: printed centred on the page

    static LineType sceneHeading(std::optional<QString> number) {
        return {Kind::sceneHeading, std::move(number)};
    }
    static LineType of(Kind kind) { return {kind, std::nullopt}; }
    static LineType centeredAction() { return {Kind::action, std::nullopt, true}; }

    friend bool operator==(const LineType&, const LineType&) = default;
};

// A printed line with its type.
struct TypedLine {
    LineType type;
    ImportRow row;

    friend bool operator==(const TypedLine&, const TypedLine&) = default;
};

// Types the printed lines of a screenplay PDF from their text and their position against the
// columns of the document, with the dialogue state the pipeline carries from line to line, and
// tells page furniture (page numbers, running headers and footers, (MORE) markers) apart.
//
// A plain value built once per import; its operations are pure, so it may be shared by threads.
struct LineClassifier {
    ColumnModel model;
    // Normalised texts (PDFImporter::furnitureKey) and the number of pages on whose top band
    // each occurs.
    QHash<QString, int> topBandRepeats;
    // The page count from which a top-band text counts as a running header.
    int topBandRepeatFloor = 2;

    // Whether the row is page furniture, to be dropped.
    bool isFurniture(const ImportRow& row) const;
    // The row's type, given the previous typed row of the same page (absent at the top of a
    // page), the row that follows it on the page (absent at the bottom of a page) and the
    // dialogue state. Never yields lyric or furniture.
    //
    // Where the text alone does not tell, the place of a line on the page does: a transition
    // stands at the right margin (so a transition-shaped line at the action indent, such as
    // FADE IN:, is action), a line centred on the page that is not the cue of a speech is
    // centred action, and a line in capitals alone at the action indent, with blank lines around
    // it, is a scene heading even without INT. or EXT.
    LineType classify(const ImportRow& row, const ImportRow* previous, const ImportRow* next,
                      const DialogueContext& context) const;
    // The same for a row with nothing after it on its page.
    LineType classify(const ImportRow& row, const ImportRow* previous,
                      const DialogueContext& context) const {
        return classify(row, previous, nullptr, context);
    }

  private:
    bool isRunningHeaderToken(const Token& token) const;
    bool printedAsTransition(const ImportRow& row) const;
    bool printedAsHeading(const ImportRow& row, const ImportRow* previous,
                          const ImportRow* next) const;
    bool printedCentered(const ImportRow& row, const ImportRow* previous,
                         const ImportRow* next) const;
};

}  // namespace vivevod
