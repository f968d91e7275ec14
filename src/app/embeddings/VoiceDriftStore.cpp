/*
 * Keeps the current voice-drift flags and the writer's dismissals, and recomputes the flags after
 * a delay. scheduleRecompute() cancels the run before it and starts a coroutine that sleeps,
 * collects cached vectors, hands the computation to a worker and then publishes the result with
 * computed(). Dismissals are a persistent set of content hashes applied when flags are read, so
 * hiding a line needs no new computation. Newly shown, dismissed and vanished flags are also
 * reported to telemetry when one is set.
 */
#include "embeddings/VoiceDriftStore.h"

#include "TelemetryCapture.h"
#include "assistant/EmbeddingStores.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/EmbeddingsLogging.h"
#include "embeddings/VoiceDriftCompute.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMessageAuthenticationCode>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <array>
#include <map>

namespace vivevod {
namespace {

const QString kShown = QStringLiteral("voice_drift:flag_shown");
const QString kActedOn = QStringLiteral("voice_drift:flag_acted_on");

using Vectors = std::map<QString, std::vector<double>>;

// Runs the computation on a worker thread and hands the flags back on the main thread.
QCoro::Task<std::vector<VoiceDriftFlag>> computeElsewhere(std::vector<DialogueLine> lines,
                                                          Vectors embeddings, Vectors centroids) {
    // Shared by the coroutine, the worker and the queued callback, so it lives until the last of
    // them is done with it.
    struct Handover {
        QPromise<void> done;
        std::vector<VoiceDriftFlag> flags;
    };
    auto handover = std::make_shared<Handover>();
    QFuture<void> done = handover->done.future();
    handover->done.start();
    // The worker gets its own lines and maps by move, so its lookups share no container with the
    // store.
    QThreadPool::globalInstance()->start([handover, input = std::move(lines),
                                          vectors = std::move(embeddings),
                                          means = std::move(centroids)] {
        std::vector<VoiceDriftFlag> computed = VoiceDriftCompute::compute(
            input,
            [&vectors](const DialogueLine& line) -> std::optional<std::vector<double>> {
                // The key must be built exactly as recompute() builds it, or the line would count
                // as having no vector.
                const auto found = vectors.find(DialogueEmbeddingsStore::contentHash(line.text));
                if (found == vectors.end()) {
                    return std::nullopt;
                }
                return found->second;
            },
            [&means](const QString& speaker) -> std::optional<std::vector<double>> {
                const auto found = means.find(speaker);
                if (found == means.end()) {
                    return std::nullopt;
                }
                return found->second;
            });
        // The flags are written on the main thread and before finish(), which lets the waiting
        // coroutine go on. They therefore need no lock, and the order must stay.
        QMetaObject::invokeMethod(
            qApp,
            [handover, result = std::move(computed)]() mutable {
                handover->flags = std::move(result);
                handover->done.finish();
            },
            Qt::QueuedConnection);
    });
    co_await done;
    co_return std::move(handover->flags);
}

}  // namespace

VoiceDriftStore::VoiceDriftStore(DialogueEmbeddingCache* dialogue, UserDefaults& defaults,
                                 QObject* parent)
    : QObject(parent), m_dialogue(dialogue), m_defaults(defaults) {}

// Earlier runs were already cancelled when they were replaced, so marking the latest one covers
// the rest.
VoiceDriftStore::~VoiceDriftStore() {
    if (m_pending) {
        m_pending->cancelled = true;
    }
    m_runs.end();
}

VoiceDriftStore& VoiceDriftStore::shared() {
    // Allocated and never deleted, so no destructor runs during static teardown at exit.
    static auto* store =
        new VoiceDriftStore(&DialogueEmbeddingsStore::shared(), UserDefaults::standard());
    return *store;
}

// Calls made in quick succession collapse into one computation, because each cancels the one
// before it. A negative delay counts as zero.
void VoiceDriftStore::scheduleRecompute(std::vector<DialogueLine> lines, QString projectID,
                                        std::chrono::milliseconds delay) {
    if (m_pending) {
        m_pending->cancelled = true;
    }
    m_pending = std::make_shared<Pending>();
    // A QCoro task starts at once and keeps running when its handle is dropped, so the result can
    // be ignored. The arguments go by value because the coroutine outlives this call.
    recompute(std::move(lines), std::move(projectID), std::max(delay, std::chrono::milliseconds(0)),
              m_pending);
}

QCoro::Task<> VoiceDriftStore::recompute(std::vector<DialogueLine> lines, QString projectID,
                                         std::chrono::milliseconds delay,
                                         std::shared_ptr<Pending> pending) {
    co_await m_runs.sleep(delay);
    // Pending is co-owned by this coroutine, so its flag can still be read after the sleep,
    // whatever m_pending points to by then.
    if (pending->cancelled || m_runs.isEnded()) {
        co_return;
    }
    setComputing(true);

    std::map<QString, int> counts;
    for (const DialogueLine& line : lines) {
        ++counts[line.character];
    }
    Vectors centroids;
    Vectors embeddings;
    if (m_dialogue != nullptr) {
        for (const auto& [speaker, count] : counts) {
            // Speakers below the minimum get no centroid, and the worker's lookup then returns
            // nullopt for them.
            if (count < VoiceDriftCompute::minimumLines) {
                continue;
            }
            if (auto centroid = m_dialogue->characterCentroid(projectID, speaker, lines)) {
                centroids[speaker] = std::move(*centroid);
            }
        }
        // Lines with the same content hash share one entry, and the last vector found is kept.
        // This loop has to come before `lines` is moved to the worker.
        for (const DialogueLine& line : lines) {
            if (auto vector = m_dialogue->cachedVector(line, projectID)) {
                embeddings[DialogueEmbeddingsStore::contentHash(line.text)] = std::move(*vector);
            }
        }
    }
    std::optional<std::vector<VoiceDriftFlag>> flags = co_await m_runs.settle(
        computeElsewhere(std::move(lines), std::move(embeddings), std::move(centroids)));
    // Checked again because a newer request may have arrived during the computation. A replaced
    // run publishes nothing and leaves the computing state on, for its successor to turn off when
    // it finishes.
    if (!flags || m_runs.isEnded() || pending->cancelled) {
        co_return;
    }
    std::vector<VoiceDriftFlag> result = std::move(*flags);
    // The old flags are moved out before being overwritten, since reportEdited() compares the two
    // lists.
    const std::vector<VoiceDriftFlag> previous = std::move(m_flags);
    m_flags = std::move(result);
    m_flagsProjectID = projectID;
    m_lastComputeAt = QDateTime::currentDateTimeUtc();
    setComputing(false);
    qCInfo(lcVoiceDrift, "computed %lld flags", static_cast<long long>(m_flags.size()));
    reportShown(m_flags);
    reportEdited(previous, m_flags);
    emit computed();
}

// Filters on reading and leaves m_flags whole. One dismissed hash hides all flags that carry it.
std::vector<VoiceDriftFlag> VoiceDriftStore::visibleFlags() {
    const std::set<QString>& dismissed = dismissedHashes();
    std::vector<VoiceDriftFlag> visible;
    for (const VoiceDriftFlag& flag : m_flags) {
        if (!dismissed.contains(flag.contentHash)) {
            visible.push_back(flag);
        }
    }
    return visible;
}

// The stored list is read on first use and then served from memory; a missing setting counts as an
// empty set.
const std::set<QString>& VoiceDriftStore::dismissedHashes() {
    if (!m_dismissed) {
        const std::vector<QString> stored =
            m_defaults.stringArrayForKey(QString::fromLatin1(dismissedKey))
                .value_or(std::vector<QString>());
        m_dismissed = std::set<QString>(stored.begin(), stored.end());
    }
    return *m_dismissed;
}

// Adds the hash to a copy of the set, then replaces both the cached set and the stored list. The
// signal comes last, so listeners that call visibleFlags() already see the line gone.
void VoiceDriftStore::dismiss(const VoiceDriftFlag& flag) {
    std::set<QString> dismissed = dismissedHashes();
    dismissed.insert(flag.contentHash);
    m_dismissed = dismissed;
    m_defaults.setStringArray(QString::fromLatin1(dismissedKey),
                              std::vector<QString>(dismissed.begin(), dismissed.end()));
    capture(kActedOn, {{QStringLiteral("action"), QStringLiteral("dismissed")},
                       {QStringLiteral("content_hash"), analyticsHash(flag.contentHash)}});
    emit dismissedChanged();
}

// Signals only a real change, so a run that starts while the state is already on stays silent.
void VoiceDriftStore::setComputing(bool computing) {
    if (computing != m_isComputing) {
        m_isComputing = computing;
        emit isComputingChanged();
    }
}

void VoiceDriftStore::reportShown(const std::vector<VoiceDriftFlag>& current) {
    const std::set<QString>& dismissed = dismissedHashes();
    int newlyShown = 0;
    std::set<QString> dismissedAmongFlags;
    for (const VoiceDriftFlag& flag : current) {
        if (dismissed.contains(flag.contentHash)) {
            dismissedAmongFlags.insert(flag.contentHash);
            continue;
        }
        // insert() succeeds only the first time a hash is seen by this store. If a first run shows
        // a and b, the count is 2; a second run with a, b and c counts 1.
        if (m_firedShown.insert(flag.contentHash).second) {
            ++newlyShown;
        }
    }
    if (newlyShown >= 1) {
        capture(kShown, {{QStringLiteral("newly_shown_count"), newlyShown},
                         {QStringLiteral("total_visible_count"),
                          int(current.size()) - int(dismissedAmongFlags.size())}});
    }
}

// Counts earlier flags that are gone from the new list, were not dismissed and had been counted as
// shown. With a, b and c before, only a now and b dismissed, the count is 1, for c.
void VoiceDriftStore::reportEdited(const std::vector<VoiceDriftFlag>& previous,
                                   const std::vector<VoiceDriftFlag>& current) {
    std::set<QString> now;
    for (const VoiceDriftFlag& flag : current) {
        now.insert(flag.contentHash);
    }
    const std::set<QString>& dismissed = dismissedHashes();
    int count = 0;
    for (const VoiceDriftFlag& flag : previous) {
        if (!now.contains(flag.contentHash) && !dismissed.contains(flag.contentHash) &&
            m_firedShown.contains(flag.contentHash)) {
            ++count;
        }
    }
    if (count > 0) {
        capture(kActedOn, {{QStringLiteral("action"), QStringLiteral("edited")},
                           {QStringLiteral("count"), count}});
    }
}

// Telemetry receives this keyed hash in place of the content hash. The same line gives the same
// value for as long as the stored salt is kept.
QString VoiceDriftStore::analyticsHash(const QString& contentHash) {
    const QString key = QString::fromLatin1(analyticsSaltKey);
    std::optional<QString> salt = m_defaults.stringForKey(key);
    // A missing or too short salt is replaced and stored. Eight 32-bit words make 32 bytes,
    // written as 64 hex characters, so a new salt passes this test next time.
    if (!salt || salt->size() < 32) {
        std::array<quint32, 8> words{};
        QRandomGenerator::system()->generate(words.begin(), words.end());
        const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                               qsizetype(sizeof(words)));
        salt = QString::fromLatin1(bytes.toHex());
        m_defaults.setString(key, *salt);
    }
    // The key is the salt's hex text, not the bytes it encodes; decoding it first would change the
    // hashes.
    return QString::fromLatin1(QMessageAuthenticationCode::hash(contentHash.toLatin1(),
                                                                salt->toLatin1(),
                                                                QCryptographicHash::Sha256)
                                   .toHex());
}

// Telemetry is optional: without it events are dropped, while the callers' own bookkeeping still
// takes place.
void VoiceDriftStore::capture(const QString& event, const QVariantMap& properties) {
    if (m_telemetry != nullptr) {
        m_telemetry->capture(event, properties);
    }
}

}  // namespace vivevod
