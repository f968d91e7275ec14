// The casting sheet exchange: the sheet's contents, the writer's casting applied to the document
// and to the running read, behind the cloud-consent gate.

#include "CharacterProfiler.h"
#include "editor/engine/EditorController.h"
#include "model/ScriptIndex.h"
#include "tableread/TableReadController.h"
#include "text/ScreenplayText.h"

namespace vivevod {

QCoro::Task<CastingSheetModel::Contents> TableReadController::castingSheetContents(
    std::optional<QString> focus, bool showsMe) {
    QPointer<TableReadController> self(this);
    co_await refreshCloudCatalog();
    if (!self) {
        co_return CastingSheetModel::Contents();
    }
    const Resolved resolved = resolveProvider();
    const std::vector<ScriptElement> elements = scriptElements();
    co_await resolveCasting(elements);
    if (!self) {
        co_return CastingSheetModel::Contents();
    }
    std::vector<VoiceDescriptor> voices = co_await loadVoiceList();
    if (!self) {
        co_return CastingSheetModel::Contents();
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
    contents.rehearseNarration = showsMe ? LineSegmenter::Narration::none : m_casting.narration;
    contents.speakers = index.characters;
    contents.segments = readSegments(elements);
    contents.sessionLines = m_lines;
    co_return contents;
}

void TableReadController::applyCasting(const CastingSheetModel& model) {
    const Casting previous = m_casting;
    const std::set<QString> previousPinned = m_pinnedCharacters;
    const Casting& next = model.casting();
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
    if (previous.narrator != next.narrator) {
        changedNames.insert(QString::fromLatin1(CastingSheetModel::narratorPin));
    }
    m_pinnedCharacters = model.pinned();
    setCasting(next);

    QPointer<TableReadController> self(this);
    const auto restore = [self, previous, previousPinned] {
        if (self) {
            self->setCasting(previous);
            self->m_pinnedCharacters = previousPinned;
        }
    };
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
        m_pendingConsentConfirm = nullptr;
        m_pendingConsentDecline = nullptr;
        setPendingConsent(std::nullopt);
        confirm();
        return;
    }
    if (m_isActive && !(next == previous)) {
        if (std::optional<CloudConsentSheetModel> consent = consentModelIfNeeded()) {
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
    const DeferredReopen reopen = *std::exchange(m_deferredReopen, std::nullopt);
    if (m_isActive) {
        return;
    }
    activate(reopen.scope);
}

}  // namespace vivevod
