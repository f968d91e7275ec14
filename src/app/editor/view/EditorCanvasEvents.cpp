// The editor view's events, each handed to the part it belongs to, and its painting.
#include "PerfInterval.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "editor/layout/ScreenplayTextSystem.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/CaretBlink.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCanvasParts.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorContextMenu.h"
#include "editor/view/EditorInputHandler.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorPainter.h"
#include "editor/view/EditorRepaints.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/PageColumnControls.h"
#include "editor/view/PageViewport.h"
#include "editor/view/ReadAloudLayers.h"
#include "editor/view/ViewTimings.h"
#include "marks/StyleCheckMarks.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ViewMarks.h"
#include "renderkit/ScreenplayFonts.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

namespace vivevod {

namespace {

// Lays out the text and the screenplay glyphs before the first key press needs them.
void warmUpEditorTextSystem(EditorEngine& document, PerfRecorder* timings) {
    {
        // The braces destroy this interval before the layout one is created, so the two costs are
        // recorded apart.
        PerfInterval perf("warm.glyphCache", timings);
        QString sample;
        // 0x20 to 0x7e are the 95 printable ASCII characters, space included.
        for (char16_t c = 0x20; c <= 0x7e; ++c) {
            sample.append(QChar(c));
        }
        // Dashes, the ellipsis and curly quotes lie outside the ASCII range of the loop, so they
        // are added by hand.
        sample.append(QStringLiteral(u"\u2014\u2013\u2026\u201c\u201d\u2018\u2019"));
        // The body font and the text system's point device matter here: a sample laid out with
        // another font or device would prepare other glyphs than the ones the page draws.
        QTextLayout layout(sample, ScreenplayStyleSource::shared().bodyFont(),
                           ScreenplayTextSystem::pointDevice());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // One pixel is enough, since nobody reads the image. The drawing is done only to make the
        // glyphs load.
        QImage image(1, 1, QImage::Format_Grayscale8);
        QPainter painter(&image);
        layout.draw(&painter, QPointF(0, 0));
    }
    {
        PerfInterval perf("warm.layout", timings);
        // The returned height is dropped. Asking for it is what gets the document laid out.
        TextLayoutQueries::documentHeight(*document.textStorage().document());
    }
}

// Shows the style check's reason for the mark under the pointer, if there is one.
bool showStyleCheckToolTip(const EditorViewParts& parts, QPointF viewportPosition,
                           QPoint globalPosition) {
    const StyleCheckMarks& styleCheck = parts.marks->styleCheck;
    // Leaves before the hit test when the style check has no tooltips installed, so that case
    // costs nothing more.
    if (!styleCheck.toolTipInstalled()) {
        return false;
    }
    // The layout queries work in text container coordinates, so the pointer goes from viewport
    // pixels to view points and then loses the container's origin.
    const QPointF point =
        parts.viewport->mapToView(viewportPosition) - parts.viewport->geometry().containerOrigin();
    QTextDocument& document = *parts.document->textStorage().document();
    const qsizetype index = TextLayoutQueries::hitTest(document, point);
    // The character under the pointer: the one whose glyph, grown by a point on every side,
    // holds it (the hit test may answer the position after it).
    for (const qsizetype candidate : {index, index - 1}) {
        // Either candidate can fall outside the text: a hit at 0 makes the second one -1, and in a
        // text of 10 characters a hit at 10 is skipped and 9 is tried.
        if (candidate < 0 || candidate >= parts.document->textStorage().length()) {
            continue;
        }
        const QRectF glyph =
            TextLayoutQueries::glyphBoundingRect(document, TextRange{candidate, 1});
        if (!glyph.adjusted(-1, -1, 1, 1).contains(point)) {
            continue;
        }
        if (const std::optional<QString> reason = styleCheck.reasonAt(candidate)) {
            QToolTip::showText(globalPosition, *reason, parts.view->viewport());
            return true;
        }
        // The first glyph that holds the pointer decides. Because glyphs are grown by a point they
        // can overlap, and going on would show the neighbour's reason for an unmarked character.
        return false;
    }
    return false;
}

// Pops up the right click's menu.
void popUpEditorContextMenu(const EditorViewParts& parts, std::optional<QPointF> viewportPosition,
                            QPoint globalPosition) {
    // An empty position means the menu was asked for from the keyboard. The last two sources are
    // plain flags, true when the view has the collaborator that would serve those entries.
    QMenu* menu = EditorContextMenu::build(
        EditorContextMenu::Sources{.document = *parts.document,
                                   .viewport = *parts.viewport,
                                   .spellcheck = *parts.spellcheck,
                                   .commands = *parts.commands,
                                   .lineActions = parts.readAloud->lineActions(),
                                   .writingTools = parts.collaborators->writingTools != nullptr,
                                   .lookUp = parts.collaborators->definitions != nullptr},
        viewportPosition);
    // popup() returns at once, so the event that asked for the menu is finished while the menu is
    // still open.
    menu->popup(globalPosition);
}

// Pops up the menu from the keyboard, under the caret; nothing while a menu is already up (the
// desktop may send both the Menu key and its context-menu event).
void popUpEditorContextMenuAtCaret(EditorCanvas& canvas) {
    if (QApplication::activePopupWidget() != nullptr) {
        return;
    }
    // The caret rectangle that input methods ask for is already in viewport pixels, so it also
    // serves to place the menu.
    const QRect caret = partsOf(canvas).input->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QWidget* viewport = canvas.viewport();
    // A caret scrolled out of sight would put the menu outside the view, so the centre of the
    // viewport is used instead.
    const QPoint below = viewport->rect().contains(caret.bottomLeft()) ? caret.bottomLeft()
                                                                       : viewport->rect().center();
    popUpEditorContextMenu(partsOf(canvas), std::nullopt, viewport->mapToGlobal(below));
}

// The keys that ask for the context menu: the Menu key and Shift+F10.
bool asksForContextMenu(const QKeyEvent* key) {
    // The keypad flag only tells where a key sits, so it is masked out before the modifiers are
    // compared exactly.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

}  // namespace

// ---------------------------------------------------------------- events

bool EditorCanvas::event(QEvent* event) {
    // A case that returns true ends the event here. One that breaks lets QAbstractScrollArea see
    // it as well, which focus, show and key release events rely on.
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Text-editing keys belong to the text: no application shortcut may take them.
            if (EditorInputHandler::claimsShortcut(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            // Other views may have made their own selection the active one. This view's must be
            // active before a handler reads or edits at the selection.
            m_engine.selection().setActive(&m_parts->selection);
            if (asksForContextMenu(static_cast<QKeyEvent*>(event))) {
                popUpEditorContextMenuAtCaret(*this);
                event->accept();
                return true;
            }
            if (m_parts->input->keyPress(static_cast<QKeyEvent*>(event))) {
                event->accept();
                // The caret-following scroll the key asked for moves the view in the key's own
                // frame, not a turn of the event loop after it.
                m_parts->navigator->runPendingTypewriterScroll();
                return true;
            }
            break;
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Releasing Page Up or Page Down schedules no caret-following scroll. The release of
            // another key does, and the event still goes on to the base class.
            if (key != Qt::Key_PageUp && key != Qt::Key_PageDown) {
                m_parts->navigator->scheduleTypewriterScroll(true);
            }
            break;
        }
        case QEvent::InputMethod:
            m_engine.selection().setActive(&m_parts->selection);
            m_parts->input->inputMethodEvent(static_cast<QInputMethodEvent*>(event));
            return true;
        case QEvent::ContextMenu:
            // The menu asked for from the keyboard opens at the caret.
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
                m_engine.selection().setActive(&m_parts->selection);
                popUpEditorContextMenuAtCaret(*this);
                event->accept();
                return true;
            }
            break;
        case QEvent::FocusIn:
            // Focus makes this view's selection the active one, then falls through to the work
            // both focus changes share.
            m_engine.selection().setActive(&m_parts->selection);
            [[fallthrough]];
        case QEvent::FocusOut:
            m_parts->caret->focusChanged(event->type() == QEvent::FocusIn);
            // paintEvent draws the caret only while the view has focus, so gaining or losing it
            // makes the painted picture stale.
            m_parts->repaints->setNeedsDisplay();
            break;
        case QEvent::Show:
            // Show arrives again whenever the view is hidden and brought back. The flag keeps the
            // warm-up to the first time.
            if (!m_warmedUp) {
                m_warmedUp = true;
                warmUpEditorTextSystem(m_engine, m_parts->timings.get());
            }
            break;
        default:
            break;
    }
    return QAbstractScrollArea::event(event);
}

// Receives the events of the viewport widget, where the mouse and drags arrive. Cases that break
// are accepted at the end; those that return early have settled acceptance themselves or left it
// to the base class.
bool EditorCanvas::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_engine.selection().setActive(&m_parts->selection);
            if (!m_parts->input->mousePress(static_cast<QMouseEvent*>(event))) {
                return QAbstractScrollArea::viewportEvent(event);
            }
            break;
        case QEvent::MouseButtonDblClick:
            m_parts->input->mouseDoubleClick(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            m_parts->input->mouseMove(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            m_parts->input->mouseRelease();
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two. A refused drag is left without the acceptance, though the event still counts as
            // handled.
            if (m_parts->input->acceptsDrag(static_cast<QDropEvent*>(event))) {
                static_cast<QDropEvent*>(event)->acceptProposedAction();
            }
            return true;
        case QEvent::Drop:
            m_parts->input->drop(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::ContextMenu: {
            const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // Stays empty for a keyboard request, whose position says nothing about what the
            // writer pointed at.
            std::optional<QPointF> position;
            if (menuEvent->reason() != QContextMenuEvent::Keyboard) {
                position = QPointF(menuEvent->pos());
            }
            popUpEditorContextMenu(partsOf(*this), position, menuEvent->globalPos());
            break;
        }
        case QEvent::ToolTip: {
            const auto* help = static_cast<QHelpEvent*>(event);
            // Without a reason to show, a tooltip left from an earlier mark is hidden and the
            // event ignored.
            if (!showStyleCheckToolTip(partsOf(*this), QPointF(help->pos()), help->globalPos())) {
                QToolTip::hideText();
                event->ignore();
            }
            return true;
        }
        default:
            return QAbstractScrollArea::viewportEvent(event);
    }
    event->accept();
    return true;
}

// An invalid answer means the input part does not know the query, and the base class is asked
// instead.
QVariant EditorCanvas::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QVariant answer = m_parts->input->inputMethodQuery(query);
    return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
}

// Gathers what one paint needs into a Frame and hands it to the painter, which therefore needs no
// access to this class. The frame holds pointers to live objects and is meant for this call only.
void EditorCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    EditorPainter::Frame frame;
    frame.theme = &ThemeStore::shared().current();
    frame.dirty = event->rect();
    frame.viewToViewport = m_parts->place->viewToViewport();
    frame.sheetHeight = m_parts->place->viewHeight();
    frame.containerOrigin = m_parts->place->geometry().containerOrigin();
    // The line below dereferences the controller and its metadata unchecked, so it must stay
    // behind this test.
    if (m_parts->place->showsTitlePage()) {
        frame.titlePage = &*m_parts->collaborators.controller->scriptMetadata();
    }
    frame.selection = m_parts->selection.range();
    // The caret needs focus, the visible phase of its blink and an empty selection. With a range
    // selected, the highlight stands in for it.
    frame.caretShown = hasFocus() && m_parts->caret->visible() && frame.selection.isEmpty();
    frame.compositionCaret = m_parts->input->compositionCaret();
    if (frame.caretShown) {
        frame.caretLineStyle =
            m_parts->document.elementTypes().blankLineTypingStyle(frame.selection.end());
    }
    frame.pageBreaks = m_parts->place->pageBreaks();
    frame.pills = &m_parts->pages->pageNumberPills();
    frame.perf = m_parts->timings.get();
    frame.find = m_parts->findSupport.get();
    frame.spelling = m_parts->ownSpellcheck.get();
    frame.underText = m_parts->readAloud->textUnderlay();
    // With no decorations the callback stays unset, which spares a call for text that has nothing
    // to decorate.
    if (!m_parts->marks->decorations.isEmpty()) {
        const QColor body = frame.theme->bodyText;
        frame.decorations = [this, body](qsizetype from, qsizetype to) {
            return m_parts->marks->decorations.paint(from, to, body);
        };
    }
    m_parts->painter->paint(painter, frame);
    // Reported after the painting, with the exact region rather than the bounding rectangle the
    // frame carries, so areas between separate dirty pieces are not counted as painted.
    m_parts->repaints->didPaint(event->region());
}

void EditorCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Follows the base class handler so that the scroll bars are worked out after it has dealt
    // with the new size.
    m_parts->place->updateScrollBars();
}

void EditorCanvas::scrollContentsBy(int dx, int dy) {
    // Everything is drawn in view coordinates that move with the scroll, so the pixels already
    // painted can be moved and only the uncovered strip drawn.
    viewport()->scroll(dx, dy);
    m_parts->repaints->viewportScrolled(dx, dy);
    // Sent last, when the pixels have moved and the repaint part knows of the shift.
    emit m_parts->motion.scrolled(m_parts->navigator->scrollY());
}

}  // namespace vivevod
