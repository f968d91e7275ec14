/*
 * Gives the outline navigators their common services: recorded jumps, block moves, drag payloads,
 * fonts and wrapped text, plus a rebuild put off to the next turn of the event loop. An id travels
 * as text through payloadText() into the drag and back through payloadId() at the drop, and
 * moveBlockLater() edits the document once the drop handler has returned. The drag runner and the
 * cache of wrapped lines are shared by the whole process and are not locked. DeferredRebuild
 * relies on its callback to call done(), since schedule() and shown() do not clear the flags after
 * running it.
 */
#include "outline/NavigatorSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"

#include <QDrag>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

namespace vivevod {

namespace {

// One runner for the whole process, built on first use. While it is empty, runDrag() falls back to
// QDrag.
NavigatorSupport::DragRunner& dragRunner() {
    static NavigatorSupport::DragRunner runner;
    return runner;
}

}  // namespace

void NavigatorSupport::jumpRecorded(EditorController* controller, qsizetype location) {
    if (controller) {
        controller->requestJump(location);
    }
}

QString NavigatorSupport::payloadText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> NavigatorSupport::payloadId(const QString& text) {
    // Blanks around the id are allowed, and text that does not parse comes back as a null id,
    // which is reported as none.
    const QUuid id = QUuid::fromString(text.trimmed());
    if (id.isNull()) {
        return std::nullopt;
    }
    return id;
}

void NavigatorSupport::moveBlockLater(const EditorController* controller, QObject* context,
                                      const QUuid& source, const QUuid& target,
                                      OutlineDropPosition position, OutlineBlockExtent extent,
                                      std::function<void()> refused,
                                      std::function<void(qsizetype)> moved) {
    QPointer<EditorEngine> document = controller ? controller->engine() : nullptr;
    if (!document) {
        return;
    }
    QPointer<QObject> guard(context);
    // The timer belongs to the document, so a document destroyed first cancels the move. The
    // context is guarded separately: without it the move still happens and just the callbacks are
    // dropped.
    QTimer::singleShot(
        0, document,
        [document, guard, source, target, position, extent, refused = std::move(refused),
         moved = std::move(moved)] {
            if (!document) {
                return;
            }
            if (!SceneMoves::moveOutlineBlock(*document, source, target, position, extent)) {
                if (guard && refused) {
                    refused();
                }
            } else if (guard && moved) {
                // The move leaves the caret where the block now starts.
                moved(document->selection().range().location);
            }
        });
}

void NavigatorSupport::runDrag(QWidget* source, QMimeData* data) {
    if (dragRunner()) {
        dragRunner()(source, data);
        return;
    }
    // QDrag takes over the mime data, and exec() runs its own event loop, so the caller's widgets
    // can change or vanish before this returns.
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void NavigatorSupport::setDragRunner(DragRunner runner) {
    dragRunner() = std::move(runner);
}

QFont NavigatorSupport::font(double points, QFont::Weight weight, bool italic, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

QStringList NavigatorSupport::wrappedLines(const QFont& font, const QString& text, int width,
                                           int maxLines) {
    if (width <= 0 || text.isEmpty()) {
        return {text};
    }
    // The navigators rebuild every row after each publication of the outline, where most texts
    // and widths are those of the last rebuild: the lines are kept for the next one.
    static QHash<QString, QStringList> cache;
    const QString key = font.key() + QChar(0x1f) + QString::number(width) + QChar(0x1f) +
                        QString::number(maxLines) + QChar(0x1f) + text;
    if (const auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 2, the first line is stored as broken; at the second, one line is already
        // held, so all the remaining text is joined into a single line and elided to the width.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    if (cache.size() >= 8192) {
        cache.clear();
    }
    cache.insert(key, lines);
    return lines;
}

QColor NavigatorSupport::faded(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

DeferredRebuild::DeferredRebuild(QWidget* widget, std::function<void()> rebuild)
    : m_widget(widget), m_rebuild(std::move(rebuild)) {}

void DeferredRebuild::schedule() {
    if (m_pending) {
        return;
    }
    m_pending = true;
    // m_pending stays set until done(). A rebuild run directly in the meantime clears it, and this
    // queued call then does nothing.
    QTimer::singleShot(0, m_widget, [this] {
        if (!m_pending) {
            return;
        }
        if (!m_widget->isVisible()) {
            m_pending = false;
            m_whenShown = true;
            return;
        }
        m_rebuild();
    });
}

void DeferredRebuild::shown() {
    if (m_whenShown) {
        m_rebuild();
    }
}

}  // namespace vivevod
