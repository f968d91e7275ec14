#include "tableread/TableReadWindows.h"

#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "settings/SettingsServices.h"
#include "tableread/TableReadCommands.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadMenuState.h"
#include "window/ContentView.h"

#include <QEvent>
#include <QPointer>
#include <QUuid>

namespace vivevod {
namespace {

// Makes the window's controller the Play menu's one whenever its window is shown or activated.
class ActivationFollower : public QObject {
  public:
    ActivationFollower(ContentView& view, TableReadController& controller)
        : QObject(&controller), m_view(&view), m_controller(&controller) {
        view.installEventFilter(this);
        bindWindow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_view && event->type() == QEvent::Show) {
            bindWindow();
            follow();
        } else if (watched == m_window && event->type() == QEvent::WindowActivate) {
            follow();
        }
        return false;
    }

  private:
    void bindWindow() {
        QWidget* window = m_view ? m_view->window() : nullptr;
        if (window != nullptr && window != m_window) {
            if (m_window) {
                m_window->removeEventFilter(this);
            }
            m_window = window;
            m_window->installEventFilter(this);
        }
    }
    void follow() {
        if (!m_controller) {
            return;
        }
        TableReadMenuState& state = TableReadMenuState::shared();
        state.setActiveController(m_controller);
        state.update(*m_controller);
    }

    QPointer<ContentView> m_view;
    QPointer<QWidget> m_window;
    QPointer<TableReadController> m_controller;
};

}  // namespace

TableReadWindows::TableReadWindows(UserDefaults& defaults, NotificationCenter& center,
                                   QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_center(center),
      m_factories([] { return TableReadFactories::onDevice(); }) {}

TableReadWindows& TableReadWindows::shared() {
    static auto* windows =
        new TableReadWindows(UserDefaults::standard(), NotificationCenter::defaultCenter());
    return *windows;
}

TableReadController* TableReadWindows::controller(ContentView& view) {
    return view.findChild<TableReadController*>(QStringLiteral("tableReadController"),
                                                Qt::FindDirectChildrenOnly);
}

void TableReadWindows::attach(ContentView& view) {
    EditorCanvas* canvas = view.editorHost() ? view.editorHost()->editor() : nullptr;
    if (canvas == nullptr || controller(view) != nullptr) {
        return;
    }
    auto* controller = new TableReadController(m_defaults, &view);
    controller->setObjectName(QStringLiteral("tableReadController"));
    controller->setFactories(m_factories());
    controller->setEditor(&view.session().controller());
    controller->setHost(canvas);
    controller->observeEdits();
    controller->installOverlay();
    controller->observeCaret();
    QPointer<VoiceCapabilitySource> capability(m_capability);
    canvas->lineActionSlots().voiceEnabled = [capability]() -> std::optional<bool> {
        return capability ? capability->isVoiceEnabled() : std::nullopt;
    };

    // The document's own project id and title, on every load; an untitled document gets one of
    // its own, so that no two documents share clips, consent or decline records.
    const QString untitled =
        QStringLiteral("untitled-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QPointer<ContentView> window(&view);
    const auto follow = [window, controller, untitled] {
        if (!window) {
            return;
        }
        const std::optional<FolFile>& file = window->session().loadedFolFile();
        const QString id =
            file && !file->metadata.projectId.isEmpty() ? file->metadata.projectId : untitled;
        controller->setDocument(id, window->session().documentName());
    };
    follow();
    connect(&view.session(), &DocumentSession::loadGenerationChanged, controller, follow);
    connect(&view.session(), &DocumentSession::documentStateChanged, controller, follow);
    new ActivationFollower(view, *controller);

    for (const char* name : TableReadCommands::names()) {
        const QString notification = QString::fromLatin1(name);
        const ObserverToken token = m_center.addObserver(
            notification, controller, [this, window, controller](const Notification& note) {
                if (window) {
                    handle(*window, *controller, note.name, note.userInfo);
                }
            });
        NotificationCenter* center = &m_center;
        connect(controller, &QObject::destroyed,
                [center, token] { center->removeObserver(token); });
    }
}

void TableReadWindows::handle(ContentView& view, TableReadController& controller,
                              const QString& name, const QVariantMap& userInfo) {
    QWidget* window = view.window();
    if (window == nullptr || !window->isActiveWindow()) {
        return;
    }
    if (name == QLatin1String(TableReadCommands::scene)) {
        controller.activate(TableReadScope::scene(controller.caretSceneIndex()));
    } else if (name == QLatin1String(TableReadCommands::fromHere)) {
        controller.activate(TableReadScope::from(controller.caretParagraph()));
    } else if (name == QLatin1String(TableReadCommands::wholeScript)) {
        controller.activate(TableReadScope::wholeScript());
    } else if (name == QLatin1String(TableReadCommands::selection)) {
        controller.readSelection();
    } else if (name == QLatin1String(TableReadCommands::togglePlay)) {
        controller.togglePlayPause();
    } else if (name == QLatin1String(TableReadCommands::stop)) {
        controller.endRun();
    } else if (name == QLatin1String(TableReadCommands::cast) ||
               name == QLatin1String(TableReadCommands::rehearse)) {
        const QVariant character = userInfo.value(QStringLiteral("character"));
        std::optional<QString> focus;
        if (character.typeId() == QMetaType::QString) {
            focus = character.toString();
        }
        if (presentCastingSheet) {
            presentCastingSheet(view, controller, focus,
                                name == QLatin1String(TableReadCommands::rehearse));
        }
    } else if (name == QLatin1String(TableReadCommands::exportRead)) {
        if (controller.activeSession() != nullptr && presentExportPanel) {
            presentExportPanel(view, controller);
        }
    }
}

}  // namespace vivevod
