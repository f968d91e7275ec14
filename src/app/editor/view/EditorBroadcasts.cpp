#include "editor/view/EditorBroadcasts.h"

#include "NotificationCenter.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/LivePagination.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorNavigator.h"
#include "marks/ProductionHighlighter.h"
#include "marks/StyleCheckMarks.h"
#include "marks/ViewMarks.h"

namespace vivevod {

EditorBroadcasts::EditorBroadcasts(EditorCanvas& view, NotificationCenter& center)
    : m_view(view), m_center(center) {
    const auto add = [&](const char* name, std::function<void(const Notification&)> slot) {
        m_tokens.push_back(center.addObserver(QString::fromLatin1(name), &view, std::move(slot)));
    };
    add("vivevod.titlePageVisibilityDidChange",
        [this](const Notification&) { titlePageChanged(); });
    add("vivevod.scriptMetadataDidChange", [this](const Notification& n) {
        EditorController* controller = m_view.controller();
        if (n.object && (!controller || n.object != controller)) {
            return;  // another window's metadata
        }
        titlePageChanged();
    });
    for (const char* overlay : {"vivevod.focusModeDidChange", "vivevod.focusScopeDidChange",
                                "vivevod.authorshipVisibilityDidChange"}) {
        add(overlay, [this](const Notification&) { m_view.refreshOverlays(); });
    }
    add("vivevod.productionHighlightDidChange",
        [this](const Notification&) { m_view.marks().production.refresh(); });
    add("vivevod.styleCheckDidChange",
        [this](const Notification&) { m_view.marks().styleCheck.refresh(); });
    add("vivevod.typewriterScrollingDidChange",
        [this](const Notification&) { m_view.navigator().scheduleTypewriterScroll(true); });
    add("vivevod.themeDidChange", [this](const Notification&) {
        m_view.themeDidChange();
        m_view.setNeedsDisplay();
    });
    // A citation of the assistant's answer: only the document it came from (the notification's
    // object is that document's editing model) jumps.
    add("vivevod.jumpToCitation", [this](const Notification& n) {
        EditorController* controller = m_view.controller();
        const QVariant cited = n.userInfo.value(QStringLiteral("citedText"));
        if (!controller || n.object != controller || cited.typeId() != QMetaType::QString) {
            return;
        }
        m_view.navigator().jumpToCitation(cited.toString());
    });
    add("vivevod.characterColorsDidChange", [this](const Notification&) {
        m_view.characterColors().applyCharacterColors();
        if (EditorDecorationHooks* hooks = m_view.collaborators().decorations) {
            const qsizetype length = m_view.engine().textStorage().length();
            if (length > 0) {
                hooks->applyRevisionDecorations(TextRange{0, length});
            }
        }
    });
}

EditorBroadcasts::~EditorBroadcasts() {
    for (const ObserverToken& token : m_tokens) {
        m_center.removeObserver(token);
    }
}

void EditorBroadcasts::titlePageChanged() {
    m_view.updateTitlePageInset();
    if (LivePagination* pagination = m_view.engine().pagination()) {
        pagination->scheduleRecompute();
    }
    m_view.setNeedsDisplay();
}

}  // namespace vivevod
