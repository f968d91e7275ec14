#pragma once

#include "prompter/PrompterReadHost.h"

#include <QPointer>

namespace vivevod {

class EditorController;
class TableReadController;
class UserDefaults;

// The window's table-read controller as the prompter borrows it: its published rehearsal state,
// its director and its run operations, with the document read through the window's editing
// model. Follows the table-read controller's changes and announces them as its own.
//
// Main thread. The defaults must outlive it.
class TableReadPrompterHost final : public PrompterReadHost {
    Q_OBJECT
  public:
    TableReadPrompterHost(TableReadController& tableRead, EditorController& editor,
                          UserDefaults& defaults, QObject* parent = nullptr);

    bool isActive() const override;
    std::optional<PrompterRun> prompterRun() const override;
    RehearsalDirector::State rehearseState() const override;
    bool isListening() const override;
    bool needsReload() const override;
    std::set<QString> rehearseAs() const override;
    Casting casting() const override;
    double micActivity() const override;
    std::optional<std::int64_t> matchedLineOffset() const override;
    std::optional<TableReadSession::Attention> attention() const override;
    std::optional<TableReadSession::Attention> rehearseNote() const override;
    RehearsalDirector::Patience patience() const override;
    void setPatience(RehearsalDirector::Patience patience) override;
    RehearsalDirector* director() const override;

    std::vector<ScriptElement> scriptElements() const override;
    std::map<QString, CharacterInfo> characterData() const override;
    bool hasEditorView() const override;
    qsizetype caretParagraph() const override;
    QString projectId() const override;
    VoiceDefaults voiceDefaults() const override;
    LineActionSlots* lineActionSlots() const override;

    void startPrompterRun(const TableReadScope& scope, const std::set<QString>& mine,
                          const PrompterRun& run) override;
    void endRun() override;
    void togglePlayPause() override;
    void pauseRun() override;
    void restartRehearsal(std::optional<qsizetype> atElement) override;
    void setReaderVolume(double volume) override;
    void setPace(double pace) override;
    void reloadRehearsal() override;
    QCoro::Task<std::optional<QString>> prompterCostLine(TableReadScope scope,
                                                         std::set<QString> mine) override;
    void retryFailed() override;
    void useOnDeviceVoices() override;

  private:
    QPointer<TableReadController> m_tableRead;
    QPointer<EditorController> m_editor;
    UserDefaults& m_defaults;
};

}  // namespace vivevod
