#include "tableread/TableReadWindows.h"

#include "casting/CastingSheet.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorController.h"
#include "editor/view/ReadAloudLayers.h"
#include "platform/TableReadSignals.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsServices.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadExportPanel.h"
#include "tableread/TableReadFloatView.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadNowPlaying.h"
#include "tableread/TableReadPanelSlide.h"
#include "text/ScreenplayText.h"
#include "window/ContentView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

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
        // The event's type comes first: comparing with a QPointer casts the object it holds, and
        // the view's last events arrive while it is being destroyed and no longer a ContentView.
        if (event->type() == QEvent::Show && watched == m_view) {
            bindWindow();
            follow();
        } else if (event->type() == QEvent::WindowActivate && watched == m_window) {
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
        // The media keys follow the window the writer works in while it has a run.
        if (TableReadNowPlaying* nowPlaying = m_controller->nowPlaying();
            nowPlaying != nullptr && m_controller->isActive()) {
            nowPlaying->attach(*m_controller);
        }
    }

    QPointer<ContentView> m_view;
    QPointer<QWidget> m_window;
    QPointer<TableReadController> m_controller;
};

// The float panel over the window's editor while the controller's read or rehearsal is active,
// at the top or the bottom edge as the controller keeps it. It comes in from that edge and goes
// back out to it, fading, on a spring; with reduced motion it appears and goes at once.
class FloatPanelHost : public QObject {
  public:
    FloatPanelHost(QWidget& area, TableReadController& controller,
                   std::function<void()> presentExport)
        : QObject(&controller),
          m_area(&area),
          m_controller(&controller),
          m_presentExport(std::move(presentExport)),
          m_slide(new TableReadPanelSlide(this)) {
        m_slide->setObjectName(QStringLiteral("tableReadPanelSlide"));
        area.installEventFilter(this);
        connect(&controller, &TableReadController::changed, this,
                [this](TableReadController::Property property) {
                    if (property == TableReadController::Property::isActive) {
                        follow();
                    } else if (property == TableReadController::Property::floatAtTop) {
                        place();
                    }
                });
        connect(m_slide, &TableReadPanelSlide::progressed, this, &FloatPanelHost::place);
        connect(m_slide, &TableReadPanelSlide::settled, this, &FloatPanelHost::settled);
        follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_area && event->type() == QEvent::Resize) {
            place();
        }
        return false;
    }

  private:
    void follow() {
        if (!m_controller || !m_area) {
            return;
        }
        const bool animated = !TableReadDisplay::reducesMotion();
        if (m_controller->isActive()) {
            if (!m_panel) {
                m_panel = new TableReadFloatView(*m_controller, m_area);
                m_panel->onExport = m_presentExport;
                connect(m_panel, &TableReadFloatView::layoutChanged, this, &FloatPanelHost::place);
                place();
                m_panel->show();
            }
            // A panel still on its way out turns back.
            m_panel->setEnabled(true);
            m_panel->raise();
            m_slide->setShown(true, animated);
        } else if (m_panel) {
            // Leaving, the panel takes no more clicks or keys.
            m_panel->setEnabled(false);
            m_slide->setShown(false, animated);
        }
    }

    void settled() {
        if (m_panel && !m_slide->isShown()) {
            m_panel->hide();
            m_panel->deleteLater();
            m_panel = nullptr;
        }
    }

    void place() {
        if (!m_panel || !m_area || !m_controller) {
            return;
        }
        const int width = std::clamp(m_area->width() - 32, 360, 640);
        const int height = m_panel->sizeHint().height();
        const int x = std::max(0, (m_area->width() - width) / 2);
        const bool top = m_controller->floatAtTop();
        const int y = top ? 44 : m_area->height() - 16 - height;
        // Out of place, the panel lies beyond its edge by the distance to that edge.
        const double away = 1 - m_slide->progress();
        const int travel = top ? -(44 + height) : 16 + height;
        m_panel->setGeometry(x, y + int(m_panel->dragOffset()) + int(std::lround(away * travel)),
                             width, height);
        const double opacity = std::clamp(m_slide->progress(), 0.0, 1.0);
        if (opacity < 1) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_panel->graphicsEffect());
            if (effect == nullptr) {
                effect = new QGraphicsOpacityEffect(m_panel);
                m_panel->setGraphicsEffect(effect);
            }
            effect->setOpacity(opacity);
        } else if (m_panel->graphicsEffect() != nullptr) {
            m_panel->setGraphicsEffect(nullptr);
        }
    }

    QPointer<QWidget> m_area;
    QPointer<TableReadController> m_controller;
    std::function<void()> m_presentExport;
    TableReadPanelSlide* m_slide;
    QPointer<TableReadFloatView> m_panel;
};

// The casting sheet's view of a window's controller.
class ControllerCastingHost : public QObject, public CastingSheetHost {
  public:
    ControllerCastingHost(TableReadController& controller, QObject* parent)
        : QObject(parent), m_controller(&controller) {}
    VoiceTier tier() const override {
        return m_controller ? m_controller->tier() : VoiceTier::onDevice;
    }
    bool hasCloudCatalog() const override {
        return m_controller && m_controller->cloudCatalog().has_value();
    }
    std::optional<QString> previewingVoiceId() const override {
        return m_controller ? m_controller->previewingVoiceId() : std::nullopt;
    }
    void previewVoice(const VoiceAssignment& assignment, const QString& text) override {
        if (m_controller) {
            m_controller->previewVoice(assignment, text);
        }
    }
    void stopVoicePreview() override {
        if (m_controller) {
            m_controller->stopVoicePreview();
        }
    }

  private:
    QPointer<TableReadController> m_controller;
};

// Cast Voices… and Rehearse as…: the sheet over the window, filled by the controller. Done applies
// the casting to the document and the running read (and, when rehearsing, starts the rehearsal
// of the caret's scene with the parts the writer picked); Cancel reopens a run a tier change put
// aside. Another tier picked in the sheet switches the controller, and a sheet holding that
// tier's voices takes the place of `replacing` (none: a sheet is opened only when the window
// shows none), unless the writer left it meanwhile.
QCoro::Task<void> openCastingSheet(QPointer<ContentView> window,
                                   QPointer<TableReadController> controller,
                                   std::optional<QString> focus, bool showsMe,
                                   QPointer<CastingSheet> replacing = nullptr) {
    const bool replaces = !replacing.isNull();
    std::optional<CastingSheetModel::Contents> contents =
        co_await controller->castingSheetContents(focus, showsMe);
    if (!contents || !window || !controller) {
        co_return;  // the controller or the window went meanwhile
    }
    if (replaces) {
        if (!replacing || !replacing->isVisible()) {
            co_return;
        }
        replacing->withdraw();
    } else if (window->findChild<CastingSheet*>() != nullptr) {
        co_return;
    }
    auto* model = new CastingSheetModel(std::move(*contents));
    auto* host = new ControllerCastingHost(*controller, model);
    auto shown = std::make_shared<QPointer<CastingSheet>>();
    CastingSheet::Actions actions;
    actions.onDone = [controller, model] {
        if (!controller) {
            return;
        }
        if (model->showsMeColumn()) {
            controller->applyCastingSheet(*model);
        } else {
            controller->applyCasting(*model);
        }
    };
    actions.onCancel = [controller] {
        if (controller) {
            controller->stopVoicePreview();
            controller->reopenDeferred();
        }
    };
    actions.onTierChange = [window, controller, focus, showsMe, shown](VoiceTier tier) {
        if (!controller) {
            return;
        }
        const VoiceTier before = controller->tier();
        controller->chooseTier(tier, false);
        if (controller->tier() != before && *shown) {
            (*shown)->awaitReplacement();
            openCastingSheet(window, controller, focus, showsMe, *shown);
        }
    };
    auto* sheet = new CastingSheet(*model, *host, std::move(actions), window);
    *shown = sheet;
    model->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(controller, &TableReadController::changed, sheet,
                     [sheet](TableReadController::Property property) {
                         if (property == TableReadController::Property::tier ||
                             property == TableReadController::Property::cloudCatalog ||
                             property == TableReadController::Property::previewingVoiceId) {
                             sheet->controllerChanged();
                         }
                     });
    sheet->open();
}

}  // namespace

TableReadWindows::TableReadWindows(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_factories([] { return TableReadFactories::onDevice(); }) {
    // Cast Voices… and Rehearse as… (which picks the writer's parts).
    presentCastingSheet = [](ContentView& view, TableReadController& controller,
                             std::optional<QString> focus, bool showsMe) {
        if (view.findChild<CastingSheet*>() == nullptr) {
            openCastingSheet(&view, &controller, std::move(focus), showsMe);
        }
    };
    // Save Read as Audio: the read's clips as one M4A file named after the read's scope.
    presentExportPanel = [](ContentView& view, TableReadController& controller) {
        QPointer<TableReadController> owner(&controller);
        TableReadExportPanel::Source source;
        source.exportName = controller.exportName();
        source.narration = controller.casting().narration;
        source.playlist = [owner]() -> std::optional<Playlist> {
            if (!owner || owner->activeSession() == nullptr) {
                return std::nullopt;
            }
            return owner->activeSession()->exportPlaylist();
        };
        TableReadExportPanel::present(std::move(source), view.window());
    };
}

TableReadWindows& TableReadWindows::shared() {
    static auto* windows = [] {
        auto* made = new TableReadWindows(UserDefaults::standard());
        made->setNowPlaying(&TableReadNowPlaying::shared());
        return made;
    }();
    return *windows;
}

TableReadController* TableReadWindows::controller(ContentView& view) {
    return view.findChild<TableReadController*>(QStringLiteral("tableReadController"),
                                                Qt::FindDirectChildrenOnly);
}

void TableReadWindows::attach(ContentView& view) {
    const EditorViewParts editor =
        view.editorHost() ? view.editorHost()->editorParts() : EditorViewParts{};
    if (!editor || controller(view) != nullptr) {
        return;
    }
    auto* controller = new TableReadController(m_defaults, &view);
    controller->setObjectName(QStringLiteral("tableReadController"));
    controller->setFactories(m_factories());
    controller->setEditor(&view.session().controller());
    controller->setHost(editor);
    controller->setNowPlaying(m_nowPlaying);
    controller->observeEdits();
    controller->installOverlay();
    controller->observeCaret();
    QPointer<VoiceCapabilitySource> capability(m_capability);
    editor.readAloud->lineActions().voiceEnabled = [capability]() -> std::optional<bool> {
        return capability ? capability->isVoiceEnabled() : std::nullopt;
    };

    // The document's own project id and title; an untitled document gets an id of its own, so
    // that no two documents share clips, consent or decline records. The title is the script's
    // title (spaces and tabs around it dropped), else the file's name without its extension.
    const QString untitled =
        QStringLiteral("untitled-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QPointer<ContentView> window(&view);
    const auto follow = [window, controller, untitled] {
        if (!window) {
            return;
        }
        DocumentSession& session = window->session();
        const std::shared_ptr<const FolFile>& file = session.loadedFolFile();
        const QString id =
            file && !file->metadata.projectId.isEmpty() ? file->metadata.projectId : untitled;
        const std::optional<ScriptMetadata> metadata = session.controller().scriptMetadata();
        QString title =
            metadata && metadata->title ? text::trimmedSpacesAndTabs(*metadata->title) : QString();
        if (title.isEmpty() && session.loadedURL()) {
            title = session.documentName();
        }
        controller->setDocument(id, title);
    };
    follow();
    // Every load replaces the script: a read of the one before ends first.
    connect(&view.session(), &DocumentSession::loadGenerationChanged, controller,
            [controller, follow] {
                if (controller->isActive()) {
                    controller->endRun();
                }
                follow();
            });
    connect(&view.session(), &DocumentSession::documentStateChanged, controller, follow);
    new ActivationFollower(view, *controller);
    new FloatPanelHost(*view.editorHost(), *controller, [this, window, controller] {
        if (window && controller->activeSession() != nullptr && presentExportPanel) {
            presentExportPanel(*window, *controller);
        }
    });

    // The Play menu's commands, and the read's own requests for the casting sheet, act in the
    // active window only.
    TableReadSignals& commands = TableReadSignals::shared();
    const auto whenActive = [window](auto action) {
        return [window, action](auto&&... arguments) {
            QWidget* top = window ? window->window() : nullptr;
            if (top != nullptr && top->isActiveWindow()) {
                action(arguments...);
            }
        };
    };
    connect(&commands, &TableReadSignals::readScene, controller, whenActive([controller] {
        controller->activate(TableReadScope::scene(controller->caretSceneIndex()));
    }));
    connect(&commands, &TableReadSignals::readFromHere, controller, whenActive([controller] {
        controller->activate(TableReadScope::from(controller->caretParagraph()));
    }));
    connect(&commands, &TableReadSignals::readWholeScript, controller,
            whenActive([controller] { controller->activate(TableReadScope::wholeScript()); }));
    connect(&commands, &TableReadSignals::readSelection, controller,
            whenActive([controller] { controller->readSelection(); }));
    connect(&commands, &TableReadSignals::togglePlay, controller,
            whenActive([controller] { controller->togglePlayPause(); }));
    connect(&commands, &TableReadSignals::stop, controller,
            whenActive([controller] { controller->endRun(); }));
    const auto castingSheet = [this, window, controller](bool showsMe) {
        return [this, window, controller, showsMe](const QString& character) {
            if (presentCastingSheet) {
                presentCastingSheet(*window, *controller,
                                    character.isEmpty() ? std::nullopt : std::optional(character),
                                    showsMe);
            }
        };
    };
    connect(&commands, &TableReadSignals::castVoices, controller, whenActive(castingSheet(false)));
    connect(&commands, &TableReadSignals::rehearse, controller, whenActive(castingSheet(true)));
    connect(&commands, &TableReadSignals::exportRead, controller,
            whenActive([this, window, controller] {
                if (controller->activeSession() != nullptr && presentExportPanel) {
                    presentExportPanel(*window, *controller);
                }
            }));
}

}  // namespace vivevod
