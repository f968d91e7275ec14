#pragma once

#include "RehearsalDirector.h"
#include "RehearsePermissions.h"
#include "TableReadSession.h"
#include "casting/CastingSheetModel.h"
#include "casting/CloudConsentSheetModel.h"
#include "casting/VoiceDefaults.h"
#include "casting/VoiceTier.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/TextRange.h"
#include "editor/view/EditorViewParts.h"
#include "editor/view/LineActionSlots.h"
#include "platform/RunScope.h"
#include "tableread/TableReadNowPlaying.h"
#include "tableread/TableReadTypes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vivevod {

class UserDefaults;
struct ScriptElement;

// The estimate of one provider's credit price per line, while it runs and after: finished()
// comes once, when the estimate lands, when a tier switch drops it or when its controller goes.
class CreditsPerLineTask : public QObject {
    Q_OBJECT
  public:
    explicit CreditsPerLineTask(QObject* parent) : QObject(parent) {}
    bool isFinished() const { return m_finished; }
    void finish() {
        if (!m_finished) {
            m_finished = true;
            emit finished();
            for (const std::coroutine_handle<> handle : std::exchange(m_waiting, {})) {
                handle.resume();
            }
        }
    }

    // Resumes the awaiting coroutine inside finish() (at once when finished), so that its frame
    // never waits on a task that goes unfinished with its controller.
    struct FinishAwaiter {
        CreditsPerLineTask* task;
        bool await_ready() const noexcept { return task->m_finished; }
        void await_suspend(std::coroutine_handle<> handle) { task->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    FinishAwaiter untilFinished() { return FinishAwaiter{this}; }

  signals:
    void finished();

  private:
    bool m_finished = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Runs the table reads of one document window: resolves the voices and the casting, turns a
// scope of the script into spoken segments, passes the connection, consent and cost gates, and
// drives the window's read session; its published state follows the session and moves the
// editor's read band, word box and line markers. The window's document is read and edited
// through its editor controller (the window session's), never through a widget; the editor view
// serves only the read display.
//
// Every published value announces its change through changed() with its property, after the new
// value is stored. Asynchronous steps are runs of the controller's RunScope (its rule): they wait
// on outside work through it, return when the controller is going, and check, when they land,
// that the session they started with is still the active one.
//
// Main thread only.
class TableReadController : public QObject {
    Q_OBJECT
  public:
    using Scope = TableReadScope;
    using Line = TableReadSession::Line;
    using Phase = TableReadSession::Phase;
    using Attention = TableReadSession::Attention;
    using RehearseState = RehearsalDirector::State;
    using Patience = RehearsalDirector::Patience;

    enum class Property {
        isActive,
        phase,
        lines,
        currentLine,
        attention,
        scope,
        casting,
        needsReload,
        pendingCostSheet,
        tier,
        cloudCatalog,
        pendingConsent,
        previewingVoiceId,
        creditsPerLine,
        isRehearsing,
        rehearseState,
        matchedLineOffset,
        rehearseAs,
        isListening,
        micActivity,
        rehearseNote,
        rehearseSummary,
        patience,
        prompterRun,
        floatAtTop,
        editGeneration,
    };
    Q_ENUM(Property)

    static constexpr const char* narratorName = "NARRATOR";
    static constexpr const char* appFolder = "Vivevod Editor";
    static constexpr const char* patienceKey = "vivevod.rehearse.patience";
    static constexpr const char* floatAtTopKey = "vivevod.tableRead.floatAtTop";

    explicit TableReadController(UserDefaults& defaults, QObject* parent = nullptr);
    ~TableReadController() override;

    // --- wiring (the document window)
    void setFactories(TableReadFactories factories) { m_factories = std::move(factories); }
    const TableReadFactories& factories() const { return m_factories; }
    // The document's project id (cache and consent key) and title, given on every load.
    void setDocument(const QString& projectId, const QString& title);
    const QString& projectId() const { return m_projectId; }
    const QString& documentTitle() const { return m_documentTitle; }
    void setEditor(EditorController* editor) { m_editor = editor; }
    // The parts of the editor view the read shows in (its band, markers, dimming, line actions).
    void setHost(const EditorViewParts& host) { m_host = host; }
    // The Now Playing display this controller shows its runs on (none: not shown).
    void setNowPlaying(TableReadNowPlaying* nowPlaying) { m_nowPlaying = nowPlaying; }
    TableReadNowPlaying* nowPlaying() const { return m_nowPlaying; }
    // The title of the script's title page, trimmed; empty when it has none.
    QString scriptTitle() const;
    const EditorViewParts& host() const { return m_host; }
    // Follows text edits, shows the markers and their line action, and writes the menu's scene
    // label on caret moves.
    void observeEdits();
    void installOverlay();
    void observeCaret();

    // --- published state
    bool isActive() const { return m_isActive; }
    const Phase& phase() const { return m_phase; }
    const std::vector<Line>& lines() const { return m_lines; }
    const std::optional<Line>& currentLine() const { return m_currentLine; }
    const std::optional<Attention>& attention() const { return m_attention; }
    const std::optional<Scope>& scope() const { return m_scope; }
    const Casting& casting() const { return m_casting; }
    bool needsReload() const { return m_needsReload; }
    bool isRehearsing() const { return m_isRehearsing; }
    const RehearseState& rehearseState() const { return m_rehearseState; }
    // Rehearsal: how far into the writer's current line the words were heard (spoken-text
    // offset); none once the state moves on.
    std::optional<std::int64_t> matchedLineOffset() const { return m_matchedLineOffset; }
    const std::set<QString>& rehearseAs() const { return m_rehearseAs; }
    bool isListening() const { return m_isListening; }
    double micActivity() const { return m_micActivity; }
    const std::optional<Attention>& rehearseNote() const { return m_rehearseNote; }
    const std::optional<RehearseSummary>& rehearseSummary() const { return m_rehearseSummary; }
    Patience patience() const { return m_patience; }
    const std::optional<PrompterRun>& prompterRun() const { return m_prompterRun; }
    bool floatAtTop() const { return m_floatAtTop; }
    std::int64_t editGeneration() const { return m_editGeneration; }
    RehearsalDirector* director() const { return m_director.get(); }
    const std::optional<TableReadCostSheetModel>& pendingCostSheet() const {
        return m_pendingCostSheet;
    }
    VoiceTier tier() const { return m_tier; }
    const std::optional<CloudVoiceCatalog>& cloudCatalog() const { return m_cloudCatalog; }
    const std::optional<CloudConsentSheetModel>& pendingConsent() const { return m_pendingConsent; }
    const std::optional<QString>& previewingVoiceId() const { return m_previewingVoiceId; }
    std::optional<double> creditsPerLine() const { return m_creditsPerLine; }
    TableReadSession* activeSession() const { return m_session.get(); }
    bool tierIsFallback() const { return m_tierIsFallback; }
    const std::set<QString>& unusableVoiceIds() const { return m_unusableVoiceIds; }
    std::optional<std::int64_t> lastRunCredits() const { return m_lastRunCredits; }

    // Something is being performed or is about to be.
    bool isRunning() const;
    // Rehearsal is listening for one of the writer's lines.
    bool isListeningForMine() const;
    // The run can be resumed: paused or finished.
    bool canResume() const;

    // --- reads
    void activate(const Scope& scope);
    void readSelection();
    void endRun();
    void togglePlayPause();
    void pauseRun();
    void resume();
    void stepForward();
    void stepBackward();
    // Persisted listening settings: the rehearsal's patience, where the float panel sits, the
    // volume of the other parts in a prompter run the application reads.
    void setPatience(Patience patience);
    void setFloatAtTop(bool atTop);
    void setReaderVolume(double volume);

    // --- rehearsals and prompter runs
    // Starts a rehearsal of a scope with the writer reading `mine` (none: the parts chosen
    // before); a prompter run carries its settings. False when the editor is gone.
    bool startRehearsal(const Scope& scope, const std::optional<std::set<QString>>& mine,
                        const std::optional<PrompterRun>& prompterRun = std::nullopt);
    // Rehearses the scene at the caret (or at the current line) as `mine`.
    void rehearseScene(const std::set<QString>& mine);
    void restartRehearsal(qsizetype elementIndex);
    void restartRehearsalFromTop();
    void reloadRehearsal();
    // Ends a rehearsal's director, timers, notes and dimming; the read itself stays.
    void tearDownRehearsal();
    void updateRehearseNote();
    void updatePrompterNote();
    // The index of the scene after the rehearsed one, when there is one.
    std::optional<qsizetype> nextSceneIndex() const;
    // The run listens to the writer (always, except in a prompter run that does not follow the
    // voice).
    bool wantsListening() const;
    std::optional<TableReadLineAction> rehearseAction(qsizetype elementIndex);
    std::vector<LineSegmenter::Segment> rehearsalSegments(
        const Scope& scope, const std::vector<ScriptElement>& elements) const;
    // The rehearsal's narration, chosen in the rehearse sheet (none: no narration).
    void setRehearseNarration(std::optional<LineSegmenter::Narration> narration) {
        m_rehearseNarration = narration;
    }
    // Done in the rehearse sheet: the casting reaches the document, then the caret's scene is
    // rehearsed with the writer's parts.
    void applyCastingSheet(const CastingSheetModel& model);
    // The prompter's receiver of director events during a prompter run.
    std::function<void(const RehearsalDirector::Event&)> onPrompterEvent;
    // The rehearsal events of every window, with the run's scope (telemetry installs it).
    static std::function<void(const RehearsalDirector::Event&, const std::optional<Scope>&)>&
    rehearsalEventHandler();

    // The name a saved read proposes: "Opening", "Scene 3", "<title> (selection)" or the title.
    QString exportName() const;
    // The menu's scene label for the caret: "Scene " and a number, "Opening" or "Scene".
    QString currentSceneLabel() const;
    // The scene holding the caret (-1 before the first scene).
    qsizetype caretSceneIndex() const;
    qsizetype caretParagraph() const;

    // The segments of a scope, and the line where playback of it begins.
    std::vector<ScriptElement> scriptElements() const;
    std::vector<LineSegmenter::Segment> readSegments(
        const std::vector<ScriptElement>& elements) const;
    std::vector<LineSegmenter::Segment> segments(const Scope& scope,
                                                 const std::vector<ScriptElement>& elements) const;
    static std::int64_t origin(const Scope& scope,
                               const std::vector<LineSegmenter::Segment>& segments);

    // --- voices
    struct Resolved {
        std::shared_ptr<VoiceProvider> provider;
        std::shared_ptr<VoiceCache> cache;
    };
    Resolved resolveProvider();
    QCoro::Task<void> resolveCasting(std::vector<ScriptElement> elements);
    QCoro::Task<std::vector<VoiceDescriptor>> loadVoiceList();
    bool isVoiceUsable(const QString& voiceId, const CloudVoiceCatalog* catalog) const;
    void chooseTier(VoiceTier tier, bool reopenNow);
    // The writer goes on with this computer's voices after cloud voices failed: a fallback, so
    // the document keeps its stored choice of cloud voices. The read opens again at once.
    // Nothing when the tier is not cloud.
    void fallBackToOnDevice();
    QCoro::Task<void> refreshCloudCatalog();
    // The cost line of a run of `scope` without the writer's parts `mine`; empty when the
    // controller is going.
    QCoro::Task<QString> costLabel(Scope scope, std::set<QString> mine);
    void setPace(double pace);
    void setNarration(LineSegmenter::Narration narration);
    // Writes the casting into the document, keeping the other provider's voices of every
    // character (and of the narrator) that `changed` does not name ("#narrator" is the
    // narrator); none: the characters the writer pinned.
    void persistCasting(const std::optional<std::set<QString>>& changed);

    // --- voice previews
    // Plays a sample of a voice (a cloud voice's own sample; the text in an on-device voice),
    // stopping the one before; a playing read or pauses first.
    void previewVoice(const VoiceAssignment& assignment, const QString& text);
    void stopVoicePreview();

    // --- the casting sheet
    // What a new casting sheet shows, for a character to focus (none: the whole cast); showsMe
    // when the sheet picks the writer's parts. Nothing when the controller is going.
    QCoro::Task<std::optional<CastingSheetModel::Contents>> castingSheetContents(
        std::optional<QString> focus, bool showsMe);
    // Done in casting mode: the casting reaches the document and the running read.
    void applyCasting(const CastingSheetModel& model);
    // The run a tier switch put aside, unless another one started meanwhile.
    void reopenDeferred();
    // Brings the running read in line with a changed casting.
    void applyCastingToRead(const Casting& previous);
    const std::set<QString>& pinnedCharacters() const { return m_pinnedCharacters; }

    // --- gates
    bool cloudNeedsConnection() const;
    void showCloudNeedsConnection();
    // Every line of the segments has a voice and a clip of it in the clip cache.
    QCoro::Task<bool> allLinesCached(std::vector<LineSegmenter::Segment> segments);
    std::optional<CloudConsentSheetModel> consentModelIfNeeded() const;
    void confirmCloudConsent();
    void declineCloudConsent();
    QCoro::Task<std::optional<TableReadCostSheetModel>> costSheetModel(
        Scope scope, std::vector<LineSegmenter::Segment> segments);
    void costSheetGenerate();
    void costSheetCancel();

    // --- edits and reloads
    // `version` is the edit's place in the document's edit count (m_textVersion).
    void handleEdit(TextRange range, std::uint64_t version);
    void reloadRead(bool play);
    void markVoicesUnusable(const std::vector<QString>& ids, TableReadSession* session);

    // --- regeneration (the float panel)
    // The scene of the line at the play position (else of the first line); none without lines.
    std::optional<qsizetype> currentSceneIndex() const;
    // Ready or playing lines of that scene.
    qsizetype readyLineCountInCurrentScene() const;
    // New takes of a scene's ready lines of `session` (the active one when asked), behind the
    // cost sheet for cloud voices; cancelling that sheet keeps the read.
    void requestRegeneration(qsizetype sceneIndex, TableReadSession* session);
    // Parks `action` behind the consent sheet; it runs on confirm while the session it was asked
    // for is still active. Declining only closes the sheet.
    void askConsent(CloudConsentSheetModel model, std::function<void()> action);
    // The regenerate-scene control: connection and consent gates, then the regeneration.
    void regenerateCurrentScene();

    // --- the float panel's rehearsal actions
    void rehearseAgain();
    // The rehearsal of the scene after the rehearsed one, with the same parts.
    void rehearseNextScene();
    // The writer chose to cue by hand: the listening notices stop asking.
    void useManualCues();
    // Asks again whether the writer may be listened to; when now allowed, the rehearsal carries
    // on listening.
    void turnOnListening();

    // --- markers
    void handleMarkerClick(const TableReadSession::LineState& state);
    // The editor's entry for a read line: "Reroll This Line", with the price of a line when it is
    // known.
    std::optional<TableReadLineAction> rerollAction(qsizetype elementIndex);
    // Starts, once per provider, the estimate of the credit price of one line (the service's
    // estimate for 100 lines of 6000 characters in all, over 100); none when the provider
    // cannot estimate.
    CreditsPerLineTask* ensureCreditsPerLine();
    void requestReroll(qsizetype elementIndex);

    // The session events of every window, with the reading window's scope (telemetry installs
    // it; unset, events are dropped).
    static std::function<void(const TableReadSession::Event&, const std::optional<Scope>&)>&
    readEventHandler();

  signals:
    void changed(vivevod::TableReadController::Property property);

  private:
    using Action = std::function<void()>;

    TableReadSession& ensureSession();
    void startTask(Scope scope, TableReadSession* session);
    static QCoro::Task<void> runStart(TableReadController* self, Scope scope,
                                      TableReadSession* session);
    QCoro::Task<void> confirmAndStart(Scope scope, std::vector<LineSegmenter::Segment> segments,
                                      Action start, std::function<bool()> isCurrent);
    static QCoro::Task<void> costGate(TableReadController* self, Scope scope,
                                      std::vector<LineSegmenter::Segment> segments, Action start,
                                      std::function<bool()> isCurrent);
    std::function<bool()> currencyTest(TableReadSession* session);
    void switchTier(VoiceTier tier, bool reopenNow);
    void resolveTier();
    void reloadStep(TableReadSession* session, std::vector<LineSegmenter::Segment> segments,
                    bool play, std::uint64_t textVersion);
    static QCoro::Task<void> reloadWhenCached(TableReadController* self, TableReadSession* session,
                                              std::vector<LineSegmenter::Segment> segments,
                                              std::uint64_t textVersion);
    static QCoro::Task<void> voicesRefused(TableReadController* self, TableReadSession* session);

    // The session's notifications. connectSession() connects this controller (again: after a
    // rehearsal's director has connected, so that the director hears them first);
    // releaseSession() stops the read and lets it go, with only its closing event (abandoned,
    // when it was running) still reported.
    void connectSession(TableReadSession* session);
    void releaseSession();
    void sessionEvent(const TableReadSession::Event& event);
    void sessionPhaseChanged(const Phase& phase);
    void sessionLineChanged(std::int64_t index, const Line& line);
    void sessionCurrentLineChanged(const Line* line);

    // Word box.
    void setWordTimer();
    void wordTick();
    void clearWord();
    void rebuildMarkers();
    void updateMenu();

    // Rehearsal.
    static QCoro::Task<void> runRehearsalStart(TableReadController* self, Scope scope,
                                               TableReadSession* session, std::int64_t run);
    QCoro::Task<void> resolvePermissions();
    void startDirector(TableReadSession* session, std::vector<LineSegmenter::Segment> segments,
                       std::int64_t origin, bool resuming);
    void directorStateChanged(const RehearseState& state);
    void matchedWordsChanged(const std::vector<WordTiming>& words);
    void directorEvent(const RehearsalDirector::Event& event);
    void applyRehearsalDim();
    void removeRehearsalDim();
    void micTick();
    void finishRehearsal();
    QCoro::Task<bool> partnerLinesCached(std::vector<LineSegmenter::Segment> segments);
    void restartAfterReload(TableReadSession* session, std::vector<LineSegmenter::Segment> segments,
                            std::uint64_t textVersion);
    static QCoro::Task<void> regenerationCostGate(TableReadController* self, qsizetype sceneIndex,
                                                  TableReadSession* session,
                                                  std::vector<LineSegmenter::Segment> segments,
                                                  Action regenerate);
    static QCoro::Task<void> reloadRehearsalWhenCached(TableReadController* self,
                                                       TableReadSession* session,
                                                       std::vector<LineSegmenter::Segment> segments,
                                                       std::uint64_t textVersion);
    void setMicOff();
    qsizetype sceneIndexOfParagraph(qsizetype paragraph) const;

    void setRehearsing(bool value);
    void setRehearseState(const RehearseState& value);
    void setMatchedLineOffset(std::optional<std::int64_t> value);
    void setRehearseAs(std::set<QString> value);
    void setListening(bool value);
    void setMicActivity(double value);
    void setRehearseNote(std::optional<Attention> value);
    void setRehearseSummary(std::optional<RehearseSummary> value);
    void setPrompterRun(std::optional<PrompterRun> value);

    void setActive(bool value);
    void setPhase(const Phase& value);
    void setLines(std::vector<Line> value);
    void setCurrentLine(std::optional<Line> value);
    void setAttention(std::optional<Attention> value);
    void setScope(std::optional<Scope> value);
    void setCasting(Casting value);
    void setNeedsReload(bool value);
    void setPendingCostSheet(std::optional<TableReadCostSheetModel> value);
    void setTier(VoiceTier value);
    void setCloudCatalog(std::optional<CloudVoiceCatalog> value);
    void setPendingConsent(std::optional<CloudConsentSheetModel> value);
    void setCreditsPerLine(std::optional<double> value);
    void setPreviewingVoiceId(std::optional<QString> value);
    static QCoro::Task<void> runCreditsPerLine(TableReadController* self, std::int64_t generation,
                                               std::shared_ptr<VoiceProvider> provider,
                                               std::optional<std::vector<QString>> voiceIds,
                                               QPointer<CreditsPerLineTask> task);
    void dropCreditsPerLineTask();
    // Outside work awaited through m_runs: it holds what it runs on (a provider, a permission
    // request) until it ends, also after the controller has gone.
    template <typename T, typename Held>
    static QCoro::Task<T> holding(Held held, QCoro::Task<T> work) {
        T result = co_await std::move(work);
        held.reset();
        co_return result;
    }
    static QCoro::Task<void> runPreview(TableReadController* self, std::int64_t generation,
                                        std::shared_ptr<VoiceProvider> provider,
                                        SynthesisRequest request, double pace);

    UserDefaults& m_defaults;
    VoiceDefaults m_voiceDefaults;
    TableReadFactories m_factories;

    // Published.
    bool m_isActive = false;
    Phase m_phase;
    std::vector<Line> m_lines;
    std::optional<Line> m_currentLine;
    std::optional<Attention> m_attention;
    std::optional<Scope> m_scope;
    Casting m_casting;
    bool m_needsReload = false;
    std::optional<TableReadCostSheetModel> m_pendingCostSheet;
    VoiceTier m_tier = VoiceTier::onDevice;
    std::optional<CloudVoiceCatalog> m_cloudCatalog;
    std::optional<CloudConsentSheetModel> m_pendingConsent;
    std::optional<QString> m_previewingVoiceId;
    std::optional<double> m_creditsPerLine;

    // Stored.
    Action m_pendingStart;
    bool m_costSheetCancelKeepsRead = false;
    Action m_pendingConsentConfirm;
    Action m_pendingConsentDecline;
    bool m_tierResolved = false;
    bool m_tierIsFallback = false;
    struct DeferredReopen {
        Scope scope;
        bool rehearsing = false;
        std::set<QString> mine;
        std::optional<LineSegmenter::Narration> narration;
    };
    std::optional<DeferredReopen> m_deferredReopen;
    std::set<QString> m_unusableVoiceIds;
    std::int64_t m_providerGeneration = 0;
    EditorViewParts m_host;
    QPointer<TableReadNowPlaying> m_nowPlaying;
    QPointer<EditorController> m_editor;
    QString m_projectId = QStringLiteral("untitled");
    QString m_documentTitle = QStringLiteral("Untitled");
    std::shared_ptr<TableReadSession> m_session;
    std::shared_ptr<VoiceProvider> m_provider;
    std::shared_ptr<VoiceCache> m_cache;
    QMetaObject::Connection m_editConnection;
    // The document's edits counted as they happen, and the count at which the text of the
    // running read (or rehearsal) was taken. An edit reaches handleEdit() a turn of the event
    // loop later; by then a read may have started from the edited text, and then the edit is
    // no change to it.
    std::uint64_t m_textVersion = 0;
    std::uint64_t m_readTextVersion = 0;
    QMetaObject::Connection m_caretConnection;
    std::optional<std::vector<VoiceDescriptor>> m_voiceList;
    std::optional<std::int64_t> m_lastRunCredits;
    std::set<QString> m_pinnedCharacters;
    QPointer<CreditsPerLineTask> m_creditsPerLineTask;
    std::unique_ptr<AudioEngine> m_previewEngine;
    std::optional<QString> m_previewPath;
    std::int64_t m_previewGeneration = 0;
    QTimer m_wordTimer;
    std::optional<TextRange> m_lastWord;
    std::int64_t m_wordTickGeneration = 0;

    // Rehearsal: published.
    bool m_isRehearsing = false;
    RehearseState m_rehearseState;
    std::optional<std::int64_t> m_matchedLineOffset;
    std::set<QString> m_rehearseAs;
    bool m_isListening = false;
    double m_micActivity = 0;
    std::optional<Attention> m_rehearseNote;
    std::optional<RehearseSummary> m_rehearseSummary;
    Patience m_patience = Patience::normal;
    std::optional<PrompterRun> m_prompterRun;
    bool m_floatAtTop = false;
    std::int64_t m_editGeneration = 0;
    // Rehearsal: stored.
    std::unique_ptr<RehearsalDirector> m_director;
    std::optional<LineSegmenter::Narration> m_rehearseNarration;
    std::optional<QDateTime> m_rehearseStartedAt;
    std::optional<QDateTime> m_rehearseLastMatchAt;
    QTimer m_micTimer;
    bool m_permissionsResolved = false;
    RehearsePermissionStatus m_permissionStatus = RehearsePermissionStatus::notDetermined;
    std::int64_t m_rehearseRun = 0;
    bool m_manualCuesAcknowledged = false;

    // The controller's runs: a read's start and gates, reloads, the voice list, catalog, credit
    // estimates, permissions and previews they wait on. Ended first in the destructor.
    RunScope m_runs;
};

}  // namespace vivevod
