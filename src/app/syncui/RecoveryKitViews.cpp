/*
 * Draws the recovery kit card from a presentation value and sends what the user does back to the
 * model as signals. The section asks its model for the current presentation and, when that differs
 * from the one on show, swaps in a whole new card; apart from the typed text, a card is not
 * updated in place. Presses and edits go from the card straight to the model, and a flow change it
 * reports comes back as a rebuild on a later turn of the event loop.
 */
#include "RecoveryKitViews.h"

#include "SyncUiWidgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// The code on a softly filled rounded box, centred.
class CodeBox : public QLabel {
  public:
    CodeBox(const QString& code, QWidget* parent) : QLabel(code, parent) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Scaled from the label's own point size: a 10 pt interface font gives a 16 pt code.
        mono.setPointSizeF(font().pointSizeF() * 1.6);
        setFont(mono);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(14, 10, 14, 10);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setAccessibleName(QStringLiteral("Recovery code ") + code);
    }

  protected:
    // The box is filled first and QLabel paints the text over it. The fill is the palette's text
    // colour at 8% opacity, so it follows light and dark themes without a colour of its own.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // Ended by hand because QLabel opens its own painter on this widget, and Qt allows one
        // active painter per paint device.
        painter.end();
        QLabel::paintEvent(event);
    }
};

}  // namespace

QString RecoveryKitView::title(RecoveryKitAction action) {
    using A = RecoveryKitAction;
    switch (action) {
        case A::createKit:
            return QStringLiteral("Make a recovery kit");
        case A::copyKit:
            return QStringLiteral("Copy code");
        case A::saveKit:
            return QStringLiteral("Save…");
        case A::printKit:
            return QStringLiteral("Print…");
        case A::savedIt:
            return QStringLiteral("I've saved this");
        case A::confirmCode:
            return QStringLiteral("Confirm");
        case A::showCodeAgain:
            return QStringLiteral("Show my code again");
        case A::retryEnrollment:
            return QStringLiteral("Try again");
        case A::retryRevocation:
            return QStringLiteral("Switch off the old code");
        case A::notNow:
            return QStringLiteral("Not now");
        case A::finish:
            return QStringLiteral("Done");
    }
    return {};
}

RecoveryKitView::RecoveryKitView(const RecoveryKitPresentation& presentation, const QString& entry,
                                 QWidget* parent)
    : QWidget(parent) {
    using Kind = RecoveryKitFlow::Stage::Kind;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    const auto symbol =
        presentation.stage.kind == Kind::done ? syncui::CardSymbol::seal : syncui::CardSymbol::key;
    layout->addWidget(syncui::cardHeader(symbol, presentation.title, presentation.statusLine,
                                         presentation.isBusy, std::nullopt, this));
    if (presentation.code) {
        auto* box = new CodeBox(*presentation.code, this);
        box->setObjectName(QStringLiteral("codeBox"));
        layout->addWidget(box);
    }
    QLabel* message = syncui::secondaryText(presentation.message, 1.0, this);
    message->setObjectName(QStringLiteral("message"));
    layout->addWidget(message);
    // Whether confirmCode is among the actions decides if there is a field; without it m_entry
    // stays null, which setEntry() allows for.
    if (presentation.actions.contains(RecoveryKitAction::confirmCode)) {
        auto* field = new QVBoxLayout;
        field->setSpacing(6);
        m_entry = new QLineEdit(entry, this);
        m_entry->setObjectName(QStringLiteral("entry"));
        m_entry->setPlaceholderText(presentation.entryPlaceholder.value_or(QString()));
        m_entry->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_entry->setAccessibleName(presentation.title);
        field->addWidget(m_entry);
        // textEdited fires for the user's typing but not for setText, so text the model pushes in
        // through setEntry() is not sent back to it.
        connect(m_entry, &QLineEdit::textEdited, this, &RecoveryKitView::entryEdited);
        connect(m_entry, &QLineEdit::returnPressed, this,
                [this] { emit perform(RecoveryKitAction::confirmCode); });
        if (presentation.entryError) {
            QLabel* error = syncui::scaledText(*presentation.entryError, 0.85, QFont::Normal, this);
            error->setObjectName(QStringLiteral("entryError"));
            QPalette red = error->palette();
            red.setColor(QPalette::WindowText, QColor(0xd7, 0x3a, 0x31));
            error->setPalette(red);
            field->addWidget(error);
        }
        layout->addLayout(field);
        // The cursor goes to the field as soon as the step shows.
        QTimer::singleShot(0, m_entry, [field = QPointer<QLineEdit>(m_entry)] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
    }
    // Builds one row of buttons. The click handler takes the action by value, as the loop variable
    // is gone when the button is pressed; addRow's own by-reference captures hold because it is
    // not used after the constructor.
    auto addRow = [&](const QList<RecoveryKitAction>& actions, bool firstProminent,
                      const QString& name) {
        auto* rowWidget = new QWidget(this);
        rowWidget->setObjectName(name);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        for (int i = 0; i < actions.size(); ++i) {
            const RecoveryKitAction action = actions[i];
            QPushButton* button =
                syncui::rowButton(title(action), firstProminent && i == 0, rowWidget);
            connect(button, &QPushButton::clicked, this, [this, action] { emit perform(action); });
            row->addWidget(button);
        }
        row->addStretch(1);
        layout->addWidget(rowWidget);
        return rowWidget;
    };
    if (!presentation.artifactActions.isEmpty()) {
        addRow(presentation.artifactActions, false, QStringLiteral("kitButtons"));
    }
    if (!presentation.actions.isEmpty()) {
        QWidget* flowRow = addRow(presentation.actions, true, QStringLiteral("flowButtons"));
        // A busy flow blocks its own steps, while the artifact row above stays usable.
        flowRow->setEnabled(!presentation.isBusy);
    }
    layout->addStretch(1);
    setMinimumWidth(360);
    setMaximumWidth(460);
    setAccessibleName(presentation.title + QStringLiteral(", ") + presentation.statusLine);
}

void RecoveryKitView::setEntry(const QString& entry) {
    // Equal text is left alone because setText moves the cursor to the end, which would disturb
    // someone typing in the middle when their own edit comes back from the model.
    if (m_entry && m_entry->text() != entry) {
        m_entry->setText(entry);
    }
}

RecoveryKitSection::RecoveryKitSection(RecoveryKitModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A button of the old card may still be handling its click: rebuild on the next turn.
    connect(model, &RecoveryKitModel::flowChanged, this,
            [this] { QTimer::singleShot(0, this, &RecoveryKitSection::rebuild); });
    connect(model, &RecoveryKitModel::entryChanged, this, [this] {
        if (m_view && m_model) {
            m_view->setEntry(m_model->entry());
        }
    });
    rebuild();
}

void RecoveryKitSection::rebuild() {
    const auto presentation = m_model ? m_model->presentation() : std::nullopt;
    // An unchanged card is kept, with its focus and cursor. When several rebuilds are queued for
    // one change, the later ones stop here.
    if (m_view && presentation == m_shown) {
        return;
    }
    if (m_view) {
        // Hidden at once so that the old card does not show beside the new one while its deletion
        // waits for the event loop.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    m_shown = presentation;
    if (!presentation) {
        return;
    }
    // The model's entry seeds the new field, so typed text survives the swap of cards.
    m_view = new RecoveryKitView(*presentation, m_model->entry(), this);
    connect(m_view, &RecoveryKitView::perform, m_model.data(), &RecoveryKitModel::perform);
    connect(m_view, &RecoveryKitView::entryEdited, m_model.data(), &RecoveryKitModel::setEntry);
    m_layout->addWidget(m_view);
    m_view->show();
}

}  // namespace vivevod
