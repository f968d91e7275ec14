#include "shell/RecoveryOffer.h"

#include "window/ContentView.h"
#include "window/UntitledRecovery.h"
#include "windowing/WindowManager.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace vivevod {

namespace {

QString displayName(const UntitledRecovery::Entry& entry) {
    if (entry.name == QLatin1String("Untitled.fol")) {
        return QStringLiteral("Untitled");
    }
    return entry.name.endsWith(QLatin1String(".fol")) ? entry.name.chopped(4) : entry.name;
}

}  // namespace

QPointer<QMessageBox> RecoveryOffer::present(UntitledRecovery& recovery) {
    const std::vector<UntitledRecovery::Entry> entries = recovery.strayEntries();
    if (entries.empty()) {
        return nullptr;
    }
    QStringList lines;
    const QLocale locale;
    for (const UntitledRecovery::Entry& entry : entries) {
        lines << QStringLiteral("\u2022 %1 (last edited %2)")
                     .arg(displayName(entry),
                          locale.toString(entry.modified.toLocalTime(), QLocale::ShortFormat));
    }
    const bool one = entries.size() == 1;
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Recover Unsaved Scripts"),
        one ? QStringLiteral("Vivevod closed before a script was saved.")
            : QStringLiteral("Vivevod closed before %1 scripts were saved.").arg(entries.size()));
    box->setObjectName(QStringLiteral("recoveryPrompt"));
    box->setInformativeText(
        lines.join(QLatin1Char('\n')) +
        (one ? QStringLiteral("\n\nReopen it to keep its text. It opens as an untitled script: "
                              "save it to keep it.")
             : QStringLiteral("\n\nReopen them to keep their text. Each opens as an untitled "
                              "script: save it to keep it.")));
    QPushButton* reopen = box->addButton(QStringLiteral("Reopen"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(reopen);
    box->setEscapeButton(later);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<UntitledRecovery> guarded(&recovery);
    QObject::connect(box, &QMessageBox::finished, box, [box, reopen, guarded] {
        if (box->clickedButton() == reopen && guarded) {
            reopenAll(*guarded);
        }
    });
    box->open();
    return box;
}

int RecoveryOffer::reopenAll(UntitledRecovery& recovery) {
    int reopened = 0;
    for (const UntitledRecovery::Entry& entry : recovery.strayEntries()) {
        WindowManager& manager = WindowManager::shared();
        if (!manager.openEditor()) {
            break;
        }
        const QList<QWidget*> windows = manager.documentWindows();
        ContentView* view = windows.isEmpty() ? nullptr : windows.last()->findChild<ContentView*>();
        if (view == nullptr) {
            continue;
        }
        if (recovery.reopen(entry, view->session())) {
            ++reopened;
        }
    }
    return reopened;
}

}  // namespace vivevod
