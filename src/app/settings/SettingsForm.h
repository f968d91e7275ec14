#pragma once

#include <QCheckBox>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace vivevod {

class UserDefaults;

// A check box bound to one Boolean preference: it shows the stored value, or `unsetValue` while
// the key has none, stores every change at once (no apply step, no broadcast) and follows the key
// when anything else writes it.
class BoundToggle : public QCheckBox {
    Q_OBJECT
  public:
    BoundToggle(const QString& title, QString key, bool unsetValue, UserDefaults& defaults,
                QWidget* parent = nullptr);

    const QString& key() const { return m_key; }

  private:
    void refresh();

    QString m_key;
    bool m_unsetValue;
    UserDefaults& m_defaults;
};

// The grouped form the settings panes are made of: sections drawn as groups, each control
// followed by its caption in the small, muted style. The form scrolls when it is taller than the
// window.
class SettingsForm : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section at the end, with a header unless `header` is empty; returns its layout.
    QVBoxLayout* addSection(const QString& header = {});
    // A caption line for `layout` (word-wrapped, caption font, secondary colour).
    static QLabel* addCaption(QVBoxLayout* layout, const QString& text);

  private:
    QVBoxLayout* m_sections;
};

}  // namespace vivevod
