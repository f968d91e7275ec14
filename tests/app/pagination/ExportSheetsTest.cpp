/*
 * Drives the export and import-progress sheets as a user would, with clicks, keys and menu
 * actions, then judges them by their public state and by the PDF they produce. A test builds a
 * small script in an EditorFixture, opens a sheet on its controller, waits for the preview to be
 * rendered and reads the bytes back with test::readPdf. Rendering finishes only while the event
 * loop runs, so checks that depend on it use QTRY macros or previewLines, while plain checks pin
 * down what must hold at once. No state is shared between tests. Printing and the import sheet are
 * tested without an export sheet.
 */
#include "PaginationTestSupport.h"

#include "pagination/PDFExportSheet.h"
#include "pagination/PDFExporter.h"
#include "pagination/PDFImportModel.h"
#include "pagination/PDFImportProgressSheet.h"
#include "pagination/PDFPrinting.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::pgtest;

namespace {

// BOB speaks first but ANNA sorts first, so a test can tell a list ordered by name from one in
// script order.
std::vector<ScriptElement> twoSpeakers() {
    return {element(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY")),
            element(ElementType::character, QStringLiteral("BOB")),
            element(ElementType::dialogue, QStringLiteral("Hi.")),
            element(ElementType::character, QStringLiteral("ANNA")),
            element(ElementType::dialogue, QStringLiteral("Hello."))};
}

// Cues the writer marked: McCLANE's "@" forces his cue; JO speaks only as the right-hand cue of
// a pair; KEEPER speaks on the right in one scene and with an ordinary cue in the next.
std::vector<ScriptElement> markedCues() {
    // The lower-case c matters: the tests expect this speaker to be listed as MCCLANE, so the name
    // has to be upper-cased on its way to the pickers.
    ScriptElement mcclane = element(ElementType::character, QStringLiteral("McCLANE"));
    mcclane.forced = true;
    return {element(ElementType::sceneHeading, QStringLiteral("INT. ROOF - NIGHT")),
            mcclane,
            element(ElementType::dialogue, QStringLiteral("Yippee.")),
            element(ElementType::character, QStringLiteral("MARA")),
            element(ElementType::dialogue, QStringLiteral("Jump.")),
            element(ElementType::dualDialogueCharacter, QStringLiteral("JO")),
            element(ElementType::dualDialogue, QStringLiteral("Now!")),
            element(ElementType::sceneHeading, QStringLiteral("INT. STAIRS - NIGHT")),
            element(ElementType::character, QStringLiteral("BOB")),
            element(ElementType::dialogue, QStringLiteral("Left.")),
            element(ElementType::dualDialogueCharacter, QStringLiteral("KEEPER")),
            element(ElementType::dualDialogue, QStringLiteral("Right.")),
            element(ElementType::sceneHeading, QStringLiteral("INT. VAULT - NIGHT")),
            element(ElementType::character, QStringLiteral("KEEPER")),
            element(ElementType::dialogue, QStringLiteral("Mine."))};
}

// The lines of every page of the sheet's preview once it shows its current options.
QStringList previewLines(const PDFExportSheet& sheet) {
    // qWaitFor runs the event loop until the condition holds or its timeout passes. Both halves
    // are needed: a preview from earlier options may still be there while a newer render is
    // pending.
    const bool shown = QTest::qWaitFor([&] { return !sheet.isRendering() && sheet.preview(); });
    const std::optional<test::PdfContent> pdf =
        shown ? test::readPdf(*sheet.preview()) : std::nullopt;
    // A timeout or an unreadable PDF leaves this list empty rather than failing here. Callers
    // therefore check first for a line that must be present; a check that some text is absent
    // would pass on an empty list.
    QStringList lines;
    for (const test::PdfPage& page : pdf ? pdf->pages : std::vector<test::PdfPage>{}) {
        for (const test::PdfLine& line : page.lines()) {
            lines << line.text;
        }
    }
    return lines;
}

// Finds a box by its exact label, since the sheet is searched here without object names. Changing
// the label in the sheet makes this return null.
QCheckBox* checkBox(QWidget& sheet, const QString& text) {
    for (QCheckBox* box : sheet.findChildren<QCheckBox*>()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

}  // namespace

class ExportSheetsTest : public QObject {
    Q_OBJECT

  private slots:
    void printSheetPreviewsSavesAndCancels() {
        EditorFixture fixture(oneLineActions(70));
        // The sheet is given a pointer to the fixture's controller, so the fixture is declared
        // first and destroyed last. The other sheet tests keep the same order.
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::printOrExport);
        std::optional<QByteArray> saved;
        int cancelled = 0;
        sheet.onSave = [&](const QByteArray& pdf) { saved = pdf; };
        sheet.onCancel = [&] { ++cancelled; };
        // Before the sheet is shown there is no PDF to hand over, so Save has to start disabled.
        QVERIFY(!sheet.saveButton()->isEnabled());
        sheet.show();
        QTRY_VERIFY(sheet.preview().has_value());
        QVERIFY(!sheet.isRendering());
        QVERIFY(sheet.saveButton()->isEnabled() && sheet.printButton()->isEnabled());
        QCOMPARE(sheet.saveButton()->text(), QStringLiteral("Save PDF\u2026"));
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        // The click calls onSave before it returns, so no wait is needed. The callback receives
        // the finished PDF bytes; choosing a file is left to whoever set it.
        QVERIFY(saved.has_value());
        const auto pdf = test::readPdf(*saved);
        QVERIFY(pdf.has_value());
        // With 57 one-line actions to a page, 70 of them fill the first page and leave 13 for the
        // second.
        QCOMPARE(pdf->pages.size(), std::size_t(2));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(cancelled, 1);
    }

    // The PDF carries no document information: neither the title page's title nor the name of
    // the file the script is saved in is published with its pages, nor the writer's name or the
    // time, also with a colour emoji on its page.
    void pdfCarriesNoDocumentInformation_data() {
        // Null and blank are different cases: a null title creates no metadata at all, while the
        // title of two spaces still creates metadata holding that blank title.
        QTest::addColumn<QString>("title");   // null: no title page
        QTest::addColumn<QString>("action");  // null: none
        QTest::newRow("title page") << QStringLiteral("The *Lamp*") << QString();
        QTest::newRow("no title page") << QString() << QString();
        QTest::newRow("blank title") << QStringLiteral("  ") << QString();
        QTest::newRow("colour emoji")
            << QStringLiteral("The Lamp") << QStringLiteral("She smiles \U0001F642 at once.");
    }
    void pdfCarriesNoDocumentInformation() {
        QFETCH(QString, title);
        QFETCH(QString, action);
        std::optional<ScriptMetadata> metadata;
        // isNull, not isEmpty, keeps an empty but non-null title on the path that creates
        // metadata.
        if (!title.isNull()) {
            metadata.emplace();
            metadata->title = title;
        }
        std::vector<ScriptElement> script = twoSpeakers();
        if (!action.isNull()) {
            script.push_back(element(ElementType::action, action));
        }
        EditorFixture fixture(script, metadata);
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::printOrExport);
        // Set before the sheet is shown, so the first render already has a file name that it could
        // wrongly write into the PDF.
        sheet.setBaseFilename(QStringLiteral("Pilot"));
        sheet.show();
        QTRY_VERIFY(sheet.preview().has_value());
        const auto pdf = test::readPdf(*sheet.preview());
        QVERIFY(pdf.has_value());
        // On failure the message lists the information keys that were found.
        QVERIFY2(pdf->infoKeys.isEmpty(), qPrintable(pdf->infoKeys.join(u' ')));
        // Searches the raw bytes as well as the parsed keys, so these names are also noticed when
        // they stand in plain text outside the information dictionary.
        QVERIFY(!sheet.preview()->contains("CreationDate"));
        QVERIFY(!sheet.preview()->contains("Producer"));
    }

    void optionChangesRenderOnceWithTheNewest() {
        EditorFixture fixture(oneLineActions(10));
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::printOrExport);
        sheet.show();
        QTRY_VERIFY(sheet.preview().has_value());
        QCheckBox* sceneNumbers = checkBox(sheet, QStringLiteral("Scene numbers"));
        // On the box itself (a check box is wider than its box and label).
        QTest::mouseClick(sceneNumbers, Qt::LeftButton, {}, QPoint(6, sceneNumbers->height() / 2));
        // Scene numbers are on by default, so one click turns them off. The option changes at
        // once; only the render comes later.
        QVERIFY(!sheet.options().includeSceneNumbers);
        // The click's own render must finish before the exports are counted, or it would be added
        // to the one expected below.
        QTRY_VERIFY(!sheet.isRendering());
        // Two changes before the render runs: one export, with the later options.
        const int exports = sheet.exportCount();
        PDFExportOptions changed = sheet.options();
        changed.includeSections = true;
        // This first change asks for a render, and the next one follows before the event loop runs
        // again. The second set of options still includes the sections, so the single export
        // covers both changes.
        sheet.setOptions(changed);
        changed.paperSize = PDFPaperSize::a4;
        sheet.setOptions(changed);
        // isRendering is true as soon as options are set, before the export has run. Without that,
        // the wait on the next line could end at once and the old preview would be read.
        QVERIFY(sheet.isRendering());
        QTRY_VERIFY(!sheet.isRendering());
        QCOMPARE(sheet.exportCount(), exports + 1);
        const auto a4 = test::readPdf(*sheet.preview());
        // A4 is 210 mm wide, about 595.3 points, which lies within the tolerance; US Letter at 612
        // points does not. The width shows that the later of the two changes was rendered.
        QVERIFY(a4 && std::abs(a4->pages.front().size.width() - 595.44) < 0.5);
        // The watermark's orientation and size show once it has a character.
        QLineEdit* watermark = nullptr;
        for (QLineEdit* edit : sheet.findChildren<QLineEdit*>()) {
            if (edit->placeholderText() == QStringLiteral("Watermark")) {
                watermark = edit;
            }
        }
        QVERIFY(watermark);
        QRadioButton* diagonal = nullptr;
        for (QRadioButton* button : sheet.findChildren<QRadioButton*>()) {
            if (button->text() == QStringLiteral("Diagonal")) {
                diagonal = button;
            }
        }
        // The button exists from the start and is merely hidden, so the search above finds it
        // before a watermark is typed.
        QVERIFY(diagonal && !diagonal->isVisible());
        QTest::keyClicks(watermark, QStringLiteral("D"));
        QVERIFY(diagonal->isVisible());
        QTest::mouseClick(diagonal, Qt::LeftButton, {}, QPoint(6, diagonal->height() / 2));
        QCOMPARE(sheet.options().watermarkOrientation, WatermarkOrientation::diagonal);
        QCOMPARE(sheet.options().watermark, QStringLiteral("D"));
    }

    void cueScriptPerformers() {
        EditorFixture fixture(twoSpeakers());
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::cueScript);
        sheet.show();
        QCOMPARE(sheet.characters(),
                 (std::vector<QString>{QStringLiteral("ANNA"), QStringLiteral("BOB")}));
        // The first name in sorted order comes chosen, so a cue script can be previewed without a
        // choice.
        QCOMPARE(sheet.performerMenuTitle(), QStringLiteral("ANNA"));
        QTRY_VERIFY(sheet.preview().has_value());
        QVERIFY(sheet.printButton()->isEnabled());
        QCOMPARE(sheet.saveButton()->text(), QStringLiteral("Save Cue Script\u2026"));
        QMenu* menu = sheet.performerMenuButton()->menu();
        // Entries follow the sorted names: index 0 is ANNA and index 1 is BOB. Triggering an entry
        // toggles that performer and leaves the others as they are.
        menu->actions().at(1)->trigger();  // BOB on
        QTRY_COMPARE(sheet.performerMenuTitle(), QStringLiteral("ANNA, BOB"));
        // The menu is asked for again from its button at each step, so the test does not depend on
        // the same menu object surviving a change of selection.
        sheet.performerMenuButton()->menu()->actions().at(0)->trigger();  // ANNA off
        sheet.performerMenuButton()->menu()->actions().at(1)->trigger();  // BOB off
        QTRY_COMPARE(sheet.performerMenuTitle(), QStringLiteral("Select performers\u2026"));
        // With nobody chosen the option is unset, not an empty list. Code that reads it has to
        // treat "no performers" as a missing value.
        QVERIFY(!sheet.options().cueScriptCharacters.has_value());
        QTRY_VERIFY(!sheet.printButton()->isEnabled());
        // Return saves only while Save is enabled.
        int saved = 0;
        sheet.onSave = [&](const QByteArray&) { ++saved; };
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(saved, 0);
    }

    // The buttons under the options show their whole labels in every mode ("Save Cue Script…"
    // is the longest).
    void theButtonsShowTheirWholeLabels_data() {
        QTest::addColumn<PDFExportSheet::Mode>("mode");
        QTest::newRow("print") << PDFExportSheet::Mode::printOrExport;
        QTest::newRow("sides") << PDFExportSheet::Mode::sides;
        QTest::newRow("cue script") << PDFExportSheet::Mode::cueScript;
    }
    void theButtonsShowTheirWholeLabels() {
        QFETCH(PDFExportSheet::Mode, mode);
        EditorFixture fixture(twoSpeakers());
        PDFExportSheet sheet(&fixture.controller, mode);
        sheet.show();
        // Widths and positions are only meaningful once the window is on screen and its layout has
        // run.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        const QWidget* column = sheet.saveButton()->parentWidget();
        for (QPushButton* button : column->findChildren<QPushButton*>()) {
            // Buttons hidden in this mode are skipped, as a layout gives hidden widgets no current
            // geometry.
            if (!button->isVisible()) {
                continue;
            }
            // sizeHint is the width the style wants for the whole label, so a narrower button
            // would cut it off. The message gives the label and both widths.
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 px wide, needs %3")
                                    .arg(button->text())
                                    .arg(button->width())
                                    .arg(button->sizeHint().width())));
            // A button's geometry is in its parent's coordinates, and for a button placed directly
            // in the column those are the coordinates of column->rect().
            QVERIFY(column->rect().contains(button->geometry()));
        }
    }

    // Every control the Tab key reaches has a spoken name, in every mode: a field is read by
    // its name, not by a placeholder that is gone once something is typed.
    void everyControlHasASpokenName_data() { theButtonsShowTheirWholeLabels_data(); }
    void everyControlHasASpokenName() {
        QFETCH(PDFExportSheet::Mode, mode);
        EditorFixture fixture(twoSpeakers());
        PDFExportSheet sheet(&fixture.controller, mode);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QStringList unnamed;
        int controls = 0;
        for (QWidget* widget : sheet.findChildren<QWidget*>()) {
            // TabFocus is a single bit, also set in StrongFocus and WheelFocus, hence the mask
            // instead of a comparison. A widget with a focus proxy passes its focus on to another
            // widget, which is examined in its own right.
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() != nullptr ||
                widget->inherits("QAbstractScrollArea") || widget->inherits("QScrollBar")) {
                continue;
            }
            ++controls;
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
            // A name made of spaces counts as missing, because a screen reader would say nothing
            // useful for it.
            if (spoken == nullptr || spoken->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed << QString::fromLatin1(widget->metaObject()->className()) +
                               QLatin1Char(' ') + widget->objectName();
            }
        }
        // Guards against an empty pass: if the filter skipped everything, the list of unnamed
        // controls would be empty too.
        QVERIFY(controls > 3);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        if (mode == PDFExportSheet::Mode::printOrExport) {
            QStringList fields;
            for (QLineEdit* field : sheet.findChildren<QLineEdit*>()) {
                fields << QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
            }
            // Sorted so that the check depends on the names alone and not on the order in which
            // the child widgets were created.
            fields.sort();
            QCOMPARE(fields, (QStringList{"Header", "Watermark"}));
        }
    }

    // The pickers list every speaker by name: a forced cue without its "@", a speaker of
    // right-hand cues only; sides hold every scene the character speaks in, on either side of a
    // pair, and are printed under the name.
    void sidesOfMarkedAndRightHandCues_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QStringList>("headings");  // with the numbers of the whole script
        QTest::newRow("a forced cue")
            << QStringLiteral("MCCLANE") << QStringList{QStringLiteral("1 INT. ROOF - NIGHT 1")};
        QTest::newRow("right-hand cues only")
            << QStringLiteral("JO") << QStringList{QStringLiteral("1 INT. ROOF - NIGHT 1")};
        QTest::newRow("a right-hand and an ordinary cue")
            << QStringLiteral("KEEPER")
            << QStringList{QStringLiteral("2 INT. STAIRS - NIGHT 2"),
                           QStringLiteral("3 INT. VAULT - NIGHT 3")};
    }
    void sidesOfMarkedAndRightHandCues() {
        QFETCH(QString, character);
        QFETCH(QStringList, headings);
        EditorFixture fixture(markedCues());
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::sides);
        sheet.show();
        const std::vector<QString> everyone{"BOB", "JO", "KEEPER", "MARA", "MCCLANE"};
        // Five speakers from six cues: KEEPER has two cues but is listed once, and JO is listed
        // though the script has no ordinary cue for that name.
        QCOMPARE(sheet.characters(), everyone);
        QComboBox* picker = sheet.characterPicker();
        QCOMPARE(picker->count(), int(everyone.size()));
        // No row uses BOB, the first name, so picking the row's character is a real change of
        // selection.
        picker->setCurrentIndex(picker->findText(character));
        QCOMPARE(sheet.options().sidesCharacter, std::optional<QString>(character));
        const QStringList lines = previewLines(sheet);
        // Compares whole lines, so the title has to stand on a line of its own. On failure the
        // message shows all the lines that were read.
        QVERIFY2(lines.contains(QStringLiteral("SIDES \u2014 ") + character),
                 qPrintable(lines.join(u'|')));
        // The headings must match in number and order. KEEPER's sides begin with 2 and not 1
        // because scenes keep their numbers from the whole script, printed on both sides of the
        // heading.
        QCOMPARE(lines.filter(QStringLiteral("INT. ")), headings);
        QVERIFY(lines.filter(QStringLiteral("@")).isEmpty());
    }

    // The performers' menu offers the same names; a cue script for a forced cue and a speaker
    // of right-hand cues holds both their speeches, under both names.
    void cueScriptOfMarkedAndRightHandCues() {
        EditorFixture fixture(markedCues());
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::cueScript);
        sheet.show();
        QStringList offered;
        for (QAction* action : sheet.performerMenuButton()->menu()->actions()) {
            offered << action->text();
        }
        QCOMPARE(offered, (QStringList{"BOB", "JO", "KEEPER", "MARA", "MCCLANE"}));
        const auto toggle = [&](const QString& name) {
            for (QAction* action : sheet.performerMenuButton()->menu()->actions()) {
                if (action->text() == name) {
                    action->trigger();
                }
            }
        };
        toggle(QStringLiteral("BOB"));  // the first name comes chosen
        toggle(QStringLiteral("MCCLANE"));
        toggle(QStringLiteral("JO"));
        // JO was switched on last yet stands first, so the title follows the sorted names and not
        // the order of the clicks.
        QTRY_COMPARE(sheet.performerMenuTitle(), QStringLiteral("JO, MCCLANE"));
        const QStringList lines = previewLines(sheet);
        QVERIFY2(lines.contains(QStringLiteral("CUE SCRIPT \u2014 JO, MCCLANE")),
                 qPrintable(lines.join(u'|')));
        // One speech comes from an ordinary left-hand cue and the other from the right side of a
        // pair, so both kinds have to reach the cue script.
        for (const char* spoken : {"Yippee.", "Now!"}) {
            QVERIFY2(!lines.filter(QString::fromLatin1(spoken)).isEmpty(), spoken);
        }
        // KEEPER speaks this line in a scene where neither chosen performer appears, so it must
        // not be printed as a speech or as a cue.
        QVERIFY(lines.filter(QStringLiteral("Mine.")).isEmpty());
        QVERIFY(lines.filter(QStringLiteral("@")).isEmpty());
    }

    void sidesPreselectTheFirstCharacter() {
        EditorFixture fixture(twoSpeakers());
        PDFExportSheet sheet(&fixture.controller, PDFExportSheet::Mode::sides);
        sheet.show();
        // The choice is made without waiting for a render, whereas Save, checked next, becomes
        // enabled only later.
        QCOMPARE(sheet.options().sidesCharacter, std::optional<QString>(QStringLiteral("ANNA")));
        QTRY_VERIFY(sheet.saveButton()->isEnabled());
        QCOMPARE(sheet.characterPicker()->count(), 2);
    }

    void printsThroughPrintSupport() {
        EditorFixture fixture(oneLineActions(70));
        const auto pdf = PDFExporter::exportDocument(fixture.document, PDFExportOptions{});
        QVERIFY(pdf.has_value());
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        // Printing into a PDF file needs no real printer, and the result can be read back and its
        // pages counted.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        QVERIFY(PDFPrinting::print(*pdf, printer));
        QFile file(dir.filePath(QStringLiteral("printed.pdf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto printed = test::readPdf(file.readAll());
        QVERIFY(printed.has_value());
        QCOMPARE(printed->pages.size(), std::size_t(2));
        // Data that cannot be read as a PDF has to be reported by returning false. This comes
        // after the printed file has been read, so it cannot disturb the page count above.
        QVERIFY(!PDFPrinting::print(QByteArray("not a pdf"), printer));
    }

    void importProgressSheet() {
        PDFImportModel model(QStringLiteral("Draft.pdf"));
        PDFImportProgressSheet sheet(&model);
        int cancels = 0;
        sheet.onCancel = [&] { ++cancels; };
        sheet.show();
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Importing Draft.pdf"));
        QCOMPARE(sheet.statusText(), QStringLiteral("Reading PDF\u2026"));
        QCOMPARE(sheet.progressBar()->value(), 0);
        PDFImportProgress progress;
        progress.phase = PDFImportProgress::Phase::extractingText;
        progress.fractionCompleted = 0.5;
        progress.currentPage = 3;
        progress.pageCount = 12;
        // The sheet follows the model at once, so the checks below need no waiting.
        model.setProgress(progress);
        QCOMPARE(sheet.statusText(), QStringLiteral("Extracting text \u2014 page 3 of 12"));
        // Half done is compared with half the bar's own maximum, so the test does not fix the
        // bar's scale: a maximum of 100 would ask for 50.
        QCOMPARE(sheet.progressBar()->value(), sheet.progressBar()->maximum() / 2);
        // Only the phase changes; page 3 of 12 is still set. The status must drop the page numbers
        // in this phase even though the model still carries them.
        progress.phase = PDFImportProgress::Phase::classifying;
        model.setProgress(progress);
        QCOMPARE(sheet.statusText(), QStringLiteral("Recognizing screenplay elements"));
        // Escape and the Cancel button both end in onCancel, each adding one call.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        QCOMPARE(cancels, 2);
        QVERIFY(sheet.isVisible());  // it never closes itself
    }
};

// The class has Q_OBJECT but is declared in a source file, so the generated moc file is included
// after it; without that include its meta-object code would be missing when linking.
VIVEVOD_REGISTER_TEST(ExportSheetsTest);
#include "ExportSheetsTest.moc"
