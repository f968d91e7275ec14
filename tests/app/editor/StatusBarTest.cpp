#include "EditorTestSupport.h"

#include "editor/chrome/DocumentTotalsPopover.h"
#include "editor/chrome/FindMatchSource.h"
#include "editor/chrome/StatusBarTexts.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/ScreenTimeEstimate.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <limits>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Builds an entry from just the two values these tests depend on. The fresh id keeps entries
// distinct even when kind and position agree.
OutlineEntry entry(OutlineEntry::Kind kind, double y) {
    OutlineEntry e;
    e.id = QUuid::createUuid();
    e.kind = kind;
    e.yPosition = y;
    return e;
}

// Section, scene 1, scene 2, scene 3 with a synopsis, scene 4 (0.04 page long), scene 5.
std::vector<OutlineEntry> sampleOutline() {
    using K = OutlineEntry::Kind;
    // The position in this list is the outline index the tests pass: 0 is the section, 1 to 3 are
    // scenes 1 to 3, 4 is the synopsis, 5 and 6 are scenes 4 and 5. Inserting or moving an entry
    // shifts those indexes. A scene runs to the next scene heading, so scene 2 covers 352 to 1000,
    // and scene 4 only 2026 to 2050.
    return {entry(K::section, 0),         entry(K::sceneHeading, 10), entry(K::sceneHeading, 352),
            entry(K::sceneHeading, 1000), entry(K::synopsis, 1100),   entry(K::sceneHeading, 2026),
            entry(K::sceneHeading, 2050)};
}

// Answers from its public fields. Setting a field notifies nobody, so a test has to emit changed()
// afterwards for the bar to read the new values.
class StandInFind final : public FindMatchSource {
  public:
    bool isVisible() const override { return visible; }
    QString query() const override { return text; }
    std::vector<TextRange> matches() const override { return found; }
    std::optional<qsizetype> currentIndex() const override { return current; }
    bool visible = false;
    QString text;
    std::vector<TextRange> found;
    std::optional<qsizetype> current;
};

// Records what the bar hands over: the probes are kept so a test can read them later, and each
// identity is appended, so the size of the list tells how often the chip was re-pointed.
class StandInChip final : public SyncChip {
  public:
    // The widget is a member and not on the heap, so the chip has to be destroyed before any
    // parent the widget is given, since a Qt parent deletes its remaining children. Declaring the
    // chip after the bar gives that order.
    QWidget* widget() override { return &chip; }
    void attachProbes(std::shared_ptr<UnsyncedLocalChangesProbe> u,
                      std::shared_ptr<WrongEnvironmentProbe> w) override {
        unsynced = std::move(u);
        wrong = std::move(w);
    }
    void showDocument(const SyncChipIdentity& identity) override { shown.push_back(identity); }
    QWidget chip;
    std::shared_ptr<UnsyncedLocalChangesProbe> unsynced;
    std::shared_ptr<WrongEnvironmentProbe> wrong;
    std::vector<SyncChipIdentity> shown;
};

// Gives an empty string for a label that is missing, hidden or blank, so a test expecting empty
// text can't tell these apart. isVisibleTo asks whether the label would show if the bar did, which
// lets tests read labels from a bar that was never shown.
QString labelText(const QWidget& bar, const char* name) {
    const auto* label = bar.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(&bar) ? label->text() : QString();
}

}  // namespace

class StatusBarTest : public QObject {
    Q_OBJECT

  private slots:
    void wordCounts_data() {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << qint64(0) << QStringLiteral("0 words");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 word");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999 words");
        // From 1000 on, the count is given in thousands with one decimal, which stays even when it
        // is zero: 12345 is 12.345 thousand and reads 12.3k.
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1.0k words");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("12.3k words");
    }
    void wordCounts() {
        QFETCH(qint64, words);
        QFETCH(QString, expected);
        QCOMPARE(StatusBarTexts::wordCount(words), expected);
    }

    // Outline indexes and match indexes count from zero, the displayed numbers from one. An index
    // that is absent, past the end or ahead of the first scene has no scene number and gives the
    // dash.
    void positionTexts() {
        const std::vector<OutlineEntry> outline = sampleOutline();
        const QString dash = QStringLiteral("\u2014");
        QCOMPARE(StatusBarTexts::sceneNumber(outline, 0), dash);  // a section before scene 1
        QCOMPARE(StatusBarTexts::sceneNumber(outline, std::nullopt), dash);
        QCOMPARE(StatusBarTexts::sceneNumber(outline, 99), dash);
        QCOMPARE(StatusBarTexts::sceneNumber(outline, 4), QStringLiteral("3"));  // the synopsis
        QCOMPARE(StatusBarTexts::currentSceneIndex(outline, 4), std::optional<qint64>(3));
        QCOMPARE(StatusBarTexts::currentSceneIndex(outline, 0), std::nullopt);
        // With matches but no current one, the label counts as if the first were current. Without
        // matches, the query decides: a non-empty one gives "0 of 0", an empty one gives no label
        // at all, which lets the bar keep showing the page.
        QCOMPARE(StatusBarTexts::matchLabel(3, std::nullopt, QStringLiteral("x")),
                 QStringLiteral("1 of 3"));
        QCOMPARE(StatusBarTexts::matchLabel(3, 1, QStringLiteral("x")), QStringLiteral("2 of 3"));
        QCOMPARE(StatusBarTexts::matchLabel(0, std::nullopt, QStringLiteral("x")),
                 QStringLiteral("0 of 0"));
        QCOMPARE(StatusBarTexts::matchLabel(0, std::nullopt, QString()), std::nullopt);
        QCOMPARE(StatusBarTexts::zoomPercent(0.5), QStringLiteral("50%"));
        // 12.5 percent rounds up to 13.
        QCOMPARE(StatusBarTexts::zoomPercent(0.125), QStringLiteral("13%"));
    }

    // One page is one minute, rounded half away from zero; nothing overflows, however many pages.
    void screenTime_data() {
        QTest::addColumn<double>("pages");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0:00");
        QTest::newRow("negative") << -1.0 << QStringLiteral("0:00");
        QTest::newRow("not a number") << qQNaN() << QStringLiteral("0:00");
        // Infinity counts as no usable length and gives zero, unlike a huge finite page count,
        // which is held at the largest value.
        QTest::newRow("infinite") << qInf() << QStringLiteral("0:00");
        QTest::newRow("half a page") << 0.5 << QStringLiteral("0:30");
        QTest::newRow("1.25 pages") << 1.25 << QStringLiteral("1:15");
        QTest::newRow("90 pages") << 90.0 << QStringLiteral("1:30:00");
        // The seconds stop at the largest signed 64-bit value, 9223372036854775807. Divided by
        // 3600 that is 2562047788015215 hours with 1807 seconds left, which is 30:07.
        QTest::newRow("1e300 pages") << 1e300 << QStringLiteral("2562047788015215:30:07");
        QTest::newRow("largest") << std::numeric_limits<double>::max()
                                 << QStringLiteral("2562047788015215:30:07");
    }
    void screenTime() {
        QFETCH(double, pages);
        QFETCH(QString, expected);
        QCOMPARE(ScreenTimeEstimate::format(ScreenTimeEstimate::seconds(pages)), expected);
        // These three don't depend on the row and run again with each one. They pin the formatter
        // alone: negative seconds read as zero, and the hours field appears only from 3600 seconds
        // on, so 3599 is still 59:59.
        QCOMPARE(ScreenTimeEstimate::format(-5), QStringLiteral("0:00"));
        QCOMPARE(ScreenTimeEstimate::format(3599), QStringLiteral("59:59"));
        QCOMPARE(ScreenTimeEstimate::format(36000), QStringLiteral("10:00:00"));
    }

    // The bar follows the controller: scene ordinal, length and screen time of the scene at the
    // caret, the page position, the word count and the save state.
    void barFollowsTheController() {
        EditorController controller;
        controller.setOutline(sampleOutline());
        controller.setDocumentEndY(3000);
        // The breaks lie 684 points apart. Scene 2 is 648 points long, so 648 / 684 is 0.947 page,
        // and at 60 seconds a page that is 56.8 seconds, shown as 0:57.
        controller.setPageBreaks({PageBreak{684, 2, std::nullopt}, PageBreak{1368, 3, std::nullopt},
                                  PageBreak{2052, 4, std::nullopt}});
        controller.setPageCount(5);
        controller.setCurrentPage(2);
        controller.setWordCount(12345);
        // Built after the controller is filled, so the bar has to pick up values already there as
        // well as the later changes of the outline index.
        StatusBarView bar(&controller);
        bar.show();
        controller.setCurrentOutlineIndex(2);  // scene 2: 648 points, under 0.95 page
        QCOMPARE(labelText(bar, "sceneValue"), QStringLiteral("2"));
        QCOMPARE(labelText(bar, "sceneLength"), QStringLiteral("(1 pp)"));
        QCOMPARE(labelText(bar, "screenTimeValue"), QStringLiteral("0:57"));
        QCOMPARE(labelText(bar, "positionValue"), QStringLiteral("2 of 5"));
        QCOMPARE(bar.findChild<QToolButton*>(QStringLiteral("wordCount"))->text(),
                 QStringLiteral("12.3k words"));
        controller.setCurrentOutlineIndex(4);  // a synopsis in scene 3
        QCOMPARE(labelText(bar, "sceneValue"), QStringLiteral("3"));
        controller.setCurrentOutlineIndex(5);  // scene 4 is shorter than 0.05 page
        QCOMPARE(labelText(bar, "sceneValue"), QStringLiteral("4"));
        QCOMPARE(labelText(bar, "sceneLength"), QString());
        QCOMPARE(labelText(bar, "screenTimeValue"), QString());
        controller.setCurrentOutlineIndex(0);
        QCOMPARE(labelText(bar, "sceneValue"), QStringLiteral("\u2014"));

        auto* save = bar.findChild<QToolButton*>(QStringLiteral("saveState"));
        QVERIFY(save->toolTip().startsWith(QStringLiteral("Saved")));
        controller.markDirty();
        // Polls while events run, so the tooltip may change some time after markDirty returns.
        QTRY_VERIFY(save->toolTip().startsWith(QStringLiteral("Unsaved changes")));
    }

    void findPositionReplacesThePage() {
        EditorController controller;
        StatusBarView bar(&controller);
        StandInFind find;
        bar.setFindSource(&find);
        const auto position = [&] { return labelText(bar, "positionValue"); };
        QCOMPARE(position(), QStringLiteral("1 of 1"));
        find.visible = true;
        emit find.changed();
        QCOMPARE(position(), QStringLiteral("1 of 1"));  // an empty query: still the page
        find.text = QStringLiteral("rain");
        emit find.changed();
        QCOMPARE(position(), QStringLiteral("0 of 0"));
        find.found = {TextRange{0, 4}, TextRange{9, 4}, TextRange{20, 4}};
        // Zero-based, so this is the second of the three matches.
        find.current = 1;
        emit find.changed();
        QCOMPARE(position(), QStringLiteral("2 of 3"));
        find.visible = false;
        emit find.changed();
        QCOMPARE(position(), QStringLiteral("1 of 1"));
    }

    // Real clicks: the word count opens the totals, "Fit Zoom" turns to the manual slider and
    // "Zoom:" back to fitting; each change is reported.
    void clicksOpenTotalsAndSwitchZoom() {
        EditorController controller;
        controller.setWordCount(1200);
        controller.setPageCount(12);
        // The fractional length drives the runtime: 11.6 pages are 696 seconds, or 11:36. The
        // whole page count of 12 would give 12:00.
        controller.setDocumentPages(11.6);
        StatusBarView bar(&controller);
        bar.resize(900, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QList<bool> fits;
        connect(&bar, &StatusBarView::zoomFitChanged, this, [&](bool fit) { fits.append(fit); });
        auto* words = bar.findChild<QToolButton*>(QStringLiteral("wordCount"));
        QTest::mouseClick(words, Qt::LeftButton);
        QVERIFY(bar.totalsPopover());
        QCOMPARE(bar.totalsPopover()->value(QStringLiteral("Words")), QStringLiteral("1,200"));
        QCOMPARE(bar.totalsPopover()->value(QStringLiteral("Pages")), QStringLiteral("12 (11.6)"));
        QCOMPARE(bar.totalsPopover()->value(QStringLiteral("Est. runtime")),
                 QStringLiteral("11:36"));
        // No authorship figures were set on this controller, so the row has no value.
        QCOMPARE(bar.totalsPopover()->value(QStringLiteral("AI")), QString());
        controller.setWordCount(1201);  // follows the controller while open
        QCOMPARE(bar.totalsPopover()->value(QStringLiteral("Words")), QStringLiteral("1,201"));
        bar.totalsPopover()->close();
        // Waits for the bar's pointer to the closed popover to become null, which may need the
        // event loop to run.
        QTRY_VERIFY(!bar.totalsPopover());

        auto* fit = bar.findChild<QToolButton*>(QStringLiteral("fitZoom"));
        QTest::mouseClick(fit, Qt::LeftButton);
        QVERIFY(!bar.zoomFit());
        auto* slider = bar.findChild<QSlider*>(QStringLiteral("zoomSlider"));
        QVERIFY(slider->isVisible());
        // The low end of the slider stands for a zoom of 0.5.
        slider->setValue(slider->minimum());
        QCOMPARE(bar.zoom(), 0.5);
        QCOMPARE(labelText(bar, "zoomPercent"), QStringLiteral("50%"));
        QTest::mouseClick(bar.findChild<QToolButton*>(QStringLiteral("zoomCaption")),
                          Qt::LeftButton);
        QVERIFY(bar.zoomFit());
        // One report for each change of mode, in order; moving the slider in between adds none.
        QCOMPARE(fits, (QList<bool>{false, true}));
    }

    void totalsValues() {
        // 11.97 to one decimal is 12.0, no different from the count, so the bracket is left out;
        // 11.6 beside a count of 12 keeps it.
        QCOMPARE(DocumentTotalsPopover::pagesValue(12, 11.97), QStringLiteral("12"));
        QCOMPARE(DocumentTotalsPopover::pagesValue(0, 0), QStringLiteral("0"));
        QCOMPARE(DocumentTotalsPopover::authorshipValue(0, 0, 340), QStringLiteral("0 (0%)"));
        QCOMPARE(DocumentTotalsPopover::authorshipValue(340, 0, 340), QStringLiteral("340 (100%)"));
        // Nothing written at all still gives 0%, with no division by the zero total.
        QCOMPARE(DocumentTotalsPopover::authorshipValue(0, 0, 0), QStringLiteral("0 (0%)"));
        EditorController controller;
        // The shares are taken of the sum, 14190: 12345 is 86.998 percent and 1845 is 13.002,
        // shown as 87% and 13%.
        controller.setAuthorshipStats(AuthorshipStats{12345, 1845});
        DocumentTotalsPopover totals(&controller);
        QCOMPARE(totals.value(QStringLiteral("Mine")), QStringLiteral("12,345 (87%)"));
        QCOMPARE(totals.value(QStringLiteral("AI")), QStringLiteral("1,845 (13%)"));
    }

    // The chip is re-pointed only when the document's identity changes; its probes always give
    // the window's present answers.
    void syncChipFollowsTheDocument() {
        EditorController controller;
        StatusBarView bar(&controller);
        StandInChip chip;
        bar.setSyncChip(&chip);
        // Attaching the chip shows it the present identity at once, here the default one. Setting
        // an equal identity afterwards must not add a second entry.
        QCOMPARE(chip.shown.size(), std::size_t(1));
        QCOMPARE(chip.shown.back(), SyncChipIdentity{});
        bar.setDocument(SyncChipIdentity{});
        QCOMPARE(chip.shown.size(), std::size_t(1));
        const SyncChipIdentity saved{QStringLiteral("doc-1"),
                                     QUrl::fromLocalFile(QStringLiteral("/tmp/a.fol"))};
        bar.setDocument(saved);
        // A separately built identity with the same id and URL, so the comparison has to go by
        // value.
        bar.setDocument(SyncChipIdentity{QStringLiteral("doc-1"),
                                         QUrl::fromLocalFile(QStringLiteral("/tmp/a.fol"))});
        QCOMPARE(chip.shown.size(), std::size_t(2));
        bool dirty = false;
        // The lambda captures dirty by reference, so the changed answer below shows that the probe
        // asks again on each read and doesn't keep the first result.
        bar.setSyncQuestions([&] { return dirty; }, [] { return SyncEnvironment::dev; });
        QCOMPARE(chip.unsynced->read(), false);
        dirty = true;
        QCOMPARE(chip.unsynced->read(), true);
        QCOMPARE(chip.wrong->read(), std::optional(SyncEnvironment::dev));
    }
};

VIVEVOD_REGISTER_TEST(StatusBarTest);
#include "StatusBarTest.moc"
