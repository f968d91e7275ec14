#pragma once

#include <QObject>

namespace vivevod {

// The scroll and zoom changes of one editor view, for what lies over its page column (the table
// read's band and markers, the assistant's proposals, the voice drift markers) and follows it.
// The view owns it and emits through it.
//
// GUI thread only.
class ViewMotion : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  signals:
    // The magnification changed.
    void zoomChanged(double zoom);
    // The vertical scroll position changed (view points).
    void scrolled(double y);
};

}  // namespace vivevod
