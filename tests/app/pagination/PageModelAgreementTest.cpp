#include "PaginationTestSupport.h"

#include "pagination/PDFExporter.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
#include "project/FolFile.h"
#include "renderkit/PreviewRenderer.h"
#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::pgtest;

namespace {

// A random script of headings, actions, speeches and transitions with an empty line between
// blocks; now and then an action or a speech that no page holds.
std::vector<ScriptElement> randomScript(quint32 seed) {
    QRandomGenerator random(seed);
    static const QStringList vocabulary = {
        QStringLiteral("the"),       QStringLiteral("door"),  QStringLiteral("opens"),
        QStringLiteral("slowly"),    QStringLiteral("rain"),  QStringLiteral("against"),
        QStringLiteral("glass"),     QStringLiteral("she"),   QStringLiteral("waits"),
        QStringLiteral("a"),         QStringLiteral("long"),  QStringLiteral("moment"),
        QStringLiteral("nobody"),    QStringLiteral("knows"), QStringLiteral("why"),
        QStringLiteral("lighthouse")};
    const auto text = [&](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            out << vocabulary[random.bounded(int(vocabulary.size()))];
        }
        out[0][0] = out[0][0].toUpper();
        return out.join(QLatin1Char(' ')) + QLatin1Char('.');
    };
    const auto length = [&](int shortest, int longest, int overTall) {
        return random.bounded(10) == 0 ? overTall + random.bounded(300)
                                       : shortest + random.bounded(longest - shortest + 1);
    };
    static const QStringList speakers = {QStringLiteral("ANN"), QStringLiteral("BOB"),
                                         QStringLiteral("CARLA")};
    std::vector<ScriptElement> out;
    out.push_back(element(ElementType::sceneHeading, QStringLiteral("INT. HOUSE - DAY")));
    const int count = 25 + random.bounded(30);
    for (int i = 0; i < count; ++i) {
        // An empty line between blocks, as a script read from a PDF has them.
        out.push_back(element(ElementType::action, QString()));
        switch (random.bounded(8)) {
            case 0:
                out.push_back(element(ElementType::sceneHeading,
                                      QStringLiteral("EXT. FIELD %1 - NIGHT").arg(i)));
                break;
            case 1:
                out.push_back(element(ElementType::transition, QStringLiteral("CUT TO:")));
                break;
            case 2:
            case 3:
            case 4: {
                out.push_back(element(ElementType::character,
                                      speakers[random.bounded(int(speakers.size()))]));
                if (random.bounded(3) == 0) {
                    out.push_back(element(ElementType::parenthetical, QStringLiteral("(quietly)")));
                }
                out.push_back(element(ElementType::dialogue, text(length(1, 40, 400))));
                break;
            }
            default:
                out.push_back(element(ElementType::action, text(length(1, 50, 600))));
                break;
        }
    }
    return out;
}

// The words of a script's text, with the marks of a continued speech left out.
QStringList scriptWords(const std::vector<ScriptElement>& elements) {
    QStringList out;
    for (const ScriptElement& e : elements) {
        const QString content = e.content.value_or(QString());
        for (const QString& word : content.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word != QStringLiteral("(CONT'D)") && word != QStringLiteral("(MORE)")) {
                out << word;
            }
        }
    }
    return out;
}

// A script with what a print treats in ways of its own: sections and synopses it leaves out with
// the empty lines around them, emphasis and notes, a centred line, forced and locked scene
// numbers, revisions (one on a heading), a page break, and enough scenes for several pages.
std::vector<ScriptElement> printedFeatures() {
    std::vector<ScriptElement> out;
    const auto blank = [&] { out.push_back(element(ElementType::action, QString())); };
    for (int i = 1; i <= 14; ++i) {
        if (i % 4 == 1) {
            out.push_back(element(ElementType::section, QStringLiteral("Act %1").arg(i)));
            blank();
        }
        if (i % 3 == 0) {
            out.push_back(element(ElementType::synopsis, QStringLiteral("Things turn.")));
            blank();
        }
        ScriptElement heading =
            element(ElementType::sceneHeading, QStringLiteral("INT. ROOM %1 - DAY").arg(i) +
                                                   (i == 5 ? QStringLiteral(" #5A#") : ""));
        if (i == 7) {
            heading.sceneNumber = QStringLiteral("9");
        }
        if (i == 4) {
            heading.revisions = RevisionRanges{{{QStringLiteral("2"), {{0, 4}}}}};
        }
        out.push_back(heading);
        blank();
        ScriptElement action = element(
            ElementType::action, QStringLiteral("The *door* opens and **nobody** comes in. ") +
                                     words(QStringLiteral("rain"), 6 + 5 * (i % 4)) +
                                     QStringLiteral(" [[check the door]]"));
        if (i == 2) {
            action.revisions = RevisionRanges{{{QStringLiteral("1:1"), {{4, 6}}}}};
        }
        out.push_back(action);
        blank();
        out.push_back(
            element(ElementType::character, i % 2 ? QStringLiteral("BOB") : QStringLiteral("ANN")));
        if (i % 3 == 1) {
            out.push_back(element(ElementType::parenthetical, QStringLiteral("(quietly)")));
        }
        out.push_back(element(ElementType::dialogue, QStringLiteral("I said _no_. ") +
                                                         words(QStringLiteral("word"), 4 * i)));
        blank();
        if (i == 6) {
            out.push_back(element(ElementType::pageBreak, QStringLiteral("===")));
        }
        if (i == 8) {
            ScriptElement centred = element(ElementType::action, QStringLiteral("END OF PART ONE"));
            centred.isCentered = true;
            out.push_back(centred);
            blank();
        }
        if (i % 2) {
            out.push_back(element(ElementType::transition, QStringLiteral("CUT TO:")));
            blank();
        }
    }
    return out;
}

// The body lines of every page of a PDF.
std::vector<QStringList> pagesOfLines(const std::optional<QByteArray>& bytes) {
    std::vector<QStringList> pages;
    if (const auto pdf = bytes ? test::readPdf(*bytes) : std::nullopt) {
        for (const test::PdfPage& page : pdf->pages) {
            pages.push_back(bodyLines(page));
        }
    }
    return pages;
}

}  // namespace

class PageModelAgreementTest : public QObject {
    Q_OBJECT

  private slots:
    // For random scripts, the editor, its PDF and the script read back from that PDF have the
    // same pages and the same text: every line prints once, on the page the editor shows it on,
    // and nothing prints outside the page body.
    void editorPdfAndReimportAgree_data() {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {11u, 2027u, 31337u, 48611u, 90001u, 123457u}) {
            QTest::addRow("seed %u", seed) << seed;
        }
    }
    void editorPdfAndReimportAgree() {
        QFETCH(quint32, seed);
        const std::vector<ScriptElement> script = randomScript(seed);
        EditorFixture editor(script);
        PDFExportOptions options;
        options.includeTitlePage = false;
        options.includeSceneNumbers = false;
        const std::optional<QByteArray> bytes =
            PDFExporter::exportDocument(editor.document, options);
        QVERIFY(bytes.has_value());
        const std::optional<test::PdfContent> pdf = test::readPdf(*bytes);
        QVERIFY(pdf.has_value());
        const std::size_t pages = editor.paginator->pageBreaks().size() + 1;
        QCOMPARE(pdf->pages.size(), pages);
        QString failure;
        QVERIFY2(onlyBodyTextInBody(*pdf, &failure), qPrintable(failure));
        QStringList printed;
        for (const test::PdfPage& page : pdf->pages) {
            printed << bodyLines(page);
        }
        QCOMPARE(printed, editorLines(editor.view));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("script.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size());
        file.close();
        const auto imported = PDFImporter::importFile(path, PdfDocumentText::opener());
        QVERIFY(imported.has_value());
        QCOMPARE(scriptWords(*imported), scriptWords(script));
        EditorFixture reimported(*imported);
        QCOMPARE(reimported.paginator->pageBreaks().size() + 1, pages);
    }

    // The file manager's preview prints what a PDF export with the default settings prints, cut
    // by the same page model: given the print's page body, its pages are the PDF's, line by line
    // (scene numbers and revision asterisks included); on its own shorter body its lines are the
    // same, on as many pages or more.
    void previewPrintsThePdfsPages() {
        const std::vector<ScriptElement> script = printedFeatures();
        EditorFixture editor(script);
        const std::vector<QStringList> pdf =
            pagesOfLines(PDFExporter::exportDocument(editor.document, PDFExportOptions{}));
        QVERIFY(pdf.size() > 2);
        CompleteScriptData data;
        data.script.elements = script;
        const FolFile file(1, data, {}, FileMetadata{});
        const std::vector<QStringList> preview = pagesOfLines(
            PreviewRenderer::renderPDFData(file, ScreenplayLayout::contentHeightPoints));
        QCOMPARE(preview.size(), pdf.size());
        for (std::size_t page = 0; page < pdf.size(); ++page) {
            QCOMPARE(preview[page], pdf[page]);
        }
        const auto joined = [](const std::vector<QStringList>& pages) {
            QStringList lines;
            for (const QStringList& page : pages) {
                lines << page;
            }
            return lines;
        };
        const std::vector<QStringList> own = pagesOfLines(PreviewRenderer::renderPDFData(file));
        QVERIFY(own.size() >= pdf.size());
        QCOMPARE(joined(own), joined(pdf));
    }
};

VIVEVOD_REGISTER_TEST(PageModelAgreementTest);
#include "PageModelAgreementTest.moc"
