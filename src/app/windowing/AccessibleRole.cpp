#include "windowing/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace vivevod {

namespace {

constexpr char roleProperty[] = "vivevod.accessibleRole";

// Asked with the widget's own class name first: a widget that carries a role gets a plain
// interface in that role, before Qt's interface for its nearest Qt class.
QAccessibleInterface* roleFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    const QVariant role = object->property(roleProperty);
    if (!role.isValid()) {
        return nullptr;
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
