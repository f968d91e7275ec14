#pragma once

#include <QObject>

#include <functional>

namespace vivevod {

class ContentView;
class PrompterController;
class PrompterReadHost;
class UserDefaults;

// The teleprompter side of the document windows: attach() gives a window its prompter
// controller, bound to the window's table reads (so it runs once the table-read side has
// attached: it is the prompter's step that connects to the other areas), offers "Prompter from
// Here" on the editor's paragraphs, answers the Play menu's "Prompter…" while the window (or its
// prompter window) is the active one, shows the start sheet over the window while the controller
// offers one, and stops the prompter when the window loads a document. detach() stops the
// window's prompter before the window's parts go.
//
// Main thread. The defaults (the table reads' store) must outlive it.
class PrompterWindows final : public QObject {
    Q_OBJECT
  public:
    explicit PrompterWindows(UserDefaults& defaults, QObject* parent = nullptr);
    // Over the standard user defaults, as the table reads are.
    static PrompterWindows& shared();

    // The table reads of a window as the prompter borrows them, or none when the window has
    // none; made a child of the window.
    std::function<PrompterReadHost*(ContentView&)> hostFor;

    void attach(ContentView& view);
    // The window goes: its prompter stops.
    static void detach(ContentView& view);
    static PrompterController* controller(ContentView& view);

  private:
    void showSheets(ContentView& view, PrompterController& controller);
};

}  // namespace vivevod
