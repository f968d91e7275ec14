#include "windowing/AccessibleRole.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace vivevod {

namespace {

constexpr char roleProperty[] = "vivevod.accessibleRole";

// A button in a role of its own: its text for a name (without its mnemonic marker), its checked
// state, and pressing it, as Qt's own button interface gives them.
class RoleButton final : public QAccessibleWidget {
  public:
    RoleButton(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = button()->text();
            text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
            text.remove(QLatin1Char('&'));
            text.replace(QChar(0x0001), QLatin1Char('&'));
        }
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        state.pressed = button()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Asked with the widget's own class name first: a widget that carries a role gets a plain
// interface in that role (a button one for a button), before Qt's interface for its nearest Qt
// class.
QAccessibleInterface* roleFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    const QVariant role = object->property(roleProperty);
    if (!role.isValid()) {
        return nullptr;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        return new RoleButton(button, QAccessible::Role(role.toInt()));
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

}  // namespace

void AccessibleRole::set(QWidget* widget, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
}

}  // namespace vivevod
