/*
 * Gives a document view its prompter: attach() makes a controller as a child of the view, binds it
 * to the host from hostFor and connects it to the toggle signal, to script loads and to the start
 * sheet. The view is the only record of this, as controller() finds the child by its object name.
 * After that the signals do the work, with guarded pointers because views, controllers and sheets
 * can go away separately.
 */
#include "prompter/PrompterWindows.h"

#include "platform/TableReadSignals.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterStartSheet.h"
#include "prompter/TableReadPrompterHost.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QPointer>

#include <memory>

namespace vivevod {

PrompterWindows::PrompterWindows(UserDefaults& defaults, QObject* parent) : QObject(parent) {
    // Null for a view without a table read, in which case attach() does nothing and can be tried
    // again later. defaults is held by reference and has to outlive this object.
    hostFor = [&defaults](ContentView& view) -> PrompterReadHost* {
        TableReadController* tableRead = TableReadWindows::controller(view);
        if (tableRead == nullptr) {
            return nullptr;
        }
        return new TableReadPrompterHost(*tableRead, view.session().controller(), defaults, &view);
    };
}

PrompterWindows& PrompterWindows::shared() {
    static auto* windows = new PrompterWindows(UserDefaults::standard());
    return *windows;
}

PrompterController* PrompterWindows::controller(ContentView& view) {
    // The name has to stay the same as the one set in attach(), or a second attach() would build a
    // second controller.
    return view.findChild<PrompterController*>(QStringLiteral("prompterController"),
                                               Qt::FindDirectChildrenOnly);
}

void PrompterWindows::attach(ContentView& view) {
    if (controller(view) != nullptr || !hostFor) {
        return;
    }
    PrompterReadHost* host = hostFor(view);
    if (host == nullptr) {
        return;
    }
    auto* prompter = new PrompterController(&view);
    prompter->setObjectName(QStringLiteral("prompterController"));
    prompter->bind(host);
    showSheets(view, *prompter);

    // "Prompter…" acts in the active document window, or in the one whose prompter window is
    // active.
    QPointer<ContentView> window(&view);
    // The signal is shared, so the prompter of each attached view receives it and the test below
    // decides which one acts.
    connect(&TableReadSignals::shared(), &TableReadSignals::togglePrompter, prompter,
            [window, prompter] {
                QWidget* top = window ? window->window() : nullptr;
                if (top != nullptr && (top->isActiveWindow() || prompter->windowIsKey)) {
                    prompter->startFromSelection();
                }
            });
    // The window's prompter stops with every load: the script it showed is gone.
    connect(&view.session(), &DocumentSession::loadGenerationChanged, prompter,
            [prompter] { prompter->stop(); });
}

// Only stops the prompter. The controller stays a child of the view, so a later attach() finds it
// and returns early.
void PrompterWindows::detach(ContentView& view) {
    if (PrompterController* prompter = controller(view)) {
        prompter->stop();
    }
}

void PrompterWindows::showSheets(ContentView& view, PrompterController& controller) {
    QPointer<ContentView> window(&view);
    QPointer<PrompterController> owner(&controller);
    // Shared so that the handler remembers the open sheet from one signal to the next.
    auto shown = std::make_shared<QPointer<PrompterStartSheet>>();
    connect(&controller, &PrompterController::changed, &view,
            [window, owner, shown](PrompterController::Property property) {
                if (!window || !owner || property != PrompterController::Property::startSheet) {
                    return;
                }
                if (*shown) {
                    (*shown)->withdraw();
                    shown->clear();
                }
                PrompterStartSheetModel* model = owner->startSheet();
                // No model means nothing is being asked any more; the old sheet has been withdrawn
                // and no new one follows.
                if (model == nullptr) {
                    return;
                }
                // The callbacks compare this with the current model, so a sheet that answers late
                // cannot begin or cancel a newer one.
                QPointer<PrompterStartSheetModel> asked(model);
                auto* sheet = new PrompterStartSheet(
                    *model,
                    [owner, asked] {
                        if (owner && asked && owner->startSheet() == asked) {
                            owner->begin(*asked);
                        }
                    },
                    [owner, asked] {
                        if (owner && asked && owner->startSheet() == asked) {
                            owner->cancelStartSheet();
                        }
                    },
                    [owner, asked] {
                        if (owner && asked) {
                            owner->refreshCostLine(*asked);
                        }
                    },
                    window->window());
                // The sheet frees itself on closing, which also turns shown null, so the next
                // change does not withdraw a deleted sheet.
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                *shown = sheet;
                sheet->open();
            });
}

}  // namespace vivevod
