#pragma once

#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <vector>

// Screenplay PDFs made in process the way other screenwriting programs print them, for the PDF
// import tests and benchmark: US Letter, 12-point Courier Prime at 10 characters an inch and six
// lines an inch, action at 1.5", dialogue at 2.5", parentheticals at 3", cues at 3.5",
// transitions flush right at 7.5", 54 lines a page, page numbers from the second page on, and
// speeches that run over a page break marked with (MORE) and the cue again with (CONT'D).
//
// The elements are given as the editor holds them: blank actions between paragraphs are skipped
// (the printed spacing stands for them); a dualDialogueCharacter and its dual kinds print beside
// the speech before them; centred action is centred on the text column. Inline "**bold**" and
// "*italic*" print in those faces.
namespace vivevod::test {

struct ScreenplayPdfOptions {
    // Title-page fields ("title", "credit", "author", "draftDate", "contact"; author and contact
    // lines separated by line feeds). No title page when empty.
    std::map<QString, QString> titlePage;
    // Scene numbers printed left and right of their headings.
    bool sceneNumbersInBothMargins = false;
    // A large stamp across the middle of every body page; none when empty.
    QString watermark;
    // The most body pages drawn (0: all).
    int maximumPages = 0;
};

// Draws the script into a PDF file. Returns the number of body pages, or -1 when the file could
// not be written. Needs a QGuiApplication.
int writeScreenplayPdf(const QString& path, const std::vector<ScriptElement>& elements,
                       const ScreenplayPdfOptions& options = {});

}  // namespace vivevod::test
