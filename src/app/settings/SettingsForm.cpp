/*
 * Builds settings forms from bound check boxes, grouped sections and captions. A user's click goes
 * from toggled into UserDefaults; a write from elsewhere comes back through its changed signal,
 * and refresh() updates the box without storing again. Sections stack in a scroll area above one
 * trailing stretch.
 */
#include "settings/SettingsForm.h"

#include "platform/UserDefaults.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vivevod {

BoundToggle::BoundToggle(const QString& title, QString key, bool unsetValue, UserDefaults& defaults,
                         QWidget* parent)
    : QCheckBox(title, parent),
      m_key(std::move(key)),
      m_unsetValue(unsetValue),
      m_defaults(defaults) {
    // Reads m_key, as the key parameter has been moved from.
    setObjectName(m_key);
    refresh();
    connect(this, &QCheckBox::toggled, this,
            [this](bool checked) { m_defaults.setBool(m_key, checked); });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& changed) {
        if (changed == m_key) {
            refresh();
        }
    });
}

void BoundToggle::refresh() {
    const bool stored = m_defaults.objectForKey(m_key).has_value();
    // Without the blocker, setChecked() would emit toggled and store the fallback for a key that
    // has no value.
    const QSignalBlocker blocker(this);
    setChecked(stored ? m_defaults.boolForKey(m_key) : m_unsetValue);
}

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(18, 14, 18, 14);
    m_sections->setSpacing(12);
    // Keeps the sections at the top; addSection() relies on this stretch staying the last item.
    m_sections->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

// The first section finds only the stretch, count 1, and goes in at index 0; the second goes in at
// index 1.
QVBoxLayout* SettingsForm::addSection(const QString& header) {
    auto* group = new QGroupBox(header);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(4);
    // Before the closing stretch.
    m_sections->insertWidget(m_sections->count() - 1, group);
    return layout;
}

QLabel* SettingsForm::addCaption(QVBoxLayout* layout, const QString& text) {
    auto* caption = new QLabel(text);
    caption->setWordWrap(true);
    caption->setObjectName(QStringLiteral("caption"));
    QFont font = caption->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    caption->setFont(font);
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(caption);
    return caption;
}

}  // namespace vivevod
