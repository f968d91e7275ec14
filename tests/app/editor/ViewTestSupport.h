#pragma once

// Shared helpers of the editor view tests on the offscreen platform: a shown editor with a
// document, a stand-in paginator, and the viewport's pixels.

#include "EditorTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorViewParts.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace vivevod::edtest {

// An editor with its editing model and a document, never shown: for the tests of what commands
// and marks do to the text.
struct LoadedCanvas {
    EditorController controller;
    EditorEngine document;
    EditorCanvas canvas{document};
    explicit LoadedCanvas(const std::vector<ScriptElement>& elements) {
        canvas.setController(&controller);
        document.loadAttributedString(
            EditorBuffer::attributedString(elements, document.style().source()));
    }
    EditorEngine& engine() { return document; }
    TextStorage& storage() { return document.textStorage(); }
    QString text() const { return document.textStorage().string(); }
};

struct CanvasFixture {
    EditorController controller;
    FakePagination pagination;
    EditorEngine document;
    std::unique_ptr<EditorCanvas> view;

    explicit CanvasFixture(const std::vector<ScriptElement>& elements,
                           QSize size = QSize(800, 900)) {
        view = std::make_unique<EditorCanvas>(document);
        view->setController(&controller);
        document.attachments().setPagination(&pagination);
        view->resize(size);
        document.loadAttributedString(
            EditorBuffer::attributedString(elements, document.style().source()));
        view->show();
        view->activateWindow();
        view->setFocus();
        QCoreApplication::processEvents();
    }
    QString text() const { return document.textStorage().string(); }
    // The viewport painted afresh.
    QImage image() const {
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The viewport pixel of a view point.
    QPoint pixel(QPointF viewPoint) const {
        return partsOf(*view).viewport->mapFromView(viewPoint).toPoint();
    }
    // Scrolls so that view y `y` is near the viewport's top.
    void scrollTo(double y) const {
        view->verticalScrollBar()->setValue(int(y * partsOf(*view).viewport->geometry().zoom()) +
                                            partsOf(*view).viewport->geometry().topInset());
        QCoreApplication::processEvents();
    }
};

// Gives a command of the view a key and presses it, as the menu item's shortcut would.
inline void pressCommand(EditorCanvas& view, const char* command) {
    QAction* action = partsOf(view).commands->action(QString::fromLatin1(command));
    QVERIFY2(action, command);
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+F12")));
    QTest::keyClick(&view, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier);
    action->setShortcut(QKeySequence());
}

inline const Theme& currentTheme() {
    return ThemeStore::shared().current();
}

// How far a pixel is from a colour: the largest channel difference.
inline int distance(QRgb a, QColor b) {
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()),
                     std::abs(qBlue(a) - b.blue())});
}

// A scene of several paragraphs; `heading` starts it.
inline std::vector<ScriptElement> scene(const QString& heading) {
    return {element(ElementType::sceneHeading, heading),
            element(ElementType::action,
                    "Rain hammers the window. MARA, forties, stands at the sink scrubbing a pot "
                    "that has been clean for ten minutes."),
            element(ElementType::character, "MARA"),
            element(ElementType::dialogue,
                    "If he calls again, I am not here. I am never here. Tell him the house "
                    "burned down and we moved to the moon.")};
}

}  // namespace vivevod::edtest
