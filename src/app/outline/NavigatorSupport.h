#pragma once

#include "editor/view/SceneMoves.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;
class QObject;
class QWidget;

namespace vivevod {

class EditorController;

// A navigator's rebuild, run once on the next turn of the event loop however often it is asked
// for, and held while the widget is hidden: a hidden navigator catches up when it is shown.
//
// GUI thread only.
class DeferredRebuild {
  public:
    DeferredRebuild(QWidget* widget, std::function<void()> rebuild);

    // Asks for a rebuild (several asks before it runs give one).
    void schedule();
    // From the widget's show event: runs a rebuild that was held while it was hidden.
    void shown();
    // From the rebuild itself: nothing is owed any more.
    void done() { m_pending = m_whenShown = false; }

  private:
    QWidget* m_widget;
    std::function<void()> m_rebuild;
    bool m_pending = false;
    bool m_whenShown = false;
};

// What the navigators beside the editor share: the recorded jump, the block moves of the
// window's document, the drag payload of outline rows and cards, and their fonts. The navigators
// read and edit the document (the controller's engine) and ask the views through the
// controller; they never reach a view.
//
// GUI thread only.
struct NavigatorSupport {
    NavigatorSupport() = delete;

    // Asks the views of the document to put the caret at the start of the paragraph at
    // `location` (clamped) near their top and to record the position from before in their
    // navigation history when the selection or the scroll position changed (the Go menu follows
    // when the view is its active host). Nothing without a controller or a view.
    static void jumpRecorded(EditorController* controller, qsizetype location);

    // The payload of a dragged outline row or card: the entry id as upper-case hyphenated
    // text; and the id read back from dropped text (none for text that is no id).
    static QString payloadText(const QUuid& id);
    static std::optional<QUuid> payloadId(const QString& text);

    // Moves the block of `source` before or after the block of `target` in the document of
    // `controller`, on the next turn of the event loop (a drop returns first). When the document
    // refuses the move, nothing changes and `refused` runs (while `context` lives); after a move,
    // `moved` runs (while `context` lives) with the location the block now starts at. Nothing
    // happens without a document.
    static void moveBlockLater(const EditorController* controller, QObject* context,
                               const QUuid& source, const QUuid& target,
                               OutlineDropPosition position, OutlineBlockExtent extent,
                               std::function<void()> refused,
                               std::function<void(qsizetype)> moved = {});

    // How a started drag is carried out: by default QDrag::exec() with a move action. Tests
    // install a runner that delivers the drop events themselves. The runner takes ownership of
    // `data`.
    using DragRunner = std::function<void(QWidget* source, QMimeData* data)>;
    static void runDrag(QWidget* source, QMimeData* data);
    static void setDragRunner(DragRunner runner);

    // The system font at `points`, with a weight, italic and the monospaced design.
    static QFont font(double points, QFont::Weight weight = QFont::Normal, bool italic = false,
                      bool monospaced = false);
    // The text broken at word boundaries into lines of `width`, at most `maxLines`; a text that
    // needs more ends its last line with an ellipsis. Rows and cards size themselves and paint
    // with the same lines, so they always hold what they draw.
    static QStringList wrappedLines(const QFont& font, const QString& text, int width,
                                    int maxLines);
    // `color` at `opacity` times its alpha.
    static QColor faded(QColor color, double opacity);
};

}  // namespace vivevod
