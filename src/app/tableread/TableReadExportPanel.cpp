/*
 * Asks where to save a read as an .m4a file and exports it there. Presenting builds a save dialog
 * with an extra row showing the duration, the narration setting and a cue sheet choice. Accepting
 * it fetches the playlist anew and hands a copy to a pool thread for the blocking export. The
 * outcome is queued back to the application object's thread, where a failure is shown before the
 * caller's callback runs. A cancelled dialog ends the flow without calling the callback.
 */
#include "tableread/TableReadExportPanel.h"

#include "casting/SheetStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace vivevod {
namespace {

using namespace sheet_style;

// With a window the alert is opened window-modal and this returns at once, so the caller's
// callback runs while the alert is still up. Without one, exec() blocks until the alert is
// dismissed.
void showFailure(const ReadExporter::Failure& failure, QWidget* window) {
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Save Read as Audio"),
                        QStringLiteral("Couldn't save the read"), QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("exportFailureAlert"));
    alert->setInformativeText(failure.description());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window != nullptr) {
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    } else {
        alert->exec();
    }
}

void runExport(const TableReadExportPanel::Source& source, const QString& destination,
               bool includeCueSheet, QPointer<QWidget> window, bool hadWindow,
               std::function<void(const TableReadExportPanel::Outcome&)> finished) {
    const std::optional<Playlist> playlist = source.playlist ? source.playlist() : std::nullopt;
    // Shared by the early failure and the export's result. The QPointer turns null if the window
    // is destroyed during the export, and a failure then appears as a standalone alert.
    auto report = [window, hadWindow, finished](const TableReadExportPanel::Outcome& outcome) {
        if (!outcome) {
            showFailure(outcome.error(), hadWindow ? window.data() : nullptr);
        }
        if (finished) {
            finished(outcome);
        }
    };
    // Without a playlist the failure is reported synchronously, before this function returns, and
    // no pool work starts.
    if (!playlist) {
        ReadExporter::Failure failure;
        failure.kind = ReadExporter::Failure::Kind::nothingToExport;
        report(std::unexpected(failure));
        return;
    }
    // The export blocks; it runs on the pool and reports back on the main thread.
    QObject* context = QCoreApplication::instance();
    QThreadPool::globalInstance()->start(
        [playlist = *playlist, destination, includeCueSheet, context, report] {
            TableReadExportPanel::Outcome outcome =
                ReadExporter::exportRead(playlist, destination, includeCueSheet);
            // Queued to the application object because widgets may only be touched on its thread,
            // and because that object does not depend on the dialog or the window still existing.
            QMetaObject::invokeMethod(
                context, [outcome, report] { report(outcome); }, Qt::QueuedConnection);
        });
}

}  // namespace

// Rounds to whole seconds before splitting, so a carry reaches the minutes: 59.6 gives "1:00".
// 3725.4 becomes 3725 and gives "1:02:05"; negative input gives "0:00".
QString TableReadExportPanel::durationText(double seconds) {
    const auto total = std::int64_t(std::round(std::max(seconds, 0.0)));
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t rest = total % 60;
    if (hours > 0) {
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours),
                                 static_cast<long long>(minutes), static_cast<long long>(rest));
    }
    return QString::asprintf("%lld:%02lld", static_cast<long long>(total / 60),
                             static_cast<long long>(rest));
}

QString TableReadExportPanel::narrationText(LineSegmenter::Narration narration) {
    switch (narration) {
        case LineSegmenter::Narration::full:
            return QStringLiteral("Includes narration: Full");
        case LineSegmenter::Narration::headings:
            return QStringLiteral("Includes narration: Headings only");
        case LineSegmenter::Narration::none:
            break;
    }
    return QStringLiteral("Includes narration: Dialogue only");
}

QFileDialog* TableReadExportPanel::present(Source source, QWidget* window,
                                           std::function<void(const Outcome&)> finished) {
    auto* dialog = new QFileDialog(window, QStringLiteral("Save Read as Audio"));
    dialog->setObjectName(QStringLiteral("tableReadExportPanel"));
    // Qt's own dialog has a widget layout that the accessory row can be added to; a native one
    // does not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("MPEG-4 audio (*.m4a)"));
    dialog->setDefaultSuffix(QStringLiteral("m4a"));
    dialog->selectFile(source.exportName + QStringLiteral(".m4a"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    // Used only for the duration shown; without a playlist it reads "0:00" and the dialog still
    // opens.
    const std::optional<Playlist> playlist = source.playlist ? source.playlist() : std::nullopt;
    const double duration = playlist ? playlist->totalDuration : 0.0;
    auto* accessory = new QWidget(dialog);
    accessory->setObjectName(QStringLiteral("tableReadExportAccessory"));
    auto* column = new QVBoxLayout(accessory);
    column->setContentsMargins(20, 10, 20, 10);
    column->setSpacing(6);
    column->addWidget(label(QStringLiteral("Duration: ") + durationText(duration) +
                                QStringLiteral(" · ") + narrationText(source.narration),
                            TextStyle::callout, Tone::secondary, accessory, false));
    auto* cueSheet =
        new QCheckBox(QStringLiteral("Save the cue sheet (.srt) beside it"), accessory);
    cueSheet->setObjectName(QStringLiteral("includeCueSheet"));
    cueSheet->setChecked(true);
    column->addWidget(cueSheet);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // rowCount() is the first index past the existing rows, so the accessory lands below them,
        // across the full width.
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }

    const bool hadWindow = window != nullptr;
    QPointer<QWidget> owner(window);
    // With the dialog as context, the raw dialog and checkbox pointers are valid whenever the
    // handler runs, as the checkbox is owned by the dialog's widget tree.
    QObject::connect(
        dialog, &QFileDialog::finished, dialog,
        [dialog, cueSheet, source, owner, hadWindow, finished](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty()) {
                return;
            }
            runExport(source, files.front(), cueSheet->isChecked(), owner, hadWindow, finished);
        });
    if (window != nullptr) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        return dialog;
    }
    // exec() honours WA_DeleteOnClose by deleting the dialog before it returns, so there is no
    // pointer left to hand back.
    dialog->exec();
    return nullptr;
}

}  // namespace vivevod
