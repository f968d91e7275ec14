/*
 * Builds the modal question that must be answered before script lines go to cloud voices, and
 * reports the answer through one of two callbacks. The constructor lays out one block per
 * disclosure of the model, then wires the two buttons. Declining goes through the virtual
 * reject(), which is also where QDialog sends Escape and a closed window, while confirming goes
 * through accept(). Both paths share `m_answered`, so a sheet that is already answered does not
 * report a decline as well.
 */
#include "casting/CloudConsentSheet.h"

#include "casting/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

using namespace sheet_style;

CloudConsentSheet::CloudConsentSheet(CloudConsentSheetModel model, std::function<void()> onDecline,
                                     std::function<void()> onConfirm, QWidget* parent)
    : QDialog(parent),
      m_model(std::move(model)),
      m_onDecline(std::move(onDecline)),
      m_onConfirm(std::move(onConfirm)) {
    setObjectName(QStringLiteral("cloudConsentSheet"));
    setWindowTitle(QStringLiteral("Cloud Voices"));
    setWindowModality(Qt::WindowModal);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(14);

    root->addWidget(label(m_model.title, TextStyle::headline));
    root->addWidget(label(QStringLiteral("Cloud voices read the script on a server, not on this "
                                         "computer. Here is where the lines go:"),
                          TextStyle::callout, Tone::secondary));
    for (const CloudConsentSheetModel::Disclosure& disclosure : m_model.disclosures) {
        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("disclosure.") + disclosure.vendor);
        block->setAccessibleName(disclosure.name + QStringLiteral(". ") + disclosure.sentence);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addWidget(label(disclosure.name, TextStyle::bodySemibold));
        column->addWidget(label(disclosure.sentence, TextStyle::callout));
        root->addWidget(block);
    }
    root->addWidget(label(QStringLiteral("Only the dialogue and action of the scenes you play are "
                                         "sent — not the file, the title page or your notes. "
                                         "Voices on this computer send nothing."),
                          TextStyle::caption, Tone::secondary));
    root->addWidget(label(QStringLiteral("Change this later in Settings ▸ Voice ▸ Scripts allowed "
                                         "to use cloud voices."),
                          TextStyle::caption, Tone::tertiary));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_decline = new QPushButton(QStringLiteral("Keep on this computer"), this);
    // With autoDefault off, this button does not become the default when it takes focus, so Return
    // stays with the confirm button.
    m_decline->setAutoDefault(false);
    m_confirm = new QPushButton(QStringLiteral("Use cloud voices"), this);
    m_confirm->setDefault(true);
    buttons->addWidget(m_decline);
    buttons->addWidget(m_confirm);
    root->addLayout(buttons);

    // A fixed width; the height follows the wrapped texts.
    setFixedSize(460, root->hasHeightForWidth() ? root->totalHeightForWidth(460)
                                                : root->sizeHint().height());

    connect(m_decline, &QPushButton::clicked, this, &CloudConsentSheet::reject);
    // The flag is set before accept(), so a reject() that arrives while or after the dialog closes
    // no longer counts as a decline. The callback runs last, when the dialog already has its
    // result.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        m_answered = true;
        accept();
        if (m_onConfirm) {
            m_onConfirm();
        }
    });
}

// Reads the old flag before setting it: the first call reports the decline, and a second call, or
// one after a confirmation, only closes the dialog.
void CloudConsentSheet::reject() {
    const bool answered = m_answered;
    m_answered = true;
    QDialog::reject();
    if (!answered && m_onDecline) {
        m_onDecline();
    }
}

}  // namespace vivevod
