/*
 * Checks how light or dark is worked out from the portal's colour-scheme number and from a
 * palette, and that a live object follows a change of the application palette. That palette
 * belongs to the whole process, so the last test puts the original back.
 */
#include "DesktopAppearance.h"
#include "WindowAppearance.h"
#include "support/TestRegistry.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace vivevod;

class DesktopAppearanceTest : public QObject {
    Q_OBJECT

  private slots:
    void colorSchemeValues() {
        QCOMPARE(DesktopAppearance::appearanceFromColorScheme(1), Appearance::dark);
        QCOMPARE(DesktopAppearance::appearanceFromColorScheme(2), Appearance::light);
        // 0 means no preference and 7 is not a defined value; both give nullopt, so neither is
        // taken for light or dark.
        QCOMPARE(DesktopAppearance::appearanceFromColorScheme(0), std::nullopt);
        QCOMPARE(DesktopAppearance::appearanceFromColorScheme(7), std::nullopt);
    }

    void paletteLightness() {
        QCOMPARE(DesktopAppearance::appearanceOfPalette(
                     WindowAppearance::builtInPalette(Appearance::dark)),
                 Appearance::dark);
        QCOMPARE(DesktopAppearance::appearanceOfPalette(
                     WindowAppearance::builtInPalette(Appearance::light)),
                 Appearance::light);
    }

    void followsThePaletteWithoutAPortalPreference() {
        DesktopAppearance appearance;
        if (appearance.hasPortalPreference()) {
            // With a portal preference the palette does not decide, so the steps below would prove
            // nothing.
            QSKIP("the desktop portal states a colour-scheme preference here");
        }
        const QPalette original = QGuiApplication::palette();
        const Appearance before = DesktopAppearance::appearanceOfPalette(original);
        QCOMPARE(appearance.appearance(), before);
        const Appearance other = before == Appearance::dark ? Appearance::light : Appearance::dark;
        QSignalSpy changed(&appearance, &SystemAppearance::appearanceChanged);
        QGuiApplication::setPalette(WindowAppearance::builtInPalette(other));
        // The change can arrive through the event loop, so this waits for it. Exactly one signal
        // may follow each change.
        QTRY_COMPARE(appearance.appearance(), other);
        QCOMPARE(changed.count(), 1);
        QGuiApplication::setPalette(original);
        QTRY_COMPARE(appearance.appearance(), before);
        QCOMPARE(changed.count(), 2);
    }
};

VIVEVOD_REGISTER_TEST(DesktopAppearanceTest);
#include "DesktopAppearanceTest.moc"
