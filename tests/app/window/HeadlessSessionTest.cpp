#include "WindowTestSupport.h"

#include "documents/StartupWindowView.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "pagination/PDFExportSheet.h"
#include "pagination/PDFExporter.h"
#include "quicklook/PdfText.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/WindowSettings.h"

#include <QPushButton>
#include <QRegularExpression>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

// A title page and enough scenes for several pages, with speeches that run over page ends.
QByteArray fountainScript() {
    QString text = QStringLiteral("Title: Night Shift\nAuthor: A. Writer\nDraft date: 1 May\n\n");
    for (int scene = 1; scene <= 14; ++scene) {
        text += QStringLiteral("INT. WARD %1 - NIGHT\n\n").arg(scene);
        text += QStringLiteral(
                    "The lights hum over bed %1. A monitor beeps in the dark, steady, "
                    "and somebody walks the corridor.\n\n")
                    .arg(scene);
        text += QStringLiteral("NURSE\n");
        for (int line = 0; line < 3 + scene % 4; ++line) {
            text += QStringLiteral("Line %1 of what I have to tell you about this ward. ")
                        .arg(line + 1);
        }
        text += QStringLiteral("\n\nDOCTOR\n(quietly)\nNot tonight.\n\n");
    }
    return text.toUtf8();
}

struct PdfWords {
    std::vector<std::vector<std::pair<QString, QRect>>> pages;
    friend bool operator==(const PdfWords&, const PdfWords&) = default;
};

// The words of every page with their boxes, to a tenth of a point.
PdfWords words(const QString& path) {
    const std::optional<test::PdfContent> pdf = test::readPdf(readFile(path));
    if (!pdf) {
        qFatal("not a PDF");
    }
    PdfWords out;
    for (const test::PdfPage& page : pdf->pages) {
        auto& list = out.pages.emplace_back();
        for (const test::PdfWord& word : page.words) {
            const QRectF b = word.box;
            list.emplace_back(word.text, QRect(qRound(b.x() * 10), qRound(b.y() * 10),
                                               qRound(b.width() * 10), qRound(b.height() * 10)));
        }
    }
    return out;
}

QString pageText(const QString& path, std::size_t page) {
    return test::readPdf(readFile(path))->pages.at(page).text();
}

}  // namespace

// The document belongs to the session, not to a view: a session with no view opens a script,
// edits, saves and exports a PDF, and the window, opening what it saved, exports the same PDF.
class HeadlessSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void sessionWithoutViewExportsWhatTheWindowExports() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString script = world.path(QStringLiteral("night.fountain"));
        writeFile(script, fountainScript());

        // No view: open, edit, save, export.
        Window headless(world);
        headless.session->loadDocument(script, false);
        QVERIFY(!headless.session->loadError());
        headless.type(QStringLiteral(" The end."));
        QVERIFY(headless.controller().isDirty());
        const QString saved = world.path(QStringLiteral("night.fol"));
        headless.panels.answers.push_back(saved);
        headless.session->saveDocument(false);
        QVERIFY(!headless.controller().isDirty());
        const std::optional<QByteArray> rendered =
            PDFExporter::exportDocument(headless.session->document(), PDFExportOptions{});
        QVERIFY(rendered.has_value());
        const QString headlessPdf = world.path(QStringLiteral("headless.pdf"));
        headless.panels.answers.push_back(headlessPdf);
        headless.session->exportPDF(*rendered);
        QVERIFY(!headless.session->loadError());

        // The window opens what the session saved and exports through its sheet.
        ScriptedPanels panels;
        auto* window = new ContentView(world.environment(), {&panels});
        QPointer<ContentView> guarded(window);
        window->resize(1000, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->session().loadDocument(saved, false);
        QVERIFY(!window->session().loadError());
        // The window's editor shows the session's document; no copy of the text exists.
        EditorCanvas* canvas = window->editorHost()->editor();
        QCOMPARE(partsOf(*canvas).document, &window->session().document());
        QCOMPARE(partsOf(*canvas).document->textStorage().string(), headless.text());

        const QString windowPdf = world.path(QStringLiteral("window.pdf"));
        panels.answers.push_back(windowPdf);
        window->session().performCommand(QStringLiteral("vivevod.exportPDF"));
        QTRY_VERIFY(window->presentedSheet());
        auto* sheet = window->presentedSheet()->findChild<PDFExportSheet*>();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->preview().has_value() && !sheet->isRendering());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(windowPdf));

        const PdfWords fromWindow = words(windowPdf);
        const PdfWords fromSession = words(headlessPdf);
        QVERIFY(fromWindow.pages.size() > 3);  // the title page and several body pages
        QVERIFY(pageText(windowPdf, 0).contains(QStringLiteral("Night Shift")));
        QVERIFY(
            pageText(windowPdf, fromWindow.pages.size() - 1).contains(QStringLiteral("The end.")));
        QCOMPARE(fromSession.pages.size(), fromWindow.pages.size());
        for (std::size_t page = 0; page < fromWindow.pages.size(); ++page) {
            QCOMPARE(pageText(headlessPdf, page), pageText(windowPdf, page));
        }
        // Word for word, at the same places.
        QVERIFY(fromSession == fromWindow);

        window->close();
        QTRY_VERIFY(!guarded);
    }

    // The start window's card for the bundled short says how many pages the script it opens
    // prints (its title page aside), as a PDF export with the default settings prints it.
    void sampleCardSaysThePagesItOpens() {
        World world;
        StartupWindowView::Environment environment;
        environment.defaults = &world.defaults;
        StartupWindowView start(environment);
        const StartupWindowView::TemplateEntry card = start.exploreEntries().front();
        const QRegularExpressionMatch pages =
            QRegularExpression(QStringLiteral("^Original (\\d+)-page sample short\\.$"))
                .match(card.subtitle);
        QVERIFY2(pages.hasMatch(), qPrintable(card.subtitle));
        Window window(world);
        window.session->loadDocument(
            QStringLiteral(VIVEVOD_SAMPLES_DIR "/") + *card.resource + QStringLiteral(".fountain"),
            false);
        QVERIFY(!window.session->loadError());
        PDFExportOptions options;
        options.includeTitlePage = false;
        const std::optional<QByteArray> pdf =
            PDFExporter::exportDocument(window.session->document(), options);
        QVERIFY(pdf.has_value());
        QCOMPARE(qsizetype(test::readPdf(*pdf)->pages.size()), pages.captured(1).toLongLong());
    }
};

VIVEVOD_REGISTER_TEST(HeadlessSessionTest);
#include "HeadlessSessionTest.moc"
