/*
 * Turns the sign-in and sign-out signals into calls on the per-user stores. Each signal handler
 * only queues its steps on a zero timer, so the steps run after the emitter has returned. Sign-in
 * sets the account first and queues the profile fetch behind it; the fetch is a coroutine that
 * compares the store's generation before it writes. Each store pointer is tested before use.
 */
#include "account/AuthChangeObservers.h"

#include "CloudFunctions.h"
#include "account/ConversationThreadStore.h"
#include "account/EmbeddingIndex.h"
#include "account/FocusedDocumentSource.h"
#include "account/VoiceCapabilityAccount.h"
#include "account/WritingStatsSource.h"
#include "platform/AuthSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace vivevod {
namespace {

using namespace std::chrono_literals;

constexpr auto kIndexingDelay = 500ms;

// Refreshes the voice flag of the followed account from its profile, unless another change has
// taken over by the time the profile arrives, or the observers have gone (`runs` ended).
QCoro::Task<> refreshVoiceCapability(RunScope& runs, VoiceCapabilityAccount* store) {
    const std::optional<QString> account = store->account();
    if (!account) {
        co_return;
    }
    // Counting here also makes an earlier fetch for the same account stale. If this run holds 5
    // and setAccount() then moves the store to 6, the answer to 5 is dropped below.
    const std::uint64_t generation = store->incrementGeneration();
    const auto fetched = co_await runs.settle(CloudFunctions::fetchMe());
    // Two layers are tested, the result of settle() and the fetch's own; if either is empty the
    // published flag stays as it is.
    if (!fetched || !*fetched) {
        co_return;
    }
    const std::optional<bool> enabled = VoiceCapabilityAccount::voiceFeature(**fetched);
    if (store->generation() == generation && store->account() == account && enabled) {
        store->setVoiceEnabled(*enabled, *account);
    }
}

}  // namespace

AuthChangeObservers::AuthChangeObservers(AuthObservedStores stores, QObject* parent)
    : QObject(parent), m_stores(stores) {}

AuthChangeObservers::~AuthChangeObservers() {
    m_runs.end();
}

void AuthChangeObservers::install() {
    if (m_installed) {
        return;
    }
    m_installed = true;
    AuthSignals& auth = AuthSignals::shared();
    // With `this` as context, both the connection and the queued timer lapse when the observers
    // are destroyed.
    connect(&auth, &AuthSignals::signedInDidChange, this, [this](const QString& uid) {
        const std::optional<QString> account = uid.isEmpty() ? std::nullopt : std::optional(uid);
        QTimer::singleShot(0, this, [this, account] { signedInSteps(account); });
    });
    connect(&auth, &AuthSignals::signedOut, this,
            [this] { QTimer::singleShot(0, this, [this] { signedOutSteps(); }); });
}

void AuthChangeObservers::signedInSteps(std::optional<QString> uid) {
    if (m_stores.voiceCapability != nullptr) {
        // Must come before the queued refresh, which reads the account back from the store and
        // stops when there is none.
        m_stores.voiceCapability->setAccount(uid);
        VoiceCapabilityAccount* store = m_stores.voiceCapability;
        QTimer::singleShot(0, this, [this, store] { refreshVoiceCapability(m_runs, store); });
    }
    if (m_stores.threads != nullptr) {
        ConversationThreadStore* threads = m_stores.threads;
        QTimer::singleShot(0, this, [threads] { threads->loadThreads(); });
    }
    if (m_stores.writingStats != nullptr) {
        m_stores.writingStats->refreshForCurrentUser();
    }
    // Everything below needs a focused document; a step that does not belongs above this return.
    if (m_stores.focusedDocument == nullptr) {
        return;
    }
    const std::optional<FolFile> file = m_stores.focusedDocument->focusedProjectFile();
    if (!file) {
        return;
    }
    const QString projectId = file->metadata.projectId;
    // Refers into the local `file`, so it is valid only during this call; indexing that runs after
    // the delay needs its own copy.
    const std::vector<ScriptElement>& elements = file->current.script.elements;
    const std::map<QString, CharacterInfo> characters =
        file->current.characterData.value_or(std::map<QString, CharacterInfo>());
    if (m_stores.sceneEmbeddings != nullptr) {
        m_stores.sceneEmbeddings->scheduleIndexing(projectId, elements, {}, kIndexingDelay);
    }
    if (m_stores.dialogueEmbeddings != nullptr) {
        m_stores.dialogueEmbeddings->scheduleIndexing(projectId, elements, characters,
                                                      kIndexingDelay);
    }
}

void AuthChangeObservers::signedOutSteps() {
    // This also counts a new generation, so a profile still on its way is not applied after
    // sign-out.
    if (m_stores.voiceCapability != nullptr) {
        m_stores.voiceCapability->clearAccount();
    }
    if (m_stores.threads != nullptr) {
        m_stores.threads->clearThreads();
    }
    if (m_stores.sceneEmbeddings != nullptr) {
        m_stores.sceneEmbeddings->reset();
    }
    if (m_stores.dialogueEmbeddings != nullptr) {
        m_stores.dialogueEmbeddings->reset();
    }
    if (m_stores.writingStats != nullptr) {
        m_stores.writingStats->reset();
    }
}

void installAuthChangeObservers(const AuthObservedStores& stores) {
    static AuthChangeObservers* observers = nullptr;
    if (observers != nullptr) {
        return;
    }
    // The application object becomes the parent and deletes the observers with its other children,
    // so it must exist before this call.
    observers = new AuthChangeObservers(stores, QCoreApplication::instance());
    observers->install();
}

}  // namespace vivevod
