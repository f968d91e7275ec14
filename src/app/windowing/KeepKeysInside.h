#pragma once

#include <QPointer>
#include <QWidget>

namespace vivevod {

// A view that shows other controls as a state changes (a sign-in under way, failed, done) may
// hide the very button that has the keys; Qt then hands them to the next widget of the window in
// Tab order, far from where the writer was (another pane, the status bar, the settings'
// sections), or, in a window that is not active, to its first widget when it is active again.
// Made before such a change and ended after it, a KeepKeysInside keeps keys that were inside
// `area` there: on their widget while it is still shown, else on the first widget of `area` that
// the Tab key reaches (so a button that gives way to another and comes back gets them back), else
// on `area` itself until one shows. Keys that were elsewhere are left alone.
//
// GUI thread only.
class KeepKeysInside {
  public:
    explicit KeepKeysInside(QWidget* area);
    ~KeepKeysInside();
    KeepKeysInside(const KeepKeysInside&) = delete;
    KeepKeysInside& operator=(const KeepKeysInside&) = delete;

    // The first widget inside `area` that the Tab key reaches (shown, enabled, taking Tab
    // focus itself), in the window's Tab order; null when none does.
    static QWidget* firstTabStop(const QWidget* area);

  private:
    QPointer<QWidget> m_area;
    QPointer<QWidget> m_before;  // the widget that had the keys, when it is inside the area
};

}  // namespace vivevod
