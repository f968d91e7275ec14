// Final Draft, Fountain and PDF files written the ways other programs write them, each read
// through the window's import and compared with the script it must read as.
//
// Every file in tests/fixtures/other-programs has its expected script beside it, in a file of
// the same name with ".expected" added: the title-page fields the document gets, the lines the
// PDF export prints on the title page, and the paragraphs the editor holds (what a save writes).
// A change that reads a file otherwise fails here until that file's expected script is changed
// with it. In the expected form a line feed inside a value shows as "\n", a tab as "\t" and any
// other invisible or space-like character as "\u" and its code.
#include "WindowTestSupport.h"

#include "pagination/PDFExporter.h"
#include "quicklook/PdfText.h"
#include "renderkit/TitlePageText.h"
#include "support/TestRegistry.h"
#include "window/PdfScreenplayImporter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

const QString fixtures = QStringLiteral(VIVEVOD_FIXTURES_DIR "/other-programs");

QString visible(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c.unicode() < 0x20 || (c.isSpace() && c != u' ') ||
                   c.category() == QChar::Other_Format) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QStringList titlePageFields(const ScriptMetadata& m) {
    const std::pair<const char*, const std::optional<QString>*> fields[] = {
        {"title", &m.title},     {"credit", &m.credit},   {"author", &m.author},
        {"source", &m.source},   {"storyBy", &m.storyBy}, {"draftDate", &m.draftDate},
        {"rights", &m.rights},   {"contact", &m.contact}, {"notes", &m.notes},
        {"logline", &m.logline}, {"version", &m.version}, {"copyright", &m.copyright},
    };
    QStringList out;
    for (const auto& [name, value] : fields) {
        if (*value) {
            out << QStringLiteral("  %1: %2").arg(QLatin1String(name), visible(**value));
        }
    }
    if (m.customFields) {
        for (const auto& [key, value] : *m.customFields) {
            out << QStringLiteral("  custom %1: %2").arg(visible(key), visible(value));
        }
    }
    return out;
}

// "kind[ #number][ level N][ centred][ forced][ dual]: text".
QString paragraph(const ScriptElement& e) {
    QString head = rawValue(e.type);
    if (e.sceneNumber && !e.sceneNumber->isEmpty()) {
        head += QStringLiteral(" #") + visible(*e.sceneNumber);
    }
    if (e.level) {
        head += QStringLiteral(" level %1").arg(*e.level);
    }
    if (e.isCentered.value_or(false)) {
        head += QStringLiteral(" centred");
    }
    if (e.forced.value_or(false)) {
        head += QStringLiteral(" forced");
    }
    if (e.nextElementIsDualDialogue.value_or(false)) {
        head += QStringLiteral(" dual");
    }
    const QString text = visible(e.content.value_or(QString()));
    return QStringLiteral("  ") + head + (text.isEmpty() ? QStringLiteral(":") : ": " + text);
}

// The lines the PDF export prints on the title page, top to bottom; none when it prints none.
QStringList printedTitlePage(DocumentSession& session) {
    const std::optional<ScriptMetadata>& metadata = session.controller().scriptMetadata();
    if (!metadata || TitlePageText::layout(*metadata, PDFExporter::titlePageWidth).empty()) {
        return {};
    }
    const auto pdf = PDFExporter::exportDocument(session.document(), PDFExportOptions{});
    const auto content = pdf ? test::readPdf(*pdf) : std::nullopt;
    if (!content || content->pages.empty()) {
        return {QStringLiteral("  (the export failed)")};
    }
    QStringList out;
    for (const test::PdfLine& line : content->pages.front().lines()) {
        out << QStringLiteral("  ") + line.text;
    }
    return out;
}

QStringList readForm(DocumentSession& session) {
    QStringList out{QStringLiteral("title page")};
    if (const auto& metadata = session.controller().scriptMetadata()) {
        out << titlePageFields(*metadata);
    }
    out << QStringLiteral("printed title page") << printedTitlePage(session);
    out << QStringLiteral("script");
    for (const ScriptElement& e : session.gatherElements().value_or(std::vector<ScriptElement>{})) {
        out << paragraph(e);
    }
    return out;
}

// The lines of `want` and `got` as a diff: "-" only expected, "+" only read, " " both.
QString diff(const QStringList& want, const QStringList& got) {
    const qsizetype n = want.size();
    const qsizetype m = got.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1
                                             : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    QStringList out;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && want[i] == got[j]) {
            out << QStringLiteral(" ") + want[i++];
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            out << QStringLiteral("+") + got[j++];
        } else {
            out << QStringLiteral("-") + want[i++];
        }
    }
    return out.join(u'\n');
}

}  // namespace

class OtherProgramsFilesTest : public QObject {
    Q_OBJECT

  private slots:
    void readsAsItsScript_data() {
        QTest::addColumn<QString>("name");
        const QStringList files = QDir(fixtures).entryList(
            {QStringLiteral("*.fdx"), QStringLiteral("*.fountain"), QStringLiteral("*.pdf")},
            QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void readsAsItsScript() {
        QFETCH(QString, name);
        QFile expectedFile(fixtures + u'/' + name + QStringLiteral(".expected"));
        QVERIFY2(expectedFile.open(QIODevice::ReadOnly),
                 qPrintable(name + QStringLiteral(" has no expected script beside it")));
        QStringList want = QString::fromUtf8(expectedFile.readAll()).split(u'\n');
        while (!want.isEmpty() && want.last().isEmpty()) {
            want.removeLast();
        }

        // The file is read from a copy, as the window reads any file the writer opens.
        World world;
        const QString path = world.path(name);
        QVERIFY(QFile::copy(fixtures + u'/' + name, path));
        DocumentSession::Links links;
        links.pdfImport = &PdfScreenplayImporter::shared();
        DocumentSession session(world.environment(), links);
        session.loadDocument(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(!session.pdfImport().has_value(), 60000);
        QVERIFY2(!session.loadError(), qPrintable(session.loadError().value_or(QString())));
        QVERIFY(!session.loadedURL());

        const QStringList got = readForm(session);
        if (got != want) {
            // The whole diff, which a test message would cut short.
            std::fputs(qPrintable(name +
                                  QStringLiteral(" reads otherwise than its expected "
                                                 "script (- expected, + read):\n") +
                                  diff(want, got) + u'\n'),
                       stderr);
            QFAIL(qPrintable(name + QStringLiteral(" reads otherwise than its expected script")));
        }
    }
};

VIVEVOD_REGISTER_TEST(OtherProgramsFilesTest);
#include "OtherProgramsFilesTest.moc"
