/*
 * Checks that the appearance is read from a palette's lightness, that a live object follows the
 * application palette, and that an explicit preference overrides it until cleared. The tests
 * change the palette of the whole process and count signals, so each one first reads the palette
 * it starts from.
 */
#include "renderkit/AppearancePalette.h"
#include "renderkit/PaletteAppearance.h"
#include "support/TestRegistry.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace vivevod;

class PaletteAppearanceTest : public QObject {
    Q_OBJECT

  private slots:
    void paletteLightness() {
        QCOMPARE(SystemAppearance::ofPalette(AppearancePalette::builtInPalette(Appearance::dark)),
                 Appearance::dark);
        QCOMPARE(SystemAppearance::ofPalette(AppearancePalette::builtInPalette(Appearance::light)),
                 Appearance::light);
    }

    void followsThePaletteWithoutAPreference() {
        PaletteAppearance appearance;
        const QPalette original = QGuiApplication::palette();
        const Appearance before = SystemAppearance::ofPalette(original);
        QCOMPARE(appearance.appearance(), before);
        const Appearance other = before == Appearance::dark ? Appearance::light : Appearance::dark;
        QSignalSpy changed(&appearance, &SystemAppearance::appearanceChanged);
        QGuiApplication::setPalette(AppearancePalette::builtInPalette(other));
        // Waits, since a palette change can arrive through the event loop.
        QTRY_COMPARE(appearance.appearance(), other);
        QCOMPARE(changed.count(), 1);
        QGuiApplication::setPalette(original);
        QTRY_COMPARE(appearance.appearance(), before);
        QCOMPARE(changed.count(), 2);
    }

    void aDesktopPreferenceOutranksThePalette() {
        PaletteAppearance appearance;
        const Appearance fromPalette = SystemAppearance::ofPalette(QGuiApplication::palette());
        const Appearance other =
            fromPalette == Appearance::dark ? Appearance::light : Appearance::dark;
        QSignalSpy changed(&appearance, &SystemAppearance::appearanceChanged);
        appearance.setPreference(other);
        // Checked without waiting: setPreference must take effect before it returns.
        QCOMPARE(appearance.appearance(), other);
        QGuiApplication::setPalette(AppearancePalette::builtInPalette(fromPalette));
        // Delivers any pending palette event first; otherwise the next check could pass merely
        // because the change had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(appearance.appearance(), other);
        appearance.setPreference(std::nullopt);
        QCOMPARE(appearance.appearance(), fromPalette);
        // One signal for setting the preference and one for clearing it; the palette change
        // between them must send none.
        QCOMPARE(changed.count(), 2);
    }
};

VIVEVOD_REGISTER_TEST(PaletteAppearanceTest);
#include "PaletteAppearanceTest.moc"
