// vivevod-thumbnailer: a freedesktop thumbnailer for project files.
//
//   vivevod-thumbnailer -s SIZE INPUT OUTPUT
//
// Writes a PNG of the file's first page (its title page, else its first body page, or the
// placeholder page of a file that cannot be read as a project), fitted into SIZE x SIZE pixels.
// INPUT is a path or a file:// URI. Failures print a "Vivevod.QL" error to standard error and
// exit with status 1 (2 for a command line that cannot be used).
#include "QuickLookInput.h"
#include "ThumbnailProvider.h"
#include "renderkit/PreviewRenderer.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

using namespace vivevod;

namespace {

int fail(const QuickLookError& error, int status = 1) {
    std::fprintf(stderr, "%s\n", qPrintable(error.message()));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Thumbnailers run without a display (often in a sandbox): always draw offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vivevod-thumbnailer"));
    // The platform plugin is loaded now. PNG is written by Qt itself, but asking for a writer
    // would first load every image format plugin installed: there are no more plugins to find.
    QCoreApplication::setLibraryPaths({});

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Thumbnail of a Vivevod project file."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("s"),
                                        QStringLiteral("Largest width and height, in pixels."),
                                        QStringLiteral("size"));
    parser.addOption(sizeOption);
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The .fol file."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The PNG to write."));
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(QuickLookError{parser.errorText()}, 2);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    const QStringList positional = parser.positionalArguments();
    if (!parser.isSet(sizeOption) || positional.size() != 2) {
        return fail(
            QuickLookError{QStringLiteral("Usage: vivevod-thumbnailer -s SIZE INPUT OUTPUT")}, 2);
    }
    bool ok = false;
    const int size = parser.value(sizeOption).toInt(&ok);
    if (!ok || size < 1 || size > PreviewRenderer::maxThumbnailSide) {
        return fail(
            QuickLookError{
                QStringLiteral("Invalid thumbnail size \"%1\"").arg(parser.value(sizeOption))},
            2);
    }
    const QString input = QuickLookInput::pathFromArgument(positional.at(0));
    const QString outputPath = QuickLookInput::pathFromArgument(positional.at(1));

    const auto image = ThumbnailProvider::provideThumbnail(input, QSizeF(size, size));
    if (!image) {
        return fail(image.error());
    }
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QuickLookError{QStringLiteral("Could not write \"%1\": %2")
                                       .arg(QFileInfo(outputPath).fileName(), file.errorString())});
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(*image) || !file.commit()) {
        return fail(QuickLookError{
            QStringLiteral("Could not write \"%1\": %2")
                .arg(QFileInfo(outputPath).fileName(), writer.error() != QImageWriter::UnknownError
                                                           ? writer.errorString()
                                                           : file.errorString())});
    }
    return 0;
}
