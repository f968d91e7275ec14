#pragma once

#include "RehearsalDirector.h"
#include "analysis/LineSegmenter.h"
#include "editor/view/LineActionSlots.h"
#include "platform/RunScope.h"
#include "prompter/PrompterReadHost.h"
#include "prompter/PrompterScreen.h"
#include "prompter/PrompterSettings.h"
#include "tableread/TableReadTelemetry.h"
#include "tableread/TableReadTypes.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// What the prompter's buttons and keys ask for.
enum class PrompterCommand {
    next,
    previous,
    restart,
    togglePause,
    larger,
    smaller,
    close,
    faster,
    slower
};

// One screen the start sheet offers: its index in the system's screen list, name and height.
struct PrompterDisplayOption {
    int id = 0;
    QString name;
    double height = 0;
    friend bool operator==(const PrompterDisplayOption&, const PrompterDisplayOption&) = default;
};

// The model of one offered start sheet: the scope, the speaking characters, the screens, and the
// writer's choices (parts, settings, screen) with the cost line of voicing the other parts.
class PrompterStartSheetModel : public QObject {
    Q_OBJECT
  public:
    enum class Property { mine, settings, displayId, costLine };
    Q_ENUM(Property)

    PrompterStartSheetModel(TableReadScope scope, std::vector<QString> characters,
                            std::vector<PrompterDisplayOption> displays, std::set<QString> mine,
                            PrompterSettings settings, int displayId, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const TableReadScope& scope() const { return m_scope; }
    const std::vector<QString>& characters() const { return m_characters; }
    const std::vector<PrompterDisplayOption>& displays() const { return m_displays; }
    const std::set<QString>& mine() const { return m_mine; }
    const PrompterSettings& settings() const { return m_settings; }
    int displayId() const { return m_displayId; }
    const std::optional<QString>& costLine() const { return m_costLine; }

    void toggle(const QString& character);
    void setSettings(const PrompterSettings& settings);
    void setDisplayId(int id);
    void setCostLine(std::optional<QString> line);

  signals:
    void changed(vivevod::PrompterStartSheetModel::Property property);

  private:
    QUuid m_id = QUuid::createUuid();
    TableReadScope m_scope;
    std::vector<QString> m_characters;
    std::vector<PrompterDisplayOption> m_displays;
    std::set<QString> m_mine;
    PrompterSettings m_settings;
    int m_displayId = 0;
    std::optional<QString> m_costLine;
};

// Runs the teleprompter of one document window. A prompter run is a rehearsal run of the window's
// table reads (PrompterReadHost): the controller starts it from a start sheet with the writer's
// parts and a prompter run mode, follows the published rehearsal state to compose the screen,
// steady-scrolls by advancing the director on a timer, carries out the windows' commands and
// reports the run's start and end.
//
// Every published value announces its change through changed() after it is stored. Delays go
// through the injected sleep, or the controller's own timer when none is injected; stale work is
// recognised by run and edit counters. Main thread only.
class PrompterController : public QObject {
    Q_OBJECT
  public:
    enum class Property {
        startSheet,
        isShowing,
        isRunning,
        settings,
        screen,
        fontSize,
        isPaused,
        readerVolume,
        pace
    };
    Q_ENUM(Property)

    using Sleep = std::function<QCoro::Task<void>(double)>;

    explicit PrompterController(QObject* parent = nullptr);
    ~PrompterController() override;

    // --- hooks (replaced by tests and by the window layer)
    // Shows the prompter for the current layout on a display (an index, or none: the main one).
    std::function<void(PrompterController&, std::optional<int>)> presentWindow;
    // Hides every prompter window of the controller.
    std::function<void(PrompterController&)> dismissWindow;
    std::function<std::vector<PrompterDisplayOption>()> displays;
    // The clock of a test; none (the application): the event loop's timers.
    Sleep sleep;

    // Waits `seconds` on `sleep`, or on `runs` when there is none, and ends with `runs`: whether
    // the time passed (false when the owner of `runs` is going).
    static QCoro::Task<bool> pause(RunScope& runs, Sleep sleep, double seconds);

    // --- binding and runs
    void bind(PrompterReadHost* host);
    PrompterReadHost* host() const { return m_host; }
    void begin(const PrompterStartSheetModel& sheet);
    void stop();

    // --- start sheets
    // The toggle command: stops a run in progress, else offers a sheet at the caret's scene.
    void startFromSelection();
    void openStartSheet(const TableReadScope& scope, std::optional<qsizetype> preselectAt);
    void cancelStartSheet();
    void readWholeScript();
    void refreshCostLine(PrompterStartSheetModel& sheet);
    // The editor's "Prompter from Here" action for a paragraph, or none.
    std::optional<TableReadLineAction> lineAction(qsizetype elementIndex);

    // --- commands and settings
    void perform(PrompterCommand command);
    void setFontSize(double size);
    void setWordsPerSecond(double wordsPerSecond);
    void setPace(double pace);
    void setReaderVolume(double volume);
    void setShowOtherPartsLines(bool show);
    void setMirror(bool mirror);
    void setCameraSide(PrompterSettings::CameraSide side);

    // --- published
    PrompterStartSheetModel* startSheet() const { return m_startSheet; }
    bool isShowing() const { return m_isShowing; }
    bool isRunning() const { return m_isRunning; }
    const PrompterSettings& settings() const { return m_settings; }
    const PrompterScreen& screen() const { return m_screen; }
    double fontSize() const { return m_fontSize; }
    bool isPaused() const { return m_isPaused; }
    double readerVolume() const { return m_readerVolume; }
    double pace() const { return m_pace; }

    // --- stored
    bool windowIsKey = false;
    const std::optional<TableReadScope>& scope() const { return m_scope; }
    const std::set<QString>& mine() const { return m_mine; }
    std::optional<int> displayId() const { return m_displayId; }
    const std::vector<LineSegmenter::Segment>& display() const { return m_display; }
    std::int64_t steadyAdvances() const { return m_steadyAdvances; }
    QString presetName() const;

  signals:
    void changed(vivevod::PrompterController::Property property);

  private:
    void finish();
    void handle(const RehearsalDirector::Event& event);
    void hostChanged(PrompterReadHost::Property property);
    void scheduleRefresh();
    void refresh();
    void rebuildDisplay();
    void scriptDidChange();
    void updateSteadyScroll(std::int64_t line, bool active,
                            const std::vector<TableReadSession::Line>& lines);
    void restartSteadyScroll();
    void cancelSteady();
    void saveSettings();
    PrompterRunEvent::Settings eventSettings() const;
    static void report(const PrompterRunEvent& event);
    std::vector<TableReadSession::Line> directorLines() const;

    QCoro::Task<void> steadyAdvance(std::shared_ptr<bool> cancelled, double delay,
                                    std::int64_t runToken, std::int64_t line);
    QCoro::Task<void> debouncedRebuild(std::int64_t debounceToken, std::int64_t runToken);
    QCoro::Task<void> costLineTask(QPointer<PrompterStartSheetModel> sheet, std::set<QString> mine);

    void setStartSheet(PrompterStartSheetModel* sheet);
    void setShowing(bool value);
    void setRunning(bool value);
    void setSettings(const PrompterSettings& value);
    void setScreen(const PrompterScreen& value);
    void setFontSizeValue(double value);
    void setPaused(bool value);
    void setReaderVolumeValue(double value);
    void setPaceValue(double value);

    QPointer<PrompterReadHost> m_host;
    QMetaObject::Connection m_hostConnection;
    QPointer<PrompterStartSheetModel> m_startSheet;
    bool m_isShowing = false;
    bool m_isRunning = false;
    PrompterSettings m_settings;
    PrompterScreen m_screen;
    double m_fontSize = 72;
    bool m_isPaused = false;
    double m_readerVolume = 1.0;
    double m_pace = 1.0;

    std::optional<TableReadScope> m_scope;
    std::set<QString> m_mine;
    std::optional<int> m_displayId;
    std::vector<LineSegmenter::Segment> m_display;
    std::int64_t m_runToken = 0;
    std::shared_ptr<bool> m_steadyTask;  // the pending steady advance's cancel flag
    std::optional<std::int64_t> m_steadyLine;
    std::int64_t m_steadyAdvances = 0;
    std::int64_t m_debounceToken = 0;
    bool m_awaitingFinish = false;
    bool m_refreshQueued = false;
    // The waits of the steady scroll, the edit debounce and the cost line (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
