/*
 * Hands an address to the desktop's opener in a coroutine that waits without blocking the event
 * loop, first for the process to start and then for it to end. Each wait may take the full limit,
 * so with the default of 3 seconds an answer can take about 6.
 */
#include "platform/WebBrowser.h"

#include "platform/PlatformLogging.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

namespace vivevod::web_browser {

QCoro::Task<bool> open(QUrl address, std::chrono::milliseconds watch) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        co_return QDesktopServices::openUrl(address);
    }
    // Held here while it is watched; one that runs on afterwards goes when it ends.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(opener, {QString::fromUtf8(address.toEncoded())});
    const bool started = co_await qCoro(process).waitForStarted(watch);
    if (!started) {
        qCWarning(lcPlatform, "xdg-open did not start: %s", qUtf8Printable(process->errorString()));
        process->deleteLater();
        co_return false;
    }
    const bool ended = co_await qCoro(process).waitForFinished(watch);
    if (!ended) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    // The exit code means something only after a normal exit, so an opener that crashed counts as
    // a failure whatever code it left.
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!opened) {
        qCWarning(lcPlatform, "xdg-open could not open the address (exit code %d)",
                  process->exitCode());
    }
    process->deleteLater();
    co_return opened;
}

}  // namespace vivevod::web_browser
