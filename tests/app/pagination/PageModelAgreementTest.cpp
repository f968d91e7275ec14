#include "PaginationTestSupport.h"

#include "pagination/PDFExporter.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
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
};

VIVEVOD_REGISTER_TEST(PageModelAgreementTest);
#include "PageModelAgreementTest.moc"
