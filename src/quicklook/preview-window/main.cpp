// vivevod-preview-window: the window of `vivevod-preview FILE.fol`, started by vivevod-preview
// (which writes PDFs itself and so never loads the PDF view) when a window is asked for.
//
//   vivevod-preview-window FILE.fol
//
// Failures print a "Vivevod.QL" error to standard error and exit with status 1 (2 for a
// command line that cannot be used).
#include "PreviewViewController.h"
#include "QuickLookInput.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

using namespace vivevod;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: vivevod-preview-window FILE.fol\n");
        return 2;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vivevod-preview"));
    const QString input = QuickLookInput::pathFromArgument(QString::fromLocal8Bit(argv[1]));

    PreviewViewController controller;
    if (const auto prepared = controller.preparePreviewOfFile(input); !prepared) {
        std::fprintf(stderr, "%s\n", qPrintable(prepared.error().message()));
        return 1;
    }
    controller.setWindowTitle(QFileInfo(input).fileName());
    controller.resize(720, 900);
    controller.show();
    return QCoreApplication::exec();
}
