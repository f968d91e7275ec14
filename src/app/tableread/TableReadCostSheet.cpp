/*
 * Builds a window-modal dialog from the texts of the cost model and turns the user's answer into a
 * callback. Both ways out share m_answered: the Generate click and reject() each set it, and
 * whichever comes first decides, so at most one of the two callbacks runs, and only once. The
 * dialog closes before the callback is called.
 */
#include "tableread/TableReadCostSheet.h"

#include "casting/SheetStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

using namespace sheet_style;

TableReadCostSheet::TableReadCostSheet(TableReadCostSheetModel model,
                                       std::function<void()> onCancel,
                                       std::function<void()> onGenerate, QWidget* parent)
    : QDialog(parent),
      m_model(std::move(model)),
      m_onCancel(std::move(onCancel)),
      m_onGenerate(std::move(onGenerate)) {
    setObjectName(QStringLiteral("tableReadCostSheet"));
    setWindowTitle(QStringLiteral("Cloud Voices"));
    setWindowModality(Qt::WindowModal);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    root->addWidget(label(m_model.title(), TextStyle::title3));
    root->addWidget(label(m_model.summary(), TextStyle::body));
    if (m_model.needsConfirmation()) {
        root->addSpacing(4);
        m_confirmation = new QCheckBox(m_model.confirmationLabel(), this);
        root->addWidget(m_confirmation);
    }
    root->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // In a dialog a focused auto-default button takes over Return, so this keeps Return on
    // Generate even while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    m_generate = new QPushButton(m_model.generateTitle(), this);
    m_generate->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_generate);
    root->addLayout(buttons);
    root->addWidget(label(m_model.footnote, TextStyle::caption, Tone::secondary));

    // A fixed width; the height follows the wrapped texts.
    setFixedSize(420, root->hasHeightForWidth() ? root->totalHeightForWidth(420)
                                                : root->sizeHint().height());

    // Generate follows the box in both directions, so taking the tick away disables it again.
    if (m_confirmation != nullptr) {
        m_generate->setEnabled(false);
        connect(m_confirmation, &QCheckBox::toggled, m_generate, &QPushButton::setEnabled);
    }
    connect(m_cancel, &QPushButton::clicked, this, &TableReadCostSheet::reject);
    connect(m_generate, &QPushButton::clicked, this, [this] {
        if (m_answered) {
            return;
        }
        // Set before accept(), so a second click or a later reject() finds the question answered.
        m_answered = true;
        accept();
        if (m_onGenerate) {
            m_onGenerate();
        }
    });
}

void TableReadCostSheet::reject() {
    // The old value is kept because the flag must already be up while QDialog::reject() emits its
    // signals.
    const bool answered = m_answered;
    m_answered = true;
    QDialog::reject();
    if (!answered && m_onCancel) {
        m_onCancel();
    }
}

}  // namespace vivevod
