#pragma once

class QPaintDevice;

namespace vivevod {

class EditorEngine;

// The screenplay text system of a document: the style source (the shared ScreenplayStyleSource
// unless the document has one), and its text laid out by ScreenplayDocumentLayout in a column of
// the text's width and unbounded height, at 72 dpi so that one layout unit is one point whatever
// the screen. Whoever first needs the document's layout installs it (its first view, or its live
// paginator when no view is open); everyone after shares it, and it depends on no view.
//
// GUI thread only.
struct ScreenplayTextSystem {
    ScreenplayTextSystem() = delete;

    // Installs the text system on `document` unless it has it already.
    static void install(EditorEngine& document);
    // The device every screenplay text layout is made at (72 dpi), process-wide.
    static QPaintDevice* pointDevice();
};

}  // namespace vivevod
