/*
 * Pins down the built-in themes and the rules for reading them: their order and ids, lookup by id,
 * revision colours, what counts as dark, startup tints and the hues that mark authorship. A theme
 * colour is first resolved for an appearance and then compared channel by channel, while whole
 * themes, palettes and tints are compared for equality. The tests only read the built-in themes,
 * so they do not depend on one another's order.
 */
#include "renderkit/Theme.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <set>

using namespace vivevod;

namespace {

// Allows 0.002 per channel, about half of one 8-bit step, so a rounded value passes: 0.55 stored
// as 140 / 255 is 0.549. Alpha is not compared. A failure returns only from this helper, so the
// calling test is marked failed but runs on.
void compareRgb(const QColor& actual, qreal r, qreal g, qreal b) {
    QVERIFY2(qAbs(actual.redF() - r) < 0.002 && qAbs(actual.greenF() - g) < 0.002 &&
                 qAbs(actual.blueF() - b) < 0.002,
             qPrintable(actual.name(QColor::HexArgb)));
}

// The weights add up to 1, so a grey gives its own level and 0.5 separates light from dark.
qreal luma(const QColor& c) {
    return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

  private slots:
    void builtInThemesInOrder() {
        const auto& all = Theme::all();
        QCOMPARE(all.size(), std::size_t(5));
        const QStringList ids{QStringLiteral("system"), QStringLiteral("light"),
                              QStringLiteral("sepia"), QStringLiteral("focus"),
                              QStringLiteral("midnight")};
        const QStringList names{QStringLiteral("System"), QStringLiteral("Light"),
                                QStringLiteral("Sepia"), QStringLiteral("Focus"),
                                QStringLiteral("Midnight")};
        // The themes are indexed by size_t and the Qt lists by qsizetype, hence the casts.
        for (std::size_t i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].id, ids[qsizetype(i)]);
            QCOMPARE(all[i].displayName, names[qsizetype(i)]);
            // Nine colours match revision generations 1 to 9, the range that revisionColors()
            // tests at both ends.
            QCOMPARE(all[i].revisionGenerationColors.size(), std::size_t(9));
            QCOMPARE(all[i].navLevels.size(), std::size_t(5));
        }
        QCOMPARE(all[4], Theme::midnight());
        QVERIFY(Theme::light() != Theme::focus());
        // Distinct themes hash apart; equal ones alike.
        std::set<std::size_t> hashes;
        for (const Theme& theme : all) {
            hashes.insert(qHash(theme));
            // Looking a theme up by its own id must lead back to an equal one.
            QCOMPARE(qHash(theme), qHash(Theme::byID(theme.id)));
        }
        // A set drops duplicates, so five entries mean that no two themes share a hash.
        QCOMPARE(hashes.size(), std::size_t(5));
    }

    void byID_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light");
        QTest::newRow("midnight") << QStringLiteral("midnight") << QStringLiteral("midnight");
        // Lookup is case-sensitive: "Light" is not "light", and it falls back to the system theme
        // like any unknown id.
        QTest::newRow("capitalised") << QStringLiteral("Light") << QStringLiteral("system");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("system");
        QTest::newRow("unknown") << QStringLiteral("unknown") << QStringLiteral("system");
    }
    void byID() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(Theme::byID(id).id, expected);
    }

    // Generations count from 1 and the palette from 0, so generation 9 reads index 8. Generations
    // 0, 10 and -1 lie outside the palette and give the body text colour.
    void revisionColors_data() {
        QTest::addColumn<int>("generation");
        QTest::addColumn<int>("index");  // -1: bodyText
        QTest::newRow("first") << 1 << 0;
        QTest::newRow("last") << 9 << 8;
        QTest::newRow("zero") << 0 << -1;
        QTest::newRow("beyond") << 10 << -1;
        QTest::newRow("negative") << -1 << -1;
    }
    void revisionColors() {
        QFETCH(int, generation);
        QFETCH(int, index);
        for (const Theme& theme : Theme::all()) {
            // The sign is tested before the cast, because -1 as a size_t would be a huge index.
            const ThemeColor expected =
                index < 0 ? theme.bodyText : theme.revisionGenerationColors[std::size_t(index)];
            QCOMPARE(theme.revisionColor(generation), expected);
        }
    }

    // Light, sepia and midnight are checked by their first colour; focus and system must carry the
    // light palette in full.
    void revisionPalettesOfTheThemes() {
        compareRgb(Theme::light().revisionColor(1).resolve(Appearance::light), 0.2, 0.3, 0.62);
        compareRgb(Theme::sepia().revisionColor(1).resolve(Appearance::light), 0.2, 0.4, 0.85);
        compareRgb(Theme::midnight().revisionColor(1).resolve(Appearance::light), 0.55, 0.74, 1);
        QCOMPARE(Theme::focus().revisionGenerationColors, Theme::lightRevisionPalette());
        QCOMPARE(Theme::system().revisionGenerationColors, Theme::lightRevisionPalette());
    }

    // The theme and its paper are judged apart: sepia and focus are dark themes with light paper,
    // and only midnight is dark in both. System has no row, since its paper changes with the
    // appearance.
    void darkness_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("paperDark");
        QTest::newRow("light") << QStringLiteral("light") << false << false;
        QTest::newRow("sepia") << QStringLiteral("sepia") << true << false;
        QTest::newRow("focus") << QStringLiteral("focus") << true << false;
        QTest::newRow("midnight") << QStringLiteral("midnight") << true << true;
    }
    void darkness() {
        QFETCH(QString, id);
        QFETCH(bool, dark);
        QFETCH(bool, paperDark);
        const Theme& theme = Theme::byID(id);
        QCOMPARE(theme.isDark(), dark);
        QCOMPARE(theme.paperIsDark(), paperDark);
    }

    void darknessRule() {
        QVERIFY(!Theme::isDarkColor(QColor::fromRgbF(0.5, 0.5, 0.5)));  // 0.5 itself is light
        // Just under the limit: 0.49 is dark while 0.5 is not, so the comparison has to be strict.
        QVERIFY(Theme::isDarkColor(QColor::fromRgbF(0.49, 0.49, 0.49)));
        // An invalid colour reads as black in its channels, so without a check for validity it
        // would count as dark.
        QVERIFY(!Theme::isDarkColor(QColor()));  // no sRGB value
        // A colour given as HSV is valid too and must be judged by its RGB value, here a grey of
        // 0.2.
        QVERIFY(Theme::isDarkColor(QColor::fromHsvF(0, 0, 0.2)));
    }

    void systemThemeFollowsTheAppearance() {
        const Theme& system = Theme::system();
        compareRgb(system.paperAlt.resolve(Appearance::dark), 0.13, 0.13, 0.13);
        compareRgb(system.paperAlt.resolve(Appearance::light), 0xE8 / 255.0, 0xE4 / 255.0,
                   0xDC / 255.0);
        compareRgb(system.productionCharacter.resolve(Appearance::dark), 0xF0 / 255.0, 0x82 / 255.0,
                   0xBE / 255.0);
        // Text and paper must change sides together: light text on dark paper for a dark system,
        // and the reverse for a light one.
        QVERIFY(luma(system.bodyText.resolve(Appearance::dark)) > 0.5);
        QVERIFY(luma(system.bodyText.resolve(Appearance::light)) < 0.5);
        QVERIFY(system.paperIsDark(Appearance::dark));
        QVERIFY(!system.paperIsDark(Appearance::light));
        // Alpha needs checks of its own, since compareRgb looks only at red, green and blue.
        QVERIFY(qAbs(system.divider.resolve(Appearance::light).alphaF() - 0.6) < 0.001);
        QVERIFY(qAbs(system.findMatch.resolve(Appearance::dark).alphaF() - 0.35) < 0.001);
        // The fixed themes do not change with the appearance.
        QCOMPARE(Theme::midnight().bodyText.resolve(Appearance::light),
                 Theme::midnight().bodyText.resolve(Appearance::dark));
    }

    void startupTint() {
        compareRgb(Theme::light().startup().actionIconTint.resolve(Appearance::light), 46 / 255.0,
                   76 / 255.0, 45 / 255.0);
        compareRgb(Theme::sepia().startup().actionIconTint.resolve(Appearance::light), 184 / 255.0,
                   134 / 255.0, 11 / 255.0);
        QCOMPARE(Theme::focus().startup(), Theme::midnight().startup());
        compareRgb(Theme::midnight().startup().actionIconTint.resolve(Appearance::light), 0.55,
                   0.85, 0.65);
        // The colours are compared unresolved, so the tint equals the accent in both appearances.
        QCOMPARE(Theme::system().startup().actionIconTint, Theme::system().accent);
    }

    // Any period below 2 is raised to 2, negative ones included, so -5 is stored as 2; from 2
    // upwards it is kept as given.
    void tintPeriodIsAtLeastTwo_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0 << 2;
        QTest::newRow("1") << 1 << 2;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("negative") << -5 << 2;
    }
    void tintPeriodIsAtLeastTwo() {
        QFETCH(int, period);
        QFETCH(int, stored);
        // The period does not depend on the two colour ramps, so they are left empty.
        QCOMPARE(AuthorshipTint(0, 1, period, {}, {}).period(), stored);
    }

    // A range from 0 to 1 goes round the whole colour wheel: the hue is index / period, so 40 of
    // 80 gives 0.5 and 80 is back at 0. A narrower range swings out and back within one period:
    // from 0.2 to 0.6 over 10, each step is 0.08, so index 2 gives 0.36, index 5 the far end, and
    // index 8, two steps before the end, 0.36 again.
    void tintHues_data() {
        QTest::addColumn<qreal>("start");
        QTest::addColumn<qreal>("end");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("index");
        QTest::addColumn<qreal>("hue");
        QTest::newRow("ai 0") << 0.0 << 1.0 << 80 << 0 << 0.0;
        QTest::newRow("ai 40") << 0.0 << 1.0 << 80 << 40 << 0.5;
        QTest::newRow("ai 80") << 0.0 << 1.0 << 80 << 80 << 0.0;
        // C++ gives -1 % 80 as -1, so a negative index has to be shifted into range: -1 becomes
        // 79.
        QTest::newRow("ai -1") << 0.0 << 1.0 << 80 << -1 << 79.0 / 80.0;
        QTest::newRow("swing 0") << 0.2 << 0.6 << 10 << 0 << 0.2;
        QTest::newRow("swing 5") << 0.2 << 0.6 << 10 << 5 << 0.6;
        QTest::newRow("swing 2") << 0.2 << 0.6 << 10 << 2 << 0.36;
        QTest::newRow("swing 8") << 0.2 << 0.6 << 10 << 8 << 0.36;
    }
    void tintHues() {
        QFETCH(qreal, start);
        QFETCH(qreal, end);
        QFETCH(int, period);
        QFETCH(int, index);
        QFETCH(qreal, hue);
        const AuthorshipTint tint(start, end, period, {0.62, 0.68}, {0.55, 0.92});
        QVERIFY(qAbs(tint.hue(index) - hue) < 1e-9);
    }

    // The hue comes from the index, while saturation and value come from one of two ramps picked
    // by the flag.
    void tintColorsUseTheirRamp() {
        const AuthorshipTint& ai = AuthorshipTint::ai();
        QVERIFY(ai.wrapsWheel());
        // Index 40 is half of the 80-step period, hence the hue of 0.5 expected below.
        const QColor onLight = ai.color(40, false);
        QVERIFY(qAbs(onLight.hsvHueF() - 0.5) < 0.01);
        QVERIFY(qAbs(onLight.hsvSaturationF() - 0.62) < 0.01);
        QVERIFY(qAbs(onLight.valueF() - 0.68) < 0.01);
        // The same index with the flag set gives a brighter colour, with a value of 0.92 instead
        // of 0.68.
        QVERIFY(qAbs(ai.color(40, true).valueF() - 0.92) < 0.01);
        QVERIFY(qAbs(AuthorshipTint::aiSepia().color(0, false).valueF() - 0.58) < 0.01);
        QCOMPARE(Theme::sepia().authorshipAI, AuthorshipTint::aiSepia());
        QCOMPARE(Theme::midnight().authorshipAI, AuthorshipTint::ai());
    }
};

VIVEVOD_REGISTER_TEST(ThemeTest);
#include "ThemeTest.moc"
