// New takes of a scene behind the cost sheet, and the float panel's rehearsal actions.

#include "PlaybackPlan.h"
#include "tableread/TableReadController.h"

#include <algorithm>

namespace vivevod {
namespace {

// Makes new takes of the scene being read and carries out the rehearsal actions of the panel. A
// regeneration begins in regenerateCurrentScene, may wait for a cloud consent, and reaches
// requestRegeneration, which runs it at once or leaves it to a cost sheet as the pending start.
// These waits can outlast the read, so the session's address travels along and is compared with
// m_session before the lines are touched. The rehearsal actions restart the current run, start one
// for the next scene, or update the listening and its notice.
bool isReadyOrPlaying(const TableReadSession::Line& line) {
    using Kind = TableReadSession::LineState::Kind;
    return line.state.kind == Kind::ready || line.state.kind == Kind::playing;
}

}  // namespace

// Uses the line the session is at. Without a session or position, or with one outside m_lines, the
// first line's scene is taken; the result is empty only when there are no lines. A negative index
// is a valid result and stands for the opening.
std::optional<qsizetype> TableReadController::currentSceneIndex() const {
    if (m_lines.empty()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> position =
        m_session ? m_session->positionLineIndex() : std::nullopt;
    if (position && *position >= 0 && *position < std::int64_t(m_lines.size())) {
        return m_lines[std::size_t(*position)].segment.sceneIndex();
    }
    return m_lines.front().segment.sceneIndex();
}

// Applies the same test as requestRegeneration, so the count agrees with the lines collected
// there.
qsizetype TableReadController::readyLineCountInCurrentScene() const {
    const std::optional<qsizetype> scene = currentSceneIndex();
    if (!scene) {
        return 0;
    }
    return std::count_if(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.segment.sceneIndex() == *scene && isReadyOrPlaying(line);
    });
}

// The action runs only if the session current at the time of asking is still in place, so a late
// answer can't act on another read. The old address is compared and not dereferenced. Declining
// changes nothing.
void TableReadController::askConsent(CloudConsentSheetModel model, std::function<void()> action) {
    QPointer<TableReadController> self(this);
    TableReadSession* asked = m_session.get();
    m_pendingConsentConfirm = [self, asked, action = std::move(action)] {
        if (self && self->m_session.get() == asked && action) {
            action();
        }
    };
    m_pendingConsentDecline = [] {};
    setPendingConsent(std::move(model));
}

void TableReadController::regenerateCurrentScene() {
    if (!m_session) {
        return;
    }
    const std::optional<qsizetype> scene = currentSceneIndex();
    if (!scene) {
        return;
    }
    // Tested before the consent, so no question is opened for a regeneration that couldn't go
    // ahead.
    if (cloudNeedsConnection()) {
        showCloudNeedsConnection();
        return;
    }
    TableReadSession* session = m_session.get();
    if (std::optional<CloudConsentSheetModel> model = consentModelIfNeeded()) {
        QPointer<TableReadController> self(this);
        const qsizetype index = *scene;
        askConsent(std::move(*model), [self, index, session] {
            if (self) {
                self->requestRegeneration(index, session);
            }
        });
        return;
    }
    requestRegeneration(*scene, session);
}

// The segments collected here serve the price alone; regenerateScene is given just the scene
// index.
void TableReadController::requestRegeneration(qsizetype sceneIndex, TableReadSession* session) {
    std::vector<LineSegmenter::Segment> segments;
    for (const Line& line : m_lines) {
        if (line.segment.sceneIndex() == sceneIndex && isReadyOrPlaying(line)) {
            segments.push_back(line.segment);
        }
    }
    // Run now, by the cost gate's run or from the cost sheet: always while the controller is.
    Action regenerate = [this, sceneIndex, session] {
        if (!m_session || m_session.get() != session) {
            return;
        }
        m_session->regenerateScene(sceneIndex);
        // m_lines is a copy, so it has to be fetched again once the session has changed its lines.
        setLines(m_session->lines());
        rebuildMarkers();
    };
    const bool costs = m_provider && m_provider->sendsTextOffDevice() &&
                       dynamic_cast<CreditEstimating*>(m_provider.get()) != nullptr &&
                       !segments.empty() && m_cache;
    if (!costs) {
        regenerate();
        return;
    }
    regenerationCostGate(this, sceneIndex, session, std::move(segments), std::move(regenerate));
}

// Prices the lines and opens the cost sheet with regenerate stored as its start, so nothing is
// made until the sheet is answered. An empty plan has no price and regenerates at once. The local
// provider pointer keeps estimating valid through the wait, even if the controller changes
// providers.
QCoro::Task<void> TableReadController::regenerationCostGate(
    TableReadController* self, qsizetype sceneIndex, TableReadSession* session,
    std::vector<LineSegmenter::Segment> segments, Action regenerate) {
    const std::shared_ptr<VoiceProvider> provider = self->m_provider;
    const PlaybackPlan plan = PlaybackPlanner::plan(segments, self->m_casting, *provider,
                                                    *self->m_cache, self->m_projectId);
    if (plan.items.empty()) {
        regenerate();
        co_return;
    }
    // Every line is made again, cached or not.
    std::int64_t characters = 0;
    // A set, so a voice shared by many lines is passed to the estimate once.
    std::set<QString> voices;
    for (const PlanItem& item : plan.items) {
        characters += item.request.text.size();
        voices.insert(item.request.voiceId);
    }
    const std::int64_t lineCount = std::int64_t(plan.items.size());
    auto* estimating = dynamic_cast<CreditEstimating*>(provider.get());
    const auto estimated = co_await self->m_runs.settle(holding(
        provider, estimating->estimateCredits(characters, lineCount,
                                              std::vector<QString>(voices.begin(), voices.end()))));
    if (!estimated) {
        co_return;  // the controller is going
    }
    // If the estimate fails, one credit per hundred characters is assumed, rounded down but at
    // least 1: 80 characters give 1 and 250 give 2.
    const std::int64_t credits =
        *estimated ? **estimated : (characters < 100 ? 1 : characters / 100);
    std::optional<std::int64_t> balance;
    if (self->m_factories.creditBalance) {
        const auto known = co_await self->m_runs.settle(self->m_factories.creditBalance());
        if (!known) {
            co_return;
        }
        balance = *known;
    }
    // The read may have been replaced during the waits, and a sheet for the old session must not
    // open.
    if (self->m_session.get() != session) {
        co_return;
    }
    TableReadCostSheetModel model;
    model.id = QUuid::createUuid();
    model.scopeLabel = sceneIndex < 0 ? QStringLiteral("the opening")
                                      : QStringLiteral("scene %1").arg(sceneIndex + 1);
    model.isWholeScript = false;
    model.lineCount = lineCount;
    model.newCount = lineCount;
    model.cachedCount = 0;
    model.credits = credits;
    model.balance = balance;
    model.footnote = QStringLiteral(
        "Lines you've generated before are free to replay. Only changed or newly cast lines "
        "cost credits.");
    // The flag and the action are in place before the sheet is published, so whoever reacts to it
    // finds them ready.
    self->m_costSheetCancelKeepsRead = true;
    self->m_pendingStart = std::move(regenerate);
    self->setPendingCostSheet(std::move(model));
}

// --- rehearsal actions of the float panel

void TableReadController::rehearseAgain() {
    restartRehearsalFromTop();
}

// The next scene is worked out before the old run is taken down. Passing no parts makes
// startRehearsal keep those in m_rehearseAs.
void TableReadController::rehearseNextScene() {
    const std::optional<qsizetype> next = nextSceneIndex();
    if (!next) {
        return;
    }
    tearDownRehearsal();
    releaseSession();
    startRehearsal(Scope::scene(*next), std::nullopt, std::nullopt);
}

void TableReadController::useManualCues() {
    m_manualCuesAcknowledged = true;
    updateRehearseNote();
}

// Reads the permission as it stands and, unlike resolvePermissions, doesn't ask for it. Without a
// grant or a run in progress only the notice is brought up to date.
void TableReadController::turnOnListening() {
    std::unique_ptr<RehearsePermissioning> permissions =
        m_factories.permissions ? m_factories.permissions() : nullptr;
    if (!permissions) {
        return;
    }
    m_permissionStatus = permissions->currentStatus();
    m_permissionsResolved = true;
    if (m_permissionStatus == RehearsePermissionStatus::granted && m_isRehearsing && m_director &&
        m_session && m_scope) {
        // A new director with a new follower carries the run on from the current line.
        restartAfterReload(m_session.get(), rehearsalSegments(*m_scope, scriptElements()),
                           m_textVersion);
        return;
    }
    updateRehearseNote();
}

}  // namespace vivevod
