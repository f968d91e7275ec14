#pragma once

#include <QFrame>
#include <QPointer>

namespace vivevod {

// A popover shown inside its window, over the window's content, rather than as a popup window
// of its own: a screen reader finds it and what it holds in the window's accessibility tree
// (popup windows are not part of the application's tree). It behaves as a popover does otherwise:
// it sits above the widget that opened it (its anchor), within the window, and is placed again
// when the window changes size; it takes the keyboard when it opens and gives it back when it
// closes; Escape, a click anywhere outside it (on its anchor too, which then does not open it
// again), the keys going to anything else in the window (Ctrl+F, F6) and the window losing the
// keyboard close it. Keys that leave only because a control of its own went away come back.
// It follows its content's size, lays an opaque rounded backdrop under it (the window's colour)
// so that the text beneath never shows through, and deletes itself when closed.
//
// GUI thread only.
class InWindowPopover : public QFrame {
    Q_OBJECT
  public:
    // Takes `content` over; call open() to show it.
    InWindowPopover(QWidget* anchor, QWidget* content);
    ~InWindowPopover() override;

    void open();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Its size from its content's, its bottom edge on the anchor's top, inside the window.
    void place();

    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focusBefore;
};

}  // namespace vivevod
