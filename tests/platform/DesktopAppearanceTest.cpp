#include "DesktopAppearance.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

class DesktopAppearanceTest : public QObject {
    Q_OBJECT

  private slots:
    void colorSchemeValues() {
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(1), std::optional<bool>(true));
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(2), std::optional<bool>(false));
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(0), std::nullopt);
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(7), std::nullopt);
    }
};

VIVEVOD_REGISTER_TEST(DesktopAppearanceTest);
#include "DesktopAppearanceTest.moc"
