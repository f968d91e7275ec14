/*
 * Draws the sync state as a small clickable symbol and opens a popover that explains it or offers
 * something to do. A model change runs presentationChanged, which sets visibility, tooltip and
 * pulse. A click pins the current presentation, route picks a text card or one panel model from
 * it, and makeContent turns that choice into widgets. Card buttons lead to cardAction, which calls
 * the collaborators and, where the script's opt-out changed, nudges the model. Closing ends in
 * popoverClosed, which drops the pin and the card, while panel models stay until the next click.
 */
#include "SyncStatusChipView.h"

#include "DocumentRemoval.h"
#include "FailedUploads.h"
#include "LockedLibrary.h"
#include "RemoteMissing.h"
#include "SyncUiWidgets.h"

#include "docsync/SyncStatusChipModel.h"
#include "docsync/SyncSymbols.h"

#include "renderkit/widgets/ThemeStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vivevod {

namespace {

// Side of the drawn symbol in device-independent pixels; sizeHint adds 8 across and 4 down, which
// makes the chip 23 by 19.
constexpr int kSymbolSize = 15;

using Kind = SyncStatusChipKind::Case;
using Attention = SyncStatusChipAttention::Case;

struct CardText {
    QString title;
    QString body;
    QString button;  // empty: an explanation without action
    QString symbol;
};

// The switch has no default, so a compiler can warn when a new card lacks a text. rebindFailed
// changes the rebind card alone: the title goes from "You turned sync off for this script." to
// "Couldn't turn sync on yet." while the button stays, so the user can press it again. Cards with
// an empty button text get no button in makeCard.
CardText cardText(SyncChipCard card, bool rebindFailed) {
    switch (card) {
        case SyncChipCard::pausedCopy:
            return {QStringLiteral("This copy isn't syncing."),
                    QStringLiteral(
                        "Every word is in the file on this computer. It looks like a copy of a "
                        "script that already syncs, so Vivevod has paused uploads rather than "
                        "overwrite the original on your other devices."),
                    {},
                    {}};
        case SyncChipCard::outboxCorrupted:
            return {QStringLiteral("Some edits may not have finished uploading."),
                    QStringLiteral(
                        "Every script on this computer is safe and whole. But Vivevod's list of "
                        "edits waiting to upload was damaged and couldn't be read, so some recent "
                        "changes may not have reached the cloud. Nothing on your computer was "
                        "lost.\n\nTo be sure your latest is up there, open each script you've "
                        "edited recently and save it again \u2014 that re-queues it."),
                    {},
                    {}};
        case SyncChipCard::sessionFailed:
            return {
                QStringLiteral("Sync couldn't start."),
                QStringLiteral("Every word is saved in the file on this computer \u2014 nothing "
                               "was lost and nothing was uploaded. Vivevod couldn't reach your "
                               "synced library just now. This is usually the network."),
                QStringLiteral("Try Again"), QStringLiteral("arrow.clockwise")};
        case SyncChipCard::optedOut:
            return {QStringLiteral("You turned sync off for this script."),
                    QStringLiteral("Every word is saved in the file on this computer. It isn't "
                                   "uploading to your other devices."),
                    {},
                    {}};
        case SyncChipCard::notSyncingYetWithFile:
            return {QStringLiteral("This script isn't syncing yet."),
                    QStringLiteral(
                        "Every word is saved in the file on this computer. It'll start syncing to "
                        "your other devices the next time you save. You can keep this one off if "
                        "you'd rather it stayed just on this computer."),
                    QStringLiteral("Don't sync this script"), QStringLiteral("icloud.slash")};
        case SyncChipCard::notSyncingYetUnsaved:
            return {QStringLiteral("This script isn't syncing yet."),
                    QStringLiteral(
                        "This script will start syncing to your other devices the first time you "
                        "save it, and every word is safe in this window until then. Rather keep "
                        "it off? It'll stay just on this computer, even after you save."),
                    QStringLiteral("Don't sync this script"), QStringLiteral("icloud.slash")};
        case SyncChipCard::keptOffUnsaved:
            return {QStringLiteral("You've kept this script off sync."),
                    QStringLiteral(
                        "You've kept this script off sync, so it'll stay just on this computer "
                        "\u2014 even after you save it. Every word is safe in this window. You can "
                        "turn syncing back on whenever you like."),
                    QStringLiteral("Sync this script"), QStringLiteral("icloud.and.arrow.up")};
        case SyncChipCard::signIn:
            return {QStringLiteral("This script isn't syncing."),
                    QStringLiteral("Every word is saved in the file on this computer. Nothing is "
                                   "syncing to your other devices. Sign in to your Vivevod account "
                                   "to set up sync."),
                    QStringLiteral("Sign in"), QStringLiteral("person.crop.circle")};
        case SyncChipCard::enableSync:
            return {QStringLiteral("This script isn't syncing."),
                    QStringLiteral(
                        "Every word is saved in the file on this computer. Nothing is syncing to "
                        "your other devices yet. Turn on sync to set it up \u2014 you choose what "
                        "happens next; nothing uploads until you do."),
                    QStringLiteral("Turn on sync"), QStringLiteral("checkmark.icloud")};
        case SyncChipCard::rebind:
            if (rebindFailed) {
                return {QStringLiteral("Couldn't turn sync on yet."),
                        QStringLiteral("Sync isn't ready just now, so this script couldn't be "
                                       "turned on. Every word is still saved on this computer. "
                                       "Try again in a moment."),
                        QStringLiteral("Sync this script"), QStringLiteral("icloud.and.arrow.up")};
            }
            return {QStringLiteral("You turned sync off for this script."),
                    QStringLiteral("Every word is saved in the file on this computer. It isn't "
                                   "uploading to your other devices. Turn syncing back on for this "
                                   "script whenever you like."),
                    QStringLiteral("Sync this script"), QStringLiteral("icloud.and.arrow.up")};
    }
    return {};
}

}  // namespace

// Being a Qt::Popup, it is closed by Qt on a click outside or on Escape, without a call from the
// chip. That is why the chip learns of the closing from the hidden signal.
SyncStatusChipPopover::SyncStatusChipPopover(SyncStatusChipView* chip) : QFrame(chip, Qt::Popup) {
    setObjectName(QStringLiteral("SyncStatusChipPopover"));
    setFrameShape(QFrame::StyledPanel);
    // A click on the chip while open only closes the popover.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the popover's size to its content's size hint, so it grows or shrinks when the content
    // is swapped while it is open.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Takes over the new widget: adding it to the layout makes it a child of the popover. The old one
// is hidden at once but deleted later, because it may hold the very button whose click led here,
// as when a rebind fails straight away.
void SyncStatusChipPopover::setContent(QWidget* content) {
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        layout()->addWidget(content);
    }
}

// The size has to be settled first, since the height decides the position. With the chip's top at
// y 1000 and a popover 200 high, it opens at y 800. With the chip's top at y 100 on a screen that
// begins at 0, that would be -100, so it opens at the chip's bottom edge instead.
void SyncStatusChipPopover::showAt(QWidget* anchor) {
    adjustSize();
    const QPoint bottomLeft = anchor->mapToGlobal(QPoint(0, anchor->height()));
    const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
    QPoint at(topLeft.x(), topLeft.y() - height());
    const QScreen* screen = anchor->screen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Above the chip when it fits there (the chip sits at a window's bottom), else below.
        if (at.y() < area.top()) {
            at.setY(bottomLeft.y());
        }
        // Keeps the popover inside the screen sideways: on an area from 0 to 1919, a popover 312
        // wide starts at x 1607 at most. The qMax is for a popover wider than the screen, where
        // the upper bound would fall below the lower one and qBound would be given an invalid
        // range.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
    }
    move(at);
    show();
}

// Each way of closing passes through here, whether Qt hid the popup or dismiss did, so the chip
// cleans up in one place.
void SyncStatusChipPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit hidden();
}

// The model may be null; the chip then stays hidden. The popover and the pulse are created before
// the closing call to presentationChanged, which uses the pulse and gives the chip its first
// visibility and tooltip without waiting for a model signal.
SyncStatusChipView::SyncStatusChipView(SyncStatusChipModel* model,
                                       SyncStatusChipCollaborators collaborators, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_c(std::move(collaborators)) {
    setObjectName(QStringLiteral("SyncStatusChip"));
    setCursor(Qt::PointingHandCursor);
    // A click on the chip leaves the keyboard focus where it was, for instance in the script being
    // typed.
    setFocusPolicy(Qt::NoFocus);
    m_popover = new SyncStatusChipPopover(this);
    connect(m_popover, &SyncStatusChipPopover::hidden, this, &SyncStatusChipView::popoverClosed);
    m_pulse = new QVariantAnimation(this);
    // One cycle fades from full opacity to 0.3 and back in 1600 ms. Start and end are equal, so
    // the endless loop shows no jump where it begins again.
    m_pulse->setStartValue(1.0);
    m_pulse->setKeyValueAt(0.5, 0.3);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1600);
    m_pulse->setLoopCount(-1);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &SyncStatusChipView::clicked);
    if (model) {
        connect(model, &SyncStatusChipModel::presentationChanged, this,
                &SyncStatusChipView::presentationChanged);
    }
    // The symbol is tinted with the theme's colours while painting, so a theme change needs a
    // repaint and nothing else.
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] { update(); });
    presentationChanged();
}

SyncStatusChipView::~SyncStatusChipView() = default;

// The model's live answer comes first. When the model has nothing to show but the popover is open,
// the presentation pinned at the click stands in, so the chip doesn't vanish from under its own
// popover.
std::optional<SyncStatusChipPresentation> SyncStatusChipView::shownPresentation() const {
    if (m_model && m_model->presentation()) {
        return m_model->presentation();
    }
    if (m_popoverOpen) {
        return m_pinned;
    }
    return std::nullopt;
}

// Works from its arguments alone, so the wording can be checked without a model or a session. The
// promises made here have to match what route opens: "click to turn on sync", for example, goes
// with the enableSync card.
QString SyncStatusChipView::helpText(const SyncStatusChipPresentation& p, bool hasDocId,
                                     bool hasDocumentURL, bool isSignedIn, bool hasLiveSession) {
    QString text;
    switch (p.kind.kase) {
        case Kind::synced:
            text = QStringLiteral("Saved, and up to date on Vivevod's servers. ") + p.label +
                   QStringLiteral(".");
            break;
        // The document id is looked at first, because a document that has one can be switched back
        // on or deleted from the servers. Only without an id does being signed in decide between
        // turning sync on and signing in.
        case Kind::off:
            if (hasDocId) {
                text = QStringLiteral(
                    "This document isn't syncing. Click to switch syncing back on for it, or "
                    "delete it from Vivevod's servers.");
            } else if (isSignedIn) {
                text = QStringLiteral(
                    "Saved on this computer. This script isn't syncing \u2014 click to turn on "
                    "sync.");
            } else {
                text = QStringLiteral(
                    "Saved on this computer. This script isn't syncing \u2014 click to sign in "
                    "and set up sync.");
            }
            break;
        case Kind::syncing:
            text = QStringLiteral("Saved. Uploading the encrypted copy to Vivevod's servers\u2026");
            break;
        case Kind::waitingForNetwork:
            text = QStringLiteral(
                "Saved on this computer. It'll back up to Vivevod's servers once you're back "
                "online.");
            break;
        case Kind::locked:
            text = QStringLiteral("Your library is locked on this computer. Click to unlock.");
            break;
        // An absent attention compares unequal to each reason and so lands in the last branch,
        // together with failedUploads, wrongEnvironment, saveNotQueued and unbindFailed, which
        // have no wording of their own here.
        case Kind::needsAttention: {
            const std::optional<Attention> why =
                p.attention ? std::optional(p.attention->kase) : std::nullopt;
            if (why == Attention::pausedIdentity) {
                text = QStringLiteral(
                    "Every word is in the file on this computer. This copy isn't uploading "
                    "\u2014 click to see why.");
            } else if (why == Attention::remoteMissing) {
                text = QStringLiteral(
                    "Your work is saved on this computer \u2014 nothing is lost. This script "
                    "isn't in this account's cloud library. Click for options.");
            } else if (why == Attention::outboxCorrupted) {
                text = QStringLiteral(
                    "Your scripts on this computer are safe \u2014 nothing is lost. Some edits "
                    "may not have finished uploading. Click to learn more.");
            } else if (why == Attention::sessionFailed) {
                text = QStringLiteral(
                    "Your work is saved on this computer \u2014 nothing is lost. Sync couldn't "
                    "start. Click to try again.");
            } else if (why == Attention::firstSendStopped) {
                text = QStringLiteral(
                    "Saved on this computer. This script isn't syncing yet \u2014 click for "
                    "details.");
            } else {
                text = QStringLiteral(
                    "Your work is saved on this computer \u2014 nothing is lost. The cloud copy "
                    "is behind. Click to catch it up.");
            }
            // A refused save and a failed unbind say what happened, too.
            if (p.attention && !p.attention->sentence().isEmpty()) {
                text += QStringLiteral("\n\n") + p.attention->sentence();
            }
            break;
        }
        // With retryIn "2 min" the sentence ends in "automatically in 2 min."; without it, in
        // "automatically in a moment."
        case Kind::locallyAhead:
            // A send that failed waits out its back-off: the text says how long.
            text = QStringLiteral(
                       "Saved on this computer. Your latest changes will back up to Vivevod's "
                       "servers automatically %1.")
                       .arg(p.retryIn ? QStringLiteral("in ") + *p.retryIn
                                      : QStringLiteral("in a moment"));
            break;
        case Kind::serviceUnreachable:
            text = QStringLiteral(
                "Saved on this computer. Vivevod couldn't reach your synced library just now, so "
                "your latest changes haven't backed up yet \u2014 it'll try again on its own.");
            break;
        case Kind::remoteVersionWaiting:
            text = QStringLiteral(
                "Saved on this computer. A newer version of this script, saved on another "
                "computer, hasn't come through yet. Vivevod keeps trying on its own.");
            break;
        // The offer to turn sync on needs both a file and a live session. These are the same
        // conditions under which route picks the rebind card.
        case Kind::notSyncing:
            text = hasDocumentURL && hasLiveSession
                       ? QStringLiteral(
                             "Saved on this computer. This script isn't syncing \u2014 click to "
                             "turn it on.")
                       : QStringLiteral(
                             "Saved on this computer. This script isn't syncing to your other "
                             "devices.");
            break;
        case Kind::notSyncingYet:
            text = QStringLiteral(
                "Saved on this computer. This script will start syncing to your other devices "
                "soon \u2014 click for details.");
            break;
    }
    return text;
}

// Collects the facts the wording depends on and passes them to the static overload. With nothing
// shown the text is empty, and an unset collaborator counts as "no".
QString SyncStatusChipView::helpText() const {
    const auto shown = shownPresentation();
    if (!shown) {
        return {};
    }
    const bool hasDocId = m_model && m_model->docId();
    const bool hasURL = m_model && m_model->documentURL();
    // Only the rows that depend on them ask the two questions.
    const bool signedIn =
        shown->kind.kase == Kind::off && !hasDocId && m_c.isSignedIn && m_c.isSignedIn();
    const bool live = shown->kind.kase == Kind::notSyncing && hasURL && m_c.hasLiveSyncSession &&
                      m_c.hasLiveSyncSession();
    return helpText(*shown, hasDocId, hasURL, signedIn, live);
}

// Working and needing the user share the warning colour, so the colour alone doesn't tell them
// apart; the symbol does, and for an upload in progress the pulse.
QColor SyncStatusChipView::symbolColor() const {
    const auto shown = shownPresentation();
    const Theme& theme = ThemeStore::shared().current();
    if (!shown) {
        return theme.chromeMutedText;
    }
    switch (shown->feeling) {
        case SyncStatusChipFeeling::notSyncing:
            return theme.chromeMutedText;
        case SyncStatusChipFeeling::synced:
            return theme.statusSuccess;
        case SyncStatusChipFeeling::working:
        case SyncStatusChipFeeling::needsYou:
            return theme.statusWarning;
    }
    return theme.chromeMutedText;
}

bool SyncStatusChipView::isPulsing() const {
    return m_pulse->state() == QAbstractAnimation::Running;
}

// Can be called at any time, after a change of state or of the motion preference. The pulse starts
// only if it isn't running, so repeated model changes during an upload don't throw the fade back
// to its beginning.
void SyncStatusChipView::applyMotion() {
    const auto shown = shownPresentation();
    const bool pulse =
        shown && shown->kind.kase == Kind::syncing && !(m_c.reduceMotion && m_c.reduceMotion());
    if (pulse && !isPulsing()) {
        m_pulse->start();
    } else if (!pulse && isPulsing()) {
        m_pulse->stop();
        // Stopping leaves the last animated value behind. A chip stopped halfway through would
        // otherwise stay at an opacity near 0.3.
        m_opacity = 1.0;
    }
    update();
}

// Brings the chip in line with shownPresentation and leaves an open popover's content alone. It
// runs on each model change and again when the popover closes, since the pinned fallback ends
// then.
void SyncStatusChipView::presentationChanged() {
    const auto shown = shownPresentation();
    setVisible(shown.has_value());
    if (shown) {
        setToolTip(helpText());
        setAccessibleName(QStringLiteral("Sync: ") + shown->label);
    }
    // Also needed when nothing is shown: that is what stops the pulse of a chip that disappears in
    // the middle of an upload.
    applyMotion();
    updateGeometry();
}

QSize SyncStatusChipView::sizeHint() const {
    return {kSymbolSize + 8, kSymbolSize + 4};
}

void SyncStatusChipView::paintEvent(QPaintEvent*) {
    const auto shown = shownPresentation();
    if (!shown) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    const QPixmap symbol =
        sync_symbols::tinted(shown->systemImage, symbolColor(), kSymbolSize, devicePixelRatioF());
    // Centres the symbol in whatever size the bar gives the chip. At the hinted 23 by 19 its
    // corner is at (4, 2).
    const QRect target((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2, kSymbolSize,
                       kSymbolSize);
    painter.drawPixmap(target, symbol);
}

// The text is renewed before the base class handles the event, which is where the tooltip gets
// shown. Signing in, for example, changes the wording for a script that is off without the model
// having to signal anything.
bool SyncStatusChipView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The answers behind the text may have changed since the presentation did.
        setToolTip(helpText());
    }
    return QAbstractButton::event(event);
}

// Answers from the flag and not from the popover widget. The flag is set before the popover is
// shown, and cleared before listeners hear of the closing.
bool SyncStatusChipView::isPopoverVisible() const {
    return m_popoverOpen;
}

// Can be non-null with the popover closed, because the panel models are retired at the next click
// and not on closing. The same holds for the four getters below; popoverContent is the one that
// takes the popover's state into account.
FailedUploadModel* SyncStatusChipView::failedUploadModel() const {
    return m_failedUploads;
}
LockedLibraryModel* SyncStatusChipView::lockedLibraryModel() const {
    return m_lockedLibrary;
}
DocumentRemovalModel* SyncStatusChipView::removalModel() const {
    return m_removal;
}
RemoteMissingModel* SyncStatusChipView::remoteMissingModel() const {
    return m_remoteMissing;
}
RemoteMissingModel* SyncStatusChipView::wrongEnvironmentModel() const {
    return m_wrongEnvironment;
}

std::optional<SyncChipCard> SyncStatusChipView::card() const {
    return m_popoverOpen ? m_card : std::nullopt;
}

// The order of the tests matches makeContent and has to stay that way, or the answer would differ
// from what is on screen. route sets at most one of these after a click, and none of them means
// the line saying sync isn't available.
std::optional<SyncChipPopoverContent> SyncStatusChipView::popoverContent() const {
    if (!m_popoverOpen) {
        return std::nullopt;
    }
    if (m_card) {
        return SyncChipPopoverContent::card;
    }
    if (m_failedUploads) {
        return SyncChipPopoverContent::failedUploads;
    }
    if (m_lockedLibrary) {
        return SyncChipPopoverContent::lockedLibrary;
    }
    if (m_remoteMissing) {
        return SyncChipPopoverContent::remoteMissing;
    }
    if (m_wrongEnvironment) {
        return SyncChipPopoverContent::wrongEnvironment;
    }
    if (m_removal) {
        return SyncChipPopoverContent::removal;
    }
    return SyncChipPopoverContent::unavailable;
}

// Forgets the card and the failed attempt together, so that the next click shows the ordinary
// rebind text again and not the failure. Panel models are left to retireModels.
void SyncStatusChipView::clearCards() {
    m_card.reset();
    m_rebindFailed = false;
}

void SyncStatusChipView::retireModels() {
    // A panel's action may still be finishing its turn: the models go on the next one.
    for (QObject* model : std::initializer_list<QObject*>{
             m_failedUploads.data(), m_lockedLibrary.data(), m_removal.data(),
             m_remoteMissing.data(), m_wrongEnvironment.data()}) {
        if (model) {
            model->deleteLater();
        }
    }
    // Deletion is deferred, so the pointers would stay non-null until the event loop runs. They
    // are cleared by hand because route fills just one of them right after this, and a leftover
    // could be drawn in its place.
    m_failedUploads.clear();
    m_lockedLibrary.clear();
    m_removal.clear();
    m_remoteMissing.clear();
    m_wrongEnvironment.clear();
    m_boundEnv.reset();
}

namespace {

// Moves ownership from the unique pointer to the Qt parent. The parent is set before the release,
// so the model has an owner at each step. A factory that returned null gives an empty pointer,
// which ends up as the "not available" line.
template <typename Model>
QPointer<Model> adopt(std::unique_ptr<Model> made, QObject* parent) {
    if (!made) {
        return {};
    }
    made->setParent(parent);
    return QPointer<Model>(made.release());
}

}  // namespace

// Chooses what the popover holds by setting m_card or one model pointer. A reason for attention
// goes before the kind. Two reasons, saveNotQueued and unbindFailed, drop through to the choice by
// kind, and makeContent puts their sentence above the panel. An unset factory, a missing document
// id or a null model sets nothing. The caller must have cleared the earlier choice, since nothing
// is reset here.
void SyncStatusChipView::route(const SyncStatusChipPresentation& p) {
    const std::optional<QString> docId = m_model ? m_model->docId() : std::nullopt;
    const std::optional<QString> url = m_model ? m_model->documentURL() : std::nullopt;
    if (p.attention) {
        switch (p.attention->kase) {
            case Attention::pausedIdentity:
                m_card = SyncChipCard::pausedCopy;
                return;
            case Attention::failedUploads:
                if (m_c.makeFailedUploadModel) {
                    m_failedUploads = adopt(m_c.makeFailedUploadModel(), this);
                }
                if (m_failedUploads) {
                    m_failedUploads->loadIfNeeded();
                }
                return;
            case Attention::remoteMissing:
                if (docId && m_c.makeRemoteMissingModel) {
                    m_remoteMissing = adopt(m_c.makeRemoteMissingModel(*docId, url), this);
                }
                return;
            case Attention::wrongEnvironment:
                if (docId && m_c.makeWrongEnvironmentModel) {
                    m_wrongEnvironment = adopt(m_c.makeWrongEnvironmentModel(*docId, url), this);
                    // Kept beside the model because the view needs it later, when makeContent
                    // runs; retireModels drops the two together.
                    m_boundEnv = p.attention->boundEnv;
                }
                return;
            case Attention::outboxCorrupted:
                m_card = SyncChipCard::outboxCorrupted;
                return;
            case Attention::sessionFailed:
                m_card = SyncChipCard::sessionFailed;
                return;
            case Attention::saveNotQueued:
            case Attention::unbindFailed:
                break;  // the script's own sync panel, by kind
            case Attention::firstSendStopped:
                // Not syncing yet, as before: the next save starts it again.
                m_card =
                    url ? SyncChipCard::notSyncingYetWithFile : SyncChipCard::notSyncingYetUnsaved;
                return;
        }
    } else if (p.kind.kase == Kind::locked) {
        if (m_c.makeLockedLibraryModel) {
            m_lockedLibrary = adopt(m_c.makeLockedLibraryModel(), this);
        }
        return;
    }
    // Without an id there is no synced document to manage, so the card offers the next step of
    // setting sync up: signing in first, then turning it on.
    if (p.kind.kase == Kind::off && !docId) {
        m_card =
            m_c.isSignedIn && m_c.isSignedIn() ? SyncChipCard::enableSync : SyncChipCard::signIn;
        return;
    }
    // Asked once for the choice below. makeContent asks again for its panels, so the two answers
    // belong to slightly different moments.
    const bool live = m_c.hasLiveSyncSession && m_c.hasLiveSyncSession();
    switch (p.kind.kase) {
        case Kind::notSyncingYet:
            m_card = url ? SyncChipCard::notSyncingYetWithFile : SyncChipCard::notSyncingYetUnsaved;
            return;
        case Kind::notSyncing:
            // An unsaved script can be switched on without a session, since just the intent is
            // stored. A file has to be bound at once: with a live session it gets the button,
            // without one the optedOut card explains and offers nothing.
            m_card = !url ? SyncChipCard::keptOffUnsaved
                          : (live ? SyncChipCard::rebind : SyncChipCard::optedOut);
            return;
        // The remaining kinds, such as synced or syncing, open the script's own removal panel. It
        // is told that sync is on for each of them except off, which gets here only when there is
        // an id.
        default:
            if (docId && m_c.makeRemovalModel) {
                m_removal =
                    adopt(m_c.makeRemovalModel(*docId, url, p.kind.kase != Kind::off), this);
            }
            return;
    }
}

// The order matters. The presentation is pinned before anything else so that the content and the
// attention sentence come from the same state, even if the model moves on. The old choice is
// cleared before route makes the new one, and the content is built before showAt measures it.
void SyncStatusChipView::clicked() {
    const auto shown = shownPresentation();
    if (!shown) {
        return;
    }
    m_pinned = shown;
    clearCards();
    retireModels();
    route(*shown);
    m_popoverOpen = true;
    rebuildPopover();
    m_popover->showAt(this);
    emit popoverVisibilityChanged(true);
}

// Replaces the content in place without moving the popover; the position is worked out again at
// the next click.
void SyncStatusChipView::rebuildPopover() {
    m_popover->setContent(makeContent());
    m_popover->adjustSize();
}

// Builds widgets from what route chose, testing in the same order as popoverContent. The result
// has no parent yet, and setContent takes it over.
QWidget* SyncStatusChipView::makeContent() {
    QWidget* content = nullptr;
    if (m_card) {
        content = makeCard(*m_card);
    } else if (m_failedUploads) {
        content = new FailedUploadSection(m_failedUploads);
    } else if (m_lockedLibrary) {
        content = new LockedLibrarySection(m_lockedLibrary, m_c.enrollment);
    } else if (m_remoteMissing) {
        const bool live = m_c.hasLiveSyncSession && m_c.hasLiveSyncSession();
        content = new RemoteMissingView(m_remoteMissing, live, [this] { nudge(); });
    } else if (m_wrongEnvironment) {
        const bool live = m_c.hasLiveSyncSession && m_c.hasLiveSyncSession();
        content =
            new WrongEnvironmentView(m_wrongEnvironment, m_boundEnv.value_or(SyncEnvironment::dev),
                                     live, [this] { nudge(); });
    } else if (m_removal) {
        content = new DocumentRemovalView(m_removal);
    } else {
        // Reached when route set nothing, for example because there was no session to make the
        // model from. A click therefore opens a popover in any case.
        auto* line =
            syncui::secondaryText(QStringLiteral("Sync isn't available right now."), 0.95, nullptr);
        line->setObjectName(QStringLiteral("SyncChipUnavailable"));
        line->setWordWrap(false);
        line->setContentsMargins(20, 20, 20, 20);
        content = line;
    }
    // A refused save, a failed unbind or a binding given up is said above the panel or card.
    const auto& attention = m_pinned ? m_pinned->attention : std::nullopt;
    if (attention && !attention->sentence().isEmpty()) {
        // The box becomes the parent of both the sentence and the content, so when setContent
        // deletes the box later, the panel inside it goes too.
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 16, 0, 0);
        layout->setSpacing(0);
        auto* sentence = syncui::secondaryText(attention->sentence(), 0.9, box);
        sentence->setObjectName(QStringLiteral("SyncChipAttentionSentence"));
        sentence->setMaximumWidth(320);
        sentence->setContentsMargins(20, 0, 20, 0);
        layout->addWidget(sentence);
        layout->addWidget(content);
        content = box;
    }
    return content;
}

// The failed-rebind wording is read from m_rebindFailed while building, which is why a failure
// needs a rebuild to become visible.
QWidget* SyncStatusChipView::makeCard(SyncChipCard card) {
    const CardText text = cardText(card, m_rebindFailed);
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("SyncChipCard"));
    // The body's 280 plus a margin of 16 on each side: 312 in all.
    widget->setMaximumWidth(280 + 32);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(text.button.isEmpty() ? 6 : 8);
    auto* title = syncui::scaledText(text.title, 1.0, QFont::Medium, widget);
    title->setObjectName(QStringLiteral("SyncChipCardTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* body = syncui::secondaryText(text.body, 0.9, widget);
    body->setObjectName(QStringLiteral("SyncChipCardBody"));
    body->setFixedWidth(280);
    layout->addWidget(body);
    if (!text.button.isEmpty()) {
        auto* button = new QPushButton(text.button, widget);
        button->setObjectName(QStringLiteral("SyncChipCardButton"));
        button->setAutoDefault(false);
        button->setIcon(QIcon(sync_symbols::tinted(
            text.symbol, palette().color(QPalette::ButtonText), 14, devicePixelRatioF())));
        // The card is captured by value, so the button acts on the card it was drawn for, whatever
        // m_card holds by the time it is pressed.
        connect(button, &QPushButton::clicked, this, [this, card] { cardAction(card); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    return widget;
}

// Carries out a card's button. A change of opt-out is stored first, then recorded, and the model
// is nudged after that, so a fresh look at the state finds the new setting. An unset collaborator
// is skipped.
void SyncStatusChipView::cardAction(SyncChipCard card) {
    const auto toggled = [this](bool on) {
        if (m_c.recordDocumentToggled) {
            m_c.recordDocumentToggled(on);
        }
    };
    switch (card) {
        case SyncChipCard::sessionFailed:
            if (m_c.retrySession) {
                m_c.retrySession();
            }
            dismiss();
            return;
        case SyncChipCard::notSyncingYetWithFile:
            // The path is read from the model at the press and not at the click that opened the
            // card. If there is no file by then, nothing is recorded and the popover just closes.
            if (m_model && m_model->documentURL() && m_c.recordDocumentOptOut) {
                m_c.recordDocumentOptOut(*m_model->documentURL());
                toggled(false);
                nudge();
            }
            dismiss();
            return;
        case SyncChipCard::notSyncingYetUnsaved:
        case SyncChipCard::keptOffUnsaved: {
            // One branch serves both directions. From notSyncingYetUnsaved, off is true and the
            // toggle is recorded as false; from keptOffUnsaved, off is false and the toggle is
            // recorded as true.
            const bool off = card == SyncChipCard::notSyncingYetUnsaved;
            if (m_c.setUnsavedSyncOptOut) {
                m_c.setUnsavedSyncOptOut(off);
            }
            toggled(!off);
            nudge();
            dismiss();
            return;
        }
        case SyncChipCard::signIn:
            if (m_c.beginSignIn) {
                m_c.beginSignIn();
            }
            dismiss();
            return;
        // No toggle is recorded and the model isn't nudged: opening the settings changes nothing
        // about this script yet.
        case SyncChipCard::enableSync:
            if (m_c.openSyncSettings) {
                m_c.openSyncSettings();
            }
            dismiss();
            return;
        case SyncChipCard::rebind: {
            if (!m_model || !m_model->documentURL() || !m_c.rebindDocument) {
                return;
            }
            // The popover stays open while the file is bound; a second press binds again.
            QPointer<SyncStatusChipView> self(this);
            // The answer can come after the chip is gone. self has to be tested before toggled is
            // called, because toggled holds a plain this pointer.
            m_c.rebindDocument(*m_model->documentURL(), [self, toggled](bool bound) {
                if (!self) {
                    return;
                }
                if (bound) {
                    toggled(true);
                    self->nudge();
                    self->dismiss();
                } else if (self->m_popoverOpen && self->m_card == SyncChipCard::rebind) {
                    // Reached only while the rebind card is still the one on show. A late failure
                    // must not redraw a popover that has been closed or now holds something else.
                    self->m_rebindFailed = true;
                    self->rebuildPopover();
                }
            });
            return;
        }
        // These cards have no button, so nothing leads here; they are listed to keep the switch
        // complete without a default.
        case SyncChipCard::pausedCopy:
        case SyncChipCard::outboxCorrupted:
        case SyncChipCard::optedOut:
            return;
    }
}

// Hiding a visible popover reaches popoverClosed through hideEvent and the hidden signal. If the
// popover counts as open but isn't visible, no hide event would come, so the clean-up is called
// directly.
void SyncStatusChipView::dismiss() {
    if (m_popover->isVisible()) {
        m_popover->hide();  // popoverClosed follows
    } else if (m_popoverOpen) {
        popoverClosed();
    }
}

void SyncStatusChipView::nudge() {
    if (m_model) {
        m_model->nudge();
    }
}

// The flag makes a second call harmless and ignores a hide that belongs to no open popover. It is
// cleared before the signal goes out, so a listener that asks isPopoverVisible gets false.
void SyncStatusChipView::popoverClosed() {
    if (!m_popoverOpen) {
        return;
    }
    m_popoverOpen = false;
    m_pinned.reset();
    clearCards();
    emit popoverVisibilityChanged(false);
    // Without the pin the chip depends on the model again, so it may hide now if the model has had
    // nothing to show since the click.
    presentationChanged();
}

}  // namespace vivevod
