#include "PdfDocumentText.h"
#include "ScreenplayPdfFixture.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QMetaType>

#include <thread>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

using Elements = std::vector<ScriptElement>;

ScriptElement el(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

ScriptElement blank() {
    return el(ElementType::action, QStringLiteral(""));
}

ScriptElement heading(const QString& content, std::optional<QString> number = std::nullopt) {
    ScriptElement e = el(ElementType::sceneHeading, content);
    e.sceneNumber = std::move(number);
    return e;
}

QString describe(const ScriptElement& e) {
    QString line =
        rawValue(e.type) + QStringLiteral(": ") + e.content.value_or(QStringLiteral("<none>"));
    if (e.sceneNumber) {
        line += QStringLiteral(" #") + *e.sceneNumber;
    }
    return line;
}

QStringList describe(const Elements& elements) {
    QStringList lines;
    for (const ScriptElement& e : elements) {
        lines << describe(e);
    }
    return lines;
}

// A script long enough to run over six pages, so that speeches break with (MORE) and (CONT'D).
Elements pagesLongScript() {
    const ScriptElement john = el(ElementType::character, QStringLiteral("JOHN"));
    const ScriptElement mary = el(ElementType::character, QStringLiteral("MARY"));
    Elements script;
    for (int scene = 1; scene <= 9; ++scene) {
        script.push_back(
            heading(QStringLiteral("INT. HARBOUR OFFICE - NIGHT"), QString::number(scene)));
        script.push_back(blank());
        script.push_back(el(ElementType::action,
                            QStringLiteral("The clock ticks on the wall while the harbour master "
                                           "sorts letters into piles, one for every ship that "
                                           "never came back.")));
        for (int speech = 0; speech < 3; ++speech) {
            script.push_back(blank());
            script.push_back(speech % 2 ? mary : john);
            if (speech == 1) {
                script.push_back(el(ElementType::parenthetical, QStringLiteral("(quietly)")));
            }
            script.push_back(el(ElementType::dialogue,
                                QStringLiteral("There were nine of them in the winter of the "
                                               "storm, and every one of them left a name on "
                                               "this wall. I have read them so often that I "
                                               "hear them at night, one after the other, like "
                                               "the bell of the buoy outside.")));
        }
        script.push_back(blank());
    }
    script.push_back(el(ElementType::transition, QStringLiteral("FADE OUT.")));
    return script;
}

Elements onePageScript() {
    return {heading(QStringLiteral("INT. KITCHEN - DAY")),
            blank(),
            el(ElementType::action, QStringLiteral("The kettle whistles.")),
            blank(),
            el(ElementType::character, QStringLiteral("LENA")),
            el(ElementType::dialogue, QStringLiteral("Tea?"))};
}

QString describe(const PDFImporter::ImportProgress& progress) {
    return PDFImporter::ImportProgress::rawValue(progress.phase) + u' ' +
           QString::number(progress.fractionCompleted, 'f', 2) + u' ' +
           progress.localizedDescription();
}

}  // namespace

Q_DECLARE_METATYPE(Elements)

class PdfImportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString pdfOf(const Elements& elements, const test::ScreenplayPdfOptions& options = {}) {
        static int counter = 0;
        const QString path = m_dir.filePath(QStringLiteral("fixture%1.pdf").arg(++counter));
        if (test::writeScreenplayPdf(path, elements, options) < 0) {
            qFatal("cannot write the fixture PDF");
        }
        return path;
    }

  private slots:
    void roundTrip_data() {
        QTest::addColumn<Elements>("script");
        QTest::addColumn<bool>("sceneNumbers");
        QTest::addColumn<QString>("watermark");

        const ScriptElement john = el(ElementType::character, QStringLiteral("JOHN"));
        const ScriptElement mary = el(ElementType::character, QStringLiteral("MARY"));
        QTest::newRow("single column, emphasis")
            << Elements{
                   el(ElementType::transition, QStringLiteral("FADE IN:")),
                   blank(),
                   heading(QStringLiteral("INT. LIGHTHOUSE - NIGHT")),
                   blank(),
                   el(ElementType::action,
                      QStringLiteral("Rain hammers the glass. MARA climbs the last steps, soaked, "
                                     "a lantern swinging from her hand.")),
                   blank(),
                   el(ElementType::character, QStringLiteral("MARA")),
                   el(ElementType::parenthetical, QStringLiteral("(breathless)")),
                   el(ElementType::dialogue,
                      QStringLiteral("Someone has been keeping this light burning for years.")),
                   blank(),
                   el(ElementType::character, QStringLiteral("JONAH (O.S.)")),
                   el(ElementType::dialogue, QStringLiteral("Not someone. Me.")),
                   blank(),
                   el(ElementType::action, QStringLiteral("She turns. He is **already** there, "
                                                          "*smiling*.")),
                   blank(),
                   el(ElementType::transition, QStringLiteral("CUT TO:")),
               }
            << false << QString();

        QTest::newRow("dual dialogue")
            << Elements{
                   heading(QStringLiteral("EXT. PIER - DAWN")),
                   blank(),
                   el(ElementType::action, QStringLiteral("They both talk at once.")),
                   blank(),
                   john,
                   el(ElementType::parenthetical, QStringLiteral("(shouting)")),
                   el(ElementType::dialogue, QStringLiteral("I told you the boat would not "
                                                            "wait for anyone.")),
                   el(ElementType::dualDialogueCharacter, QStringLiteral("MARY")),
                   el(ElementType::dualDialogue, QStringLiteral("You never said a word about "
                                                                "the boat.")),
                   // No blank paragraph is kept after side-by-side dialogue.
                   el(ElementType::action, QStringLiteral("Silence.")),
                   blank(),
                   mary,
                   el(ElementType::dialogue, QStringLiteral("Fine.")),
               }
            << false << QString();

        QTest::newRow("scene numbers in both margins")
            << Elements{
                   heading(QStringLiteral("INT. BOATHOUSE - NIGHT"), QStringLiteral("12")),
                   blank(),
                   el(ElementType::action, QStringLiteral("Ropes creak in the dark.")),
                   blank(),
                   heading(QStringLiteral("EXT. COASTAL ROAD - DAY"), QStringLiteral("12A")),
                   blank(),
                   el(ElementType::action, QStringLiteral("A truck passes.")),
               }
            << true << QString();

        const Elements longScript = pagesLongScript();
        QTest::newRow("page breaks, scene numbers") << longScript << true << QString();
        QTest::newRow("page breaks, watermark")
            << longScript << true << QStringLiteral("CONFIDENTIAL");
    }

    // PDFs printed the way other programs print screenplays read back as the elements that
    // made them.
    void roundTrip() {
        QFETCH(Elements, script);
        QFETCH(bool, sceneNumbers);
        QFETCH(QString, watermark);
        Elements expected = script;
        if (!sceneNumbers) {
            for (ScriptElement& e : expected) {
                e.sceneNumber.reset();
            }
        }
        test::ScreenplayPdfOptions options;
        options.sceneNumbersInBothMargins = sceneNumbers;
        options.watermark = watermark;
        const auto result =
            PDFImporter::importFileFull(pdfOf(script, options), PdfDocumentText::opener());
        QVERIFY(result.has_value());
        QCOMPARE(describe(result->elements).join(u'\n'), describe(expected).join(u'\n'));
        QVERIFY(result->elements == expected);
        QVERIFY(result->metadata.empty());
    }

    // Title pages are set aside and read into the metadata; the script follows.
    void titlePage() {
        test::ScreenplayPdfOptions options;
        options.titlePage = {
            {QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
            {QStringLiteral("credit"), QStringLiteral("WRITTEN BY")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe\nJohn Roe")},
            {QStringLiteral("draftDate"), QStringLiteral("2024-03-01")},
            {QStringLiteral("contact"), QStringLiteral("Harbour Pictures\n12 Quay Street")},
        };
        const auto result =
            PDFImporter::importFileFull(pdfOf(onePageScript(), options), PdfDocumentText::opener());
        QVERIFY(result.has_value());
        const std::map<QString, QString> expected = {
            {QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
            {QStringLiteral("credit"), QStringLiteral("Written By")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe\nJohn Roe")},
            {QStringLiteral("draftDate"), QStringLiteral("2024-03-01")},
            {QStringLiteral("contact"), QStringLiteral("Harbour Pictures\n12 Quay Street")},
        };
        QCOMPARE(result->metadata, expected);
        QCOMPARE(describe(result->elements).join(u'\n'), describe(onePageScript()).join(u'\n'));
    }

    // A one-page body reports extraction, then each later stage once, in order.
    void progressOfOnePage() {
        QStringList reports;
        const auto result = PDFImporter::importFileFull(
            pdfOf(onePageScript()), PdfDocumentText::opener(),
            [&](const PDFImporter::ImportProgress& p) { reports << describe(p); });
        QVERIFY(result.has_value());
        const QStringList expected = {
            QStringLiteral("extractingText 0.00 Extracting text \u2014 page 0 of 1"),
            QStringLiteral("extractingText 0.90 Extracting text \u2014 page 1 of 1"),
            QStringLiteral("analyzing 0.93 Analyzing layout"),
            QStringLiteral("classifying 0.95 Recognizing screenplay elements"),
            QStringLiteral("finalizing 1.00 Finishing up"),
        };
        QCOMPARE(reports, expected);
    }

    // Cancelling while a page is extracted stops before the next page is read; nothing is
    // reported afterwards.
    void cancellationStopsWithinOnePage() {
        const QString path = pdfOf(pagesLongScript());
        std::vector<PDFImporter::ImportProgress> reports;
        int checks = 0;
        const auto result = PDFImporter::importFileFull(
            path, PdfDocumentText::opener(),
            [&](const PDFImporter::ImportProgress& p) { reports.push_back(p); },
            [&] {
                ++checks;
                return reports.back().currentPage == 3;
            });
        QCOMPARE(result, std::unexpected(PDFImporter::ImportError::cancelled));
        QCOMPARE(reports.size(), std::size_t(4));
        QCOMPARE(reports.back().currentPage, std::optional<int>(3));
        QCOMPARE(checks, 4);
    }

    // Several imports may run at once, each on its own thread.
    void concurrentImports() {
        const QString path = pdfOf(pagesLongScript());
        const auto sequential = PDFImporter::importFile(path, PdfDocumentText::opener());
        QVERIFY(sequential.has_value());
        std::vector<std::expected<Elements, PDFImporter::ImportError>> results(4);
        std::vector<std::thread> threads;
        for (auto& slot : results) {
            threads.emplace_back([&slot, &path] {
                slot = PDFImporter::importFile(path, PdfDocumentText::opener());
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const auto& result : results) {
            QVERIFY(result == sequential);
        }
    }

    // Files that are not PDFs, or are broken, give the importer's error or whatever text
    // survives; never a crash or a hang.
    void brokenFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");  // -1: any outcome but a crash

        const int unreadable = int(PDFImporter::ImportError::unreadable);
        const int empty = int(PDFImporter::ImportError::empty);
        QTest::newRow("empty file") << QByteArray() << unreadable;
        QTest::newRow("plain text") << QByteArray("INT. HOUSE - DAY\nHello.\n") << unreadable;
        QTest::newRow("header only") << QByteArray("%PDF-1.7\n") << unreadable;
        QTest::newRow("no pages")
            << QByteArray(
                   "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                   "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                   "trailer << /Root 1 0 R >>\n%%EOF\n")
            << empty;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("valid.pdf"));
        test::writeScreenplayPdf(path, pagesLongScript());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray valid = file.readAll();
        QTest::newRow("first half") << valid.first(valid.size() / 2) << -1;
        QTest::newRow("last half") << valid.sliced(valid.size() / 2) << -1;
        // Deterministic damage spread over the file: objects, streams and the cross-reference.
        quint32 state = 12345;
        for (int round = 0; round < 12; ++round) {
            QByteArray damaged = valid;
            for (int hit = 0; hit < 40; ++hit) {
                state = state * 1664525u + 1013904223u;
                damaged[qsizetype(state % quint32(damaged.size()))] = char(state >> 24);
            }
            QTest::newRow(qPrintable(QStringLiteral("damaged %1").arg(round))) << damaged << -1;
        }
    }

    void brokenFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        const QString path = m_dir.filePath(QStringLiteral("broken.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const auto result = PDFImporter::importFileFull(path, PdfDocumentText::opener());
        if (error >= 0) {
            QVERIFY(!result.has_value());
            QCOMPARE(int(result.error()), error);
        }
    }

    void missingFile() {
        const auto result = PDFImporter::importFileFull(
            m_dir.filePath(QStringLiteral("does-not-exist.pdf")), PdfDocumentText::opener());
        QCOMPARE(result, std::unexpected(PDFImporter::ImportError::unreadable));
    }

    // A PDF without text passes as a title page that says nothing.
    void pageWithoutText() {
        const QString path = m_dir.filePath(QStringLiteral("blank.pdf"));
        {
            QPdfWriter writer(path);
            QPainter painter(&writer);
            painter.drawRect(100, 100, 2000, 2000);
        }
        const auto result = PDFImporter::importFileFull(path, PdfDocumentText::opener());
        QVERIFY(result.has_value());
        QVERIFY(result->elements.empty());
        QVERIFY(result->metadata.empty());
    }
};

VIVEVOD_REGISTER_TEST(PdfImportTest);

#include "PdfImportTest.moc"
