#pragma once

#include "Casting.h"
#include "RehearsalDirector.h"
#include "TableReadSession.h"
#include "casting/VoiceDefaults.h"
#include "model/CharacterInfo.h"
#include "model/ScriptElement.h"
#include "tableread/TableReadTypes.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

struct LineActionSlots;

// What the teleprompter borrows from its window's table reads: a prompter run is a rehearsal run
// of the window's table-read controller, started with the writer's parts and a prompter run mode.
// The prompter reads the run's published state, moves the rehearsal director, and hears the
// director's events through `onPrompterEvent`.
//
// Every published value announces its change through changed() after it is stored; an edit of
// the document announces `editGeneration`. Main thread only.
class PrompterReadHost : public QObject {
    Q_OBJECT
  public:
    enum class Property {
        isActive,
        prompterRun,
        rehearseState,
        isListening,
        editGeneration,
        attention,
        rehearseNote,
        micActivity,
        patience,
        casting,
        matchedLineOffset,
    };
    Q_ENUM(Property)

    using QObject::QObject;
    ~PrompterReadHost() override;

    // --- published state of the run
    virtual bool isActive() const = 0;
    virtual std::optional<PrompterRun> prompterRun() const = 0;
    virtual RehearsalDirector::State rehearseState() const = 0;
    virtual bool isListening() const = 0;
    virtual bool needsReload() const = 0;
    virtual std::set<QString> rehearseAs() const = 0;
    virtual Casting casting() const = 0;
    virtual double micActivity() const = 0;
    // How far into the writer's current line the words were heard (an offset in the line's
    // spoken text), while it is known.
    virtual std::optional<std::int64_t> matchedLineOffset() const = 0;
    virtual std::optional<TableReadSession::Attention> attention() const = 0;
    virtual std::optional<TableReadSession::Attention> rehearseNote() const = 0;
    virtual RehearsalDirector::Patience patience() const = 0;
    virtual void setPatience(RehearsalDirector::Patience patience) = 0;
    // The running director, if any.
    virtual RehearsalDirector* director() const = 0;

    // --- the document
    virtual std::vector<ScriptElement> scriptElements() const = 0;
    virtual std::map<QString, CharacterInfo> characterData() const = 0;
    // The editor view exists (the caret can be read and line actions offered).
    virtual bool hasEditorView() const = 0;
    // The paragraph holding the start of the editor's selection.
    virtual qsizetype caretParagraph() const = 0;
    virtual QString projectId() const = 0;
    virtual VoiceDefaults voiceDefaults() const = 0;
    // The editor view's line-action hooks, while the view exists.
    virtual LineActionSlots* lineActionSlots() const = 0;

    // --- run control
    virtual void startPrompterRun(const TableReadScope& scope, const std::set<QString>& mine,
                                  const PrompterRun& run) = 0;
    virtual void endRun() = 0;
    virtual void togglePlayPause() = 0;
    virtual void pauseRun() = 0;
    // Restarts the rehearsal at the line of an element, or at its first line.
    virtual void restartRehearsal(std::optional<qsizetype> atElement) = 0;
    virtual void setReaderVolume(double volume) = 0;
    virtual void setPace(double pace) = 0;
    virtual void reloadRehearsal() = 0;
    // The line telling which voices read the other parts of the scope and what that costs.
    virtual QCoro::Task<std::optional<QString>> prompterCostLine(TableReadScope scope,
                                                                 std::set<QString> mine) = 0;
    // The note line's actions that reach the table read.
    virtual void retryFailed() = 0;
    virtual void useOnDeviceVoices() = 0;

    // Receives the director's events of a prompter run.
    std::function<void(const RehearsalDirector::Event&)> onPrompterEvent;

  signals:
    void changed(vivevod::PrompterReadHost::Property property);
};

}  // namespace vivevod
