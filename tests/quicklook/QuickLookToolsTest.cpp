/*
 * Runs the thumbnailer and the preview as child processes on good, damaged and refused inputs,
 * then checks the exit code, standard error and the PNG or PDF left behind. The tests start a
 * program through run(), which turns a crash or a hang into exit code -1, so that neither can pass
 * for an expected result. They share one temporary directory, and rows of the same test may write
 * to the same file names again.
 */
#include "PdfText.h"
#include "QuickLookInput.h"
#include "renderkit/PreviewRenderer.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace vivevod;
using namespace vivevod::test;

namespace {

const QString thumbnailer = QStringLiteral(VIVEVOD_THUMBNAILER_EXECUTABLE);
const QString preview = QStringLiteral(VIVEVOD_PREVIEW_EXECUTABLE);
const QString fixturePath = QStringLiteral(VIVEVOD_FIXTURES_DIR "/renderkit/harbour-lights.fol");

struct Run {
    // Stays -1 for anything but a normal exit: a crash, a program that could not be started, or
    // one killed at the time limit.
    int exitCode = -1;
    QString errors;
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A hang is a failure; the limit is generous, not a measure of speed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Reaps the killed child before the QProcess is destroyed; destroying it while the child
        // still runs makes Qt print a warning.
        process.waitForFinished();
        return Run{-1, QStringLiteral("did not finish")};
    }
    // exitCode() has no meaning after a crash, so the exit status is asked first.
    return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
               QString::fromUtf8(process.readAllStandardError())};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure. The file is closed on return, which flushes it before a
    // child program opens the path.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class QuickLookToolsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test skips every other function of the class when this one fails, so a missing program
    // shows up once and not as a failure in each row.
    void initTestCase() {
        QVERIFY(QFile::exists(thumbnailer));
        QVERIFY(QFile::exists(preview));
        QVERIFY(m_dir.isValid());
    }

    void thumbnailerWritesAPngOfTheFirstPage_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QSize>("expected");
        // The page fills the height and the width is rounded down. The numbers match a page of 8.5
        // by 11: 128 × 8.5 / 11 = 98.9 gives 98, 256 gives 197.8 and so 197, and 512 gives 395.6
        // and so 395.
        QTest::newRow("normal") << QStringLiteral("128") << QSize(98, 128);
        QTest::newRow("large") << QStringLiteral("256") << QSize(197, 256);
        QTest::newRow("x-large") << QStringLiteral("512") << QSize(395, 512);
    }
    void thumbnailerWritesAPngOfTheFirstPage() {
        QFETCH(QString, size);
        QFETCH(QSize, expected);
        const QString output = m_dir.filePath(QStringLiteral("thumb-%1.png").arg(size));
        const Run result = run(thumbnailer, {QStringLiteral("-s"), size, fixturePath, output});
        QCOMPARE(result.exitCode, 0);
        QImage image;
        QVERIFY(image.load(output, "PNG"));
        QCOMPARE(image.size(), expected);
        // The same picture the renderer gives.
        const auto direct = PreviewRenderer::renderThumbnail(
            [] {
                QFile f(fixturePath);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }(),
            QSizeF(size.toInt(), size.toInt()));
        // QImage treats images of different formats as unequal, and a loaded PNG need not have the
        // renderer's format, so both are converted before the pixels are compared.
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
                 direct->convertToFormat(QImage::Format_ARGB32));
    }

    void thumbnailerTakesFileUris() {
        const QString output = m_dir.filePath(QStringLiteral("uri.png"));
        // Input and output are both passed as file URIs; the program has to turn the second into a
        // path too, or the image would not be found at output. The width is 64 × 8.5 / 11 = 49.45,
        // so 49.
        const Run result = run(thumbnailer, {QStringLiteral("-s"), QStringLiteral("64"),
                                             QUrl::fromLocalFile(fixturePath).toString(),
                                             QUrl::fromLocalFile(output).toString()});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QImage(output).size(), QSize(49, 64));
    }

    void hostileFilesStillGiveAPlaceholder_data() {
        QTest::addColumn<QByteArray>("bytes");
        QFile file(fixturePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        QTest::newRow("truncated") << whole.left(whole.size() / 3);
        // Half a million brackets that never close: a parser that recursed once for each could run
        // out of stack.
        QTest::newRow("deeply nested") << QByteArray(500000, '[');
        QTest::newRow("not json") << QByteArray("Title: Not a project\n\nINT. HOUSE - DAY\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("newer version") << QByteArray("{\"schemaVersion\": 3}");
    }
    // Content that cannot be understood is not an error for the caller: both programs still exit
    // with 0 and write a picture or a one-page PDF. That differs from refusedInputs, where the
    // file itself cannot be read and the exit code is 1.
    void hostileFilesStillGiveAPlaceholder() {
        QFETCH(QByteArray, bytes);
        const QString input = m_dir.filePath(QStringLiteral("hostile.fol"));
        QVERIFY(writeFile(input, bytes));
        const QString png = m_dir.filePath(QStringLiteral("hostile.png"));
        QCOMPARE(
            run(thumbnailer, {QStringLiteral("-s"), QStringLiteral("256"), input, png}).exitCode,
            0);
        // The placeholder has the same shape as a real page, 197 by 256 as in the "large" row
        // above.
        QCOMPARE(QImage(png).size(), QSize(197, 256));
        const QString pdf = m_dir.filePath(QStringLiteral("hostile.pdf"));
        QCOMPARE(run(preview, {QStringLiteral("--output"), pdf, input}).exitCode, 0);
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const auto content = readPdf(written.readAll());
        QVERIFY(content);
        QCOMPARE(content->pages.size(), std::size_t(1));
        QVERIFY(content->pages[0].text().startsWith(QStringLiteral("Vivevod Project")));
    }

    void refusedInputs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("no such file");
        QTest::newRow("directory")
            << QStringLiteral("directory") << QStringLiteral("not a regular file");
        QTest::newRow("pipe") << QStringLiteral("pipe") << QStringLiteral("not a regular file");
        QTest::newRow("too large")
            << QStringLiteral("too large") << QStringLiteral("larger than the 64 MiB");
    }
    void refusedInputs() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The kind becomes part of the file name, with hyphens for spaces: "too large" gives
        // input-too-large. The "missing" kind has no branch below, so its path is never created.
        const QString input =
            m_dir.filePath(QStringLiteral("input-") + QString(kind).replace(u' ', u'-'));
        if (kind == u"directory") {
            QVERIFY(QDir().mkpath(input));
        } else if (kind == u"pipe") {
            // Nothing opens the other end of the pipe. A program that opened it for an ordinary
            // blocking read would hang until run() gives up and returns -1, not the expected 1.
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        } else if (kind == u"too large") {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte over the limit is the smallest size that must be refused.
            QVERIFY(file.resize(PreviewRenderer::maxFileBytes + 1));  // sparse
        }
        // The message carries the bare file name, not the whole path; for the pipe it starts with:
        // Could not read "input-pipe".
        const QString expected = QStringLiteral("Vivevod.QL error 1: Could not read \"%1\": ")
                                     .arg(QFileInfo(input).fileName());
        const QString png = m_dir.filePath(QStringLiteral("refused.png"));
        for (const auto& [program, arguments] :
             {std::pair{thumbnailer,
                        QStringList{QStringLiteral("-s"), QStringLiteral("128"), input, png}},
              std::pair{preview,
                        QStringList{QStringLiteral("-o"),
                                    m_dir.filePath(QStringLiteral("refused.pdf")), input}}}) {
            const Run result = run(program, arguments);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.errors.contains(expected + QStringLiteral("")) &&
                         result.errors.contains(reason),
                     qPrintable(result.errors));
        }
        // A refused input must leave no image behind. No row creates this file, so finding it
        // means that the thumbnailer wrote one.
        QVERIFY(!QFile::exists(png));

        // The reader is also called in this process: its message must begin with the same text
        // that both programs print.
        const auto read = QuickLookInput::readProjectFile(input);
        QVERIFY(!read);
        QCOMPARE(read.error().message().left(expected.size()), expected);
    }

    void badCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no size") << QStringList{fixturePath, QStringLiteral("out.png")};
        QTest::newRow("zero size") << QStringList{QStringLiteral("-s"), QStringLiteral("0"),
                                                  fixturePath, QStringLiteral("out.png")};
        QTest::newRow("not a number") << QStringList{QStringLiteral("-s"), QStringLiteral("big"),
                                                     fixturePath, QStringLiteral("out.png")};
        QTest::newRow("no output")
            << QStringList{QStringLiteral("-s"), QStringLiteral("64"), fixturePath};
    }
    void badCommandLines() {
        QFETCH(QStringList, arguments);
        const Run result = run(thumbnailer, arguments);
        // Exit code 2 marks a wrong command line and 1 a file that cannot be read or written, so a
        // caller can tell them apart.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errors.contains(QStringLiteral("Vivevod.QL error 1: ")),
                 qPrintable(result.errors));
    }

    void unwritableOutputIsReported() {
        // The input is good and only the output's parent directory is absent, so the run has to
        // get as far as writing before it fails.
        const QString output = m_dir.filePath(QStringLiteral("no/such/dir/out.png"));
        const Run result =
            run(thumbnailer, {QStringLiteral("-s"), QStringLiteral("64"), fixturePath, output});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(QStringLiteral("Vivevod.QL error 1: Could not write")),
                 qPrintable(result.errors));
    }

    void previewWritesThePdf() {
        const QString output = m_dir.filePath(QStringLiteral("preview.pdf"));
        // The short -o is used here and the long --output in the damaged-file test, so both
        // spellings are covered.
        QCOMPARE(run(preview, {QStringLiteral("-o"), output, fixturePath}).exitCode, 0);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto content = readPdf(file.readAll());
        QVERIFY(content);
        // The title opens the first page and the first scene heading the second, with its scene
        // number 1 at both ends of the line.
        QCOMPARE(content->pages.size(), std::size_t(3));
        QVERIFY(content->pages[0].text().startsWith(QStringLiteral("HARBOUR LIGHTS")));
        QVERIFY(
            content->pages[1].text().startsWith(QStringLiteral("1 ext. harbour wall - night 1\n")));
    }

    void previewWithoutOutputStartsTheWindowProgram() {
        // The window program reads the file and reports what it cannot read, exactly as the
        // preview itself does; an error from it shows that it was found and started.
        const Run result = run(preview, {m_dir.filePath(QStringLiteral("missing.fol"))});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(
                     QStringLiteral("Vivevod.QL error 1: Could not read \"missing.fol\"")),
                 qPrintable(result.errors));
    }

  private:
    // Deletes the directory and all that the tests wrote when the test object is destroyed.
    QTemporaryDir m_dir;
};

VIVEVOD_REGISTER_TEST(QuickLookToolsTest);
#include "QuickLookToolsTest.moc"
