/*
 * Ties one editor view to the shared signal objects for editor events, settings and the theme. The
 * constructor makes the connections, and each handler reaches the view's parts through the
 * references in `m_parts`, so those parts must outlive this object. Signals that name a controller
 * are compared with the view's own one when they arrive, so a controller set later is respected.
 * The destructor cuts the stored connections one by one.
 */
#include "editor/view/EditorBroadcasts.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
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
#include "platform/SettingsSignals.h"
#include "renderkit/widgets/ThemeStore.h"

namespace vivevod {

// `owner` is just the context object, while the handlers capture `this`. Qt would end the
// connections with `owner`, which may outlive this object, so each one is also kept in
// `m_connections`.
EditorBroadcasts::EditorBroadcasts(QObject& owner, Parts parts) : m_parts(std::move(parts)) {
    EditorSignals& editors = EditorSignals::shared();
    m_connections.push_back(
        QObject::connect(&editors, &EditorSignals::scriptMetadataDidChange, &owner,
                         [this](EditorController* changed) {
                             EditorController* controller = m_parts.collaborators.controller.data();
                             // A null `changed` names no controller and passes in each view. With
                             // a controller named, a view that has none of its own ignores the
                             // signal.
                             if (changed && (!controller || changed != controller)) {
                                 return;  // another window's metadata
                             }
                             titlePageChanged();
                         }));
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
        // Revision decorations are laid again after the character colours, over the whole text. An
        // empty document has no range to decorate and is skipped.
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
    // A citation of the assistant's answer: only the document it came from (the signal names
    // that document's editing model) jumps.
    m_connections.push_back(
        QObject::connect(&editors, &EditorSignals::jumpToCitation, &owner,
                         [this](EditorController* cited, const QString& citedText) {
                             // Stricter than the metadata handler: a null `cited` never matches,
                             // because a view without a controller has already returned.
                             EditorController* controller = m_parts.collaborators.controller.data();
                             if (!controller || cited != controller) {
                                 return;
                             }
                             m_parts.navigator.jumpToCitation(citedText);
                         }));
}

EditorBroadcasts::~EditorBroadcasts() {
    // Without this, a later broadcast would call a handler whose captured `this` is gone.
    for (const QMetaObject::Connection& connection : m_connections) {
        QObject::disconnect(connection);
    }
}

// The text is placed first, then pages are recomputed if the document has live pagination, and the
// redraw is requested last.
void EditorBroadcasts::titlePageChanged() {
    m_parts.titlePageChanged();
    if (LivePagination* pagination = m_parts.document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    m_parts.repaints.setNeedsDisplay();
}

}  // namespace vivevod
