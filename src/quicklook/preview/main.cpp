// vivevod-preview: shows the preview of a project file in a window, or writes its PDF.
//
//   vivevod-preview FILE.fol
//   vivevod-preview --output PREVIEW.pdf FILE.fol
//
// Failures print a "Vivevod.QL" error to standard error and exit with status 1 (2 for a
// command line that cannot be used).
//
// Writing a PDF needs only the renderer, so this program links nothing more: the window is the
// separate program vivevod-preview-window (with the PDF view and its libraries), which this one
// becomes, by exec, when no --output is given. It is looked for beside this executable (the
// build tree) and then in its installed place, VIVEVOD_PREVIEW_WINDOW_RELATIVE from here.
#include "QuickLookInput.h"
#include "QuickLookPreview.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace vivevod;

namespace {

int fail(const QuickLookError& error, int status = 1) {
    std::fprintf(stderr, "%s\n", qPrintable(error.message()));
    return status;
}

// The window program: beside this executable, else in its installed place.
QString previewWindowProgram() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString here = QFileInfo(self).absolutePath();
    const QString name = QStringLiteral("vivevod-preview-window");
    for (const QString& candidate :
         {here + u'/' + name,
          here + QStringLiteral("/" VIVEVOD_PREVIEW_WINDOW_RELATIVE "/") + name}) {
        if (QFileInfo(candidate).isExecutable()) {
            return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return {};
}

// Replaces this process with the window program showing `project`; returns only on failure.
int showInWindow(const QString& project) {
    const QString program = previewWindowProgram();
    if (program.isEmpty()) {
        return fail(
            QuickLookError{QStringLiteral("Could not render preview: "
                                          "vivevod-preview-window is not installed")});
    }
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray projectArgument = project.toLocal8Bit();
    char* const arguments[] = {const_cast<char*>(programPath.constData()),
                               const_cast<char*>(projectArgument.constData()), nullptr};
    execv(programPath.constData(), arguments);
    const int error = errno;
    return fail(QuickLookError{QStringLiteral("Could not render preview: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(error)))});
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read before any application exists, so that a bad or missing argument
    // gets its usage even where no display could be opened.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Preview of a Vivevod project file."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the preview PDF to <file> instead of "
                                                   "showing it."),
                                    QStringLiteral("file"));
    parser.addOption(output);
    parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("The .fol file."));
    const auto usage = [&parser] {
        return parser.helpText().replace(QStringLiteral("<executable_name>"),
                                         QStringLiteral("vivevod-preview"));
    };
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(parser.errorText()), qPrintable(usage()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fprintf(stdout, "%s", qPrintable(usage()));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        std::fprintf(stderr, "Expected one project file.\n\n%s", qPrintable(usage()));
        return 2;
    }

    // Writing a file needs no display: draw offscreen unless told otherwise.
    const bool toFile = parser.isSet(output);
    if (toFile && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!toFile && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "No display to show the preview on; use --output FILE.pdf.\n");
        return 2;
    }
    if (!toFile) {
        return showInWindow(positional.first());
    }

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vivevod-preview"));
    const QString input = QuickLookInput::pathFromArgument(positional.first());
    const auto pdf = QuickLookPreview::renderPreview(input);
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
