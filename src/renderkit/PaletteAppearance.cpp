/*
 * Keeps one cached appearance, recomputed when the application's palette changes or a preference
 * is set, and signals only real changes. The application object must exist before construction:
 * without it no event filter is installed, and palette changes go unnoticed.
 */
#include "renderkit/PaletteAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace vivevod {

PaletteAppearance::PaletteAppearance(QObject* parent) : SystemAppearance(parent) {
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    m_current = ofPalette(QGuiApplication::palette());
}

PaletteAppearance& PaletteAppearance::shared() {
    // Kept for the life of the process, like the theme store that follows it.
    static PaletteAppearance* appearance = new PaletteAppearance();
    return *appearance;
}

void PaletteAppearance::setPreference(std::optional<Appearance> preference) {
    m_preference = preference;
    update();
}

bool PaletteAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    return SystemAppearance::eventFilter(watched, event);
}

void PaletteAppearance::update() {
    // Clearing the preference falls back to the palette as it is now.
    const Appearance next = m_preference.value_or(ofPalette(QGuiApplication::palette()));
    if (next != m_current) {
        // Stored before the signal, so that slots reading appearance() see the new value.
        m_current = next;
        emit appearanceChanged();
    }
}

}  // namespace vivevod
