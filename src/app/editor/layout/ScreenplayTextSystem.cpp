/*
 * Gives a document the editor's style source and paragraph layout. The type of the document's
 * current layout is the sign that it is already set up, so a repeated call can at most fill in a
 * missing style source.
 */
#include "editor/layout/ScreenplayTextSystem.h"

#include "editor/engine/EditorEngine.h"
#include "editor/layout/ScreenplayDocumentLayout.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/ScreenplayLayout.h"

#include <QTextDocument>
#include <QTextOption>

namespace vivevod {

// Shared by the documents: their layouts outlive whoever installed them.
QPaintDevice* ScreenplayTextSystem::pointDevice() {
    // release() gives up ownership, so the device is never deleted and a pointer to it stays valid
    // until the process ends.
    static QPaintDevice* const device = ScreenplayFonts::pointDevice().release();
    return device;
}

void ScreenplayTextSystem::install(EditorEngine& document) {
    if (!document.style().source()) {
        document.style().setSource(&ScreenplayStyleSource::shared());
    }
    QTextDocument* text = document.textStorage().document();
    if (qobject_cast<ScreenplayDocumentLayout*>(text->documentLayout())) {
        return;
    }
    text->setDocumentMargin(0);
    text->setDefaultFont(ScreenplayStyleSource::shared().bodyFont());
    // The paint device is a property of the layout object, so it has to be set after this
    // replacement.
    text->setDocumentLayout(new ScreenplayDocumentLayout(text));
    text->documentLayout()->setPaintDevice(pointDevice());
    text->setTextWidth(ScreenplayLayout::contentWidthPoints);
    QTextOption option = text->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setDefaultTextOption(option);
}

}  // namespace vivevod
