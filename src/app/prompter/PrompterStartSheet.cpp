/*
 * Builds a window-modal dialog whose widgets show a model's choices and write the user's picks
 * back to it. Control runs in a loop: a pick changes the model, the model's changed signal runs
 * sync, and sync sets the widgets from the model again. The rows are built once in the
 * constructor; afterwards only their state, text and visibility change. Starting, cancelling and
 * withdrawing share the flag m_answered, which lets the owner hear one answer at most.
 */
#include "prompter/PrompterStartSheet.h"

#include "prompter/PrompterControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

namespace {

struct CardText {
    const char* symbol;
    const char* title;
    const char* subtitle;
};

// fullScreen uses the return after the switch, so a value outside the enum gets the full-screen
// card too.
CardText cardText(PrompterSettings::Layout layout) {
    switch (layout) {
        case PrompterSettings::Layout::dynamicIsland:
            return {"video.bubble", "Island", "At the camera, for a call"};
        case PrompterSettings::Layout::overlay:
            return {"macwindow.on.rectangle", "Overlay", "A panel you place anywhere"};
        case PrompterSettings::Layout::fullScreen:
            break;
    }
    return {"camera", "Full Screen", "The whole screen, for a self-tape"};
}

// Every value but nobody gets the reading text, peopleOnCall included, in line with
// PrompterSettings::normalized.
QString otherPartsText(PrompterSettings::OtherParts parts) {
    return parts == PrompterSettings::OtherParts::nobody ? QStringLiteral("Nobody")
                                                         : QStringLiteral("Vivevod reads them");
}

QString advanceText(PrompterSettings::Advance advance) {
    switch (advance) {
        case PrompterSettings::Advance::followVoice:
            return QStringLiteral("Follow my voice");
        case PrompterSettings::Advance::steadyScroll:
            return QStringLiteral("Steady scroll");
        case PrompterSettings::Advance::manual:
            break;
    }
    return QStringLiteral("Manual");
}

// A layout card: its title and subtitle over a rounded plate, stroked when selected.
class PrompterLayoutCard : public QPushButton {
  public:
    explicit PrompterLayoutCard(PrompterSettings::Layout layout) {
        const CardText text = cardText(layout);
        setText(QString::fromUtf8(text.title));
        m_subtitle = QString::fromUtf8(text.subtitle);
        setCheckable(true);
        setFlat(true);
        setMinimumHeight(96);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The subtitle is painted by hand and is not part of the button's text, so a screen reader
        // gets it from here.
        setAccessibleDescription(m_subtitle);
    }

  protected:
    // Draws the whole card itself instead of calling the button style: the plate first, then the
    // title in the upper half and the subtitle in the lower half.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor fill = isChecked() ? accent : palette().color(QPalette::Text);
        fill.setAlphaF(isChecked() ? 0.18f : 0.08f);
        // The 1.5 wide outline reaches 0.75 beyond the plate's edge; the inset of 1 keeps it
        // inside the widget, where it is not clipped.
        const QRectF plate = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(isChecked() ? QPen(accent, 1.5) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(plate, 10, 10);
        QFont title = font();
        title.setWeight(QFont::Medium);
        p.setFont(title);
        p.setPen(palette().color(QPalette::Text));
        // At a height of 96 the inner area runs from y 11 to 85: the title sits on the bottom of
        // 11 to 48 and the subtitle starts at 52.
        const QRectF inner = plate.adjusted(6, 10, -6, -10);
        p.drawText(inner.adjusted(0, 0, 0, -inner.height() / 2), Qt::AlignHCenter | Qt::AlignBottom,
                   text());
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        p.setFont(caption);
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(inner.adjusted(0, inner.height() / 2 + 4, 0, 0),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);
    }

  private:
    QString m_subtitle;
};

}  // namespace

QString PrompterStartSheet::cardTitle(PrompterSettings::Layout layout) {
    return QString::fromUtf8(cardText(layout).title);
}

// The widgets get their parent when the layouts take them, so the raw pointers kept in members do
// not own them. The model is not owned either: m_model becomes null when the model is destroyed,
// which is why the handlers test it first.
PrompterStartSheet::PrompterStartSheet(PrompterStartSheetModel& model,
                                       std::function<void()> onStart,
                                       std::function<void()> onCancel,
                                       std::function<void()> onChoicesChanged, QWidget* parent)
    : QDialog(parent),
      m_model(&model),
      m_onStart(std::move(onStart)),
      m_onCancel(std::move(onCancel)),
      m_onChoicesChanged(std::move(onChoicesChanged)) {
    setWindowTitle(QStringLiteral("Prompter"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    auto* title = new QLabel(QStringLiteral("Prompter"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    for (const auto layout : PrompterSettings::offeredLayouts) {
        auto* card = new PrompterLayoutCard(layout);
        // with() can change more than the layout: picking the island during steady scroll also
        // turns the advance to followVoice. The signal is clicked and not toggled because
        // setChecked in sync emits toggled and would come back here.
        connect(card, &QPushButton::clicked, this, [this, layout] {
            if (m_model) {
                changeSettings(m_model->settings().with(layout));
            }
        });
        // Cards are kept in the order of offeredLayouts; sync and layoutCard pair the two by
        // index.
        m_cards.push_back(card);
        cards->addWidget(card);
    }
    column->addLayout(cards);

    auto* form = new QFormLayout;
    auto* partsHeading = new QLabel(QStringLiteral("Your part"));
    QFont headline = partsHeading->font();
    headline.setWeight(QFont::DemiBold);
    partsHeading->setFont(headline);
    form->addRow(partsHeading);
    m_parts = new QWidget;
    // A plain QWidget accepts no focus by default; showEvent relies on this to put the focus on
    // the list.
    m_parts->setFocusPolicy(Qt::StrongFocus);
    m_parts->setAccessibleName(QStringLiteral("Your part"));
    auto* partsColumn = new QVBoxLayout(m_parts);
    partsColumn->setContentsMargins(0, 0, 0, 0);
    partsColumn->setSpacing(4);
    if (model.characters().empty()) {
        auto* none = new QLabel(QStringLiteral("No one speaks in this script yet."));
        none->setForegroundRole(QPalette::PlaceholderText);
        partsColumn->addWidget(none);
    }
    for (const QString& name : model.characters()) {
        auto* box = new QCheckBox(LineSegmenter::titleCaseWords(name));
        // The label is title-cased, so the name as the model spells it is kept here for sync and
        // partBox to look up.
        box->setProperty("vivevod.character", name);
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            // toggle flips the part, so it may run only when box and model disagree. A box
            // switched on for a name already in mine() changes nothing; without the test it would
            // remove the part.
            if (m_model && m_model->mine().contains(name) != on) {
                m_model->toggle(name);
            }
        });
        m_partBoxes.push_back(box);
        partsColumn->addWidget(box);
    }
    form->addRow(m_parts);

    m_display = new QComboBox;
    for (const auto& display : model.displays()) {
        m_display->addItem(display.name, display.id);
    }
    m_displayLabel = new QLabel(QStringLiteral("Display"));
    form->addRow(m_displayLabel, m_display);
    // activated is emitted for a user's pick but not for setCurrentIndex, so sync can set the
    // pickers without writing to the model again.
    connect(m_display, &QComboBox::activated, this, [this](int index) {
        if (m_model) {
            m_model->setDisplayId(m_display->itemData(index).toInt());
        }
    });

    m_otherParts = new QComboBox;
    for (const auto parts : PrompterSettings::offeredOtherParts) {
        // The enum value travels as the item's data, so reading a pick does not depend on the text
        // or the row's position.
        m_otherParts->addItem(otherPartsText(parts), int(parts));
    }
    form->addRow(QStringLiteral("Other parts"), m_otherParts);
    connect(m_otherParts, &QComboBox::activated, this, [this](int index) {
        if (m_model) {
            PrompterSettings settings = m_model->settings();
            settings.otherParts =
                PrompterSettings::OtherParts(m_otherParts->itemData(index).toInt());
            changeSettings(settings);
        }
    });
    m_cost = new QLabel;
    m_cost->setForegroundRole(QPalette::PlaceholderText);
    m_cost->setWordWrap(true);
    form->addRow(m_cost);

    m_advance = new QComboBox;
    for (const auto advance : PrompterSettings::offeredAdvances) {
        m_advance->addItem(advanceText(advance), int(advance));
    }
    form->addRow(QStringLiteral("Advance"), m_advance);
    connect(m_advance, &QComboBox::activated, this, [this](int index) {
        if (m_model) {
            PrompterSettings settings = m_model->settings();
            settings.advance = PrompterSettings::Advance(m_advance->itemData(index).toInt());
            changeSettings(settings);
        }
    });
    column->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_start = new QPushButton(QStringLiteral("Start"));
    m_start->setDefault(true);
    m_start->setAutoDefault(true);
    // An auto-default button becomes the default one when it gains focus; with this off, Cancel
    // does not take that role from Start.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_start);
    column->addLayout(buttons);
    // Both buttons lead to the overrides below, as does Escape through QDialog, so each way out
    // meets the same checks.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_start, &QPushButton::clicked, this, &QDialog::accept);

    connect(&model, &PrompterStartSheetModel::changed, this,
            [this](PrompterStartSheetModel::Property property) {
                // The widgets are brought up to date before the owner is called. Only a change of
                // parts is reported here, because changeSettings reports the settings itself and
                // the owner would otherwise hear of them twice.
                sync();
                if (property == PrompterStartSheetModel::Property::mine && m_onChoicesChanged) {
                    m_onChoicesChanged();
                }
            });
    // No changed signal has arrived yet, so the first state is set directly.
    sync();
}

// The common path for layout, other parts and advance: stores the settings and tells the owner,
// but only if they differ from the model's.
void PrompterStartSheet::changeSettings(PrompterSettings settings) {
    if (!m_model) {
        return;
    }
    // The preset takes part in the comparison below, so it must be matched to the new choices
    // first; otherwise an outdated preset would be stored with them.
    settings.refreshPreset();
    if (settings == m_model->settings()) {
        return;
    }
    m_model->setSettings(settings);
    if (m_onChoicesChanged) {
        m_onChoicesChanged();
    }
}

// Gives null for a layout that is not among offeredLayouts.
QPushButton* PrompterStartSheet::layoutCard(PrompterSettings::Layout layout) const {
    for (std::size_t i = 0; i < PrompterSettings::offeredLayouts.size(); ++i) {
        if (PrompterSettings::offeredLayouts[i] == layout) {
            return m_cards[i];
        }
    }
    return nullptr;
}

// Expects the model's spelling of the name, not the title-cased label; gives null when no box has
// it.
QCheckBox* PrompterStartSheet::partBox(const QString& character) const {
    for (QCheckBox* box : m_partBoxes) {
        if (box->property("vivevod.character").toString() == character) {
            return box;
        }
    }
    return nullptr;
}

void PrompterStartSheet::sync() {
    if (!m_model) {
        return;
    }
    const PrompterSettings& settings = m_model->settings();
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setChecked(PrompterSettings::offeredLayouts[i] == settings.layout);
    }
    for (QCheckBox* box : m_partBoxes) {
        // setChecked would emit toggled and enter the handler that edits the model, in the middle
        // of this update.
        const QSignalBlocker block(box);
        box->setChecked(m_model->mine().contains(box->property("vivevod.character").toString()));
    }
    // A choice of screen matters only for a full-screen run with at least two displays. The label
    // is hidden along with the picker, or it would stay behind alone in its row.
    const bool displayShown =
        settings.layout == PrompterSettings::Layout::fullScreen && m_model->displays().size() >= 2;
    m_display->setVisible(displayShown);
    m_displayLabel->setVisible(displayShown);
    // findData gives -1 for an id that is not listed, which leaves the picker without a selection.
    m_display->setCurrentIndex(m_display->findData(m_model->displayId()));
    m_otherParts->setCurrentIndex(m_otherParts->findData(int(settings.otherParts)));
    m_advance->setCurrentIndex(m_advance->findData(int(settings.advance)));
    // A cost applies only when Vivevod voices the other parts; with nobody reading, the line stays
    // hidden even if the model has one.
    const bool costShown = settings.otherParts == PrompterSettings::OtherParts::vivevodReads &&
                           m_model->costLine().has_value();
    m_cost->setText(m_model->costLine().value_or(QString()));
    m_cost->setVisible(costShown);
    m_start->setEnabled(!m_model->mine().empty());
}

void PrompterStartSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without a part Start is disabled, so the focus goes to the list where the missing choice is
    // made.
    if (m_model && m_model->mine().empty()) {
        m_parts->setFocus();
    }
}

void PrompterStartSheet::withdraw() {
    // Set before close(), because QDialog answers the closing of a visible dialog with reject(),
    // which would otherwise call m_onCancel.
    m_answered = true;
    close();
}

void PrompterStartSheet::accept() {
    // Tests the parts again instead of relying on the disabled button, since accept can be called
    // without it. A second call after an answer does nothing.
    if (!m_model || m_model->mine().empty() || m_answered) {
        return;
    }
    // Set before the dialog closes, so a reject set off by the closing is not reported as a
    // cancel. The owner is called last, once the dialog has been accepted.
    m_answered = true;
    QDialog::accept();
    if (m_onStart) {
        m_onStart();
    }
}

void PrompterStartSheet::reject() {
    // Already answered, by withdraw for instance: the dialog still has to close, but the owner is
    // not told.
    if (m_answered) {
        QDialog::reject();
        return;
    }
    m_answered = true;
    QDialog::reject();
    if (m_onCancel) {
        m_onCancel();
    }
}

}  // namespace vivevod
