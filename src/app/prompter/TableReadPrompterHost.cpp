/*
 * Passes the prompter's reads and commands to the window's table-read controller, and the
 * controller's changes and events back to the prompter. No state is cached here, so a read
 * reflects the controller or the editor at that moment. Both are held through QPointer: once the
 * controller is gone, reads that need it give an empty or neutral value and commands do nothing.
 * The constructor sets up the two return paths, a translated signal and a callback slot.
 */
#include "prompter/TableReadPrompterHost.h"

#include "editor/engine/EditorController.h"
#include "editor/view/ReadAloudLayers.h"
#include "tableread/TableReadController.h"

namespace vivevod {

namespace {

// Maps the controller's properties to the ones the prompter knows. A property without a case gives
// nullopt, and the constructor's handler then announces nothing, so a new property the prompter
// must follow needs a case here.
std::optional<PrompterReadHost::Property> hostProperty(TableReadController::Property property) {
    using From = TableReadController::Property;
    using To = PrompterReadHost::Property;
    switch (property) {
        case From::isActive:
            return To::isActive;
        case From::prompterRun:
            return To::prompterRun;
        case From::rehearseState:
            return To::rehearseState;
        case From::isListening:
            return To::isListening;
        case From::editGeneration:
            return To::editGeneration;
        case From::attention:
            return To::attention;
        case From::rehearseNote:
            return To::rehearseNote;
        case From::micActivity:
            return To::micActivity;
        case From::patience:
            return To::patience;
        case From::casting:
            return To::casting;
        case From::matchedLineOffset:
            return To::matchedLineOffset;
        default:
            return std::nullopt;
    }
}

}  // namespace

TableReadPrompterHost::TableReadPrompterHost(TableReadController& tableRead,
                                             EditorController& editor, UserDefaults& defaults,
                                             QObject* parent)
    : PrompterReadHost(parent), m_tableRead(&tableRead), m_editor(&editor), m_defaults(defaults) {
    connect(&tableRead, &TableReadController::changed, this,
            [this](TableReadController::Property property) {
                if (const auto mapped = hostProperty(property)) {
                    emit changed(*mapped);
                }
            });
    // Assigning replaces the callback held before, so one controller serves one host at a time.
    // The callback is stored in the controller, which can outlive this host, and unlike the
    // connection above it doesn't end with the host. The QPointer catches that case, and the
    // second test covers a host whose own onPrompterEvent is not set.
    tableRead.onPrompterEvent =
        [self = QPointer<TableReadPrompterHost>(this)](const RehearsalDirector::Event& event) {
            if (self && self->onPrompterEvent) {
                self->onPrompterEvent(event);
            }
        };
}

bool TableReadPrompterHost::isActive() const {
    return m_tableRead && m_tableRead->isActive();
}

std::optional<PrompterRun> TableReadPrompterHost::prompterRun() const {
    return m_tableRead ? m_tableRead->prompterRun() : std::nullopt;
}

RehearsalDirector::State TableReadPrompterHost::rehearseState() const {
    // Without a controller the caller gets a default-constructed state, so it needs no null check
    // of its own.
    return m_tableRead ? m_tableRead->rehearseState() : RehearsalDirector::State{};
}

bool TableReadPrompterHost::isListening() const {
    return m_tableRead && m_tableRead->isListening();
}

bool TableReadPrompterHost::needsReload() const {
    return m_tableRead && m_tableRead->needsReload();
}

std::set<QString> TableReadPrompterHost::rehearseAs() const {
    return m_tableRead ? m_tableRead->rehearseAs() : std::set<QString>{};
}

Casting TableReadPrompterHost::casting() const {
    return m_tableRead ? m_tableRead->casting() : Casting{};
}

double TableReadPrompterHost::micActivity() const {
    return m_tableRead ? m_tableRead->micActivity() : 0.0;
}

std::optional<std::int64_t> TableReadPrompterHost::matchedLineOffset() const {
    return m_tableRead ? m_tableRead->matchedLineOffset() : std::nullopt;
}

std::optional<TableReadSession::Attention> TableReadPrompterHost::attention() const {
    return m_tableRead ? m_tableRead->attention() : std::nullopt;
}

std::optional<TableReadSession::Attention> TableReadPrompterHost::rehearseNote() const {
    return m_tableRead ? m_tableRead->rehearseNote() : std::nullopt;
}

RehearsalDirector::Patience TableReadPrompterHost::patience() const {
    return m_tableRead ? m_tableRead->patience() : RehearsalDirector::Patience::normal;
}

void TableReadPrompterHost::setPatience(RehearsalDirector::Patience patience) {
    if (m_tableRead) {
        m_tableRead->setPatience(patience);
    }
}

RehearsalDirector* TableReadPrompterHost::director() const {
    return m_tableRead ? m_tableRead->director() : nullptr;
}

std::vector<ScriptElement> TableReadPrompterHost::scriptElements() const {
    return m_tableRead ? m_tableRead->scriptElements() : std::vector<ScriptElement>{};
}

// Reads the editor rather than the table-read controller, so it still answers after the controller
// is gone.
std::map<QString, CharacterInfo> TableReadPrompterHost::characterData() const {
    if (!m_editor) {
        return {};
    }
    const auto& data = m_editor->characterData();
    // Builds a separate ordered map from the editor's entries, so the caller doesn't hold a
    // reference into the editor's data.
    return std::map<QString, CharacterInfo>(data.begin(), data.end());
}

bool TableReadPrompterHost::hasEditorView() const {
    return m_tableRead && m_tableRead->host().isLive();
}

// The fallback is 0, so a caller can't tell a missing controller from a caret in paragraph 0.
qsizetype TableReadPrompterHost::caretParagraph() const {
    return m_tableRead ? m_tableRead->caretParagraph() : 0;
}

QString TableReadPrompterHost::projectId() const {
    return m_tableRead ? m_tableRead->projectId() : QString();
}

// Makes a new VoiceDefaults over the store on each call. It doesn't depend on the controller, but
// m_defaults is a plain reference and must still be alive.
VoiceDefaults TableReadPrompterHost::voiceDefaults() const {
    return VoiceDefaults(m_defaults);
}

LineActionSlots* TableReadPrompterHost::lineActionSlots() const {
    // The host is tested before its readAloud is dereferenced. A caller must expect null when
    // there is no live controller or no host.
    if (!m_tableRead || !m_tableRead->host()) {
        return nullptr;
    }
    return &m_tableRead->host().readAloud->lineActions();
}

// A prompter run is started as a rehearsal, with run as the extra argument beside the scope and
// the user's own parts.
void TableReadPrompterHost::startPrompterRun(const TableReadScope& scope,
                                             const std::set<QString>& mine,
                                             const PrompterRun& run) {
    if (m_tableRead) {
        m_tableRead->startRehearsal(scope, mine, run);
    }
}

void TableReadPrompterHost::endRun() {
    if (m_tableRead) {
        m_tableRead->endRun();
    }
}

void TableReadPrompterHost::togglePlayPause() {
    if (m_tableRead) {
        m_tableRead->togglePlayPause();
    }
}

void TableReadPrompterHost::pauseRun() {
    if (m_tableRead) {
        m_tableRead->pauseRun();
    }
}

void TableReadPrompterHost::restartRehearsal(std::optional<qsizetype> atElement) {
    if (!m_tableRead) {
        return;
    }
    // Tests whether a position was given, not its value: an atElement of 0 restarts at element 0,
    // while nullopt takes the separate from-the-top call.
    if (atElement) {
        m_tableRead->restartRehearsal(*atElement);
    } else {
        m_tableRead->restartRehearsalFromTop();
    }
}

void TableReadPrompterHost::setReaderVolume(double volume) {
    if (m_tableRead) {
        m_tableRead->setReaderVolume(volume);
    }
}

void TableReadPrompterHost::setPace(double pace) {
    if (m_tableRead) {
        m_tableRead->setPace(pace);
    }
}

void TableReadPrompterHost::reloadRehearsal() {
    if (m_tableRead) {
        m_tableRead->reloadRehearsal();
    }
}

// Scope and mine are taken by value because a coroutine can be suspended after its caller's
// arguments are gone; the copies live in the coroutine's own frame.
QCoro::Task<std::optional<QString>> TableReadPrompterHost::prompterCostLine(
    TableReadScope scope, std::set<QString> mine) {
    // A local copy of the pointer, so the coroutine doesn't depend on this host's members once it
    // has started waiting. After the co_await it uses nothing but the label.
    QPointer<TableReadController> tableRead = m_tableRead;
    if (!tableRead) {
        co_return std::nullopt;
    }
    auto asking = tableRead->costLabel(std::move(scope), std::move(mine));
    const QString label = co_await asking;
    // An empty label means there is no cost to show, so it becomes nullopt and the caller has one
    // case to test.
    if (label.isEmpty()) {
        co_return std::nullopt;
    }
    co_return label;
}

void TableReadPrompterHost::retryFailed() {
    // There can be a controller without an active session, and then there is nothing to retry.
    if (m_tableRead && m_tableRead->activeSession() != nullptr) {
        m_tableRead->activeSession()->retryFailed();
    }
}

void TableReadPrompterHost::useOnDeviceVoices() {
    // Acts on the cloud tier alone, so a call while another tier is in use leaves that choice as
    // it is.
    if (m_tableRead && m_tableRead->tier() == VoiceTier::cloud) {
        m_tableRead->chooseTier(VoiceTier::onDevice, true);
    }
}

}  // namespace vivevod
