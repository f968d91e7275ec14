// Scripts printed by another screenwriting tool (afterwriting's PDFs of the bundled samples, in
// tests/fixtures/peer-pdf) read back as the Fountain they were printed from: every printed
// element's kind and text, and the title page.
#include "fountain/FountainImporter.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QTest>

using namespace vivevod;

namespace {

// A cue without its "(CONT'D)": afterwriting adds one where a speaker goes on after action,
// and the import keeps what the page says.
QString cueName(ElementType type, QString content) {
    return type == ElementType::character ? content.remove(QStringLiteral(" (CONT'D)")) : content;
}

// What a printed page shows of a script: sections, synopses and notes never print; a lyric
// prints as the action it sits among, consecutive lyric lines as one paragraph.

QStringList printed(const std::vector<ScriptElement>& elements) {
    static const QRegularExpression note(QStringLiteral("\\[\\[.*?\\]\\]"));
    QStringList out;
    ElementType last = ElementType::none;
    for (const ScriptElement& e : elements) {
        const ElementType type = e.type;
        QString content = e.content.value_or(QString()).remove(note).simplified();
        if (type == ElementType::section || type == ElementType::synopsis || content.isEmpty()) {
            continue;
        }
        if (type == ElementType::lyric) {
            if (last == ElementType::lyric) {
                out.last() += u' ' + content;
                continue;
            }
            last = type;
            out << QStringLiteral("action: ") + content;
            continue;
        }
        last = type;
        out << QStringLiteral("%1: %2").arg(rawValue(type), cueName(type, content));
    }
    return out;
}

QStringList read(const std::vector<ScriptElement>& elements) {
    QStringList out;
    for (const ScriptElement& e : elements) {
        const QString content = e.content.value_or(QString()).simplified();
        if (!content.isEmpty()) {
            out << QStringLiteral("%1: %2").arg(rawValue(e.type), cueName(e.type, content));
        }
    }
    return out;
}

}  // namespace

class PeerPrintedImportTest : public QObject {
    Q_OBJECT

  private slots:
    void readsBackItsFountainSource_data() {
        QTest::addColumn<QString>("name");
        // Whether the draft line says it is a date or a draft ("Sample", "Tutorial" say neither).
        QTest::addColumn<bool>("draftReadable");
        QTest::newRow("Sample") << QStringLiteral("Sample") << true;
        QTest::newRow("sample-short") << QStringLiteral("sample-short") << false;
        QTest::newRow("tutorial-screenplay") << QStringLiteral("tutorial-screenplay") << false;
        QTest::newRow("template-feature") << QStringLiteral("template-feature") << true;
    }
    void readsBackItsFountainSource() {
        QFETCH(QString, name);
        QFETCH(bool, draftReadable);
        const auto source =
            FountainImporter::importFile(QStringLiteral(VIVEVOD_SOURCE_DIR "/resources/samples/") +
                                         name + QStringLiteral(".fountain"));
        QVERIFY(source.has_value());
        const auto imported = PDFImporter::importFileFull(
            QStringLiteral(VIVEVOD_SOURCE_DIR "/tests/fixtures/peer-pdf/") + name +
                QStringLiteral(".pdf"),
            PdfDocumentText::opener());
        QVERIFY(imported.has_value());
        QCOMPARE(read(imported->elements), printed(source->elements));

        // The title page: afterwriting prints the title in capitals; every field it prints
        // comes back.
        const std::map<QString, QString>& got = imported->metadata;
        const std::map<QString, QString>& want = source->metadata;
        const auto field = [](const std::map<QString, QString>& map, const QString& key) {
            const auto it = map.find(key);
            return it == map.end() ? QString() : it->second.toCaseFolded();
        };
        QCOMPARE(field(got, QStringLiteral("title")), field(want, QStringLiteral("title")));
        QCOMPARE(field(got, QStringLiteral("author")), field(want, QStringLiteral("author")));
        QCOMPARE(field(got, QStringLiteral("credit")), field(want, QStringLiteral("credit")));
        QCOMPARE(field(got, QStringLiteral("contact")), field(want, QStringLiteral("contact")));
        QCOMPARE(field(got, QStringLiteral("draftDate")),
                 draftReadable ? field(want, QStringLiteral("draft date")) : QString());
    }
};

VIVEVOD_REGISTER_TEST(PeerPrintedImportTest);
#include "PeerPrintedImportTest.moc"
