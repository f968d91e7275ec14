/*
 * Ties the document windows to the chat store and to the keys that resolve pending edits. attach()
 * builds a window's assistant parts and records the assistant through a QPointer;
 * bindToolContext() later moves m_focused to the assistant whose session owns the bound
 * controller. That one pointer decides which document a turn's tool context comes from and which
 * proposals the key filter resolves. The panel factory and the telemetry are read inside attach(),
 * so they have to be set before it to reach a window.
 */
#include "assistant/AssistantWindows.h"

#include "assistant/DocumentAssistant.h"
#include "assistant/PendingEditsToolbar.h"
#include "assistant/ProposalDecorations.h"
#include "assistant/ThreadStore.h"
#include "assistant/VevozChatStore.h"
#include "assistant/VevozEditTesterPanel.h"
#include "editor/chrome/EditorHost.h"
#include "platform/DeveloperBuild.h"
#include "window/ContentView.h"
#include "windowing/CommandNames.h"
#include "windowing/TextFieldKeys.h"

#include <QApplication>
#include <QKeyEvent>

namespace vivevod {

AssistantWindows::AssistantWindows(VevozChatStore& store, QObject* parent) : QObject(parent) {
    // The store keeps this callback and may outlive the object, so it captures a guarded pointer;
    // with the object or the focused assistant gone, the turn gets an empty context.
    QPointer<AssistantWindows> self(this);
    store.setToolContextProvider([self]() -> std::shared_ptr<ToolContext> {
        if (!self || !self->m_focused) {
            return ToolContext::empty();
        }
        return self->m_focused->makeToolContext(self->m_userID ? self->m_userID() : std::nullopt);
    });
}

AssistantWindows::~AssistantWindows() = default;

DocumentAssistant* AssistantWindows::focused() const {
    return m_focused;
}

AssistantWindows& AssistantWindows::shared() {
    // Allocated once and not deleted, so no destructor runs during static teardown, when the
    // application object may be gone.
    static AssistantWindows* windows = new AssistantWindows(VevozChatStore::shared());
    return *windows;
}

DocumentAssistant* AssistantWindows::attach(ContentView& view) {
    auto* assistant = new DocumentAssistant(view.session(), &view);
    auto* bar = new PendingEditsToolbar(*assistant, &view);
    bar->setTelemetry(m_telemetry);
    if (EditorHost* host = view.editorHost(); host && host->editorParts()) {
        new ProposalDecorations(host->editorParts(), *assistant);
        // A development build's sample edits, over the editor area while its switches are on.
        if (isDeveloperBuild()) {
            new VevozEditTesterPanel(*assistant, view.session().defaults(), host);
        }
    }
    if (m_panelFactory) {
        view.setAssistantColumn(m_panelFactory(*assistant, &view));
    }
    // A closed window takes its assistant with it and leaves a null entry behind; pruning here
    // keeps the list from growing.
    std::erase_if(m_assistants, [](const QPointer<DocumentAssistant>& a) { return !a; });
    m_assistants.emplace_back(assistant);
    // Covers a window that was in front before its controller was bound; an existing focus isn't
    // displaced.
    if (view.session().isFocused() && !m_focused) {
        m_focused = assistant;
    }
    return assistant;
}

void AssistantWindows::setThreadStore(ThreadStore* threads) {
    m_threads = threads;
}

void AssistantWindows::restoreLatestThread() {
    if (m_threads) {
        m_threads->restoreLatestThread();
    }
}

void AssistantWindows::bindToolContext(EditorController* controller) {
    for (const QPointer<DocumentAssistant>& assistant : m_assistants) {
        if (assistant && assistant->session() &&
            &assistant->session()->controller() == controller) {
            m_focused = assistant;
            return;
        }
    }
}

void AssistantWindows::installPendingEditKeyMonitor() {
    if (m_monitorInstalled || qApp == nullptr) {
        return;
    }
    m_monitorInstalled = true;
    qApp->installEventFilter(this);
}

bool AssistantWindows::eventFilter(QObject* watched, QEvent* event) {
    // The application filter also sees the key press sent to the native window object, so
    // non-widgets are passed over and a chord isn't handled twice.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!(modifiers & Qt::ControlModifier)) {
        return false;
    }
    const bool summon =
        key->key() == Qt::Key_Slash && !(modifiers & (Qt::ShiftModifier | Qt::AltModifier));
    const bool accept = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool reject = key->key() == Qt::Key_Backspace && (modifiers & Qt::ShiftModifier);
    if (!summon && !accept && !reject) {
        return false;
    }
    // These chords are commands wherever they are typed, the text fields included, unless the
    // field uses the chord itself (the chat's composer sends on Ctrl+Return).
    if (TextFieldKeys::fieldUsesKey(watched, *key)) {
        return false;
    }
    if (summon) {
        CommandNames::post(CommandNames::summonVevoz);
        return true;
    }
    DocumentAssistant* assistant = m_focused;
    // With nothing pending the chord isn't consumed and travels on to the widget.
    if (assistant == nullptr || assistant->pendingEdits().edits().empty()) {
        return false;
    }
    // Exactly one of accept and reject holds here, so false means reject.
    assistant->resolveAll(accept);
    return true;
}

}  // namespace vivevod
