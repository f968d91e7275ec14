/*
 * Reads and compares window identifiers; a null window gives an empty string and matches no
 * identifier.
 */
#include "windowing/WindowIdentifier.h"

#include <QWidget>

namespace vivevod::WindowIdentifier {

QString of(const QWidget* window) {
    return window != nullptr ? window->objectName() : QString();
}

bool is(const QWidget* window, const char* identifier) {
    return window != nullptr && window->objectName() == QLatin1String(identifier);
}

}  // namespace vivevod::WindowIdentifier
