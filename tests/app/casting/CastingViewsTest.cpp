/*
 * Drives the casting sheet and the cloud consent sheet as real windows, sending keys and clicks
 * and reading back labels, buttons and model. For the casting sheet, script() fills a
 * CastingSheetModel, which goes to the sheet together with a FakeHost and, where answers matter,
 * callbacks from Outcomes. Edits in the sheet land in the caller's model and preview requests in
 * the host's call list, so both can be checked from outside. Model, host and outcomes are declared
 * before the sheet because it keeps using them while it is open.
 */
#include "CastingTestSupport.h"
#include "casting/CastingSheet.h"
#include "casting/CloudConsentSheet.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using castingtest::speaker;

namespace {

using Kind = LineSegmenter::Kind;

// The window's table-read controller as the sheet sees it, recording the previews asked for.
class FakeHost : public CastingSheetHost {
  public:
    // Tests set these fields directly. Nothing here notifies the sheet, so an open one needs
    // controllerChanged() to show a new state.
    VoiceTier tierValue = VoiceTier::onDevice;
    bool catalog = false;
    std::optional<QString> previewing;
    QStringList calls;

    VoiceTier tier() const override { return tierValue; }
    bool hasCloudCatalog() const override { return catalog; }
    std::optional<QString> previewingVoiceId() const override { return previewing; }
    // Acts like a preview that starts at once and runs until it is stopped. The first 12
    // characters of the text are enough to tell the general sample, "The train le", from the line
    // of a character, "Is this the ".
    void previewVoice(const VoiceAssignment& assignment, const QString& text) override {
        previewing = assignment.voiceId;
        calls << QStringLiteral("preview %1: %2").arg(assignment.voiceId, text.left(12));
    }
    // Logs the call even when nothing is playing, so a superfluous stop would show up in the list.
    void stopVoicePreview() override {
        previewing.reset();
        calls << QStringLiteral("stop");
    }
};

VoiceDescriptor genderedVoice(const char* id, const char* name, const char* gender) {
    VoiceDescriptor result;
    result.voiceId = QString::fromUtf8(id);
    result.name = QString::fromUtf8(name);
    result.language = QStringLiteral("en-GB");
    result.gender = QString::fromUtf8(gender);
    return result;
}

VoiceAssignment systemCast(const char* id) {
    return {QStringLiteral("system"), QString::fromUtf8(id), std::nullopt, std::nullopt};
}

// rehearse turns on the tick boxes for the writer's own parts, and focus names the character whose
// row the sheet should open at.
CastingSheetModel::Contents script(bool rehearse, std::optional<QString> focus = {}) {
    CastingSheetModel::Contents c;
    c.title = QStringLiteral("The Night Train");
    c.providerId = QStringLiteral("system");
    c.voices = {genderedVoice("v1", "Alba", "female"), genderedVoice("v2", "Bryn", "male"),
                genderedVoice("v3", "Cato", "neutral")};
    // CONDUCTOR with 3 lines is still a main part; PORTER with 2 and GIRL ON PLATFORM with 1 are
    // the 2 bit parts. The girl is also the last row and has no voice.
    c.speakers = {speaker("MARGARET", 12), speaker("TOMAS", 7), speaker("CONDUCTOR", 3),
                  speaker("PORTER", 2), speaker("GIRL ON PLATFORM", 1)};
    c.casting.characters = {{"MARGARET", systemCast("v1")},
                            {"TOMAS", systemCast("v2")},
                            {"CONDUCTOR", systemCast("v2")},
                            {"PORTER", systemCast("v3")}};
    c.casting.narrator = systemCast("v3");
    c.pinned = {QStringLiteral("MARGARET")};
    c.showsMeColumn = rehearse;
    c.focusCharacter = std::move(focus);
    c.creditsPerLine = 0.5;
    c.profiles["MARGARET"] = {"MARGARET", 12, 400, QStringLiteral("female"), 52, {}};
    c.profiles["TOMAS"] = {"TOMAS", 7, 200, QStringLiteral("male"), 19, {}};
    // This one dialogue segment is the source of TOMAS's sample line, which "Hear as Tomas"
    // speaks.
    c.segments = {LineSegmenter::Segment(0, 1, Kind::line, QStringLiteral("TOMAS"), std::nullopt,
                                         QStringLiteral("Is this the last train?"), std::nullopt)};
    // The four session lines all belong to TOMAS, so a change to his sound costs 4 × 0.5 = 2.0
    // credits, while a change to another part adds no lines.
    for (qsizetype i = 0; i < 4; ++i) {
        c.sessionLines.push_back(
            {LineSegmenter::Segment(0, i, Kind::line, QStringLiteral("TOMAS"), std::nullopt,
                                    QStringLiteral("Line."), std::nullopt),
             TableReadSession::LineState::of(TableReadSession::LineState::Kind::ready),
             TableReadSession::Role::app, std::nullopt});
    }
    return c;
}

struct Outcomes {
    int done = 0;
    int cancelled = 0;
    std::vector<VoiceTier> tiers;
    // The callbacks capture this, so the Outcomes object must stay where it is and outlive the
    // sheet. Their order is done, cancelled, tier.
    CastingSheet::Actions actions() {
        return {[this] { ++done; }, [this] { ++cancelled; },
                [this](VoiceTier tier) { tiers.push_back(tier); }};
    }
};

// Searches the whole tree below root and gives null when no child has both this type and this
// name, so callers that use the result directly depend on the object names set in the sheets.
template <typename T>
T* childNamed(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

QPalette darkPalette() {
    // Every role derived from the dark button and window colours, then the light texts.
    QPalette dark(QColor(0x3a, 0x3b, 0x40), QColor(0x26, 0x27, 0x2b));
    const QColor text(0xec, 0xec, 0xee);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
        // The disabled group is left out, so greyed text keeps the shade that the constructor
        // worked out.
        dark.setColor(QPalette::Active, role, text);
        dark.setColor(QPalette::Inactive, role, text);
    }
    // Without a group argument setColor() covers active, inactive and disabled alike.
    dark.setColor(QPalette::Base, QColor(0x1d, 0x1e, 0x21));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9b, 0xa0));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    return dark;
}

// Draws `make()`'s widget in the light and the dark palette; VIVEVOD_RENDER_DIR keeps the
// images. Each image must show more than its background.
template <typename Make>
void renderBoth(const QString& name, Make make) {
    // The palette belongs to the whole application. The one found on entry serves as the light one
    // and is set again at the end, so later tests do not start in the dark.
    const QPalette light = QApplication::palette();
    const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
    for (const bool dark : {false, true}) {
        // Has to come before make(), so that the widget is built under the palette it is drawn
        // with.
        QApplication::setPalette(dark ? darkPalette() : light);
        std::unique_ptr<QWidget> widget = make();
        widget->show();
        // On failure QVERIFY returns from the enclosing function without a value, which is why
        // this helper returns void.
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull());
        // Every seventh pixel in both directions is enough to tell a drawn sheet from a blank one:
        // 620 × 520 pixels give 89 × 75 = 6675 samples. More than 3 colours are required, so a
        // plain background with a border does not pass.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                colours.insert(image.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 3, qPrintable(name));
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(
                name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
        }
    }
    QApplication::setPalette(light);
}

}  // namespace

class CastingViewsTest : public QObject {
    Q_OBJECT

  private slots:
    // Return takes "Use cloud voices", Escape "Keep on this computer"; each answers once.
    void consentSheetKeys() {
        CloudVoiceCatalog catalog;
        const auto model = CloudConsentSheetModel::make(QStringLiteral("Pilot"),
                                                        {"gemini", "elevenlabs"}, catalog);
        QVERIFY(model);
        for (const bool confirm : {true, false}) {
            int confirmed = 0;
            int declined = 0;
            // The declining callback comes first and the confirming one second; swapping them
            // would turn both answers round.
            CloudConsentSheet sheet(
                *model, [&] { ++declined; }, [&] { ++confirmed; });
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QTest::keyClick(&sheet, confirm ? Qt::Key_Return : Qt::Key_Escape);
            QVERIFY(!sheet.isVisible());
            QCOMPARE(confirmed, confirm ? 1 : 0);
            QCOMPARE(declined, confirm ? 0 : 1);
            // Closing a sheet that has been answered must not count as a further answer: declined
            // stays 0 after Return and 1 after Escape.
            sheet.close();
            QCOMPARE(declined, confirm ? 0 : 1);
        }
        // No answer is given to this sheet, so empty callbacks will do. The vendor id is part of
        // the widget's name, which lets a test find the entry of one vendor.
        CloudConsentSheet sheet(*model, {}, {});
        QVERIFY(childNamed<QWidget>(&sheet, QStringLiteral("disclosure.gemini")));
    }

    // Escape cancels and stops the preview; Return takes Done; the tier picker hands the pick
    // to the presenter and stays on the host's tier.
    void castingSheetKeysAndTier() {
        FakeHost host;
        // The catalog enables the tier picker, and the running preview gives Escape something to
        // stop.
        host.catalog = true;
        host.previewing = QStringLiteral("v1");
        {
            CastingSheetModel model(script(false));
            Outcomes outcomes;
            CastingSheet sheet(model, host, outcomes.actions());
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QCOMPARE(sheet.size(), QSize(620, 520));
            auto* tier = childNamed<SegmentedPicker>(&sheet, QStringLiteral("castingTier"));
            QVERIFY(tier->isEnabled());
            QTest::mouseClick(tier->segment(1), Qt::LeftButton);
            QCOMPARE(outcomes.tiers, std::vector<VoiceTier>{VoiceTier::cloud});
            // The pick is reported but not applied: the host still says onDevice, so the picker
            // remains on segment 0 until the tier itself changes.
            QCOMPARE(tier->current(), 0);
            QTest::keyClick(&sheet, Qt::Key_Escape);
            QCOMPARE(outcomes.cancelled, 1);
            QCOMPARE(outcomes.done, 0);
            // A single "stop" also shows that clicking the tier and cancelling started no preview.
            QCOMPARE(host.calls, QStringList{"stop"});
        }
        {
            // The scope above has already destroyed the first sheet, so the changed host is seen
            // by the new sheet alone. Without a catalog the picker is still present, but disabled.
            host.catalog = false;
            CastingSheetModel model(script(false));
            Outcomes outcomes;
            CastingSheet sheet(model, host, outcomes.actions());
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QVERIFY(
                !childNamed<SegmentedPicker>(&sheet, QStringLiteral("castingTier"))->isEnabled());
            QTest::keyClick(&sheet, Qt::Key_Return);
            QCOMPARE(outcomes.done, 1);
            QCOMPARE(outcomes.cancelled, 0);
        }
    }

    // In rehearse mode Start rehearsal waits for a part; ticking one turns its voice controls
    // into "read by you"; the narrator row has no checkbox.
    void rehearseModeParts() {
        FakeHost host;
        CastingSheetModel model(script(true));
        Outcomes outcomes;
        CastingSheet sheet(model, host, outcomes.actions());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.primaryButton()->text(), QStringLiteral("Start rehearsal"));
        QVERIFY(!sheet.primaryButton()->isEnabled());
        // Return must respect the disabled button; otherwise a rehearsal could start with no part
        // chosen.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(outcomes.done, 0);
        QVERIFY(sheet.rowWidget(QStringLiteral("#narrator"))->findChild<QCheckBox*>() == nullptr);

        QWidget* tomas = sheet.rowWidget(QStringLiteral("TOMAS"));
        auto* tick = tomas->findChild<QCheckBox*>();
        // Texts show the name as "Tomas", while rowWidget() and me() go by the script's spelling,
        // "TOMAS".
        QCOMPARE(tick->toolTip(), QStringLiteral("I read Tomas"));
        QTest::mouseClick(tick, Qt::LeftButton);
        QCOMPARE(model.me(), std::set<QString>{"TOMAS"});
        QVERIFY(sheet.primaryButton()->isEnabled());
        bool shown = false;
        // The label may exist in the row while hidden, so its visibility is what counts. If no
        // label has this text, shown stays false and the check fails.
        for (QLabel* text : tomas->findChildren<QLabel*>()) {
            if (text->text() == QLatin1String("read by you")) {
                shown = text->isVisible();
            }
        }
        QVERIFY(shown);
        QVERIFY(sheet.findChild<QLabel*>(QStringLiteral("castingSubtitle"))
                    ->text()
                    .startsWith(QStringLiteral("You read Tomas · ")));
        // A second click clears the only part, so the button must be disabled again.
        QTest::mouseClick(tick, Qt::LeftButton);
        QVERIFY(!sheet.primaryButton()->isEnabled());
    }

    // Previews: every button of the voice being previewed shows stop; a click on it stops;
    // "Hear as" speaks the character's sample line; a cloud sheet offers no "Hear as".
    void previews() {
        FakeHost host;
        auto contents = script(false);
        contents.casting.characters["MARGARET"] =
            systemCast("v2");  // TOMAS and CONDUCTOR share v2 too
        CastingSheetModel model(std::move(contents));
        CastingSheet sheet(model, host, {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Goes by position: the pin badge is the first tool button of a row, as voiceMenuAndPins()
        // uses it, and the preview button the second. A tool button added before them would shift
        // the index.
        const auto previewOf = [&](const char* name) {
            return sheet.rowWidget(QString::fromLatin1(name))->findChildren<QToolButton*>().at(1);
        };
        QTest::mouseClick(previewOf("TOMAS"), Qt::LeftButton);
        // FakeHost does not report the new preview by itself, so the sheet is told to read the
        // host's state again. The narrator is cast with v3 and keeps its normal tooltip while v2
        // plays.
        sheet.controllerChanged();
        QCOMPARE(previewOf("TOMAS")->toolTip(), QStringLiteral("Stop"));
        QCOMPARE(previewOf("MARGARET")->toolTip(), QStringLiteral("Stop"));
        QCOMPARE(previewOf("#narrator")->toolTip(), QStringLiteral("Preview this voice"));
        // MARGARET's button stops the preview started from TOMAS's row because the buttons go by
        // voice, not by row. The log therefore holds one preview and one stop, not two previews.
        QTest::mouseClick(previewOf("MARGARET"), Qt::LeftButton);
        QCOMPARE(host.calls, (QStringList{"preview v2: The train le", "stop"}));

        QPushButton* hearAs = nullptr;
        for (auto* button :
             sheet.rowWidget(QStringLiteral("TOMAS"))->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Hear as Tomas")) {
                hearAs = button;
            }
        }
        QVERIFY(hearAs && hearAs->isVisible());
        QTest::mouseClick(hearAs, Qt::LeftButton);
        QCOMPARE(host.calls.last(), QStringLiteral("preview v2: Is this the "));

        auto cloud = script(false);
        cloud.providerId = QStringLiteral("cloud");
        CastingSheetModel cloudModel(std::move(cloud));
        CastingSheet cloudSheet(cloudModel, host, {});
        for (auto* button : cloudSheet.findChildren<QPushButton*>()) {
            // This sheet is not shown, so isVisible() would be false for its buttons in any case.
            // isHidden() looks at the button's own flag and can therefore tell whether the sheet
            // has put it away.
            QVERIFY(!button->text().startsWith(QLatin1String("Hear as")) || button->isHidden());
        }
    }

    // The voice menu assigns and pins; the pin badge unpins; the delivery picker follows the
    // cast; a changed voice shows its regeneration note.
    void voiceMenuAndPins() {
        FakeHost host;
        CastingSheetModel model(script(false));
        CastingSheet sheet(model, host, {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QWidget* tomas = sheet.rowWidget(QStringLiteral("TOMAS"));
        // The first push button of the row opens the voice menu. It holds one action per voice in
        // list order, so index 2 is Cato, v3.
        auto* menuButton = tomas->findChildren<QPushButton*>().front();
        QMenu* menu = menuButton->menu();
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Alba — she/her · en-GB"));
        menu->actions().at(2)->trigger();
        QCOMPARE(model.casting().characters.at("TOMAS").voiceId, QStringLiteral("v3"));
        QVERIFY(model.pinned().contains(QStringLiteral("TOMAS")));
        auto* pin = tomas->findChildren<QToolButton*>().front();
        QVERIFY(pin->isVisible());
        // Both the text and the visibility must match: TOMAS has 4 session lines, and at 0.5 each
        // they cost 2.0 credits.
        bool noted = false;
        for (QLabel* text : tomas->findChildren<QLabel*>()) {
            noted = noted ||
                    (text->isVisible() && text->text() == QStringLiteral("4 lines · ~2.0 credits"));
        }
        QVERIFY(noted);
        // Unpinning takes away the protection but not the voice.
        QTest::mouseClick(pin, Qt::LeftButton);
        QVERIFY(!model.pinned().contains(QStringLiteral("TOMAS")));
        QVERIFY(!pin->isVisible());
        auto* deliveries = tomas->findChild<SegmentedPicker*>();
        // Segment 2 is steady. Voice and delivery of the same part have now both changed, yet the
        // footer counts its lines once, so it reads 4 and not 8.
        QTest::mouseClick(deliveries->segment(2), Qt::LeftButton);
        QCOMPARE(model.delivery(QStringLiteral("TOMAS")), Delivery::steady);
        QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("castingFooterNote"))->text(),
                 QStringLiteral("4 lines · ~2.0 credits"));
    }

    // Values up to 0.02 away from 1 become 1, and 1.03 is already outside. Others are rounded to
    // two decimals, and 0.5 and 2 are held at the limits 0.8 and 1.5.
    void paceSnapping_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::newRow("1.02") << 1.02 << 1.0;
        QTest::newRow("0.98") << 0.98 << 1.0;
        QTest::newRow("1.03") << 1.03 << 1.03;
        QTest::newRow("1.234") << 1.234 << 1.23;
        QTest::newRow("1.235") << 1.235 << 1.24;
        QTest::newRow("0.5") << 0.5 << 0.8;
        QTest::newRow("2") << 2.0 << 1.5;
    }

    void paceSnapping() {
        QFETCH(double, value);
        QFETCH(double, stored);
        // QCOMPARE allows a tiny relative difference between doubles, so values such as 1.23,
        // which have no exact binary form, can be compared directly.
        QCOMPARE(CastingSheet::snappedPace(value), stored);
    }

    // The slider stores snapped paces as the writer drags it with the keyboard.
    void paceSlider() {
        FakeHost host;
        CastingSheetModel model(script(false));
        CastingSheet sheet(model, host, {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* slider = sheet.findChild<QSlider*>(QStringLiteral("castingPace"));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(model.casting().pace, 1.0);  // 1.01 snaps to 1
        // These presses lead from 1.01 to 1.05. The slider has to keep its own position when the
        // stored pace snaps: if it were put back to 1.00, each press would reach 1.01, snap again
        // and never get away from 1.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(slider, Qt::Key_Right);
        }
        QCOMPARE(model.casting().pace, 1.05);
        // End jumps to the slider's maximum, which matches the upper limit of snappedPace().
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(model.casting().pace, 1.5);
    }

    // A bit-part focus opens the group and centres its row; without a focus the list stays at
    // the top with the group closed.
    void focusScrolls() {
        FakeHost host;
        CastingSheetModel plain(script(false));
        CastingSheet top(plain, host, {});
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // Lets pending events run first, so that a scroll position of 0 means that no scroll took
        // place, not that one is still waiting.
        QCoreApplication::processEvents();
        QVERIFY(!top.bitPartsExpanded());
        QCOMPARE(top.castList()->verticalScrollBar()->value(), 0);
        QCOMPARE(top.findChild<QToolButton*>(QStringLiteral("bitPartsToggle"))->text(),
                 QStringLiteral("2 bit parts"));

        // The focused row belongs to a bit part and is the last of the cast, so reaching it takes
        // both an open group and a scrolled list.
        CastingSheetModel focused(script(false, QStringLiteral("GIRL ON PLATFORM")));
        CastingSheet sheet(focused, host, {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.bitPartsExpanded());
        // Polls instead of checking once, since the list may scroll only after its layout has
        // settled.
        QTRY_VERIFY(sheet.castList()->verticalScrollBar()->value() > 0);
        QWidget* row = sheet.rowWidget(QStringLiteral("GIRL ON PLATFORM"));
        // The row's centre is converted to viewport coordinates, because its own are relative to
        // the row. The check asks that it is in view and leaves the exact position open.
        const QPoint centre = row->mapTo(sheet.castList()->viewport(), row->rect().center());
        QVERIFY(sheet.castList()->viewport()->rect().contains(centre));
    }

    void renders() {
        FakeHost host;
        host.catalog = true;
        host.previewing = QStringLiteral("v2");
        // The widgets go on using their models after make() has returned, so the models are owned
        // out here. Holding them by pointer keeps their addresses fixed while the vector grows
        // with each call.
        std::vector<std::unique_ptr<CastingSheetModel>> models;
        renderBoth(QStringLiteral("casting-sheet"), [&] {
            auto contents = script(false);
            models.push_back(std::make_unique<CastingSheetModel>(std::move(contents)));
            // A changed voice brings the pin badge and the regeneration note into the picture.
            // CONDUCTOR still has v2, the voice under preview, so a stop button is drawn too.
            models.back()->assign(QStringLiteral("v3"), QStringLiteral("TOMAS"));
            return std::unique_ptr<QWidget>(new CastingSheet(*models.back(), host, {}));
        });
        renderBoth(QStringLiteral("casting-sheet-rehearse"), [&] {
            // PORTER is a bit part, so the focus opens that group in the drawing, and the tick for
            // TOMAS adds a row that is read by the writer.
            models.push_back(
                std::make_unique<CastingSheetModel>(script(true, QStringLiteral("PORTER"))));
            models.back()->toggleMe(QStringLiteral("TOMAS"));
            return std::unique_ptr<QWidget>(new CastingSheet(*models.back(), host, {}));
        });
        CloudVoiceCatalog catalog;
        // gemini gets its sentence from the catalog and elevenlabs falls back to the built-in one,
        // so the drawing covers both, with a text long enough to need wrapping.
        catalog.disclosures = {{QStringLiteral("gemini"),
                                QStringLiteral("Google synthesises the lines and keeps nothing "
                                               "after the audio is returned.")}};
        const auto model = CloudConsentSheetModel::make(QStringLiteral("The Night Train"),
                                                        {"gemini", "elevenlabs"}, catalog);
        renderBoth(QStringLiteral("cloud-consent-sheet"),
                   [&] { return std::unique_ptr<QWidget>(new CloudConsentSheet(*model, {}, {})); });
    }
};

VIVEVOD_REGISTER_TEST(CastingViewsTest);
#include "CastingViewsTest.moc"
