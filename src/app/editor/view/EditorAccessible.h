#pragma once

#include "editor/view/EditorViewParts.h"
#include "model/ElementType.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QString>

#include <functional>

namespace vivevod {

// What a screen reader sees of the editor view: an editable, multi-line text whose text is the
// script (UTF-16 offsets, one "\n" per paragraph end), with the caret, the selection, the
// character at a point and the rectangle of a character, and the kind of each paragraph
// ("Scene heading", "Dialogue", ...) as the text attribute "element-kind" over the paragraph and
// as the view's description while the caret stands in it. The view reports its text changes
// (what was removed and what was inserted), caret moves, selection changes and changes of the
// kind under the caret as accessibility events, but only while an assistive technology listens
// (or an event sink is set).
//
// attach() installs the factory that gives every editor view this interface and sets up the
// view's event reporting; the view calls it once when it is made, with its parts.
//
// GUI thread only.
class EditorAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit EditorAccessible(const EditorViewParts& parts);

    static void attach(const EditorViewParts& parts);
    // Ends what attach() set up for `view`, before its parts go: the widget's own teardown still
    // reports its focus leaving, and no interface may reach the parts after that.
    static void detach(QObject* view);
    // Where the views' accessibility events go: to QAccessible::updateAccessibility() while an
    // assistive technology listens (the default, with no sink); with a sink, to the sink, always
    // (tests read the events so).
    using EventSink = std::function<void(QAccessibleEvent&)>;
    static void setEventSink(EventSink sink);
    // The spoken name of a paragraph kind (empty for `none`).
    static QString kindName(ElementType type);

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

  private:
    // The parts of the view it reads (its document, selection, place and navigator).
    const EditorViewParts& parts() const { return m_parts; }

    EditorViewParts m_parts;
};

}  // namespace vivevod
