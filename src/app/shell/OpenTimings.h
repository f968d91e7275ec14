#pragma once

#include <QObject>

namespace vivevod {

class ContentView;

// How long the launch's first document took to open, on the "vivevod.perf" category (debug, off
// unless asked for, e.g. QT_LOGGING_RULES="vivevod.perf.debug=true"): one line when the window's
// editor first paints the loaded text ("open.firstPaint"), one when the page count of the loaded
// text is published and the event loop is free to take the first keystroke ("open.ready", with
// the count), each in milliseconds since main() began. bench_open times the same two lines from
// outside the process.
//
// Watches the first window given to watchFirst() only, and only while the category is enabled;
// otherwise it does nothing at all.
class OpenTimings final : public QObject {
    Q_OBJECT

  public:
    // Starts the clock; main() calls it first thing.
    static void markProcessStart();
    // Watches `view` if it is the first window of this process and the category is enabled.
    static void watchFirst(ContentView& view);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit OpenTimings(ContentView& view);
    void report(const char* moment);

    bool m_loaded = false;
    bool m_painted = false;
    bool m_ready = false;
};

}  // namespace vivevod
