#include "editor/view/EditorBroadcasts.h"

#include "NotificationCenter.h"
#include "SettingsSignals.h"
#include "ThemeStore.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/RepaintSink.h"
#include "marks/ProductionHighlighter.h"
#include "marks/StyleCheckMarks.h"
#include "marks/ViewMarks.h"

namespace vivevod {

EditorBroadcasts::EditorBroadcasts(NotificationCenter& center, QObject& owner, Parts parts)
    : m_parts(std::move(parts)), m_center(center) {
    const auto add = [&](const char* name, std::function<void(const Notification&)> slot) {
        m_tokens.push_back(center.addObserver(QString::fromLatin1(name), &owner, std::move(slot)));
    };
    add("vivevod.scriptMetadataDidChange", [this](const Notification& n) {
        EditorController* controller = m_parts.collaborators.controller.data();
        if (n.object && (!controller || n.object != controller)) {
            return;  // another window's metadata
        }
        titlePageChanged();
    });
    SettingsSignals& settings = SettingsSignals::shared();
    const auto follow = [&](SettingsSignals::Signal signal, std::function<void()> slot) {
        m_connections.push_back(QObject::connect(&settings, signal, &owner, std::move(slot)));
    };
    for (const auto overlay :
         {&SettingsSignals::focusModeChanged, &SettingsSignals::focusScopeChanged,
          &SettingsSignals::authorshipVisibilityChanged}) {
        follow(overlay, [this] { m_parts.overlays.refreshOverlays(); });
    }
    follow(&SettingsSignals::productionHighlightChanged,
           [this] { m_parts.marks.production.refresh(); });
    follow(&SettingsSignals::styleCheckChanged, [this] { m_parts.marks.styleCheck.refresh(); });
    follow(&SettingsSignals::typewriterScrollingChanged,
           [this] { m_parts.navigator.scheduleTypewriterScroll(true); });
    follow(&SettingsSignals::titlePageChanged, [this] { titlePageChanged(); });
    follow(&SettingsSignals::characterColorsChanged, [this] {
        m_parts.characterColors.applyCharacterColors();
        if (EditorDecorationHooks* hooks = m_parts.collaborators.decorations) {
            const qsizetype length = m_parts.document.textStorage().length();
            if (length > 0) {
                hooks->applyRevisionDecorations(TextRange{0, length});
            }
        }
    });
    m_connections.push_back(
        QObject::connect(&ThemeStore::shared(), &ThemeStore::currentChanged, &owner, [this] {
            m_parts.overlays.themeDidChange();
            m_parts.repaints.setNeedsDisplay();
        }));
    // A citation of the assistant's answer: only the document it came from (the notification's
    // object is that document's editing model) jumps.
    add("vivevod.jumpToCitation", [this](const Notification& n) {
        EditorController* controller = m_parts.collaborators.controller.data();
        const QVariant cited = n.userInfo.value(QStringLiteral("citedText"));
        if (!controller || n.object != controller || cited.typeId() != QMetaType::QString) {
            return;
        }
        m_parts.navigator.jumpToCitation(cited.toString());
    });
}

EditorBroadcasts::~EditorBroadcasts() {
    for (const ObserverToken& token : m_tokens) {
        m_center.removeObserver(token);
    }
    for (const QMetaObject::Connection& connection : m_connections) {
        QObject::disconnect(connection);
    }
}

void EditorBroadcasts::titlePageChanged() {
    m_parts.titlePageChanged();
    if (LivePagination* pagination = m_parts.document.pagination()) {
        pagination->scheduleRecompute();
    }
    m_parts.repaints.setNeedsDisplay();
}

}  // namespace vivevod
