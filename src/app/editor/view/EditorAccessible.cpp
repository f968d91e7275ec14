#include "editor/view/EditorAccessible.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorViewport.h"

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QUndoStack>

#include <algorithm>

namespace vivevod {

namespace {

// The editor views that exist, by widget (each added by attach(), removed when it goes).
QHash<const QObject*, EditorViewParts>& editorViews() {
    static QHash<const QObject*, EditorViewParts> views;
    return views;
}

// A view's viewport, a filler without a name: it hands the keys to the view (its focus proxy),
// so Qt would call it focused whenever the view is. Only the view, which has the keys, is.
class EditorViewportAccessible final : public QAccessibleWidget {
  public:
    explicit EditorViewportAccessible(QWidget* viewport) : QAccessibleWidget(viewport) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        return s;
    }
};

QAccessibleInterface* editorFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<QAbstractScrollArea*>(object ? object->parent() : nullptr);
        view != nullptr && view->viewport() == object && editorViews().contains(view)) {
        return new EditorViewportAccessible(view->viewport());
    }
    const auto found = editorViews().constFind(object);
    if (found == editorViews().cend() || !found->isLive()) {
        return nullptr;
    }
    return new EditorAccessible(*found);
}

EditorAccessible::EventSink& eventSink() {
    static EditorAccessible::EventSink sink;
    return sink;
}

bool listening() {
    return eventSink() || QAccessible::isActive();
}

void tell(QAccessibleEvent& event) {
    if (eventSink()) {
        eventSink()(event);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

// Reports a view's text, caret, selection and kind changes to the accessibility layer while an
// assistive technology listens. It keeps a copy of the text from the last change it reported,
// so that a removal says what was removed.
class EditorAccessibleEvents final : public QObject {
  public:
    explicit EditorAccessibleEvents(const EditorViewParts& parts)
        : QObject(parts.view.data()), m_canvas(*parts.view), m_parts(parts) {
        editorViews().insert(&m_canvas, parts);
        EditorEngine& engine = *parts.document;
        connect(&engine, &EditorEngine::textReplaced, this,
                [this](qsizetype location, qsizetype oldLength, qsizetype newLength) {
                    textReplaced(location, oldLength, newLength);
                });
        connect(&engine.selection(), &DocumentSelection::changed, this,
                [this] { selectionChanged(); });
        // The kind chosen for the empty last paragraph changes no text: it is an undo step.
        connect(engine.undoRecorder().stack(), &QUndoStack::indexChanged, this, [this] {
            if (listening()) {
                kindMayHaveChanged();
            }
        });
    }

    ~EditorAccessibleEvents() override { editorViews().remove(&m_canvas); }

  private:
    void textReplaced(qsizetype location, qsizetype oldLength, qsizetype newLength) {
        if (!listening()) {
            m_text.reset();
            return;
        }
        const QString text = m_parts.document->textStorage().string();
        QString removed;
        // The copy is trusted only where it is the text from before this change.
        if (m_text && m_text->size() - oldLength + newLength == text.size() &&
            location + oldLength <= m_text->size()) {
            removed = m_text->mid(location, oldLength);
        }
        const QString inserted = text.mid(location, newLength);
        if (removed.isEmpty() && oldLength == 0) {
            QAccessibleTextInsertEvent event(&m_canvas, int(location), inserted);
            tell(event);
        } else if (inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(&m_canvas, int(location), removed);
            tell(event);
        } else {
            QAccessibleTextUpdateEvent event(&m_canvas, int(location), removed, inserted);
            tell(event);
        }
        m_text = text;
        kindMayHaveChanged();
    }

    void selectionChanged() {
        if (!listening()) {
            return;
        }
        const TextRange range = m_parts.selection->range();
        if (range.length > 0) {
            QAccessibleTextSelectionEvent event(&m_canvas, int(range.location),
                                                int(range.location + range.length));
            event.setCursorPosition(int(range.location + range.length));
            tell(event);
        } else {
            QAccessibleTextCursorEvent event(&m_canvas, int(range.location));
            tell(event);
        }
        kindMayHaveChanged();
    }

    // The description names the kind of the caret's paragraph: a move into a paragraph of
    // another kind, or a new kind for the caret's paragraph, is told.
    void kindMayHaveChanged() {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&m_canvas);
        if (!iface) {
            return;
        }
        const QString kind = iface->text(QAccessible::Description);
        if (kind != m_kind) {
            m_kind = kind;
            QAccessibleEvent event(&m_canvas, QAccessible::DescriptionChanged);
            tell(event);
        }
    }

    QAbstractScrollArea& m_canvas;
    const EditorViewParts m_parts;
    std::optional<QString> m_text;
    QString m_kind;
};

}  // namespace

EditorAccessible::EditorAccessible(const EditorViewParts& parts)
    : QAccessibleWidget(parts.view.data(), QAccessible::EditableText), m_parts(parts) {}

void EditorAccessible::attach(const EditorViewParts& parts) {
    static const bool installed = [] {
        QAccessible::installFactory(editorFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Registered first: naming the view already asks for its interface, which stays cached.
    new EditorAccessibleEvents(parts);
    QAbstractScrollArea& view = *parts.view;
    if (view.accessibleName().isEmpty()) {
        view.setAccessibleName(QStringLiteral("Script"));
    }
}

void EditorAccessible::detach(QObject* view) {
    if (editorViews().remove(view) == 0) {
        return;
    }
    // An interface already made for the view (Qt keeps it until the object is destroyed) reads
    // its parts: it goes now.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

void EditorAccessible::setEventSink(EventSink sink) {
    eventSink() = std::move(sink);
}

QString EditorAccessible::kindName(ElementType type) {
    switch (type) {
        case ElementType::sceneHeading:
            return QStringLiteral("Scene heading");
        case ElementType::action:
            return QStringLiteral("Action");
        case ElementType::character:
            return QStringLiteral("Character");
        case ElementType::dialogue:
            return QStringLiteral("Dialogue");
        case ElementType::parenthetical:
            return QStringLiteral("Parenthetical");
        case ElementType::transition:
            return QStringLiteral("Transition");
        case ElementType::dualDialogue:
            return QStringLiteral("Dual dialogue");
        case ElementType::dualDialogueCharacter:
            return QStringLiteral("Dual dialogue character");
        case ElementType::dualDialogueParenthetical:
            return QStringLiteral("Dual dialogue parenthetical");
        case ElementType::pageBreak:
            return QStringLiteral("Page break");
        case ElementType::lyric:
            return QStringLiteral("Lyric");
        case ElementType::synopsis:
            return QStringLiteral("Synopsis");
        case ElementType::section:
            return QStringLiteral("Section");
        case ElementType::none:
            return {};
    }
    return {};
}

void* EditorAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString EditorAccessible::text(QAccessible::Text type) const {
    switch (type) {
        case QAccessible::Value:
            return parts().document->textStorage().string();
        case QAccessible::Description: {
            // The kind of the line holding the caret, as what is typed there takes it: in the
            // empty last paragraph the kind chosen for it (by Return, Tab or a format command),
            // on a blank line the kind a line typed there is read as.
            const qsizetype length = parts().document->textStorage().length();
            return kindName(parts().document->elementTypes().typedKind(
                std::clamp<qsizetype>(parts().selection->range().location, 0, length),
                *parts().selection));
        }
        default:
            return QAccessibleWidget::text(type);
    }
}

QAccessible::State EditorAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

void EditorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const TextRange range = parts().selection->range();
    if (selectionIndex == 0 && range.length > 0) {
        *startOffset = int(range.location);
        *endOffset = int(range.location + range.length);
    }
}

int EditorAccessible::selectionCount() const {
    return parts().selection->range().length > 0 ? 1 : 0;
}

void EditorAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void EditorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        setCursorPosition(cursorPosition());
    }
}

void EditorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) {
        parts().select(startOffset, endOffset);
    }
}

int EditorAccessible::cursorPosition() const {
    const TextRange range = parts().selection->range();
    return int(range.location + range.length);
}

void EditorAccessible::setCursorPosition(int position) {
    parts().select(position, position);
}

QString EditorAccessible::text(int startOffset, int endOffset) const {
    const TextStorage& storage = parts().document->textStorage();
    const qsizetype length = storage.length();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, length);
    const qsizetype to = endOffset < 0 ? length : std::clamp<qsizetype>(endOffset, from, length);
    return storage.substring(TextRange{from, to - from});
}

int EditorAccessible::characterCount() const {
    return int(parts().document->textStorage().length());
}

QRect EditorAccessible::characterRect(int offset) const {
    const EditorViewParts& parts = this->parts();
    QAbstractScrollArea* view = parts.view;
    const QRectF inContainer =
        TextLayoutQueries::characterRect(*parts.document->textStorage().document(), offset);
    if (inContainer.isNull()) {
        return {};
    }
    const QRectF inView = inContainer.translated(parts.viewport->geometry().containerOrigin());
    const QRect inViewport = parts.viewport->viewToViewport().mapRect(inView).toAlignedRect();
    return QRect(view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int EditorAccessible::offsetAtPoint(const QPoint& point) const {
    const EditorViewParts& parts = this->parts();
    QAbstractScrollArea* view = parts.view;
    const QPoint inViewport = view->viewport()->mapFromGlobal(point);
    if (!view->viewport()->rect().contains(inViewport)) {
        return -1;
    }
    const QPointF inContainer = parts.viewport->mapToView(QPointF(inViewport)) -
                                parts.viewport->geometry().containerOrigin();
    const QTextDocument& document = *parts.document->textStorage().document();
    // The hit test gives the caret position nearest to the point, which lies after the
    // character when the point is in its second half: the character is the one whose box holds
    // the point.
    const qsizetype nearest = TextLayoutQueries::hitTest(document, inContainer);
    for (const qsizetype candidate : {nearest, nearest - 1}) {
        if (candidate >= 0 &&
            TextLayoutQueries::characterRect(document, candidate).contains(inContainer)) {
            return int(candidate);
        }
    }
    return int(nearest);
}

void EditorAccessible::scrollToSubstring(int startIndex, int endIndex) {
    const EditorViewParts& parts = this->parts();
    const qsizetype length = parts.document->textStorage().length();
    const qsizetype from = std::clamp<qsizetype>(startIndex, 0, length);
    const qsizetype to = std::clamp<qsizetype>(endIndex, from, length);
    const QRectF band = TextLayoutQueries::paragraphBand(*parts.document->textStorage().document(),
                                                         TextRange{from, to - from});
    if (!band.isEmpty()) {
        parts.navigator->scrollViewRectToVisible(
            band.translated(parts.viewport->geometry().containerOrigin()));
    }
}

QString EditorAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    const TextStorage& storage = parts().document->textStorage();
    const qsizetype length = storage.length();
    if (offset < 0 || offset >= length) {
        *startOffset = *endOffset = offset;
        return {};
    }
    // The paragraph is the run: its kind is one attribute over the whole of it.
    const TextRange paragraph = storage.paragraphRange(offset);
    *startOffset = int(paragraph.location);
    *endOffset = int(paragraph.location + paragraph.length);
    const QString kind = kindName(textattr::elementType(storage.attributes(paragraph.location)));
    return kind.isEmpty() ? QString() : QStringLiteral("element-kind:%1;").arg(kind);
}

}  // namespace vivevod
