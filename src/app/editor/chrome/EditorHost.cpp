/*
 * Hosts one editor view with its scroll map and its element type toast, and turns the window's
 * inputs into zoom, insets and scroller settings. The constructor and applyInputs() push the same
 * inputs through the same apply methods, so a new input belongs in both. Two zoom modes exist: fit
 * follows the width, while the chosen zoom is remembered and only shrunk when the page would not
 * fit. Show and resize events work the zoom out again from that remembered state, and a resize
 * renews the insets too.
 */
#include "editor/chrome/EditorHost.h"

#include "editor/chrome/DefinitionPanel.h"
#include "editor/chrome/ElementTypeToast.h"
#include "editor/chrome/PageColumnContainer.h"
#include "editor/chrome/ScrollMapView.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorLogging.h"
#include "editor/view/DocumentLoadFollower.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorSpellcheck.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSetup.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/PageColumnControls.h"
#include "editor/view/ViewMotion.h"
#include "platform/SettingsSignals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace vivevod {

EditorHost::EditorHost(EditorEngine& document, const Inputs& inputs, QWidget* parent)
    : QWidget(parent), m_typewriterScrolling([] { return false; }) {
    m_editor = makeEditorView(document);
    m_parts = partsOf(*m_editor);
    // No horizontal scroller: the page is fitted or centred, and a page wider than the window
    // still scrolls sideways with the wheel and with the caret.
    m_parts.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A window's editor keeps its list of misspelled words.
    m_parts.collaborators->spellcheck = m_parts.spellcheck;
    m_parts.collaborators->definitions = &DefinitionPanel::lookup();
    m_tabBarOffset = inputs.tabBarOffset;
    // The host is not visible yet, so the chosen zoom is applied unfitted here; showEvent() fits
    // it later.
    applyZoom(inputs.zoom);
    applyContentInsets(inputs.tabBarOffset);
    m_parts.setup->setController(inputs.controller);
    // The editor shows the text the document holds now, as after a load.
    m_parts.loads->loaded();

    m_scrollMap = new ScrollMapView(nullptr);
    m_scrollMap->setHost(m_parts.viewport, m_parts.document, m_parts.navigator);
    m_scrollMap->setController(inputs.controller);
    m_scrollMap->setAlwaysVisible(inputs.scrollMapAlwaysVisible);
    m_container = new PageColumnContainer(m_parts.view, m_scrollMap, 0, this);
    applyScrollMapSetting(inputs.scrollMapEnabled);
    m_container->setMapTopInset(inputs.tabBarOffset + 58);
    m_container->setMapBottomInset(0);

    m_toast = new ElementTypeToast(this);
    bindToast(inputs.controller);

    // The signal brings no offset, so the insets are worked out again from the remembered one.
    connect(&SettingsSignals::shared(), &SettingsSignals::typewriterScrollingChanged, this,
            [this] { applyContentInsets(m_tabBarOffset); });
    connect(m_parts.motion, &ViewMotion::scrolled, this, [this] { updateScrolledState(); });

    m_zoomFit = inputs.zoomFit;
    // Fits once the host has its first size, unless the inputs applied since turned fit off.
    QPointer<EditorHost> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_zoomFit) {
            self->applyZoomFit(0);
        }
    });
}

EditorHost::~EditorHost() = default;

// Moves the toast to another controller. The old connection goes first and a toast still on screen
// is dismissed, so nothing of the former controller stays visible; null leaves the toast unbound.
void EditorHost::bindToast(EditorController* controller) {
    if (m_toastConnection) {
        disconnect(m_toastConnection);
    }
    m_toast->dismiss();
    if (!controller) {
        return;
    }
    // The expiry callback can run after the controller is gone, so it holds a weak pointer and
    // checks it.
    QPointer<EditorController> weak(controller);
    m_toastConnection =
        connect(controller, &EditorController::elementTypeToastChanged, this, [this, weak] {
            if (!weak) {
                return;
            }
            const std::optional<EditorController::ElementTypeToast> toast =
                weak->elementTypeToast();
            if (!toast) {
                m_toast->dismiss();
                return;
            }
            // The id is copied now and compared on expiry: if toast 7 runs out after toast 8 was
            // set, the ids differ and 8 stays.
            m_toast->showToast(toast->type, toast->id, [weak, id = toast->id] {
                // Cleared only while it is still the toast that expired.
                if (weak && weak->elementTypeToast() && weak->elementTypeToast()->id == id) {
                    weak->setElementTypeToast(std::nullopt);
                }
            });
        });
}

void EditorHost::applyInputs(const Inputs& inputs) {
    if (!m_parts) {
        return;
    }
    // A null controller keeps the present one, and the same controller is not bound again, as that
    // would dismiss a toast being shown.
    if (inputs.controller && inputs.controller != m_parts.setup->controller()) {
        m_parts.setup->setController(inputs.controller);
        bindToast(inputs.controller);
    }
    // Set before any zoom is applied, because later resize and show events choose their mode by
    // it. While fit is on, inputs.zoom is not stored.
    m_zoomFit = inputs.zoomFit;
    if (inputs.zoomFit) {
        applyZoomFit(0);
    } else {
        applyZoom(inputs.zoom);
    }
    m_tabBarOffset = inputs.tabBarOffset;
    applyContentInsets(inputs.tabBarOffset);
    m_scrollMap->setController(inputs.controller ? inputs.controller : m_parts.setup->controller());
    m_scrollMap->setAlwaysVisible(inputs.scrollMapAlwaysVisible);
    applyScrollMapSetting(inputs.scrollMapEnabled);
    m_container->setMapTopInset(inputs.tabBarOffset + 58);
    m_container->setMapBottomInset(0);
}

void EditorHost::applyZoom(double zoom, std::source_location caller) {
    const std::optional<double> sanitized = EditorPageGeometry::sanitizedZoom(zoom);
    if (!sanitized) {
        qCDebug(lcEditor, "%s: zoom ignored", caller.function_name());
        return;
    }
    // Remembers the choice itself, not the fitted result; otherwise a window once narrowed could
    // not return to the writer's zoom. A rejected value leaves both the choice and the shown zoom
    // alone.
    m_chosenZoom = *sanitized;
    showZoom(fittedZoom(*sanitized));
}

// Gives the zoom at which the page and its side padding fill the view, less a visible scroller. If
// the page were 800 wide, a view of 1000 with a scroller of 15 would give 985 / 800, about 1.23,
// before clamping. Without a usable width there is no result, and callers keep what they have.
std::optional<double> EditorHost::fitZoom(double sidePadding) const {
    double available = m_parts.view->width();
    const QScrollBar* scroller = m_parts.view->verticalScrollBar();
    if (scroller && scroller->isVisible()) {
        available -= scroller->width();
    }
    const double page = EditorPageGeometry::viewWidth + 2 * sidePadding;
    if (!(page > 0) || !(available > 0)) {
        return std::nullopt;
    }
    return std::clamp(available / page, EditorPageGeometry::minimumZoom,
                      EditorPageGeometry::maximumZoom);
}

// Only ever shrinks: a choice of 1.5 with a fit of 1.2 shows 1.2, and once the fit grows to 1.8 it
// shows 1.5 again.
double EditorHost::fittedZoom(double chosen) const {
    // A host not shown yet has no width of its own to fit; it fits when it is shown.
    if (!isVisible()) {
        return chosen;
    }
    const std::optional<double> fit = fitZoom(0);
    return fit ? std::min(chosen, *fit) : chosen;
}

void EditorHost::showZoom(double zoom) {
    // Differences within the tolerance are dropped, so repeated resize events do not set the same
    // zoom again.
    if (std::abs(m_parts.viewport->geometry().zoom() - zoom) > zoomTolerance) {
        m_parts.pages->setZoom(zoom);
    }
}

// Unlike applyZoom(), this leaves m_chosenZoom alone and may enlarge the page beyond it.
void EditorHost::applyZoomFit(double sidePadding) {
    if (const std::optional<double> fit = fitZoom(sidePadding)) {
        showZoom(*fit);
    }
}

// Typewriter scrolling adds half the viewport height above and below, giving the first and last
// lines room to reach the middle. With an offset of 40 and a height of 800 the insets are 478 and
// 432; without it, 78 and 32.
void EditorHost::applyContentInsets(double tabBarOffset) {
    double extra = 0;
    if (m_typewriterScrolling && m_typewriterScrolling()) {
        extra = std::max(0.0, m_parts.view->viewport()->height() * 0.5);
    }
    m_parts.pages->setContentInsets(int(std::lround(tabBarOffset + 38 + extra)),
                                    int(std::lround(32 + extra)));
}

void EditorHost::applyScrollMapSetting(bool enabled) {
    // The map replaces the scroller; without it the scroller shows and the map's column is empty.
    m_parts.view->setVerticalScrollBarPolicy(enabled ? Qt::ScrollBarAlwaysOff
                                                     : Qt::ScrollBarAsNeeded);
    m_container->setMapWidth(enabled ? scrollMapColumnWidth : 0);
    m_scrollMap->setVisible(enabled);
}

// Only stores the source; the insets follow at the next applyContentInsets(), and an empty
// function counts as off.
void EditorHost::setTypewriterScrollingSource(std::function<bool()> source) {
    m_typewriterScrolling = std::move(source);
}

void EditorHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_zoomFit) {
        showZoom(fittedZoom(m_chosenZoom));
    }
}

void EditorHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The container is sized first, since the zoom and the insets below are measured from the view
    // inside it.
    m_container->setGeometry(rect());
    if (m_zoomFit) {
        applyZoomFit(0);
    } else {
        // A narrower view (the assistant's column opened) shows the page smaller rather than cut
        // off; a wider one brings back the writer's zoom.
        showZoom(fittedZoom(m_chosenZoom));
    }
    applyContentInsets(m_tabBarOffset);
}

void EditorHost::updateScrolledState() {
    const bool scrolled = m_parts.navigator->scrollY() > 1;
    // Scrolling reports constantly, so the signal goes out only when the state flips; an offset of
    // up to 1 still counts as the top.
    if (scrolled != m_editorScrolled) {
        m_editorScrolled = scrolled;
        emit editorScrolledChanged(scrolled);
    }
}

void EditorHost::openDroppedFile(const QString& path,
                                 const std::function<void(const QString&)>& open) {
    if (path.isEmpty()) {
        return;
    }
    // Only the last suffix counts, in either case, so "Draft.FDX" passes; other files are ignored
    // silently.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension != QLatin1String("fol") && extension != QLatin1String("fountain") &&
        extension != QLatin1String("fdx") && extension != QLatin1String("pdf")) {
        return;
    }
    // Opening waits for the event loop, so the caller returns first. Both arguments are captured
    // by copy because the references may be gone by then.
    QTimer::singleShot(0, qApp, [open, path] { open(path); });
}

}  // namespace vivevod
