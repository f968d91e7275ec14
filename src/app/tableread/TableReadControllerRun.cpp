// Starting, running and stopping reads: the start sequence with its gates, the session's
// callbacks, run control, edits and reloads, and the word box.

#include "PlaybackPlan.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/view/ReadAloudLayers.h"
#include "model/ScriptIndex.h"
#include "platform/DesktopAppearance.h"
#include "platform/TableReadSignals.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadNowPlaying.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>

namespace vivevod {
namespace {

// Shared by the start gate and showCloudNeedsConnection, so both show the same wording. It is
// decoded with fromLatin1, so the text has to stay within Latin-1.
constexpr const char* kNeedsConnection = "Cloud voices need a connection";

// The set drops repeats and sorts, so items voiced A, B, A give {A, B}. costSheetModel passes the
// result to the credit estimate, where a voice used by many lines counts once.
std::vector<QString> distinctVoiceIds(const std::vector<PlanItem>& items) {
    std::set<QString> ids;
    for (const PlanItem& item : items) {
        ids.insert(item.request.voiceId);
    }
    return {ids.begin(), ids.end()};
}

// Splits text into words as location and length pairs. "don't stop" gives (0, 5) and (6, 4).
// wordTick runs it over both the spoken and the written text and pairs words by position, so both
// sides must be split by this same rule.
std::vector<TextRange> spokenWords(const QString& text) {
    std::vector<TextRange> words;
    qsizetype start = -1;
    // The loop runs one step past the last character. That extra step counts as outside a word,
    // which closes a word that reaches the end of the text: "go" is stored when i is 2.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        bool inWord = false;
        if (i < text.size()) {
            const QChar c = text.at(i);
            // An apostrophe, straight or curly, belongs to a word just when it stands between two
            // letters, so quotation marks around a word stay out of it. The index tests come
            // before the neighbour lookups to keep at() within the text.
            inWord =
                c.isLetterOrNumber() || c.isMark() ||
                ((c == QLatin1Char('\'') || c == QChar(0x2019)) && i > 0 && i + 1 < text.size() &&
                 text.at(i - 1).isLetter() && text.at(i + 1).isLetter());
        }
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            words.push_back(TextRange{start, i - start});
            start = -1;
        }
    }
    return words;
}

}  // namespace

// --- the session

std::function<bool()> TableReadController::currencyTest(TableReadSession* session) {
    // Called by the runs that start a read and by the sheets they open, always while the
    // controller is.
    return [this, session] { return m_session.get() == session; };
}

// Returns the session in use or builds one from the resolved provider and cache. m_session owns
// it, so the raw pointers that callers carry across a suspension are compared with m_session
// before they are used again.
TableReadSession& TableReadController::ensureSession() {
    if (m_session) {
        return *m_session;
    }
    const Resolved resolved = resolveProvider();
    // Without a clock factory the session reads the current time in UTC.
    auto session = std::make_shared<TableReadSession>(
        resolved.provider, resolved.cache, m_projectId, m_factories.engine(), m_casting,
        m_factories.headStart, Playlist::Gaps{},
        m_factories.clock
            ? TableReadSession::Clock(m_factories.clock)
            : TableReadSession::Clock([] { return QDateTime::currentDateTimeUtc(); }));
    connectSession(session.get());
    session->player().setVolume(1.0);
    m_session = std::move(session);
    return *m_session;
}

// Routes the session's signals into this controller. ensureSession calls it before the session is
// stored or started, so the first phase and line changes already have a receiver.
void TableReadController::connectSession(TableReadSession* session) {
    // Clears earlier connections between the two, so that connecting the same session again does
    // not run each handler twice.
    disconnect(session, nullptr, this, nullptr);
    connect(session, &TableReadSession::phaseChanged, this,
            &TableReadController::sessionPhaseChanged);
    connect(session, &TableReadSession::lineChanged, this,
            &TableReadController::sessionLineChanged);
    connect(session, &TableReadSession::currentLineChanged, this,
            &TableReadController::sessionCurrentLineChanged);
    connect(session, &TableReadSession::attentionChanged, this, &TableReadController::setAttention);
    connect(session, &TableReadSession::eventReported, this, &TableReadController::sessionEvent);
    // The report carries no sender, so the session is captured and compared: a report from a
    // session that has since been replaced must not change the casting of the present one.
    connect(session, &TableReadSession::voicesUnavailable, this,
            [this, session](const std::vector<QString>& ids) {
                if (m_session.get() == session) {
                    markVoicesUnusable(ids, session);
                }
            });
}

// Moves the session out of m_session before stopping it. From then on the currency tests fail for
// it, so suspended starts and reloads give up, while the local pointer keeps it alive until stop()
// has returned.
void TableReadController::releaseSession() {
    const std::shared_ptr<TableReadSession> session = std::move(m_session);
    if (!session) {
        return;
    }
    // Phase and line changes caused by the stop must not reach the controller, which is being
    // reset. Event reports are connected again because those raised while stopping still have to
    // reach the handler.
    disconnect(session.get(), nullptr, this, nullptr);
    connect(session.get(), &TableReadSession::eventReported, this,
            &TableReadController::sessionEvent);
    session->stop();
}

// Hands the event on together with the scope at that moment, which is why endRun releases the
// session before it clears the scope.
void TableReadController::sessionEvent(const TableReadSession::Event& event) {
    if (readEventHandler()) {
        readEventHandler()(event, m_scope);
    }
}

void TableReadController::sessionPhaseChanged(const Phase& phase) {
    // The phase is set first because setWordTimer decides from m_phase.
    setPhase(phase);
    setWordTimer();
    updateMenu();
    // The now-playing object may be showing another controller's read, so it is refreshed just
    // when it belongs to this one.
    if (m_nowPlaying && m_nowPlaying->controller() == this) {
        m_nowPlaying->refresh();
    }
}

void TableReadController::sessionLineChanged(std::int64_t index, const Line& line) {
    // Short path for a change to one line. The index is trusted only if it is in range and the
    // segment there equals the reported one; otherwise the two lists have drifted apart and the
    // whole list is taken from the session below.
    if (m_session && index >= 0 && index < std::int64_t(m_lines.size()) &&
        m_lines[std::size_t(index)].segment == line.segment) {
        m_lines[std::size_t(index)] = line;
        emit changed(Property::lines);
        if (m_host) {
            TableReadDisplay::of(m_host).updateMarker(index, line);
        }
        return;
    }
    if (m_session) {
        setLines(m_session->lines());
    }
    rebuildMarkers();
}

// A null line means nothing is being read, and it clears both the read highlight and the word box.
// The stored line and the now-playing display are updated even without a host.
void TableReadController::sessionCurrentLineChanged(const Line* line) {
    setCurrentLine(line ? std::optional<Line>(*line) : std::nullopt);
    if (m_nowPlaying && m_nowPlaying->controller() == this) {
        m_nowPlaying->refresh();
    }
    if (!m_host) {
        return;
    }
    TableReadDisplay& display = TableReadDisplay::of(m_host);
    if (line == nullptr) {
        display.setReadRange(std::nullopt);
        display.setWord(std::nullopt);
        return;
    }
    const auto paragraph = display.paragraph(*line);
    // The view scrolls to the paragraph during playback alone. In other phases, such as after
    // stepping while paused, the highlight moves but the view stays where the writer left it, and
    // a line without a paragraph leaves the old highlight in place.
    if (m_phase.kind == Phase::Kind::playing) {
        if (paragraph) {
            display.setReadRange(paragraph->second);
            display.centerParagraph(paragraph->second, !TableReadDisplay::reducesMotion());
        } else {
            display.setReadRange(std::nullopt);
            display.setWord(std::nullopt);
        }
    } else if (paragraph) {
        display.setReadRange(paragraph->second);
    }
}

// Redraws the markers from m_lines, so code that takes new lines from the session must call
// setLines first.
void TableReadController::rebuildMarkers() {
    if (m_host) {
        TableReadDisplay::of(m_host).updateMarkers(m_lines);
    }
}

// --- starting

void TableReadController::activate(const Scope& scope) {
    // Marks this controller as the active one and sets scope and flags at once, before the
    // asynchronous part. The menu therefore changes immediately, although the read itself may
    // still wait for casting or for a sheet.
    if (!m_host) {
        return;
    }
    TableReadMenuState::shared().setActiveController(this);
    updateMenu();
    setScope(scope);
    setActive(true);
    setNeedsReload(false);
    updateMenu();
    // The session exists before the coroutine starts, so its pointer can serve as the identity of
    // this start: if the session is released meanwhile, the late start recognises that and does
    // nothing.
    TableReadSession& session = ensureSession();
    startTask(scope, &session);
}

// The returned task is dropped on purpose of control flow: a QCoro coroutine runs at once up to
// its first suspension and continues later without an owner.
void TableReadController::startTask(Scope scope, TableReadSession* session) {
    runStart(this, std::move(scope), session);
}

QCoro::Task<void> TableReadController::runStart(TableReadController* self, Scope scope,
                                                TableReadSession* session) {
    // Script elements and text version are taken together, before the first suspension, so the
    // version names exactly the text the segments come from. The start action stores it later, and
    // handleEdit compares edits against it.
    const std::vector<ScriptElement> elements = self->scriptElements();
    const std::uint64_t textVersion = self->m_textVersion;
    co_await self->resolveCasting(elements);
    // Casting may have taken a while. If the runs have ended in the meantime, the coroutine must
    // leave before it uses the controller's state.
    if (self->m_runs.isEnded()) {
        co_return;
    }
    std::vector<LineSegmenter::Segment> segments = self->segments(scope, elements);
    const std::int64_t origin = TableReadController::origin(scope, segments);
    self->m_voiceDefaults.setScriptTitle(self->m_documentTitle, self->m_projectId);
    std::function<bool()> isCurrent = self->currencyTest(session);
    // The actual start is packed into an action because a consent or cost sheet may delay it. It
    // can run long after this coroutine has finished, so it captures copies and compares the
    // session pointer before using it.
    Action start = [self, session, segments, origin, textVersion] {
        if (self->m_session.get() != session) {
            return;
        }
        self->m_readTextVersion = textVersion;
        session->start(segments, self->m_casting, origin, {});
        self->setLines(session->lines());
        self->rebuildMarkers();
        if (self->m_nowPlaying) {
            self->m_nowPlaying->attach(*self);
        }
    };
    co_await self->confirmAndStart(scope, std::move(segments), std::move(start),
                                   std::move(isCurrent));
}

// A missing catalog is taken as the sign that the cloud cannot be reached. The test applies just
// to the cloud provider, and only while it sends text off the device.
bool TableReadController::cloudNeedsConnection() const {
    return m_provider && m_provider->id() == VoiceProviderID::cloud &&
           m_provider->sendsTextOffDevice() && !m_cloudCatalog;
}

void TableReadController::showCloudNeedsConnection() {
    Attention attention;
    // With an active read that has lines, the notice takes the milder level because there is
    // something to keep. With nothing loaded it is required.
    attention.level =
        m_isActive && !m_lines.empty() ? Attention::Level::attention : Attention::Level::required;
    attention.message = QString::fromLatin1(kNeedsConnection);
    setAttention(attention);
}

// Plans the read against the cache without generating anything. Twelve lines with twelve clips
// give true; one line still to be generated, or one uncast character, gives false.
QCoro::Task<bool> TableReadController::allLinesCached(
    std::vector<LineSegmenter::Segment> segments) {
    const Resolved resolved = resolveProvider();
    const PlaybackPlan plan = PlaybackPlanner::plan(segments, m_casting, *resolved.provider,
                                                    *resolved.cache, m_projectId);
    // Every line has a clip: a line nobody voices has none, though it costs nothing either (a
    // read of uncast lines would only stop to ask for voices the missing catalog cannot give).
    co_return plan.uncastCharacters.empty() && plan.estimate().newCount == 0;
}

// Gives a model only if there is something to ask. It is empty for a provider that keeps text on
// the device, without a catalog to look vendors up in, when no model can be made, or when no
// vendor still needs consent for this project.
std::optional<CloudConsentSheetModel> TableReadController::consentModelIfNeeded() const {
    if (!m_provider || !m_provider->sendsTextOffDevice() || !m_cloudCatalog) {
        return std::nullopt;
    }
    std::optional<CloudConsentSheetModel> model = CloudConsentSheetModel::make(
        m_documentTitle, consentVendors(m_casting, *m_cloudCatalog), *m_cloudCatalog);
    if (!model ||
        m_voiceDefaults.vendorsNeedingConsent(m_projectId, model->sentencesByVendor()).empty()) {
        return std::nullopt;
    }
    return model;
}

// Passes a start through its gates in order: connection, consent, cost. The first gate that needs
// an answer parks the start and returns, and isCurrent is tested again after a wait, because the
// session may have changed.
QCoro::Task<void> TableReadController::confirmAndStart(Scope scope,
                                                       std::vector<LineSegmenter::Segment> segments,
                                                       Action start,
                                                       std::function<bool()> isCurrent) {
    // Without a catalog neither vendors nor consent can be worked out, so this branch ends the
    // matter itself: a read whose lines are all cached starts, and one with missing clips shows
    // the connection notice.
    if (cloudNeedsConnection()) {
        const bool cached = co_await allLinesCached(segments);
        if (m_runs.isEnded() || !isCurrent()) {
            co_return;
        }
        if (cached) {
            start();
        } else {
            Attention attention;
            attention.level = Attention::Level::required;
            attention.message = QString::fromLatin1(kNeedsConnection);
            setAttention(attention);
        }
        co_return;
    }
    if (std::optional<CloudConsentSheetModel> model = consentModelIfNeeded()) {
        if (!isCurrent()) {
            co_return;
        }
        // The sheet is answered after this coroutine has returned, so the action holds copies of
        // what it needs. Consent does not skip the price: it continues with costGate.
        m_pendingConsentConfirm = [this, scope, segments, start, isCurrent] {
            if (isCurrent()) {
                costGate(this, scope, segments, start, isCurrent);
            }
        };
        // Declining records the refusal for the project and moves a cloud read to on-device
        // voices. Both tier flags are set before switchTier, so it finds them in place.
        m_pendingConsentDecline = [this, isCurrent] {
            if (!isCurrent()) {
                return;
            }
            m_voiceDefaults.declineCloud(m_projectId);
            if (m_tier == VoiceTier::cloud) {
                m_tierResolved = true;
                m_tierIsFallback = true;
                switchTier(VoiceTier::onDevice, true);
            }
        };
        setPendingConsent(std::move(model));
        co_return;
    }
    co_await costGate(this, std::move(scope), std::move(segments), std::move(start),
                      std::move(isCurrent));
}

// Starts at once if no cost sheet is needed, otherwise parks the start until costSheetGenerate.
// confirmAndStart awaits it, while the consent action launches it and drops the task.
QCoro::Task<void> TableReadController::costGate(TableReadController* self, Scope scope,
                                                std::vector<LineSegmenter::Segment> segments,
                                                Action start, std::function<bool()> isCurrent) {
    std::optional<TableReadCostSheetModel> model = co_await self->costSheetModel(scope, segments);
    // An empty model can mean either that nothing needs asking or that the estimate was cut short
    // because the controller is going. This test has to come first, or the second case would start
    // a read.
    if (self->m_runs.isEnded() || !isCurrent()) {
        co_return;
    }
    if (!model) {
        start();
        co_return;
    }
    // No read is running behind this sheet yet, so cancelling it ends the whole run.
    self->m_costSheetCancelKeepsRead = false;
    self->m_pendingStart = std::move(start);
    self->setPendingCostSheet(std::move(model));
}

void TableReadController::confirmCloudConsent() {
    if (!m_pendingConsent) {
        return;
    }
    // The vendors are read from the pending model, so consent is recorded before the model is
    // cleared below. It also has to be stored before the parked action goes on.
    m_voiceDefaults.recordCloudConsent(m_projectId, m_documentTitle,
                                       m_pendingConsent->sentencesByVendor());
    // The action is moved out and the pending members are cleared before it runs, so it may put up
    // another sheet, and a second confirmation finds no pending consent.
    Action confirm = std::exchange(m_pendingConsentConfirm, nullptr);
    m_pendingConsentDecline = nullptr;
    setPendingConsent(std::nullopt);
    if (confirm) {
        confirm();
    }
}

// Without a decline action the whole run ends. A caller that wants its read to survive a refusal
// must therefore install an action, even an empty one, as requestReroll does.
void TableReadController::declineCloudConsent() {
    if (!m_pendingConsent) {
        return;
    }
    Action decline = std::exchange(m_pendingConsentDecline, nullptr);
    m_pendingConsentConfirm = nullptr;
    setPendingConsent(std::nullopt);
    if (decline) {
        decline();
    } else {
        endRun();
    }
}

// An empty result means no sheet: text stays on the device, there is no cache, the provider cannot
// estimate credits, or no line is new. It is also empty when the controller ends during a wait,
// which costGate tells apart.
QCoro::Task<std::optional<TableReadCostSheetModel>> TableReadController::costSheetModel(
    Scope scope, std::vector<LineSegmenter::Segment> segments) {
    if (!m_provider || !m_provider->sendsTextOffDevice() || !m_cache) {
        co_return std::nullopt;
    }
    // Keeps the provider alive across the suspensions below. The estimating pointer refers to the
    // same object and would dangle if m_provider were replaced and nothing else held it.
    const std::shared_ptr<VoiceProvider> provider = m_provider;
    auto* estimating = dynamic_cast<CreditEstimating*>(provider.get());
    if (estimating == nullptr) {
        co_return std::nullopt;
    }
    const PlaybackPlan plan =
        PlaybackPlanner::plan(segments, m_casting, *provider, *m_cache, m_projectId);
    const PlaybackPlan::Estimate estimate = plan.estimate();
    if (estimate.newCount == 0) {
        co_return std::nullopt;
    }
    // Two layers of optional come back. An empty outer one means the runs have ended; an empty
    // inner one means that the provider gave no estimate, and the fallback below applies.
    const auto estimated = co_await m_runs.settle(
        holding(provider, estimating->estimateCredits(estimate.newCharacters, estimate.newCount,
                                                      distinctVoiceIds(plan.uncachedItems()))));
    if (!estimated) {
        co_return std::nullopt;  // the controller is going
    }
    // The fallback counts one credit per hundred new characters, rounded down but at least one: 40
    // characters give 1, and 250 give 2.
    const std::int64_t credits =
        *estimated ? **estimated
                   : (estimate.newCharacters < 100 ? 1 : estimate.newCharacters / 100);
    // Stays empty without a balance source, and the sheet is still shown then.
    std::optional<std::int64_t> balance;
    if (m_factories.creditBalance) {
        const auto known = co_await m_runs.settle(m_factories.creditBalance());
        if (!known) {
            co_return std::nullopt;
        }
        balance = *known;
    }
    TableReadCostSheetModel model;
    model.balance = balance;
    model.id = QUuid::createUuid();
    model.scopeLabel = scope.costLabel();
    model.isWholeScript = scope.isWholeScript();
    model.lineCount = estimate.lineCount;
    model.cachedCount = estimate.cachedCount;
    model.newCount = estimate.newCount;
    model.credits = credits;
    model.footnote = QStringLiteral(
        "Lines you've generated before are free to replay. Only changed or newly cast lines "
        "cost credits.");
    co_return model;
}

void TableReadController::costSheetGenerate() {
    // A second answer to the same sheet finds nothing to run and keeps the run's credits.
    if (!m_pendingCostSheet && !m_pendingStart) {
        return;
    }
    // Taking the start out before running it leaves the members clear for whatever the start sets
    // up, and keeps it from running twice.
    Action start = std::exchange(m_pendingStart, nullptr);
    // The credits come from the sheet's model, so they are copied before the next line clears it.
    m_lastRunCredits = m_pendingCostSheet ? std::optional<std::int64_t>(m_pendingCostSheet->credits)
                                          : std::nullopt;
    setPendingCostSheet(std::nullopt);
    m_costSheetCancelKeepsRead = false;
    if (start) {
        start();
    }
}

// The flag decides what cancelling means. False ends the run; true drops only the sheet and the
// start waiting behind it, and the current read goes on.
void TableReadController::costSheetCancel() {
    if (!m_costSheetCancelKeepsRead) {
        endRun();
        return;
    }
    m_costSheetCancelKeepsRead = false;
    m_pendingStart = nullptr;
    setPendingCostSheet(std::nullopt);
}

// --- run control

void TableReadController::endRun() {
    // Returns the controller to its idle state. Sheets and their stored actions go first, so an
    // answer that arrives late finds nothing to run.
    m_lastRunCredits.reset();
    setPendingCostSheet(std::nullopt);
    m_pendingStart = nullptr;
    m_costSheetCancelKeepsRead = false;
    setPendingConsent(std::nullopt);
    m_pendingConsentConfirm = nullptr;
    m_pendingConsentDecline = nullptr;
    stopVoicePreview();
    m_wordTimer.stop();
    m_lastWord.reset();
    if (m_nowPlaying) {
        m_nowPlaying->detach(*this);
    }
    tearDownRehearsal();
    setPrompterRun(std::nullopt);
    m_rehearseNarration.reset();
    // Has to come before the scope is cleared below, because events raised by the stop are
    // reported with m_scope.
    releaseSession();
    if (m_cache) {
        // Trims the clip cache to its cap, sparing this script's clips; nothing waits for it.
        std::shared_ptr<VoiceCache> cache = m_cache;
        // Cap and project id are read here and copied into the task along with the shared cache,
        // so the pool thread does not touch the controller, which may be gone by then.
        const std::int64_t cap = m_voiceDefaults.cacheCapBytes();
        const QString project = m_projectId;
        QThreadPool::globalInstance()->start(
            [cache, cap, project] { cache->enforceCap(cap, project); });
    }
    if (m_host) {
        TableReadDisplay& display = TableReadDisplay::of(m_host);
        display.setReadRange(std::nullopt);
        display.setWord(std::nullopt);
        display.clearMarkers();
    }
    setActive(false);
    setNeedsReload(false);
    setCurrentLine(std::nullopt);
    setLines({});
    setAttention(std::nullopt);
    setPhase(Phase{});
    setScope(std::nullopt);
    // Runs last so that the menu reflects the cleared state.
    updateMenu();
}

// A rehearsal is driven by the director, a plain read by the session. In both cases pressing play
// on stale lines rebuilds them first instead of continuing with the old text.
void TableReadController::togglePlayPause() {
    if (m_isRehearsing) {
        if (m_needsReload && m_director &&
            m_director->state().kind == RehearseState::Kind::paused) {
            reloadRehearsal();
            return;
        }
        if (!m_director) {
            return;
        }
        if (m_director->state().kind == RehearseState::Kind::paused) {
            m_director->resume();
        } else {
            m_director->pause();
        }
        return;
    }
    if (!m_session) {
        return;
    }
    const Phase::Kind kind = m_session->phase().kind;
    // Only a paused or finished read is reloaded here. During playback the same key has to pause,
    // even if the text has changed.
    if (m_needsReload && (kind == Phase::Kind::paused || kind == Phase::Kind::finished)) {
        reloadRead(true);
        return;
    }
    m_session->togglePlayPause();
}

void TableReadController::pauseRun() {
    if (m_isRehearsing) {
        if (m_director) {
            m_director->pause();
        }
        return;
    }
    if (m_session) {
        m_session->pause();
    }
}

// Differs from togglePlayPause in that a pending reload is carried out whatever the phase, since
// the caller has asked for playback outright.
void TableReadController::resume() {
    if (m_isRehearsing) {
        if (m_needsReload) {
            reloadRehearsal();
        } else if (m_director) {
            m_director->resume();
        }
        return;
    }
    if (!m_session) {
        return;
    }
    if (m_needsReload) {
        reloadRead(true);
    } else {
        m_session->resume();
    }
}

// Stepping, here and in stepBackward, goes to the director during a rehearsal and to the session
// otherwise. Without the one in charge the call has no effect.
void TableReadController::stepForward() {
    if (m_isRehearsing) {
        if (m_director) {
            m_director->advance();
        }
        return;
    }
    if (m_session) {
        m_session->stepForward();
    }
}

void TableReadController::stepBackward() {
    if (m_isRehearsing) {
        if (m_director) {
            m_director->back();
        }
        return;
    }
    if (m_session) {
        m_session->stepBackward();
    }
}

void TableReadController::readSelection() {
    if (!m_host) {
        return;
    }
    EditorEngine& engine = *m_host.document;
    const TextRange selection = m_host.selection->range();
    // A selection reads the paragraphs it touches; a bare caret reads the scene around it.
    if (selection.length > 0) {
        QTextDocument& document = *engine.textStorage().document();
        const qsizetype first = document.findBlock(int(selection.location)).blockNumber();
        // The last selected character decides, not the position after it: a selection at 10 with
        // length 5 looks up 14. Otherwise a selection that ends with a paragraph break would pull
        // in the next paragraph.
        const qsizetype last = document.findBlock(int(selection.end() - 1)).blockNumber();
        // A failed lookup gives block number -1, and the maximum keeps the range from running
        // backwards then.
        activate(Scope::range(first, std::max(first, last)));
        return;
    }
    activate(Scope::scene(caretSceneIndex()));
}

// --- editor hooks

void TableReadController::observeEdits() {
    // Drops the connection to the previous document, so calling this again after a host change
    // leaves one connection, or none without a host.
    disconnect(m_editConnection);
    if (!m_host) {
        return;
    }
    QPointer<TableReadController> self(this);
    m_editConnection =
        connect(m_host.document, &EditorEngine::textReplaced, this,
                [self](qsizetype location, qsizetype, qsizetype newLength) {
                    if (!self) {
                        return;
                    }
                    // The version rises at once, while the handling waits for the event loop. If a
                    // read starts in between, it already contains the edit: with the version
                    // raised from 4 to 5 and the read taken at 5, handleEdit sees 5 <= 5 and
                    // ignores it.
                    const std::uint64_t version = ++self->m_textVersion;
                    // After the edit pass: the view has the new text laid out.
                    QTimer::singleShot(0, self, [self, location, newLength, version] {
                        if (self) {
                            self->handleEdit(TextRange{location, newLength}, version);
                        }
                    });
                });
}

void TableReadController::installOverlay() {
    if (!m_host) {
        return;
    }
    TableReadDisplay& display = TableReadDisplay::of(m_host);
    QPointer<TableReadController> self(this);
    // These callbacks are stored outside the controller and may outlive it, so they hold a guarded
    // pointer. Once the controller is gone, a click does nothing and the line providers offer no
    // action.
    display.onClick = [self](const TableReadMarkersView::Dot& dot) {
        if (self) {
            self->handleMarkerClick(dot.state);
        }
    };
    m_host.readAloud->lineActions().tableReadLineActionProvider =
        [self](qsizetype paragraph) -> std::optional<TableReadLineAction> {
        if (!self) {
            return std::nullopt;
        }
        return self->rerollAction(paragraph);
    };
    m_host.readAloud->lineActions().rehearsalLineActionProvider =
        [self](qsizetype paragraph) -> std::optional<TableReadLineAction> {
        return self ? self->rehearseAction(paragraph) : std::nullopt;
    };
}

void TableReadController::observeCaret() {
    disconnect(m_caretConnection);
    if (!m_editor) {
        return;
    }
    QPointer<TableReadController> self(this);
    m_caretConnection = connect(m_editor.data(), &EditorController::caretTickChanged, this, [self] {
        // The menu state is shared between controllers, so caret moves in another editor must not
        // overwrite the label of the active one.
        if (self && TableReadMenuState::shared().activeController() == self) {
            TableReadMenuState::shared().setSceneLabel(self->currentSceneLabel());
        }
    });
}

// --- edits and reloads

void TableReadController::handleEdit(TextRange range, std::uint64_t version) {
    // Decides what an edit means for the lines already taken from the script. Without an active
    // read there is nothing that could become stale.
    if (!m_isActive || !m_host || !m_session || m_lines.empty()) {
        return;
    }
    if (version <= m_readTextVersion) {
        // The read's lines were taken from the text after this edit (a document loaded just
        // before the read started, say): nothing of it is stale.
        return;
    }
    QTextDocument& document = *m_host.document->textStorage().document();
    const qsizetype first = document.findBlock(int(range.location)).blockNumber();
    // As in readSelection, the last inserted character decides. A pure deletion has length zero
    // and no such character, so the paragraph at the edit position stands for both ends.
    const qsizetype last =
        range.length > 0 ? document.findBlock(int(range.location + range.length - 1)).blockNumber()
                         : first;
    if (first < 0 || last < 0) {
        return;
    }
    // Edits wholly before the first or after the last line do not concern this read. With lines at
    // elements 10 to 20, an edit in 3 to 4 is ignored. The test relies on m_lines being in script
    // order.
    if (last < m_lines.front().segment.elementIndex() ||
        m_lines.back().segment.elementIndex() < first) {
        return;
    }
    for (qsizetype index = first; index <= last; ++index) {
        m_session->noteEdit(index);
    }
    const bool hitsLine = std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.segment.elementIndex() >= first && line.segment.elementIndex() <= last;
    });
    // An edit between lines, for example in element 12 with lines at 11 and 13, matches no line
    // but still lies within the read, so the session is paused here.
    if (!hitsLine && m_session) {
        m_session->pause();
    }
    // The lines are not rebuilt while the writer is typing. The flag makes the next play or resume
    // do it.
    setNeedsReload(true);
    if (m_isRehearsing) {
        if (m_director) {
            m_director->pause();
        }
        // The dimming no longer matches the text until the lines are rebuilt.
        removeRehearsalDim();
        ++m_editGeneration;
        emit changed(Property::editGeneration);
    }
    // The highlight and word box were placed for the old text of this paragraph, so they are
    // removed until the line is located again.
    if (m_currentLine && m_currentLine->segment.elementIndex() >= first &&
        m_currentLine->segment.elementIndex() <= last && m_host) {
        TableReadDisplay& display = TableReadDisplay::of(m_host);
        display.setReadRange(std::nullopt);
        display.setWord(std::nullopt);
    }
}

// Swaps the session's lines for new segments. The text version must belong to the text these
// segments were built from, or later edits would be judged wrongly by handleEdit.
void TableReadController::reloadStep(TableReadSession* session,
                                     std::vector<LineSegmenter::Segment> segments, bool play,
                                     std::uint64_t textVersion) {
    if (m_session.get() != session) {
        return;
    }
    m_readTextVersion = textVersion;
    setNeedsReload(false);
    session->reload(std::move(segments), m_casting);
    setLines(session->lines());
    rebuildMarkers();
    // Playback resumes last, once the session, the line list and the markers agree.
    if (play) {
        session->resume();
    }
}

// Rebuilds the segments from the present text within the same scope. With a connection the swap is
// immediate; without one it depends on the cache.
void TableReadController::reloadRead(bool play) {
    if (!m_session || !m_scope) {
        return;
    }
    TableReadSession* session = m_session.get();
    std::vector<LineSegmenter::Segment> segments = this->segments(*m_scope, scriptElements());
    if (!cloudNeedsConnection()) {
        reloadStep(session, std::move(segments), play, m_textVersion);
        return;
    }
    // The flag stays up while the cache is being checked. reloadStep lowers it on success; if
    // clips are missing, it remains and the next attempt to play tries again.
    setNeedsReload(true);
    reloadWhenCached(this, session, std::move(segments), m_textVersion);
}

QCoro::Task<void> TableReadController::reloadWhenCached(
    TableReadController* self, TableReadSession* session,
    std::vector<LineSegmenter::Segment> segments, std::uint64_t textVersion) {
    const bool cached = co_await self->allLinesCached(segments);
    // The session may have been released or replaced during the check, so its pointer is compared
    // before it is used.
    if (self->m_runs.isEnded() || self->m_session.get() != session) {
        co_return;
    }
    if (cached) {
        self->reloadStep(session, std::move(segments), false, textVersion);
    } else {
        // The changed lines cannot be generated now, so the read stops where it is and the notice
        // explains why.
        session->pause();
        self->showCloudNeedsConnection();
    }
}

void TableReadController::markVoicesUnusable(const std::vector<QString>& ids,
                                             TableReadSession* session) {
    bool added = false;
    for (const QString& id : ids) {
        // The insertion stands on the left of the || so that it runs for each id. The other way
        // round, the first new id would keep the rest from being recorded.
        added = m_unusableVoiceIds.insert(id).second || added;
    }
    // A report that names just known ids ends here, so repeated refusals do not set off another
    // refresh, casting and reload.
    if (!added) {
        return;
    }
    m_voiceList.reset();
    voicesRefused(this, session);
}

// Refreshes the catalog, resolves the casting again and reloads the read, in that order, because
// each step uses the result of the one before. After both waits the session is checked again.
QCoro::Task<void> TableReadController::voicesRefused(TableReadController* self,
                                                     TableReadSession* session) {
    co_await self->refreshCloudCatalog();
    if (self->m_runs.isEnded() || self->m_session.get() != session) {
        co_return;
    }
    co_await self->resolveCasting(self->scriptElements());
    if (self->m_runs.isEnded() || self->m_session.get() != session) {
        co_return;
    }
    self->reloadRead(false);
}

// --- markers

void TableReadController::handleMarkerClick(const TableReadSession::LineState& state) {
    using Kind = TableReadSession::LineState::Kind;
    // A line without a voice is a matter for casting, so its text goes out as a signal. A failed
    // line is retried by the session; other states ignore the click.
    if (state.kind == Kind::needsVoice) {
        emit TableReadSignals::shared().castVoices(state.text);
    } else if (state.kind == Kind::failed && m_session) {
        m_session->retryFailed();
    }
}

std::optional<TableReadLineAction> TableReadController::rerollAction(qsizetype elementIndex) {
    if (!m_isActive) {
        return std::nullopt;
    }
    const auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.segment.elementIndex() == elementIndex;
    });
    using Kind = TableReadSession::LineState::Kind;
    // Offered for dialogue that is not the writer's own part and neither failed nor waiting for a
    // voice. requestReroll is stricter and also demands a ready line, since the state can change
    // between offer and click.
    if (it == m_lines.end() || it->segment.kind() != LineSegmenter::Kind::line ||
        it->role == TableReadSession::Role::writer || it->state.kind == Kind::failed ||
        it->state.kind == Kind::needsVoice) {
        return std::nullopt;
    }
    // The price arrives later on the first ask; the title takes the one at hand.
    ensureCreditsPerLine();
    QPointer<TableReadController> self(this);
    // The action keeps the element index, not a position or iterator, because m_lines may have
    // been replaced by the time it is chosen.
    return TableReadLineAction{CastingSheetModel::rerollLineTitle(m_creditsPerLine),
                               [self, elementIndex] {
                                   if (self) {
                                       self->requestReroll(elementIndex);
                                   }
                               }};
}

void TableReadController::requestReroll(qsizetype elementIndex) {
    if (!m_session) {
        return;
    }
    const auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.segment.elementIndex() == elementIndex;
    });
    if (it == m_lines.end() || !it->isReady() || it->role != TableReadSession::Role::app) {
        return;
    }
    if (cloudNeedsConnection()) {
        showCloudNeedsConnection();
        return;
    }
    TableReadSession* session = m_session.get();
    QPointer<TableReadController> self(this);
    // May run later, from the consent sheet, so it checks the session and looks the line up again.
    // The position in m_lines serves as the session's line index: the third entry is passed as 2.
    Action action = [self, session, elementIndex] {
        if (!self || self->m_session.get() != session) {
            return;
        }
        const auto line = std::find_if(
            self->m_lines.begin(), self->m_lines.end(),
            [&](const Line& each) { return each.segment.elementIndex() == elementIndex; });
        if (line == self->m_lines.end()) {
            return;
        }
        session->reroll(std::int64_t(line - self->m_lines.begin()));
        self->setLines(session->lines());
        self->rebuildMarkers();
    };
    if (std::optional<CloudConsentSheetModel> model = consentModelIfNeeded()) {
        m_pendingConsentConfirm = std::move(action);
        // An empty action still counts as set, so declineCloudConsent calls it instead of ending
        // the run. Refusing a reroll thus leaves the read as it was.
        m_pendingConsentDecline = [] {};
        setPendingConsent(std::move(model));
        return;
    }
    action();
}

// --- word box

void TableReadController::setWordTimer() {
    // The word box follows playback only, and not at all when motion is to be reduced. The
    // isActive tests make repeated phase changes harmless: the timer is not restarted, and the box
    // is cleared once, when the timer stops.
    if (m_phase.kind == Phase::Kind::playing && !TableReadDisplay::reducesMotion()) {
        if (!m_wordTimer.isActive()) {
            m_wordTimer.start();
        }
        return;
    }
    if (m_wordTimer.isActive()) {
        m_wordTimer.stop();
        clearWord();
    }
}

void TableReadController::clearWord() {
    // Forgetting the last word matters as much as hiding the box: otherwise wordTick would take
    // the same word for unchanged and not draw it again.
    m_lastWord.reset();
    if (m_host) {
        TableReadDisplay::of(m_host).setWord(std::nullopt);
    }
}

// Finds the written word that matches the audio. The player's position gives a place in the spoken
// text, that gives a word number, and the same number is looked up in the paragraph on the page.
void TableReadController::wordTick() {
    if (!m_session || !m_host || !m_currentLine) {
        return;
    }
    const LineSegmenter::Kind kind = m_currentLine->segment.kind();
    // Other kinds of segment get no word box, and one left over from the previous line is removed.
    if (kind != LineSegmenter::Kind::action && kind != LineSegmenter::Kind::line) {
        if (m_lastWord) {
            clearWord();
        }
        return;
    }
    const std::optional<WordTiming> word = m_session->player().currentWord();
    const PlaylistEntry* entry = m_session->player().currentEntry();
    if (!word) {
        if (m_lastWord) {
            clearWord();
        }
        return;
    }
    if (entry == nullptr) {
        return;
    }
    TableReadDisplay& display = TableReadDisplay::of(m_host);
    // A temporary line, built just to find the paragraph. It uses the segment of the clip now in
    // the player rather than m_currentLine, so the paragraph belongs to the same entry as the
    // spoken text.
    const Line line{entry->segment, {}, TableReadSession::Role::app, std::nullopt};
    const auto paragraph = display.paragraph(line);
    if (!paragraph) {
        return;
    }
    const std::vector<TextRange> spoken = spokenWords(entry->spokenText);
    const std::vector<TextRange> written = spokenWords(paragraph->first);
    std::optional<std::size_t> index;
    // The service's word ranges are clamped into the spoken text before use.
    const std::int64_t location =
        std::clamp<std::int64_t>(word->location, 0, entry->spokenText.size());
    // Takes the first word that ends after the location. In "Hello there" the words end at 5 and
    // 11, so location 6 gives the second word, and so does 5, the space between them.
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        if (spoken[i].end() > location) {
            index = i;
            break;
        }
    }
    // If the spoken text has a different number of words from the page, equal numbers no longer
    // mean equal words, so no box is shown. The same holds for a location behind the last word.
    if (!index || spoken.size() != written.size()) {
        if (m_lastWord) {
            clearWord();
        }
        return;
    }
    // Word positions count from the start of the paragraph, so its place in the document is added:
    // a word at 6 in a paragraph at 120 is boxed at 126.
    const TextRange range{paragraph->second.location + written[*index].location,
                          written[*index].length};
    // The timer ticks many times within one word, and the display is touched only when the word
    // changes.
    if (m_lastWord == range) {
        return;
    }
    m_lastWord = range;
    display.setWord(range);
}

}  // namespace vivevod
