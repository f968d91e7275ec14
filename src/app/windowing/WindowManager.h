#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace vivevod {

// The process-wide window bookkeeping: how many document windows are open, and the two window
// factories that the application installs at launch. Every creator of a document window calls
// registerWindow() exactly once, before showing it.
//
// Linux form: document windows are separate top-level windows (no native tabs), keep their title
// bar and title, and are never restored at the next start (there is no window restoration).
//
// Main thread only.
class WindowManager : public QObject {
    Q_OBJECT
  public:
    // Opens a new document window, for `url` when one is given (the URL goes to the pending-open
    // list; the new window takes the head of that list when it is shown).
    using EditorFactory = std::function<void(const std::optional<QUrl>& url)>;
    using Presenter = std::function<void()>;

    static WindowManager& shared();

    // Document windows registered and not yet closed; never below 0.
    int documentWindowCount() const { return m_documentWindowCount; }

    // Set once at launch; an unset slot makes its callers do nothing.
    EditorFactory editorFactory;
    Presenter oobPresenter;

    // Calls editorFactory when it is set; false when it is not.
    bool openEditor(const std::optional<QUrl>& url = std::nullopt);

    // Makes `window` a document window: identifier "editor", counted until it closes (or is
    // destroyed without closing). A second registration of the same window changes nothing.
    void registerWindow(QWidget* window);

    // The open document windows, in registration order.
    QList<QWidget*> documentWindows() const;

  signals:
    void documentWindowCountChanged(int count);

  private:
    WindowManager() = default;
    void uncount(QObject* window);

    int m_documentWindowCount = 0;
    QList<QPointer<QWidget>> m_windows;
    QList<QObject*> m_counted;
};

}  // namespace vivevod
