// A manual launcher of the document window, until the application shell exists: opens one
// document window (with the files given on the command line queued for it) and binds the menu
// shortcuts of the shell to the window's commands: Ctrl+N new, Ctrl+O open, Ctrl+S save,
// Ctrl+Shift+S save as, Ctrl+E export Fountain, Ctrl+Shift+E export Final Draft, Ctrl+Alt+E
// export Markdown, Ctrl+I import Fountain, Ctrl+R revert, Ctrl+W close the window, Ctrl+Q quit.

#include "NotificationCenter.h"
#include "window/DocumentWindow.h"
#include "window/DocumentWindowFactory.h"
#include "window/PendingOpenList.h"

#include <QApplication>
#include <QFileInfo>
#include <QShortcut>

using namespace vivevod;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vivevod-window-launcher"));
    for (const QString& arg : app.arguments().mid(1)) {
        if (!arg.startsWith(QLatin1Char('-')) && QFileInfo::exists(arg)) {
            PendingOpenList::append(QFileInfo(arg).absoluteFilePath());
        }
    }
    DocumentWindowFactory factory({}, {});
    auto bind = [](QWidget* window) {
        const std::pair<QKeySequence, QString> commands[] = {
            {QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("vivevod.newDocument")},
            {QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("vivevod.openDocument")},
            {QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("vivevod.saveDocument")},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), QStringLiteral("vivevod.saveAsDocument")},
            {QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("vivevod.exportFountain")},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), QStringLiteral("vivevod.exportFinalDraft")},
            {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E), QStringLiteral("vivevod.exportMarkdown")},
            {QKeySequence(Qt::CTRL | Qt::Key_I), QStringLiteral("vivevod.importFountain")},
            {QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("vivevod.revertToSaved")},
        };
        for (const auto& [keys, name] : commands) {
            auto* shortcut = new QShortcut(keys, window);
            QObject::connect(shortcut, &QShortcut::activated, window,
                             [name] { NotificationCenter::defaultCenter().post(name); });
        }
        auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
        QObject::connect(close, &QShortcut::activated, window, [window] { window->close(); });
        auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
        QObject::connect(quit, &QShortcut::activated, window, [] { QApplication::closeAllWindows(); });
    };
    factory.setOnCreated(bind);
    const int pending = std::max<int>(1, int(PendingOpenList::paths().size()));
    for (int i = 0; i < pending; ++i) {
        factory.openWindow(DocumentWindowOpener::Content::standard);
    }
    return app.exec();
}
