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

    static LineType sceneHeading(std::optional<QString> number) {
        return {Kind::sceneHeading, std::move(number)};
    }
    static LineType of(Kind kind) { return {kind, std::nullopt}; }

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
    // page) and the dialogue state. Never yields lyric or furniture.
    LineType classify(const ImportRow& row, const ImportRow* previous,
                      const DialogueContext& context) const;

  private:
    bool isRunningHeaderToken(const Token& token) const;
};

}  // namespace vivevod
