/*
 * Builds the Sync settings page out of plain widgets from the model's presentation and sends
 * clicks back to the model. Data goes one way: a signal from the model, the recovery kit or the
 * sign-in state schedules a rebuild, which discards the old content widget and lays out a new one
 * from a fresh presentation. No section is ever updated in place, so state that must outlast a
 * rebuild belongs in the model or in the pane's own members. Each rebuild ends by matching the two
 * modal dialogs to the model; they are children of the pane, not of the page, so a rebuild leaves
 * them open.
 */
#include "SyncSettingsPane.h"

#include "LockedLibrary.h"
#include "LockedLibraryPresentation.h"
#include "RecoveryCodeEntry.h"
#include "RecoveryKitViews.h"
#include "SyncUiWidgets.h"

#include "docsync/SyncPullPasses.h"
#include "platform/AuthSignals.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEnrollment.h"
#include "syncsession/SyncedCloudLibrary.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod {

namespace {

constexpr qreal kCaption = 0.85;

// Returns the box and hands its layout back through `layout`, which must not be null. The box owns
// the layout; the caller still has to add the box to the page.
QGroupBox* paneSection(const QString& title, QWidget* parent, QVBoxLayout** layout) {
    auto* box = new QGroupBox(title, parent);
    *layout = new QVBoxLayout(box);
    (*layout)->setSpacing(8);
    return box;
}

// Wrapping lets a long message grow downwards instead of widening the page, and the text can be
// selected with the mouse for copying.
QLabel* captionText(const QString& text, QWidget* parent) {
    QLabel* label = syncui::secondaryText(text, kCaption, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// The pane comes back without a parent, so the caller has to give it one or delete it. The model
// keeps `enrollment` by reference, so the coordinator must outlive the pane. The model is the
// context of the connections made here, so they end when the pane takes it down.
SyncSettingsPane* SyncSettingsPane::live(SyncBootstrapper& bootstrapper,
                                         SyncEnrollmentCoordinator& enrollment) {
    auto* model =
        new SyncSettingsModel(SyncSettingsModel::Services::live(bootstrapper), enrollment);
    auto* pane = new SyncSettingsPane(model);
    // A new session (sync turned on or off, another account) changes every input.
    connect(&bootstrapper, &SyncBootstrapper::sessionChanged, model,
            &SyncSettingsModel::inputsChanged);
    // A pass may have taken in, or left waiting, a newer version of a script.
    connect(&SyncPullPasses::shared(), &SyncPullPasses::passFinished, model,
            &SyncSettingsModel::pullFinished);
    // The synced library's list names the new scripts that wait.
    connect(&SyncedCloudLibrary::shared(), &SyncedCloudLibrary::documentsChanged, model,
            &SyncSettingsModel::pullFinished);
    return pane;
}

SyncSettingsPane::SyncSettingsPane(SyncSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    // The pane takes ownership of the model, which `live` creates without a parent.
    m_model->setParent(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The page follows the width of the viewport, which is what makes the captions wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    m_layout = new QVBoxLayout(page);
    m_layout->setContentsMargins(20, 16, 20, 16);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // The model's two signals and the kit's one all end in the same deferred rebuild, so several
    // of them arriving together cost a single pass.
    connect(m_model, &SyncSettingsModel::changed, this, &SyncSettingsPane::scheduleRebuild);
    connect(m_model, &SyncSettingsModel::inputsChanged, this, &SyncSettingsPane::scheduleRebuild);
    connect(&m_model->recoveryKit(), &RecoveryKitModel::flowChanged, this,
            &SyncSettingsPane::scheduleRebuild);
    // A turn-on asked for while signed out is carried out once the writer has signed in.
    connect(&AuthSignals::shared(), &AuthSignals::signedInDidChange, this, [this] {
        m_model->signInStateDidChange();
        scheduleRebuild();
    });
    // The first build runs directly, so the page has its content before the pane is first shown.
    rebuild();
}

// Runs at every show, not just the first, so a session that came up while the pane was hidden is
// picked up the next time. The zero timer puts the work after the show event, and with the pane as
// its context it is dropped if the pane goes first.
void SyncSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Attaches the locked-library screen to the session, once there is one.
    QTimer::singleShot(0, this, [this] { m_model->prepareLockedLibrary(); });
}

// Merges requests: if one click leads to three calls, the first sets the flag and starts the
// timer, the other two find the flag set, and one rebuild follows.
void SyncSettingsPane::scheduleRebuild() {
    // Changes arrive while a button of the old page is still handling its click.
    if (!m_rebuildPending) {
        m_rebuildPending = true;
        QTimer::singleShot(0, this, &SyncSettingsPane::rebuild);
    }
}

void SyncSettingsPane::rebuild() {
    // Cleared before any work, so that a change signalled during the build schedules another pass
    // instead of being swallowed.
    m_rebuildPending = false;
    if (m_content) {
        // Deletion waits for the event loop, so the old page is hidden at once to keep it from
        // showing beside the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    // One snapshot feeds most of the page. It dies with this call, so the click handlers below
    // copy the action or row they need.
    const SyncSettingsPresentation p = m_model->presentation();
    const auto actionRow = [this](const QList<SyncSettingsAction>& actions, QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 0);
        for (const SyncSettingsAction action : actions) {
            QPushButton* button = syncui::rowButton(syncSettingsActionTitle(action), false, row);
            connect(button, &QPushButton::clicked, m_model, [this, action] {
                // The rebuild is requested after every action, so the page catches up even when
                // the model emits nothing.
                m_model->perform(action);
                scheduleRebuild();
            });
            line->addWidget(button);
        }
        line->addStretch();
        return row;
    };

    // The sync switch.
    {
        const SyncDefaultControl& control = p.defaultControl;
        QVBoxLayout* box = nullptr;
        QGroupBox* section = paneSection({}, m_content, &box);
        if (control.form == SyncDefaultControl::Form::setting) {
            auto* toggle = new QCheckBox(control.title, section);
            toggle->setObjectName(QStringLiteral("syncSwitch"));
            // Set before the signal is connected; otherwise drawing a switch that is already on
            // would call `turnOn`. An unknown value shows as off.
            toggle->setChecked(control.isOn.value_or(false));
            connect(toggle, &QCheckBox::toggled, m_model, [this](bool on) {
                if (on) {
                    m_model->turnOn();
                } else {
                    m_model->perform(SyncSettingsAction::declineSync);
                }
                // Redraws the switch from the model, so if the request did not take effect the box
                // returns to the state the model reports.
                scheduleRebuild();
            });
            box->addWidget(toggle);
            auto* status = new QHBoxLayout;
            status->addWidget(new QLabel(tr("Status"), section));
            status->addStretch();
            status->addWidget(syncui::secondaryText(control.statusLine, 1.0, section));
            box->addLayout(status);
        } else {
            auto* status = new QHBoxLayout;
            status->addWidget(new QLabel(control.title, section));
            status->addStretch();
            status->addWidget(syncui::secondaryText(control.statusLine, 1.0, section));
            box->addLayout(status);
        }
        box->addWidget(captionText(control.message, section));
        if (!control.choices.isEmpty()) {
            box->addWidget(actionRow(control.choices, section));
        }
        stack->addWidget(section);
    }

    // The locked library, once the model attached one.
    if (LockedLibraryModel* locked = m_model->lockedLibrary()) {
        QWidget* shown = nullptr;
        // A recovery-code entry in progress takes the place of the card. Without one, the card
        // depends on the session's state, and where `make` yields none nothing is added.
        if (const auto& entry = locked->recoveryEntry()) {
            shown = new RecoveryCodeEntrySection(entry, m_content);
        } else if (const auto& session = locked->session()) {
            if (const auto card = LockedLibraryPresentation::make(
                    session->state(), locked->wrapKinds(), QDateTime::currentDateTime())) {
                auto* view = new LockedLibraryView(*card, m_content);
                connect(view, &LockedLibraryView::perform, locked, &LockedLibraryModel::perform);
                shown = view;
            }
        }
        if (shown) {
            stack->addWidget(shown);
            // The content widget is the context, so the connection goes away with this page; with
            // the pane as context, one more would pile up at each rebuild.
            connect(locked, &LockedLibraryModel::recoveryEntryChanged, m_content,
                    [this] { scheduleRebuild(); });
        }
    }

    // Turn-on-sync progress. A run that failed or was closed has nothing left to say once sync
    // is on by another way (this computer unlocked the library with its recovery code).
    const SyncEnrollmentPhase::Kind run = m_model->enrollment().phase().kind;
    const auto state = m_model->inputs().state;
    // For example, a failed run with the session ready shows nothing, while the same failed run
    // with no session state keeps its view, so the writer can still read it.
    const bool runIsOver =
        (run == SyncEnrollmentPhase::Kind::failed || run == SyncEnrollmentPhase::Kind::canceled) &&
        state && state->kind == SyncSessionState::Kind::ready;
    if (const auto flow = runIsOver
                              ? std::nullopt
                              : SyncEnrollmentPresentation::of(m_model->enrollment().phase())) {
        auto* view = new SyncEnrollmentView(*flow, {}, m_content);
        connect(view, &SyncEnrollmentView::perform, m_model, [this](SyncEnrollmentAction action) {
            // Saving the kit goes through the model, which also owns the kit's flow; the other
            // actions go straight to the coordinator.
            if (action == SyncEnrollmentAction::saveRecoveryKit) {
                m_model->saveRecoveryKitFromEnrollment();
            } else {
                m_model->enrollment().perform(action);
            }
        });
        stack->addWidget(view);
    }

    // The account, unless its address is known.
    if (!p.account.email) {
        QVBoxLayout* box = nullptr;
        QGroupBox* section = paneSection(p.account.title, m_content, &box);
        box->addWidget(captionText(p.account.message, section));
        if (!p.account.actions.isEmpty()) {
            box->addWidget(actionRow(p.account.actions, section));
        }
        stack->addWidget(section);
    }

    // The recovery kit, or its replacement when one is offered; never both.
    {
        // The replacement's action alone decides, and title, message and button then come from the
        // same source. With neither action set, the ordinary title and message appear without a
        // button.
        const bool replacing = p.recoveryKitReissue.action.has_value();
        const QString& title = replacing ? p.recoveryKitReissue.title : p.recoveryKit.title;
        const QString& message = replacing ? p.recoveryKitReissue.message : p.recoveryKit.message;
        const auto action = replacing ? p.recoveryKitReissue.action : p.recoveryKit.action;
        QVBoxLayout* box = nullptr;
        QGroupBox* section = paneSection(title, m_content, &box);
        box->addWidget(captionText(message, section));
        if (action) {
            box->addWidget(actionRow({*action}, section));
        }
        stack->addWidget(section);
    }

    // The account's devices.
    {
        QVBoxLayout* box = nullptr;
        QGroupBox* section = paneSection(tr("Devices"), m_content, &box);
        if (p.devicesNote) {
            box->addWidget(captionText(*p.devicesNote, section));
        }
        for (const SyncDeviceRow& row : p.devices) {
            box->addWidget(deviceRow(row, section));
        }
        if (const auto& done = m_model->revokeCompletion()) {
            QLabel* label = captionText(*done, section);
            label->setObjectName(QStringLiteral("revokeCompletion"));
            box->addWidget(label);
        }
        if (const auto& failed = m_model->revokeError()) {
            QLabel* label = captionText(*failed, section);
            label->setObjectName(QStringLiteral("revokeError"));
            label->setStyleSheet(QStringLiteral("color: #d93025;"));
            box->addWidget(label);
        }
        stack->addWidget(section);
    }
    stack->addStretch();
    m_layout->addWidget(m_content);
    // Makes the new page appear within this pass when the pane is already visible.
    m_content->show();
    // Comes last on every pass, so a change to the row being confirmed or to the kit's flow
    // reaches the dialogs by the same route as the page.
    followModals();
}

// Builds one device's row: name and optional badge, a detail line, then either a revoke button or
// the reason it is refused.
QWidget* SyncSettingsPane::deviceRow(const SyncDeviceRow& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("device:") + row.deviceId);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(new QLabel(row.name, widget));
    if (row.isThisComputer) {
        QLabel* badge = syncui::scaledText(tr("This computer"), 0.75, QFont::Normal, widget);
        QColor fill = widget->palette().color(QPalette::Highlight);
        // A faint tint of the theme's highlight colour: a highlight of 48, 128, 208 becomes those
        // three values with an alpha of about 0.18. It is read when the row is built.
        fill.setAlphaF(0.18f);
        badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 7px; "
                                            "padding: 1px 6px;")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alphaF()));
        nameLine->addWidget(badge);
    }
    nameLine->addStretch();
    words->addLayout(nameLine);
    // A label "Linux" with the line "Seen today" gives "Linux · Seen today"; without a last-seen
    // line the label stands alone, with no separator.
    const QString detail = row.lastSeenLine
                               ? row.platformLabel + QStringLiteral(" \u00b7 ") + *row.lastSeenLine
                               : row.platformLabel;
    words->addWidget(captionText(detail, widget));
    line->addLayout(words, 1);
    if (row.revocation.isOffered()) {
        auto* revoke = new QPushButton(tr("Revoke Access"), widget);
        // Inside a dialog, Qt lets Enter press an auto-default button; turning that off keeps a
        // stray Enter from starting a revocation.
        revoke->setAutoDefault(false);
        QPalette destructive = revoke->palette();
        destructive.setColor(QPalette::ButtonText, QColor(0xe0, 0x3a, 0x2f));
        revoke->setPalette(destructive);
        // The click only asks for confirmation: the model stores the row, and the dialog opened
        // from `followModals` decides whether anything is revoked.
        connect(revoke, &QPushButton::clicked, m_model,
                [this, row] { m_model->requestRevocation(row); });
        line->addWidget(revoke, 0, Qt::AlignTop);
    }
    column->addLayout(line);
    if (const auto* refusal = row.revocation.refusal()) {
        column->addWidget(captionText(refusal->explanation, widget));
    }
    return widget;
}

// Compares what the model wants with what is open and opens or closes only on a difference, so
// repeated calls are harmless. Both dialogs delete themselves on closing, so the members that
// point to them have to read as null afterwards for the next one to open.
void SyncSettingsPane::followModals() {
    // The revocation dialog is up while the model holds a row being confirmed.
    const auto& confirming = m_model->confirmingRevocation();
    if (confirming && !m_confirmation) {
        // A copy, because `confirming` refers to the model's own field, which can be reset while
        // the dialog is still up. `texts` points into this copy, and the row must be one whose
        // revocation is offered, since its confirmation is dereferenced unchecked.
        const SyncDeviceRow row = *confirming;
        const SyncRevokeConfirmation& texts = *row.revocation.confirmation();
        auto* dialog = new QMessageBox(QMessageBox::Warning, texts.prompt, texts.prompt,
                                       QMessageBox::NoButton, this);
        dialog->setInformativeText(texts.message);
        dialog->setWindowModality(Qt::WindowModal);
        QPushButton* confirm =
            dialog->addButton(texts.confirmButtonTitle, QMessageBox::DestructiveRole);
        QPushButton* dismiss = dialog->addButton(texts.dismissButtonTitle, QMessageBox::RejectRole);
        // Enter dismisses by default, so revoking takes a deliberate choice of the other button.
        dialog->setDefaultButton(dismiss);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QMessageBox::finished, m_model, [this, dialog, confirm, row] {
            if (dialog->clickedButton() == confirm) {
                // Nothing is done on completion here, because the outcome is read from the model's
                // completion and error texts at a later rebuild.
                QCoro::connect(m_model->revoke(row), m_model, [] {});
            } else {
                // Also reached when the dialog is closed from code because the model had already
                // dropped the row; clearing it again then changes nothing.
                m_model->setConfirmingRevocation(std::nullopt);
            }
        });
        m_confirmation = dialog;
        // Returns at once, unlike `exec`, so the rebuild that led here can finish while the dialog
        // is up.
        dialog->open();
    } else if (!confirming && m_confirmation) {
        m_confirmation->close();
    }

    // The recovery-kit sheet is up while the kit model's flow has a card.
    RecoveryKitModel& kit = m_model->recoveryKit();
    if (kit.presentation() && !m_kitSheet) {
        auto* sheet = new QDialog(this);
        sheet->setWindowTitle(tr("Recovery kit"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(new RecoveryKitSection(&kit, sheet));
        sheet->setFixedWidth(460);
        // However the sheet is closed, the kit's flow is dismissed with it; otherwise the flow
        // would still have a card and the next rebuild would open the sheet again.
        connect(sheet, &QDialog::finished, &kit, [&kit] { kit.dismiss(); });
        m_kitSheet = sheet;
        sheet->open();
    } else if (!kit.presentation() && m_kitSheet) {
        m_kitSheet->close();
    }
}

}  // namespace vivevod
