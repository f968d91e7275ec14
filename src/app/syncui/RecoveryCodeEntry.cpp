/*
 * Takes a typed recovery code from the form through a local parse and an asynchronous unlock
 * attempt to a result the user can read. The model owns the text and the phase; the view only
 * draws a presentation and reports edits, submits and cancels as signals. The section joins them:
 * view signals call the model, and the model's change signals push a fresh presentation and the
 * text back into the view. Finishing can remove the section while one of its handlers or an
 * attempt is still running, so the lifetimes and deferred calls here matter.
 */
#include "RecoveryCodeEntry.h"

#include "SyncUiWidgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod {

// Compares only the data that belongs to the kind: the parse error counts for a typo, the message
// for a failure, and leftovers in other fields are ignored. setPhase relies on this to decide
// whether to announce a change, so a new kind with data of its own needs a test here.
bool operator==(const RecoveryCodeEntryPhase& a, const RecoveryCodeEntryPhase& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == RecoveryCodeEntryPhase::Kind::rejected) {
        return a.rejection.kind == b.rejection.kind &&
               (a.rejection.kind != RecoveryCodeRejection::Kind::typo ||
                a.rejection.error == b.rejection.error);
    }
    return a.kind != RecoveryCodeEntryPhase::Kind::failed || a.message == b.message;
}

RecoveryCodeEntryPresentation RecoveryCodeEntryPresentation::make(
    const RecoveryCodeEntryPhase& phase, bool hasCode) {
    using Kind = RecoveryCodeEntryPhase::Kind;
    RecoveryCodeEntryPresentation p;
    p.title = QStringLiteral("Enter your recovery code");
    p.prompt = QStringLiteral(
        "Type the 25-character code from your Vivevod recovery kit. It's the backup for when a "
        "passkey or another device isn't available.");
    p.placeholder = QStringLiteral("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX");
    if (phase.kind == Kind::rejected) {
        p.errorMessage = phase.rejection.message();
        p.errorIsTerminal = phase.rejection.kind == RecoveryCodeRejection::Kind::notThisLibrary;
    } else if (phase.kind == Kind::failed) {
        p.errorMessage = phase.message;
    }
    p.isSubmitting = phase.kind == Kind::submitting;
    // A terminal error does not block another attempt; only an empty code or a running attempt
    // does.
    p.canSubmit = hasCode && !p.isSubmitting;
    return p;
}

// attemptUnlock must be callable, because submit invokes it without a test; onFinish may be empty.
RecoveryCodeEntryModel::RecoveryCodeEntryModel(AttemptUnlock attemptUnlock,
                                               std::function<void()> onFinish)
    : m_id(QUuid::createUuid()),
      m_attemptUnlock(std::move(attemptUnlock)),
      m_onFinish(std::move(onFinish)) {}

void RecoveryCodeEntryModel::setCode(const QString& code) {
    // The comparison ends the round trip of an edit: the view reports it, codeChanged refreshes
    // the view, and the view finds its text already equal.
    if (code != m_code) {
        m_code = code;
        emit codeChanged();
    }
    // Tested even when the text is unchanged, so setting the same code again also clears a typo or
    // failure. A submitting phase is left alone.
    const bool clears = m_phase.kind == RecoveryCodeEntryPhase::Kind::failed ||
                        (m_phase.kind == RecoveryCodeEntryPhase::Kind::rejected &&
                         m_phase.rejection.kind == RecoveryCodeRejection::Kind::typo);
    if (clears) {
        setPhase(RecoveryCodeEntryPhase::of(RecoveryCodeEntryPhase::Kind::editing));
    }
}

void RecoveryCodeEntryModel::setPhase(RecoveryCodeEntryPhase phase) {
    if (!(phase == m_phase)) {
        m_phase = std::move(phase);
        emit phaseChanged();
    }
}

RecoveryCodeEntryPresentation RecoveryCodeEntryModel::presentation() const {
    // Blanks alone count as no code, but the stored text keeps them and is parsed as typed.
    return RecoveryCodeEntryPresentation::make(m_phase, !m_code.trimmed().isEmpty());
}

// Nothing records that this has run: a cancel during an attempt calls it, and an unlocked outcome
// calls it again, so the callback has to bear a second call.
void RecoveryCodeEntryModel::finish() {
    if (m_onFinish) {
        m_onFinish();
    }
}

QCoro::Task<> RecoveryCodeEntryModel::submit() {
    // Keeps the model alive across the await, even if the form and its other owners go away
    // meanwhile. The model must therefore be held by a shared_ptr before submit is called;
    // otherwise this throws.
    const auto self = shared_from_this();
    if (m_phase.kind == RecoveryCodeEntryPhase::Kind::submitting) {
        co_return;
    }
    const auto parsed = parseTypedRecoveryCode(m_code);
    if (!parsed) {
        setPhase(RecoveryCodeEntryPhase::rejected(
            RecoveryCodeRejection{RecoveryCodeRejection::Kind::typo, parsed.error()}));
        co_return;
    }
    // Set before the await, so that the guard above turns away a second submit and the view
    // disables its field while the attempt runs.
    setPhase(RecoveryCodeEntryPhase::of(RecoveryCodeEntryPhase::Kind::submitting));
    const RecoveryCode code = *parsed;
    const RecoveryCodeUnlockOutcome outcome = co_await m_attemptUnlock(code);
    using Outcome = RecoveryCodeUnlockOutcome::Kind;
    switch (outcome.kind) {
        case Outcome::unlocked:
            // The phase changes before finish, so listeners see the success before the callback
            // may take the form down.
            setPhase(RecoveryCodeEntryPhase::of(RecoveryCodeEntryPhase::Kind::succeeded));
            finish();
            break;
        // Becomes the rejection that setCode does not clear, so the message stays while the user
        // edits and goes only with the next submit.
        case Outcome::wrongLibrary:
            setPhase(RecoveryCodeEntryPhase::rejected(
                RecoveryCodeRejection{RecoveryCodeRejection::Kind::notThisLibrary, {}}));
            break;
        // Closes the form without a message; the phase stays at submitting, so this model accepts
        // no further submit.
        case Outcome::unavailable:
            finish();
            break;
        case Outcome::failed:
            setPhase(RecoveryCodeEntryPhase::failed(outcome.message));
            break;
    }
}

RecoveryCodeEntryView::RecoveryCodeEntryView(const RecoveryCodeEntryPresentation& presentation,
                                             const QString& code, QWidget* parent)
    : QWidget(parent), m_presentation(presentation) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new syncui::CardSymbolView(syncui::CardSymbol::key, this), 0, Qt::AlignTop);
    QLabel* title = syncui::scaledText(presentation.title, 1.35, QFont::DemiBold, this);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    layout->addLayout(header);
    QLabel* prompt = syncui::secondaryText(presentation.prompt, 1.0, this);
    prompt->setObjectName(QStringLiteral("prompt"));
    layout->addWidget(prompt);

    auto* fieldStack = new QVBoxLayout;
    fieldStack->setSpacing(6);
    m_field = new QLineEdit(code, this);
    m_field->setObjectName(QStringLiteral("code"));
    m_field->setPlaceholderText(presentation.placeholder);
    m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_field->setAccessibleName(presentation.title);
    fieldStack->addWidget(m_field);
    m_error = syncui::scaledText(QString(), 0.85, QFont::Normal, this);
    m_error->setObjectName(QStringLiteral("error"));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xd7, 0x3a, 0x31));
    m_error->setPalette(errorPalette);
    fieldStack->addWidget(m_error);
    layout->addLayout(fieldStack);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_unlock = syncui::rowButton(QStringLiteral("Unlock"), true, this);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    QPushButton* cancel = syncui::rowButton(QStringLiteral("Cancel"), false, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    m_busy = new syncui::BusyIndicator(this);
    buttons->addWidget(m_unlock);
    buttons->addWidget(cancel);
    buttons->addWidget(m_busy);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    setMinimumWidth(360);
    setMaximumWidth(420);
    setAccessibleName(presentation.title);

    // textEdited fires for the user's typing only, not for setText, so text pushed in from the
    // model is not reported back as an edit.
    connect(m_field, &QLineEdit::textEdited, this, &RecoveryCodeEntryView::codeEdited);
    // Return submits even when the Unlock button is disabled: an empty field explains itself.
    connect(m_field, &QLineEdit::returnPressed, this, &RecoveryCodeEntryView::submitRequested);
    connect(m_unlock, &QPushButton::clicked, this, &RecoveryCodeEntryView::submitRequested);
    connect(cancel, &QPushButton::clicked, this, &RecoveryCodeEntryView::cancelRequested);
    // Has to come last: it dereferences the field, the error label, the Unlock button and the busy
    // indicator created above.
    setPresentation(presentation);
}

// Refreshes only what changes during an attempt: the error, the enabled states and the busy
// indicator. Title, prompt and placeholder keep the values given to the constructor.
void RecoveryCodeEntryView::setPresentation(const RecoveryCodeEntryPresentation& presentation) {
    m_presentation = presentation;
    m_field->setEnabled(!presentation.isSubmitting);
    m_error->setVisible(presentation.errorMessage.has_value());
    m_error->setText(presentation.errorMessage.value_or(QString()));
    // The spoken name says that the text is an error, which sighted users learn from the red
    // colour.
    m_error->setAccessibleName(presentation.errorMessage
                                   ? QStringLiteral("Error: ") + *presentation.errorMessage
                                   : QString());
    m_unlock->setEnabled(presentation.canSubmit);
    m_busy->setVisible(presentation.isSubmitting);
}

void RecoveryCodeEntryView::setCode(const QString& code) {
    // setText moves the cursor to the end, so without this test every refresh while typing in the
    // middle of the code would make the caret jump.
    if (m_field->text() != code) {
        m_field->setText(code);
    }
}

void RecoveryCodeEntryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is requested on the next turn of the event loop, after the show has been handled. With
    // the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
        }
    });
}

RecoveryCodeEntrySection::RecoveryCodeEntrySection(std::shared_ptr<RecoveryCodeEntryModel> model,
                                                   QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new RecoveryCodeEntryView(m_model->presentation(), m_model->code(), this);
    layout->addWidget(m_view);
    // The handlers capture a plain pointer because the section shares ownership of the model and
    // they are disconnected with it. A shared_ptr stored in the model's own connections would keep
    // the model alive forever.
    RecoveryCodeEntryModel* raw = m_model.get();
    auto refresh = [this, raw] {
        m_view->setPresentation(raw->presentation());
        m_view->setCode(raw->code());
    };
    // Both signals need the full refresh: a phase change alters error and busy state, and a code
    // change can turn canSubmit on or off.
    connect(raw, &RecoveryCodeEntryModel::phaseChanged, this, refresh);
    connect(raw, &RecoveryCodeEntryModel::codeChanged, this, refresh);
    connect(m_view, &RecoveryCodeEntryView::codeEdited, this,
            [raw](const QString& code) { raw->setCode(code); });
    connect(m_view, &RecoveryCodeEntryView::submitRequested, this,
            [weak = std::weak_ptr<RecoveryCodeEntryModel>(m_model)] {
                // The lock keeps the model alive for the call even if the section goes away during
                // it. The returned task is dropped; submit holds its own reference until the
                // attempt ends.
                if (const auto entry = weak.lock()) {
                    entry->submit();
                }
            });
    // Cancel closes the form on a later turn: the finish removes this very section.
    connect(m_view, &RecoveryCodeEntryView::cancelRequested, this,
            [weak = std::weak_ptr<RecoveryCodeEntryModel>(m_model)] {
                // The timer has no context object, so it still fires if the section is gone by
                // then; the weak pointer decides whether there is a model left to finish.
                QTimer::singleShot(0, [weak] {
                    if (const auto entry = weak.lock()) {
                        entry->finish();
                    }
                });
            });
}

}  // namespace vivevod
