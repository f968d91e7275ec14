/*
 * Holds the state of a table read or rehearsal and decides which voices speak it. Setters publish
 * each change through changed(), script text is cut into segments and narrowed to a scope, and a
 * tier choice leads to a provider, a voice list, a casting and finally a write-back into the
 * document. The provider, cache and voice list are kept until switchTier() drops them and raises
 * m_providerGeneration; coroutines compare that number after a wait to notice that their result
 * belongs to an earlier provider. Outside work is awaited through m_runs, which the destructor
 * ends first.
 */
#include "tableread/TableReadController.h"

#include "AutoCaster.h"
#include "CharacterProfiler.h"
#include "PlaybackPlan.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/view/ReadAloudLayers.h"
#include "model/ScriptIndex.h"
#include "platform/UserDefaults.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadNowPlaying.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace vivevod {
namespace {

// 50 ms between ticks makes 20 word updates a second.
constexpr int kWordTickMilliseconds = 50;

bool isCloud(const VoiceProvider& provider) {
    return provider.id() == VoiceProviderID::cloud;
}

QString providerText(const VoiceProvider& provider) {
    return voice_provider_id::rawValue(provider.id());
}

std::vector<QString> uncachedVoiceIds(const PlaybackPlan& plan) {
    // The set removes repeats: five uncached lines spoken by two voices give two ids, in sorted
    // order.
    std::set<QString> ids;
    for (const PlanItem& item : plan.uncachedItems()) {
        ids.insert(item.request.voiceId);
    }
    return {ids.begin(), ids.end()};
}

}  // namespace

std::function<void(const TableReadSession::Event&, const std::optional<TableReadScope>&)>&
TableReadController::readEventHandler() {
    // One handler for the whole process, made on first call. Callers get a reference, so assigning
    // to the result replaces it for every controller.
    static std::function<void(const TableReadSession::Event&, const std::optional<TableReadScope>&)>
        handler;
    return handler;
}

TableReadController::TableReadController(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_voiceDefaults(defaults),
      m_factories(TableReadFactories::onDevice()) {
    m_wordTimer.setInterval(kWordTickMilliseconds);
    connect(&m_wordTimer, &QTimer::timeout, this, &TableReadController::wordTick);
    connect(&m_micTimer, &QTimer::timeout, this, &TableReadController::micTick);
    // A missing or unrecognised stored value becomes Patience::normal.
    m_patience = RehearsalDirector::patienceFromRawValue(
                     defaults.stringForKey(QString::fromLatin1(patienceKey)).value_or(QString()))
                     .value_or(Patience::normal);
    m_floatAtTop = defaults.boolForKey(QString::fromLatin1(floatAtTopKey));
}

TableReadController::~TableReadController() {
    // Runs waiting on outside work return first, before anything they use goes.
    m_runs.end();
    if (CreditsPerLineTask* task = m_creditsPerLineTask) {
        task->finish();
    }
    stopVoicePreview();
    m_micTimer.stop();
    // Moved out first, so m_director is already null while the director stops, and the callbacks
    // are cleared before stop() so that nothing it reports on the way down enters this
    // half-destroyed object.
    if (std::unique_ptr<RehearsalDirector> director = std::move(m_director)) {
        director->onStateChange = nullptr;
        director->onMatchedWordsChange = nullptr;
        director->onEvent = nullptr;
        director->stop();
    }
    // The read's last notifications (its stop) do not reach a controller being destroyed.
    if (m_session) {
        disconnect(m_session.get(), nullptr, this, nullptr);
        m_session->stop();
    }
}

void TableReadController::setDocument(const QString& projectId, const QString& title) {
    const QString id = projectId.isEmpty() ? QStringLiteral("untitled") : projectId;
    // A run belongs to the document it was started in. A call with the same id, such as after a
    // change of title, leaves the run and the tier decision alone.
    if (id != m_projectId && m_isActive) {
        endRun();
    }
    if (id != m_projectId) {
        // Another document: its tier is decided afresh.
        m_tierResolved = false;
    }
    // Stored before resolveTier() below, which looks up a declined cloud choice by this id.
    m_projectId = id;
    m_documentTitle = title.isEmpty() ? QStringLiteral("Untitled") : title;
    // A loaded document decides its voice tier (once; undecided until a catalog is known when
    // the document says nothing).
    resolveTier();
}

// --- published setters

void TableReadController::setActive(bool value) {
    // Like the setters below, this stores before it emits and stays silent when nothing changed,
    // so listeners read the new value and a repeated assignment causes no repeated updates.
    if (m_isActive != value) {
        m_isActive = value;
        emit changed(Property::isActive);
    }
}

void TableReadController::setPhase(const Phase& value) {
    if (!(m_phase == value)) {
        m_phase = value;
        emit changed(Property::phase);
    }
}

void TableReadController::setLines(std::vector<Line> value) {
    if (m_lines != value) {
        m_lines = std::move(value);
        emit changed(Property::lines);
    }
}

void TableReadController::setCurrentLine(std::optional<Line> value) {
    if (m_currentLine != value) {
        m_currentLine = std::move(value);
        emit changed(Property::currentLine);
    }
}

void TableReadController::setAttention(std::optional<Attention> value) {
    if (m_attention != value) {
        m_attention = std::move(value);
        emit changed(Property::attention);
    }
}

void TableReadController::setScope(std::optional<Scope> value) {
    if (m_scope != value) {
        m_scope = std::move(value);
        emit changed(Property::scope);
    }
}

void TableReadController::setCasting(Casting value) {
    if (!(m_casting == value)) {
        m_casting = std::move(value);
        emit changed(Property::casting);
    }
}

void TableReadController::setNeedsReload(bool value) {
    if (m_needsReload != value) {
        m_needsReload = value;
        emit changed(Property::needsReload);
    }
}

void TableReadController::setPendingCostSheet(std::optional<TableReadCostSheetModel> value) {
    if (m_pendingCostSheet != value) {
        m_pendingCostSheet = std::move(value);
        emit changed(Property::pendingCostSheet);
    }
}

void TableReadController::setTier(VoiceTier value) {
    if (m_tier != value) {
        m_tier = value;
        emit changed(Property::tier);
    }
}

void TableReadController::setCloudCatalog(std::optional<CloudVoiceCatalog> value) {
    if (m_cloudCatalog != value) {
        m_cloudCatalog = std::move(value);
        emit changed(Property::cloudCatalog);
    }
}

void TableReadController::setPendingConsent(std::optional<CloudConsentSheetModel> value) {
    if (m_pendingConsent != value) {
        m_pendingConsent = std::move(value);
        emit changed(Property::pendingConsent);
    }
}

void TableReadController::setCreditsPerLine(std::optional<double> value) {
    if (m_creditsPerLine != value) {
        m_creditsPerLine = value;
        emit changed(Property::creditsPerLine);
    }
}

// --- questions

bool TableReadController::isRunning() const {
    // While rehearsing, only the rehearsal state counts. Waiting for the writer's own line or for
    // a cue gap is still running; a paused rehearsal is not.
    if (m_isRehearsing) {
        using Kind = RehearseState::Kind;
        const Kind kind = m_rehearseState.kind;
        return kind == Kind::partner || kind == Kind::mine || kind == Kind::cueGap ||
               kind == Kind::preparing;
    }
    if (m_phase.kind == Phase::Kind::playing) {
        return true;
    }
    // A read that is waiting also counts as running; this is asked of the session directly, not of
    // the published m_phase.
    return m_session && m_session->phase().kind == Phase::Kind::waiting;
}

bool TableReadController::canResume() const {
    if (m_isRehearsing) {
        return m_rehearseState.kind == RehearseState::Kind::paused;
    }
    // A finished read can be resumed as well as a paused one, whereas a rehearsal resumes only
    // from paused.
    return m_phase.kind == Phase::Kind::paused || m_phase.kind == Phase::Kind::finished;
}

void TableReadController::updateMenu() {
    TableReadMenuState::shared().update(*this);
}

QString TableReadController::scriptTitle() const {
    if (!m_editor || !m_editor->scriptMetadata()) {
        return QString();
    }
    return m_editor->scriptMetadata()->title.value_or(QString()).trimmed();
}

// --- the document

std::vector<ScriptElement> TableReadController::scriptElements() const {
    // Both the editor and the host view are needed; with either missing the script counts as
    // empty, and callers then work with no segments.
    if (!m_editor || !m_host) {
        return {};
    }
    return m_editor->currentElements();
}

std::vector<LineSegmenter::Segment> TableReadController::readSegments(
    const std::vector<ScriptElement>& elements) const {
    const std::map<QString, CharacterInfo> characters =
        m_editor ? m_editor->characterData() : std::map<QString, CharacterInfo>();
    // The rehearsal's own narration setting overrides the casting's only while rehearsing, and is
    // never written into the casting here.
    const LineSegmenter::Narration narration =
        m_isRehearsing && m_rehearseNarration ? *m_rehearseNarration : m_casting.narration;
    return LineSegmenter::segments(
        elements, characters,
        LineSegmenter::Options(narration, true, QString::fromLatin1(narratorName)));
}

std::vector<LineSegmenter::Segment> TableReadController::segments(
    const Scope& scope, const std::vector<ScriptElement>& elements) const {
    // The whole script is segmented first and then filtered. A From scope removes nothing here:
    // the earlier lines stay in the list, and origin() supplies the index to start at.
    std::vector<LineSegmenter::Segment> all = readSegments(elements);
    if (const auto* scene = std::get_if<Scope::Scene>(&scope.value)) {
        std::erase_if(all, [&](const LineSegmenter::Segment& segment) {
            return segment.sceneIndex() != scene->index;
        });
    } else if (const auto* range = std::get_if<Scope::Range>(&scope.value)) {
        // Both ends of the range are included.
        std::erase_if(all, [&](const LineSegmenter::Segment& segment) {
            return segment.elementIndex() < range->first || segment.elementIndex() > range->last;
        });
    }
    return all;
}

std::int64_t TableReadController::origin(const Scope& scope,
                                         const std::vector<LineSegmenter::Segment>& segments) {
    if (const auto* from = std::get_if<Scope::From>(&scope.value)) {
        // The first segment at or after the element, since an element may have no segment of its
        // own. With segments for elements 2, 5 and 9, starting from element 4 gives index 1. If no
        // segment follows, the result is 0, the top of the list.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].elementIndex() >= from->elementIndex) {
                return std::int64_t(i);
            }
        }
    }
    return 0;
}

qsizetype TableReadController::caretParagraph() const {
    if (!m_host) {
        return 0;
    }
    // The caret of the view the read shows in.
    return m_host.document->textStorage()
        .document()
        ->findBlock(int(m_host.selection->range().location))
        .blockNumber();
}

qsizetype TableReadController::caretSceneIndex() const {
    const std::vector<ScriptElement> elements = scriptElements();
    const ScriptIndex index(elements, {}, false);
    // The paragraph number of the caret is used directly as the element position in the index.
    if (const std::optional<ScriptIndex::Scene> scene = index.scene(caretParagraph())) {
        return scene->index;
    }
    // -1 stands for being outside any scene; exportName() turns a negative scene index into
    // "Opening".
    return -1;
}

QString TableReadController::exportName() const {
    if (m_scope) {
        if (const auto* scene = std::get_if<Scope::Scene>(&m_scope->value)) {
            // Scene indexes start at 0 and names at 1, so index 0 gives "Scene 1". Whole-script
            // and From reads fall through to the document title.
            return scene->index < 0 ? QStringLiteral("Opening")
                                    : QStringLiteral("Scene %1").arg(scene->index + 1);
        }
        if (std::holds_alternative<Scope::Range>(m_scope->value)) {
            return m_documentTitle + QStringLiteral(" (selection)");
        }
    }
    return m_documentTitle;
}

QString TableReadController::currentSceneLabel() const {
    const QString plain = QStringLiteral("Scene");
    if (!m_editor) {
        return plain;
    }
    const std::optional<qint64> current = m_editor->currentOutlineIndex();
    const std::vector<OutlineEntry>& outline = m_editor->outline();
    // The current index is checked against the outline before use; a missing or out-of-range one
    // gives the plain "Scene".
    if (!current || *current < 0 || *current >= qint64(outline.size())) {
        return plain;
    }
    qint64 count = 0;
    // Counts scene headings up to and including the current entry. With a heading, another kind of
    // entry and a heading, current index 1 gives "Scene 1" and index 2 gives "Scene 2".
    for (qint64 i = 0; i <= *current; ++i) {
        if (outline[std::size_t(i)].kind == OutlineEntry::Kind::sceneHeading) {
            ++count;
        } else if (i == *current && count == 0) {
            // Reached only at the current entry when it is not a heading and none came before it,
            // so the caret is ahead of the first scene.
            return QStringLiteral("Opening");
        }
    }
    return QStringLiteral("Scene %1").arg(count);
}

// --- voices

TableReadController::Resolved TableReadController::resolveProvider() {
    // The pair is kept until switchTier() resets it, so all work between two switches shares one
    // provider and one cache.
    if (m_provider && m_cache) {
        return {m_provider, m_cache};
    }
    std::shared_ptr<VoiceProvider> provider;
    if (m_tier == VoiceTier::cloud && m_factories.cloudProvider) {
        provider = m_factories.cloudProvider();
    }
    // Covers both the on-device tier and a cloud factory that returned nothing. In the latter case
    // m_tier still says cloud, so code that needs the real kind asks the provider.
    if (!provider) {
        provider = m_factories.provider();
    }
    m_provider = std::move(provider);
    m_cache = m_factories.cache();
    return {m_provider, m_cache};
}

bool TableReadController::isVoiceUsable(const QString& voiceId,
                                        const CloudVoiceCatalog* catalog) const {
    if (m_unusableVoiceIds.contains(voiceId)) {
        return false;
    }
    // Without a catalog, only the ids in m_unusableVoiceIds are ruled out. With one, the voice
    // must also be listed and marked available.
    if (catalog == nullptr) {
        return true;
    }
    const CloudVoiceCatalog::Voice* voice = catalog->voice(voiceId);
    return voice != nullptr && voice->isAvailable();
}

QCoro::Task<std::vector<VoiceDescriptor>> TableReadController::loadVoiceList() {
    if (m_voiceList) {
        // A copy: QCoro's co_return moves from an lvalue it is given, which would empty the list.
        co_return std::vector<VoiceDescriptor>(*m_voiceList);
    }
    const std::shared_ptr<VoiceProvider> provider = resolveProvider().provider;
    // Taken before the wait and compared after it, to tell whether the tier was switched
    // meanwhile.
    const std::int64_t generation = m_providerGeneration;
    auto listed = co_await m_runs.settle(holding(provider, provider->voices()));
    // Covers both a controller that is going away and a provider that failed. The empty list is
    // not stored, so the next call asks again.
    if (!listed || !*listed) {
        co_return std::vector<VoiceDescriptor>();
    }
    // After a switch the list belongs to the earlier provider: the caller still receives it, but
    // keeping it would offer those voices under the new one.
    if (m_providerGeneration == generation) {
        m_voiceList = **listed;
    }
    co_return **listed;
}

QCoro::Task<void> TableReadController::resolveCasting(std::vector<ScriptElement> elements) {
    if (!m_editor) {
        co_return;
    }
    // A tier switch while the voice list loads makes this casting another provider's: it is
    // dropped, and the new provider's read resolves its own.
    const std::int64_t generation = m_providerGeneration;
    const std::shared_ptr<VoiceProvider> provider = resolveProvider().provider;
    const QString providerId = providerText(*provider);
    const ScriptMetadata metadata = m_editor->scriptMetadata().value_or(ScriptMetadata());
    const std::map<QString, CharacterInfo> characters = m_editor->characterData();
    Casting working = Casting::fromDocument(metadata, characters);
    const ScriptIndex index(elements, characters, true);

    // A voice id means something only to its own provider, so other providers' assignments leave
    // the working casting. They are not lost from the document: persistCasting() merges them back.
    std::erase_if(working.characters,
                  [&](const auto& entry) { return entry.second.provider != providerId; });
    if (working.narrator && working.narrator->provider != providerId) {
        working.narrator.reset();
    }
    // A provider that sends text off the device has its voice list loaded before any assignment is
    // judged. Since this waits, the controller and the generation are checked again before members
    // are used.
    if (provider->sendsTextOffDevice()) {
        co_await loadVoiceList();
        if (m_runs.isEnded() || m_providerGeneration != generation) {
            co_return;
        }
    }
    const CloudVoiceCatalog* catalog =
        isCloud(*provider) && m_cloudCatalog ? &*m_cloudCatalog : nullptr;
    // Characters whose assigned voice is no longer usable are remembered by name, so that they end
    // up without a voice instead of being silently given another one.
    std::set<QString> dropped;
    bool narratorDropped = false;
    for (auto it = working.characters.begin(); it != working.characters.end();) {
        if (!isVoiceUsable(it->second.voiceId, catalog)) {
            dropped.insert(it->first);
            it = working.characters.erase(it);
        } else {
            ++it;
        }
    }
    if (working.narrator && !isVoiceUsable(working.narrator->voiceId, catalog)) {
        working.narrator.reset();
        narratorDropped = true;
    }
    // The defaults from settings apply only to a document with no voice settings of its own;
    // otherwise its saved pace stands.
    const bool defaultsApply = !metadata.voice.has_value();
    if (defaultsApply) {
        working.pace = m_voiceDefaults.defaultPace();
    }
    // Automatic casting runs only if someone has never been given a voice. If ANNA is cast, BEN
    // was dropped and CARL has nothing, CARL makes it necessary; without CARL, and with a narrator
    // set or dropped, it is skipped.
    bool needed = !working.narrator && !narratorDropped;
    for (const ScriptIndex::Speaker& speaker : index.characters) {
        if (!working.characters.contains(speaker.name) && !dropped.contains(speaker.name)) {
            needed = true;
        }
    }
    if (needed) {
        // Returns at once if the list was already kept by the load above; otherwise it waits,
        // hence the second check.
        std::vector<VoiceDescriptor> voices = co_await loadVoiceList();
        if (m_runs.isEnded() || m_providerGeneration != generation) {
            co_return;
        }
        // Unusable voices are removed before casting, so the caster cannot hand out one that was
        // just dropped.
        std::erase_if(voices, [&](const VoiceDescriptor& voice) {
            return !isVoiceUsable(voice.voiceId, catalog);
        });
        Script script;
        script.id = m_projectId;
        script.elements = elements;
        const std::vector<CharacterProfile> profiles =
            CharacterProfiler::profiles(script, index, characters);
        AutoCaster::Options options;
        options.bitPartLines = 2;
        if (const std::optional<QString> narrator = m_voiceDefaults.defaultNarrator()) {
            options.narratorPreference = {*narrator};
        }
        if (defaultsApply) {
            options.delivery =
                delivery::fromRawValue(
                    m_defaults.stringForKey(QString::fromLatin1(VoiceDefaults::defaultDeliveryKey))
                        .value_or(QString()))
                    .value_or(Delivery::natural);
        }
        // The working casting goes in as the starting point. The caster sees profiles for dropped
        // characters too, so anything it assigned to them is taken out again below, and likewise
        // for a dropped narrator.
        working = AutoCaster::cast(profiles, voices, working, options);
        for (const QString& name : dropped) {
            working.characters.erase(name);
        }
        if (narratorDropped) {
            working.narrator.reset();
        }
    }
    setCasting(std::move(working));
}

void TableReadController::chooseTier(VoiceTier tier, bool reopenNow) {
    if (m_tier == tier) {
        return;
    }
    if (tier == VoiceTier::cloud) {
        // Cloud cannot be chosen until a catalog is known; the call then changes nothing, not even
        // an earlier refusal.
        if (!m_cloudCatalog) {
            return;
        }
        // Choosing cloud takes back an earlier refusal for this document, which resolveTier()
        // would otherwise follow before anything else.
        m_voiceDefaults.clearDeclined(m_projectId);
    }
    m_tierResolved = true;
    // A deliberate choice is not a fallback, so persistCasting() will write this tier into the
    // document.
    m_tierIsFallback = false;
    switchTier(tier, reopenNow);
}

void TableReadController::fallBackToOnDevice() {
    if (m_tier != VoiceTier::cloud) {
        return;
    }
    m_tierResolved = true;
    // Marks the tier as forced, so persistCasting() keeps the tier the document names instead of
    // overwriting it with the on-device one.
    m_tierIsFallback = true;
    switchTier(VoiceTier::onDevice, true);
}

void TableReadController::switchTier(VoiceTier tier, bool reopenNow) {
    stopVoicePreview();
    std::optional<Scope> remembered;
    // Copied before endRun(), so the reopening below does not depend on what ending the run
    // clears.
    const bool rehearsing = m_isRehearsing;
    const std::set<QString> mine = m_rehearseAs;
    const std::optional<LineSegmenter::Narration> narration = m_rehearseNarration;
    if (m_isActive) {
        remembered = m_scope;
        endRun();
    }
    // Everything tied to the old provider goes together: a kept cache or voice list would
    // otherwise be paired with the new one.
    m_provider.reset();
    m_cache.reset();
    m_voiceList.reset();
    dropCreditsPerLineTask();
    setCreditsPerLine(std::nullopt);
    // Tells coroutines still waiting on the old provider, such as loadVoiceList() and
    // resolveCasting(), that their results are out of date.
    ++m_providerGeneration;
    m_pinnedCharacters.clear();
    setTier(tier);
    if (remembered) {
        if (!reopenNow) {
            // The scope and the rehearsal settings are set aside, not reopened, so a caller
            // passing false decides when the run comes back.
            m_deferredReopen = DeferredReopen{*remembered, rehearsing, mine, narration};
        } else if (rehearsing) {
            // Set before the call because startRehearsal() is not passed the narration as an
            // argument.
            m_rehearseNarration = narration;
            startRehearsal(*remembered, mine, std::nullopt);
        } else {
            activate(*remembered);
        }
    }
}

void TableReadController::resolveTier() {
    // Decided once per document, and never in the middle of a run, which a switch would end and
    // reopen.
    if (m_tierResolved || m_isActive) {
        return;
    }
    std::optional<VoiceTier> decided;
    // Precedence runs from a refusal of cloud, through the tier the document names and the
    // providers of its saved voices, to the default from settings.
    if (m_voiceDefaults.isCloudDeclined(m_projectId)) {
        decided = VoiceTier::onDevice;
        m_tierIsFallback = true;
    } else {
        const Casting document =
            m_editor ? Casting::fromDocument(m_editor->scriptMetadata().value_or(ScriptMetadata()),
                                             m_editor->characterData())
                     : Casting();
        if (document.tier) {
            // Any tier text other than "cloud" counts as on-device.
            decided =
                *document.tier == QLatin1String("cloud") ? VoiceTier::cloud : VoiceTier::onDevice;
        } else {
            bool any = document.narrator.has_value() || !document.characters.empty();
            bool cloud = document.narrator && document.narrator->provider == QLatin1String("cloud");
            for (const auto& [name, assignment] : document.characters) {
                // One cloud voice is enough: two system voices and one cloud voice make the
                // document a cloud one.
                cloud = cloud || assignment.provider == QLatin1String("cloud");
            }
            if (any) {
                decided = cloud ? VoiceTier::cloud : VoiceTier::onDevice;
            } else if (m_cloudCatalog) {
                // The default is used only once a catalog is known. Until then nothing is decided
                // and m_tierResolved stays false, so refreshCloudCatalog() can bring the question
                // up again.
                decided = m_voiceDefaults.defaultTier();
            }
        }
    }
    if (!decided) {
        return;
    }
    // Set before switchTier(), so a nested call to resolveTier() returns at its first check.
    m_tierResolved = true;
    // Cloud stands only if a provider can actually be made. If not, the document is read on-device
    // as a fallback, which leaves its saved tier untouched.
    if (*decided == VoiceTier::cloud &&
        !(m_factories.cloudProvider && m_factories.cloudProvider())) {
        decided = VoiceTier::onDevice;
        m_tierIsFallback = true;
    }
    if (*decided != m_tier) {
        switchTier(*decided, true);
    }
}

QCoro::Task<void> TableReadController::refreshCloudCatalog() {
    const std::optional<CloudCatalogResult> result =
        co_await m_runs.settle(m_factories.cloudCatalog());
    if (!result) {
        co_return;
    }
    if (const auto* available = std::get_if<CloudCatalogResult::Available>(&result->value)) {
        setCloudCatalog(available->catalog);
        resolveTier();
    } else if (const auto* offline = std::get_if<CloudCatalogResult::Offline>(&result->value)) {
        // A failed request does not replace a catalog already held; the cached one only fills a
        // gap.
        if (!m_cloudCatalog) {
            setCloudCatalog(offline->catalog);
        }
        resolveTier();
    } else {
        // The account may not use cloud voices. An idle controller moves to on-device now, while
        // an active read is left running.
        setCloudCatalog(std::nullopt);
        if (m_tier == VoiceTier::cloud && !m_isActive) {
            switchTier(VoiceTier::onDevice, true);
            m_tierIsFallback = true;
            m_tierResolved = false;
        }
    }
}

QCoro::Task<QString> TableReadController::costLabel(Scope scope, std::set<QString> mine) {
    const Resolved resolved = resolveProvider();
    if (!resolved.provider->sendsTextOffDevice()) {
        co_return QStringLiteral("Voices on this computer · no credits");
    }
    const std::map<QString, CharacterInfo> characters =
        m_editor ? m_editor->characterData() : std::map<QString, CharacterInfo>();
    std::vector<LineSegmenter::Segment> kept =
        LineSegmenter::segments(scriptElements(), characters,
                                LineSegmenter::Options(LineSegmenter::Narration::none, true,
                                                       QString::fromLatin1(narratorName)));
    std::vector<LineSegmenter::Segment> scoped;
    // The writer's own characters cost nothing, as they are not voiced. Unlike segments(), this
    // loop also removes the lines before a From scope, which would otherwise be counted.
    for (const LineSegmenter::Segment& segment : kept) {
        if (mine.contains(segment.character())) {
            continue;
        }
        bool keep = true;
        if (const auto* scene = std::get_if<Scope::Scene>(&scope.value)) {
            keep = segment.sceneIndex() == scene->index;
        } else if (const auto* from = std::get_if<Scope::From>(&scope.value)) {
            keep = segment.elementIndex() >= from->elementIndex;
        } else if (const auto* range = std::get_if<Scope::Range>(&scope.value)) {
            keep = segment.elementIndex() >= range->first && segment.elementIndex() <= range->last;
        }
        if (keep) {
            scoped.push_back(segment);
        }
    }
    const PlaybackPlan plan =
        PlaybackPlanner::plan(scoped, m_casting, *resolved.provider, *resolved.cache, m_projectId);
    const PlaybackPlan::Estimate estimate = plan.estimate();
    // Every line in scope is already in the cache, so the provider is not asked for an estimate.
    if (estimate.newCount == 0) {
        co_return QStringLiteral("Cloud voices · cached, no credits");
    }
    // Not every provider can estimate. One that cannot, or that returns no figure, leads to the
    // rough count at the end.
    if (auto* estimating = dynamic_cast<CreditEstimating*>(resolved.provider.get())) {
        const auto credits = co_await m_runs.settle(
            holding(resolved.provider,
                    estimating->estimateCredits(estimate.newCharacters, estimate.newCount,
                                                uncachedVoiceIds(plan))));
        if (!credits) {
            co_return QString();  // the controller is going
        }
        if (*credits) {
            co_return creditsLabel(**credits);
        }
    }
    // One credit per 100 new characters, rounded down but at least 1: 40 gives 1, 199 gives 1, 200
    // gives 2 and 250 gives 2.
    co_return creditsLabel(estimate.newCharacters >= 200 ? estimate.newCharacters / 100 : 1);
}

void TableReadController::setPace(double pace) {
    if (m_casting.pace == pace) {
        return;
    }
    // Changed on a copy, because setCasting() compares with m_casting and would see no difference,
    // and announce nothing, if the member were edited in place.
    Casting casting = m_casting;
    casting.pace = pace;
    setCasting(std::move(casting));
    persistCasting(std::nullopt);
    // If the provider renders the pace into the audio, the read has to be reloaded to get clips at
    // the new pace. Otherwise the same clips play on at another rate.
    if (m_provider && m_provider->rendersPace()) {
        reloadRead(false);
    } else if (m_session) {
        m_session->player().setRate(pace);
    }
}

void TableReadController::setNarration(LineSegmenter::Narration narration) {
    if (m_casting.narration == narration) {
        return;
    }
    Casting casting = m_casting;
    casting.narration = narration;
    setCasting(std::move(casting));
    persistCasting(std::nullopt);
    // Reloaded whatever the provider, because narration changes which segments exist and not just
    // how they sound.
    reloadRead(false);
}

void TableReadController::persistCasting(const std::optional<std::set<QString>>& changedNames) {
    if (!m_editor) {
        return;
    }
    // Works on copies of the document's data, which are written back together at the end.
    ScriptMetadata metadata = m_editor->scriptMetadata().value_or(ScriptMetadata());
    std::map<QString, CharacterInfo> characters = m_editor->characterData();
    const Casting document = Casting::fromDocument(metadata, characters);
    // No provider may have been made yet, in which case the tier supplies the id it would have.
    const QString providerId = m_provider                   ? providerText(*m_provider)
                               : m_tier == VoiceTier::cloud ? QStringLiteral("cloud")
                                                            : QStringLiteral("system");
    // Without a list of names, the pinned characters count as the changed ones.
    const std::set<QString> changed = changedNames.value_or(m_pinnedCharacters);
    Casting merged = m_casting;
    // A fallback tier is not the writer's choice, so the document keeps the tier it had, or none.
    merged.tier = m_tierIsFallback             ? document.tier
                  : m_tier == VoiceTier::cloud ? std::optional<QString>(QStringLiteral("cloud"))
                                               : std::optional<QString>(QStringLiteral("system"));
    for (const auto& [name, assignment] : document.characters) {
        // If the document gives ANNA a cloud voice and the read runs on-device, her cloud voice is
        // written back over the working one, unless ANNA is among the changed names. Switching
        // tiers thus costs no saved voices.
        if (assignment.provider != providerId && !changed.contains(name)) {
            merged.characters[name] = assignment;
        }
    }
    // The document's narrator of the other provider stays unless the writer changed the
    // narrator: a write-back that did not touch it never loses it, even when the working
    // casting has no narrator at all.
    if (document.narrator && document.narrator->provider != providerId &&
        !changed.contains(QStringLiteral("#narrator"))) {
        merged.narrator = document.narrator;
    }
    merged.apply(metadata, characters);
    m_editor->setScriptMetadata(metadata);
    m_editor->setCharacterData(characters);
    m_editor->markDirty();
}

}  // namespace vivevod
