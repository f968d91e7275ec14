/*
 * Checks the cost sheet shown before cloud voices are generated and the panel that exports a read
 * to files. Sheets are fed made-up counts through estimate() and report back through callbacks
 * that bump counters; the panel is fed a playlist of two generated tones, or none, and is operated
 * by keyboard like a user would. Results are read from labels, button states, callback counts and
 * the files in a temporary folder. The last test draws both in a light and a dark palette.
 */
#include "PlaybackPlan.h"
#include "TestClips.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadCostSheet.h"
#include "tableread/TableReadExportPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// The numbers are taken as given, so callers keep `cached` and `fresh` adding up to `lines`, as in
// 30 + 12 = 42. `whole` changes both the label and the flag that the confirmation text depends on.
TableReadCostSheetModel estimate(std::int64_t lines, std::int64_t cached, std::int64_t fresh,
                                 std::int64_t credits, bool whole = false) {
    TableReadCostSheetModel model;
    model.scopeLabel = whole ? QStringLiteral("the whole script") : QStringLiteral("scene 3");
    model.isWholeScript = whole;
    model.lineCount = lines;
    model.cachedCount = cached;
    model.newCount = fresh;
    model.credits = credits;
    model.footnote = QStringLiteral(
        "Lines you've generated before are free to replay. Only "
        "changed or newly cast lines cost credits.");
    return model;
}

// Two short clips of one scene as a read's export playlist.
Playlist twoClips(const QTemporaryDir& dir) {
    // Builds the plan by hand, with no voice service involved: each item points to a tone file of
    // half a second and states the same length.
    PlaybackPlan plan;
    plan.projectId = QStringLiteral("p");
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip%1.wav").arg(i));
        if (!test::writeToneWav(path, 0.5)) {
            // An empty playlist signals that a tone could not be written.
            return {};
        }
        const LineSegmenter::Segment segment(0, i, LineSegmenter::Kind::line,
                                             QStringLiteral("ANNA"), {},
                                             QStringLiteral("Line %1.").arg(i), {});
        SynthesisRequest request;
        request.text = segment.text();
        plan.items.push_back(
            {segment, request, VoiceCacheKey(request, "m", false, false), path, 0.5, {}, {}});
    }
    return Playlist::build(plan);
}

// Types `path` into the panel's name field and confirms with Return.
void saveAs(QFileDialog* panel, const QString& path) {
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    name->setFocus();
    // Selecting everything makes the typed text replace the proposed name. A full path also takes
    // the dialog out of its current folder and into the test's own.
    name->selectAll();
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
}

QPalette darkPalette() {
    // Every role derived from the dark button and window colours, then the light texts.
    QPalette dark(QColor(0x3a, 0x3b, 0x40), QColor(0x26, 0x27, 0x2b));
    const QColor text(0xec, 0xec, 0xee);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
        // The disabled group keeps its derived colours, so disabled buttons and texts still look
        // disabled in the dark images.
        dark.setColor(QPalette::Active, role, text);
        dark.setColor(QPalette::Inactive, role, text);
    }
    dark.setColor(QPalette::Base, QColor(0x1d, 0x1e, 0x21));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9b, 0xa0));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    return dark;
}

// Draws the widget and checks that an image came out. The image is written only when
// VIVEVOD_RENDER_DIR is set, so an ordinary run leaves no files behind.
void saveRender(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name));
    }
}

}  // namespace

// Slots share no members: each one builds its own sheets, windows and folders, so they can run in
// any order.
class CostSheetAndExportTest : public QObject {
    Q_OBJECT

  private slots:
    void costTexts() {
        const auto small = estimate(42, 30, 12, 12);
        QCOMPARE(small.title(), QStringLiteral("Read scene 3 with cloud voices"));
        QCOMPARE(small.summary(),
                 QStringLiteral("42 lines · 30 already generated · 12 new · ~12 credits"));
        QCOMPARE(small.generateTitle(), QStringLiteral("Generate 12 lines · 12 credits"));
        // A count of one takes the singular for both lines and credits, while zero, further down,
        // takes the plural.
        const auto one = estimate(1, 0, 1, 1);
        QCOMPARE(one.summary(), QStringLiteral("1 line · 0 already generated · 1 new · ~1 credit"));
        QCOMPARE(one.generateTitle(), QStringLiteral("Generate 1 line · 1 credit"));
        QCOMPARE(estimate(0, 0, 0, 0).generateTitle(),
                 QStringLiteral("Generate 0 lines · 0 credits"));
        // For the whole script the label names the script instead of the 2,500 new lines and
        // groups the thousands; for a part, as in the next case, it gives the number of lines.
        QCOMPARE(estimate(3000, 500, 2500, 1250, true).confirmationLabel(),
                 QStringLiteral("Generate the whole script (≈ 1,250 credits)"));
        QCOMPARE(estimate(300, 0, 300, 201).confirmationLabel(),
                 QStringLiteral("Generate 300 lines (≈ 201 credits)"));
    }

    // At 200 credits Generate is ready; at 201 it waits for the tick, and Return does nothing
    // until then. Escape cancels.
    void costSheetThreshold() {
        // Both counters run on through the three blocks, so each comparison is against the total
        // so far and would also reveal a stray call from an earlier sheet.
        int generated = 0;
        int cancelled = 0;
        {
            TableReadCostSheet sheet(
                estimate(400, 0, 400, 200), [&] { ++cancelled; }, [&] { ++generated; });
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // At exactly 200 there is no tick box at all, and Return generates straight away.
            QVERIFY(sheet.confirmation() == nullptr);
            QTest::keyClick(&sheet, Qt::Key_Return);
            QCOMPARE(generated, 1);
        }
        {
            TableReadCostSheet sheet(
                estimate(402, 0, 402, 201), [&] { ++cancelled; }, [&] { ++generated; });
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QVERIFY(!sheet.generateButton()->isEnabled());
            // One credit over the limit, Return must neither generate nor close the sheet, so the
            // count stays at 1.
            QTest::keyClick(&sheet, Qt::Key_Return);
            QCOMPARE(generated, 1);
            QVERIFY(sheet.isVisible());
            // The tick alone enables the button; the same key press that was ignored before now
            // brings the count to 2.
            QTest::mouseClick(sheet.confirmation(), Qt::LeftButton);
            QVERIFY(sheet.generateButton()->isEnabled());
            QTest::keyClick(&sheet, Qt::Key_Return);
            QCOMPARE(generated, 2);
        }
        {
            TableReadCostSheet sheet(
                estimate(4, 0, 4, 2), [&] { ++cancelled; }, [&] { ++generated; });
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QTest::keyClick(&sheet, Qt::Key_Escape);
            // A total of 1 also shows that generating in the two blocks above did not report a
            // cancel as well.
            QCOMPARE(cancelled, 1);
            QCOMPARE(generated, 2);
        }
    }

    void exportTexts() {
        QCOMPARE(TableReadExportPanel::durationText(0), QStringLiteral("0:00"));
        // The seconds are rounded before they are split: 59.5 becomes 60, which must read 1:00 and
        // not 0:60.
        QCOMPARE(TableReadExportPanel::durationText(59.5), QStringLiteral("1:00"));
        // 3725 = 1 × 3600 + 2 × 60 + 5. Once there are hours, the minutes are padded to two
        // digits.
        QCOMPARE(TableReadExportPanel::durationText(3725), QStringLiteral("1:02:05"));
        QCOMPARE(TableReadExportPanel::narrationText(LineSegmenter::Narration::headings),
                 QStringLiteral("Includes narration: Headings only"));
        QCOMPARE(TableReadExportPanel::narrationText(LineSegmenter::Narration::none),
                 QStringLiteral("Includes narration: Dialogue only"));
    }

    // The panel proposes the name, saves the audio and, unless turned off, the cue sheet.
    void exportWritesFiles() {
        // Holds the source clips as well as the exported files, and removes them all at the end of
        // the test.
        QTemporaryDir dir;
        const Playlist playlist = twoClips(dir);
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const bool cue : {true, false}) {
            // The outer optional tells whether the callback has run, the inner result whether the
            // export succeeded, so the two are checked separately below.
            std::optional<TableReadExportPanel::Outcome> outcome;
            TableReadExportPanel::Source source{QStringLiteral("Scene 3"),
                                                LineSegmenter::Narration::full,
                                                [&] { return std::optional<Playlist>(playlist); }};
            QFileDialog* panel = TableReadExportPanel::present(
                source, &window, [&](const auto& result) { outcome = result; });
            QVERIFY(panel);
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            // selectedFiles() gives full paths; the last part after a slash is the proposed name,
            // taken from the source's title.
            QCOMPARE(panel->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                     QStringLiteral("Scene 3.m4a"));
            auto* cueSheet = panel->findChild<QCheckBox*>(QStringLiteral("includeCueSheet"));
            QVERIFY(cueSheet->isChecked());
            // The label has no object name to look up, so each label's text is compared. Two clips
            // of 0.5 seconds make the 0:01.
            bool durationShown = false;
            for (auto* text : panel->findChildren<QLabel*>()) {
                durationShown =
                    durationShown ||
                    text->text() == QStringLiteral("Duration: 0:01 · Includes narration: Full");
            }
            QVERIFY(durationShown);
            if (!cue) {
                // Switched off by keyboard, which needs the focus on the box first.
                cueSheet->setFocus();
                QTest::keyClick(cueSheet, Qt::Key_Space);
                QVERIFY(!cueSheet->isChecked());
            }
            // Each round has its own file name, so the cue sheet of the first round cannot be
            // mistaken for one written in the second.
            const QString name = cue ? QStringLiteral("with-cues") : QStringLiteral("audio-only");
            saveAs(panel, dir.filePath(name + QStringLiteral(".m4a")));
            // The export finishes through the event loop after the dialog is confirmed, hence the
            // generous limit of 20 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
            QVERIFY(outcome->has_value());
            QVERIFY(QFileInfo(dir.filePath(name + QStringLiteral(".m4a"))).size() > 0);
            // The cue sheet sits beside the audio under the same base name and must exist exactly
            // when the box was left ticked.
            QCOMPARE(QFileInfo::exists(dir.filePath(name + QStringLiteral(".srt"))), cue);
        }
    }

    // Without an active read the export ends in the alert; cancelling writes nothing.
    void exportFailuresAndCancel() {
        QTemporaryDir dir;
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int outcomes = 0;
        // The playlist is asked for through this callback; an empty optional stands for a read
        // that is no longer active.
        TableReadExportPanel::Source none{QStringLiteral("Pilot (selection)"),
                                          LineSegmenter::Narration::none,
                                          [] { return std::optional<Playlist>(); }};
        QFileDialog* panel =
            TableReadExportPanel::present(none, &window, [&](const auto&) { ++outcomes; });
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                 QStringLiteral("Pilot (selection).m4a"));
        saveRender(panel, QStringLiteral("export-panel-light.png"));
        QTest::keyClick(panel, Qt::Key_Escape);
        // Gives a late callback time to arrive, so that the zero below means it was not called
        // rather than not called yet.
        QTest::qWait(50);
        QCOMPARE(outcomes, 0);
        QVERIFY(QDir(dir.path()).isEmpty());

        // The same source again, this time confirmed: the panel opens without a playlist, and the
        // lack of one only shows on saving.
        panel = TableReadExportPanel::present(none, &window, [&](const auto&) { ++outcomes; });
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        saveAs(panel, dir.filePath(QStringLiteral("nothing.m4a")));
        // A failed export reports an outcome too, once, in contrast to the cancelled one above.
        QTRY_COMPARE(outcomes, 1);
        // Looked up under the window, not the panel, since the alert belongs to the window the
        // export was started from.
        QMessageBox* alert = window.findChild<QMessageBox*>(QStringLiteral("exportFailureAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Couldn't save the read"));
        QCOMPARE(alert->informativeText(), QStringLiteral("There is nothing to save yet."));
        alert->close();
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nothing.m4a"))));
    }

    // Draws the cost sheet in both palettes and the export panel in the dark one;
    // exportFailuresAndCancel() already draws the light panel.
    void renders() {
        const QPalette light = QApplication::palette();
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette() : light);
            const QString suffix =
                dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
            // One value on each side of the 200-credit limit: 12 gives the plain sheet for a
            // scene, 1250 the whole-script sheet with its tick box.
            for (const std::int64_t credits : {std::int64_t(12), std::int64_t(1250)}) {
                TableReadCostSheet sheet(estimate(42, 30, 12, credits, credits > 200), {}, {});
                sheet.show();
                QVERIFY(QTest::qWaitForWindowExposed(&sheet));
                saveRender(&sheet, QStringLiteral("cost-sheet-%1").arg(credits) + suffix);
            }
            if (dark) {
                QWidget window;
                window.resize(800, 600);
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                // The playlist callback is left empty, so this panel must be dismissed and never
                // confirmed.
                TableReadExportPanel::Source none{
                    QStringLiteral("Scene 3"), LineSegmenter::Narration::headings, {}};
                QFileDialog* panel = TableReadExportPanel::present(none, &window);
                QVERIFY(QTest::qWaitForWindowExposed(panel));
                saveRender(panel, QStringLiteral("export-panel-dark.png"));
                panel->reject();
            }
        }
        // The palette belongs to the whole application, so later tests would otherwise run in the
        // dark one.
        QApplication::setPalette(light);
    }
};

VIVEVOD_REGISTER_TEST(CostSheetAndExportTest);
#include "CostSheetAndExportTest.moc"
