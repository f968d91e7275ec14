// vivevod-preview: shows the preview of a project file in a window, or writes its PDF.
//
//   vivevod-preview FILE.fol
//   vivevod-preview --output PREVIEW.pdf FILE.fol
//
// Failures print a "Vivevod.QL" error to standard error and exit with status 1 (2 for a
// command line that cannot be used).
#include "PreviewViewController.h"
#include "QuickLookInput.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace vivevod;

namespace {

int fail(const QuickLookError& error, int status = 1) {
    std::fprintf(stderr, "%s\n", qPrintable(error.message()));
    return status;
}

bool writesToFile(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 || std::strncmp(argv[i], "--output", 8) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Writing a file needs no display: draw offscreen unless told otherwise.
    const bool toFile = writesToFile(argc, argv);
    if (toFile && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::unique_ptr<QGuiApplication> app;
    if (toFile) {
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("vivevod-preview"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Preview of a Vivevod project file."));
    parser.addHelpOption();
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the preview PDF to <file> instead of "
                                                   "showing it."),
                                    QStringLiteral("file"));
    parser.addOption(output);
    parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("The .fol file."));
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(QuickLookError{parser.errorText()}, 2);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        return fail(QuickLookError{QStringLiteral("Expected one project file; see --help")}, 2);
    }
    const QString input = QuickLookInput::pathFromArgument(positional.first());

    if (parser.isSet(output)) {
        const auto pdf = PreviewViewController::renderPreview(input);
        if (!pdf) {
            return fail(pdf.error());
        }
        const QString path = parser.value(output);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*pdf) != pdf->size() || !file.commit()) {
            return fail(QuickLookError{QStringLiteral("Could not write \"%1\": %2")
                                           .arg(QFileInfo(path).fileName(), file.errorString())});
        }
        return 0;
    }

    PreviewViewController controller;
    if (const auto prepared = controller.preparePreviewOfFile(input); !prepared) {
        return fail(prepared.error());
    }
    controller.setWindowTitle(QFileInfo(input).fileName());
    controller.resize(720, 900);
    controller.show();
    return QCoreApplication::exec();
}
