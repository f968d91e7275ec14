// The casting sheet exchange: the sheet's contents, the writer's casting applied to the document
// and to the running read, behind the cloud-consent gate.

#include "CharacterProfiler.h"
#include "VoiceCache.h"
#include "editor/engine/EditorController.h"
#include "model/ScriptIndex.h"
#include "tableread/TableReadController.h"
#include "text/ScreenplayText.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace vivevod {

// Gathers what the casting sheet shows and takes the sheet's result back into the document and the
// running read. The contents come from a coroutine that tests m_runs.isEnded() after its waits,
// since the controller may be ending by then. A finished sheet goes to applyCasting, which sets
// the casting first and then saves it, or leaves the saving to the confirm action of a cloud
// consent whose decline action puts the old casting back. The price of a line comes from one
// shared task that a sheet can wait on. Voice previews are told apart by a generation counter that
// stopVoicePreview raises.
QCoro::Task<std::optional<CastingSheetModel::Contents>> TableReadController::castingSheetContents(
    std::optional<QString> focus, bool showsMe) {
    co_await refreshCloudCatalog();
    if (m_runs.isEnded()) {
        co_return std::nullopt;
    }
    // The sheet's titles show the price of a line: wait for its estimate (finished at the latest
    // when the controller goes).
    if (QPointer<CreditsPerLineTask> estimate = ensureCreditsPerLine();
        estimate && !estimate->isFinished()) {
        co_await estimate->untilFinished();
        // Resumed inside finish(): go on after the code that finished the estimate.
        co_await m_runs.nextTurn();
        if (m_runs.isEnded()) {
            co_return std::nullopt;
        }
    }
    const Resolved resolved = resolveProvider();
    // One snapshot of the script serves the casting, the index, the profiles and the segments, so
    // an edit made during the waits below can't make them disagree.
    const std::vector<ScriptElement> elements = scriptElements();
    co_await resolveCasting(elements);
    if (m_runs.isEnded()) {
        co_return std::nullopt;
    }
    std::vector<VoiceDescriptor> voices = co_await loadVoiceList();
    if (m_runs.isEnded()) {
        co_return std::nullopt;
    }
    const std::map<QString, CharacterInfo> characters =
        m_editor ? m_editor->characterData() : std::map<QString, CharacterInfo>();
    const ScriptIndex index(elements, characters, true);
    Script script;
    script.elements = elements;
    CastingSheetModel::Contents contents;
    for (CharacterProfile& profile : CharacterProfiler::profiles(script, index, characters)) {
        contents.profiles.emplace(profile.name, std::move(profile));
    }
    QString title;
    // No editor, no metadata, no title and a title of whitespace alone all leave title empty, and
    // the sheet then shows Untitled.
    if (m_editor && m_editor->scriptMetadata()) {
        title = text::trimmedWhitespaceAndNewlines(
            m_editor->scriptMetadata()->title.value_or(QString()));
    }
    contents.title = title.isEmpty() ? QStringLiteral("Untitled") : title;
    contents.voices = std::move(voices);
    contents.providerId = voice_provider_id::rawValue(resolved.provider->id());
    contents.focusCharacter = std::move(focus);
    contents.creditsPerLine = m_creditsPerLine;
    contents.casting = m_casting;
    contents.pinned = m_pinnedCharacters;
    contents.showsMeColumn = showsMe;
    // The sheet opens on the saved rehearseAs set unless the controller already holds a choice. A
    // non-empty m_rehearseAs replaces it in me and in the sheet's copy of the casting; m_casting
    // itself stays as it is.
    if (showsMe) {
        contents.me = m_casting.rehearseAs;
        if (!m_rehearseAs.empty()) {
            contents.me = m_rehearseAs;
            contents.casting.rehearseAs = m_rehearseAs;
        }
    }
    contents.rehearseNarration = showsMe ? LineSegmenter::Narration::none : m_casting.narration;
    contents.speakers = index.characters;
    contents.segments = readSegments(elements);
    contents.sessionLines = m_lines;
    co_return contents;
}

// The new casting and pins are set before the paths divide, so consentModelIfNeeded is asked with
// them in place; persistCasting follows later. A consent already waiting is asked again or
// released, a changed casting during an active read passes the consent gate and then reaches the
// read, and in the remaining cases the casting is saved and a deferred read reopened.
void TableReadController::applyCasting(const CastingSheetModel& model) {
    // Done ends a preview, whoever hands the sheet's casting over.
    stopVoicePreview();
    const Casting previous = m_casting;
    const std::set<QString> previousPinned = m_pinnedCharacters;
    const Casting& next = model.casting();
    // Pinned names are passed on for saving even when their assignment is unchanged. The loops add
    // names that are new, changed or gone. With old A and B, new A changed and C added, and
    // nothing pinned, the set becomes A, B and C.
    std::set<QString> changedNames = model.pinned();
    for (const auto& [name, assignment] : next.characters) {
        const auto old = previous.characters.find(name);
        if (old == previous.characters.end() || !(old->second == assignment)) {
            changedNames.insert(name);
        }
    }
    for (const auto& [name, assignment] : previous.characters) {
        if (!next.characters.contains(name)) {
            changedNames.insert(name);
        }
    }
    // The narrator is held apart from the characters map, so the loops above can't notice its
    // change.
    if (previous.narrator != next.narrator) {
        changedNames.insert(QString::fromLatin1(CastingSheetModel::narratorPin));
    }
    m_pinnedCharacters = model.pinned();
    setCasting(next);

    // The actions below may wait for the user's answer, so they hold the controller weakly and
    // copy the rest by value.
    QPointer<TableReadController> self(this);
    const auto restore = [self, previous, previousPinned] {
        if (self) {
            self->setCasting(previous);
            self->m_pinnedCharacters = previousPinned;
        }
    };
    // A question is already open, so its actions are chained and not replaced. Confirming saves
    // this change and then runs the earlier action. Declining undoes the newest change first:
    // after castings A, B and C it goes from C to B and then from B to A.
    if (m_pendingConsent) {
        Action confirm = [self, changedNames, earlier = m_pendingConsentConfirm] {
            if (self) {
                self->persistCasting(changedNames);
            }
            if (earlier) {
                earlier();
            }
        };
        m_pendingConsentDecline = [restore, earlier = m_pendingConsentDecline] {
            restore();
            if (earlier) {
                earlier();
            }
        };
        if (std::optional<CloudConsentSheetModel> consent = consentModelIfNeeded()) {
            m_pendingConsentConfirm = std::move(confirm);
            setPendingConsent(std::move(consent));
            return;
        }
        // The casting now needs no consent, so the question is withdrawn and the whole confirm
        // chain runs. It runs from the local copy after the members are cleared, so a question
        // that an action opens isn't wiped out afterwards.
        m_pendingConsentConfirm = nullptr;
        m_pendingConsentDecline = nullptr;
        setPendingConsent(std::nullopt);
        confirm();
        return;
    }
    // A change of pins alone doesn't disturb the read; it falls through to the plain save at the
    // end.
    if (m_isActive && !(next == previous)) {
        if (std::optional<CloudConsentSheetModel> consent = consentModelIfNeeded()) {
            // Read before pauseRun changes it. A read that was already paused stays paused after
            // either answer.
            const bool wasRunning = isRunning();
            pauseRun();
            m_pendingConsentConfirm = [self, changedNames, previous, wasRunning] {
                if (!self) {
                    return;
                }
                self->persistCasting(changedNames);
                self->applyCastingToRead(previous);
                if (wasRunning) {
                    self->resume();
                }
            };
            // The read hasn't been given the new casting yet, so declining restores the members
            // and needs no applyCastingToRead.
            m_pendingConsentDecline = [self, restore, wasRunning] {
                restore();
                if (self && wasRunning) {
                    self->resume();
                }
            };
            setPendingConsent(std::move(consent));
            return;
        }
        persistCasting(changedNames);
        applyCastingToRead(previous);
        return;
    }
    persistCasting(changedNames);
    reopenDeferred();
}

// Finds out whether pace is the only difference by comparing a copy that carries the old pace.
// Going from 1.0 to 1.2 with the same voices then just sets the player's rate, provided the
// provider doesn't render pace itself. Any other difference, or no provider, reloads the read.
// m_casting must already hold the new casting.
void TableReadController::applyCastingToRead(const Casting& previous) {
    Casting withoutPace = m_casting;
    withoutPace.pace = previous.pace;
    if (withoutPace == previous && m_provider && !m_provider->rendersPace()) {
        if (m_session) {
            m_session->player().setRate(m_casting.pace);
        }
        return;
    }
    reloadRead(false);
}

void TableReadController::reopenDeferred() {
    if (!m_deferredReopen) {
        return;
    }
    // The member is emptied before anything starts, so a stored reopen is used at most once, and
    // it is dropped even when a read is already active.
    const DeferredReopen reopen = *std::exchange(m_deferredReopen, std::nullopt);
    if (m_isActive) {
        return;
    }
    if (reopen.rehearsing) {
        // Set before the start, because startRehearsal fills in none when no narration is there.
        m_rehearseNarration = reopen.narration;
        startRehearsal(reopen.scope, reopen.mine, std::nullopt);
    } else {
        activate(reopen.scope);
    }
}

// Returns the task to wait for, or null when there is no estimate to make. While a task is stored,
// later calls get the same one, finished or not. A provider that keeps text on the device or can't
// estimate credits clears the price, and so does the cloud provider without available voices.
CreditsPerLineTask* TableReadController::ensureCreditsPerLine() {
    const Resolved resolved = resolveProvider();
    if (m_creditsPerLineTask) {
        return m_creditsPerLineTask;
    }
    if (!resolved.provider->sendsTextOffDevice() ||
        dynamic_cast<CreditEstimating*>(resolved.provider.get()) == nullptr) {
        setCreditsPerLine(std::nullopt);
        return nullptr;
    }
    std::optional<std::vector<QString>> voiceIds;
    if (resolved.provider->id() == VoiceProviderID::cloud) {
        std::vector<QString> available =
            m_cloudCatalog ? m_cloudCatalog->availableVoiceIDs() : std::vector<QString>();
        if (available.empty()) {
            setCreditsPerLine(std::nullopt);
            return nullptr;
        }
        voiceIds = std::move(available);
    }
    auto* task = new CreditsPerLineTask(this);
    // Stored before the coroutine starts, since that runs within this call up to its first real
    // wait and may already finish the task.
    m_creditsPerLineTask = task;
    runCreditsPerLine(this, m_providerGeneration, resolved.provider, std::move(voiceIds), task);
    return task;
}

// The provider and the task are parameters by value so that they last through the wait: the shared
// pointer keeps estimating valid, and the QPointer turns null if the task is deleted.
QCoro::Task<void> TableReadController::runCreditsPerLine(
    TableReadController* self, std::int64_t generation, std::shared_ptr<VoiceProvider> provider,
    std::optional<std::vector<QString>> voiceIds, QPointer<CreditsPerLineTask> task) {
    // A hundred sample lines of 60 characters each.
    constexpr std::int64_t sampleCharacters = 6000;
    constexpr std::int64_t sampleLines = 100;
    auto* estimating = dynamic_cast<CreditEstimating*>(provider.get());
    std::optional<std::expected<std::int64_t, VoiceFailure>> credits;
    if (voiceIds) {
        credits = co_await self->m_runs.settle(holding(
            provider, estimating->estimateCredits(sampleCharacters, sampleLines, *voiceIds)));
    } else {
        credits = co_await self->m_runs.settle(
            holding(provider, estimating->estimateCredits(sampleCharacters)));
    }
    // Empty credits mean that the controller is going; an error inside them clears the price. A
    // changed generation means that the figure belongs to an earlier provider, so it is dropped.
    // An estimate of 1500 for the 100 sample lines gives 15.0 per line.
    if (credits && self->m_providerGeneration == generation) {
        const std::expected<std::int64_t, VoiceFailure>& estimated = *credits;
        self->setCreditsPerLine(estimated ? std::optional<double>(double(*estimated) / sampleLines)
                                          : std::nullopt);
    }
    if (task) {
        task->finish();
    }
}

void TableReadController::dropCreditsPerLineTask() {
    if (CreditsPerLineTask* task = m_creditsPerLineTask) {
        // Cleared before finish, so code resumed inside it that asks for the estimate again gets a
        // new task and not this one.
        m_creditsPerLineTask = nullptr;
        // A casting sheet waiting for the estimate goes on without it.
        task->finish();
        task->deleteLater();
    }
}

void TableReadController::setPreviewingVoiceId(std::optional<QString> value) {
    if (m_previewingVoiceId != value) {
        m_previewingVoiceId = std::move(value);
        emit changed(Property::previewingVoiceId);
    }
}

// Replaces a preview still going and pauses a playing read, which isn't resumed when the preview
// ends. A missing or unknown delivery becomes natural.
void TableReadController::previewVoice(const VoiceAssignment& assignment, const QString& text) {
    stopVoicePreview();
    if (m_phase.kind == Phase::Kind::playing) {
        pauseRun();
    }
    const Resolved resolved = resolveProvider();
    m_previewEngine = m_factories.engine();
    setPreviewingVoiceId(assignment.voiceId);
    SynthesisRequest request;
    request.provider = resolved.provider->id();
    request.voiceId = assignment.voiceId;
    request.text = text;
    request.delivery =
        delivery::fromRawValue(assignment.delivery.value_or(QString())).value_or(Delivery::natural);
    request.pace = m_casting.pace;
    request.seed = assignment.seed;
    const std::int64_t generation = ++m_previewGeneration;
    runPreview(this, generation, resolved.provider, std::move(request), m_casting.pace);
}

// Fetches the audio, writes it to a temporary file and plays it. A provider that sends text off
// the device is asked for its sample of the voice by id, so the request's text isn't passed to it;
// without VoiceSampling the preview ends silently.
QCoro::Task<void> TableReadController::runPreview(TableReadController* self,
                                                  std::int64_t generation,
                                                  std::shared_ptr<VoiceProvider> provider,
                                                  SynthesisRequest request, double pace) {
    std::optional<SynthesizedAudio> audio;
    if (provider->sendsTextOffDevice()) {
        if (auto* sampling = dynamic_cast<VoiceSampling*>(provider.get())) {
            auto sample =
                co_await self->m_runs.settle(holding(provider, sampling->sample(request.voiceId)));
            if (!sample) {
                co_return;  // the controller is going
            }
            if (*sample && **sample) {
                audio = std::move(***sample);
            }
        }
    } else {
        auto made = co_await self->m_runs.settle(holding(provider, provider->synthesize(request)));
        if (!made) {
            co_return;  // the controller is going
        }
        if (*made) {
            audio = std::move(**made);
        }
    }
    // A newer preview or a stop raises the generation during a wait. This run must then neither
    // play nor clear the voice id that the newer one has set.
    const auto current = [&] {
        return !self->m_runs.isEnded() && self->m_previewGeneration == generation;
    };
    if (audio && !audio->data.isEmpty() && current()) {
        // Only a known audio extension names the file.
        const QString path =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("vivevod-preview-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') +
                          VoiceCache::safeExtension(audio->fileExtension));
        QFile file(path);
        // A short write counts as a failure, so a cut-off file is removed and not played.
        if (file.open(QIODevice::WriteOnly) && file.write(audio->data) == audio->data.size()) {
            file.close();
            // Recorded before the wait on play, so stopVoicePreview can remove the file while it
            // is still sounding.
            self->m_previewPath = path;
            if (self->m_previewEngine) {
                co_await self->m_previewEngine->play(path, pace);
            }
        } else {
            file.remove();
        }
    }
    if (current()) {
        self->setPreviewingVoiceId(std::nullopt);
    }
}

// The generation goes up first, so a runPreview woken by engine->stop() already finds itself out
// of date. The engine leaves its member before it is stopped, and the file is removed after that.
void TableReadController::stopVoicePreview() {
    ++m_previewGeneration;
    if (std::unique_ptr<AudioEngine> engine = std::move(m_previewEngine)) {
        engine->stop();
    }
    if (m_previewPath) {
        QFile::remove(*std::exchange(m_previewPath, std::nullopt));
    }
    setPreviewingVoiceId(std::nullopt);
}

}  // namespace vivevod
