#include "shell/RecoveryOffer.h"

#include "documents/OpenDocumentRegistry.h"
#include "window/ContentView.h"
#include "window/DocumentRecovery.h"
#include "windowing/WindowManager.h"

#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace vivevod {

namespace {

QString displayName(const DocumentRecovery::Entry& entry) {
    if (entry.name == QLatin1String(DocumentRecovery::unnamedCopyName)) {
        return QStringLiteral("Untitled");
    }
    return entry.name.endsWith(QLatin1String(".fol")) ? entry.name.chopped(4) : entry.name;
}

// The document window that holds `path`, if one does.
ContentView* viewHolding(const QString& path) {
    const QString wanted = OpenDocumentRegistry::normalizedPath(path);
    for (QWidget* window : WindowManager::shared().documentWindows()) {
        auto* view = window->findChild<ContentView*>();
        if (view == nullptr) {
            continue;
        }
        const std::optional<QString>& url = view->session().loadedURL();
        if (url && OpenDocumentRegistry::normalizedPath(*url) == wanted) {
            return view;
        }
    }
    return nullptr;
}

QString closingWords(bool one, bool withFile, bool untitled) {
    if (one) {
        return withFile ? QStringLiteral(
                              "Reopen it to get its edits back. The script opens with "
                              "them as unsaved changes; its file stays as it was until "
                              "you save.")
                        : QStringLiteral(
                              "Reopen it to keep its text. It opens as an untitled "
                              "script: save it to keep it.");
    }
    if (!withFile) {
        return QStringLiteral(
            "Reopen them to keep their text. Each opens as an untitled script: "
            "save it to keep it.");
    }
    QString words = QStringLiteral(
        "Reopen them to keep their text. A script with a file opens with its edits as unsaved "
        "changes; the file stays as it was until you save.");
    if (untitled) {
        words += QStringLiteral(" An untitled script opens as untitled: save it to keep it.");
    }
    return words;
}

}  // namespace

QPointer<QMessageBox> RecoveryOffer::present(DocumentRecovery& recovery) {
    const std::vector<DocumentRecovery::Entry> entries = recovery.strayEntries();
    if (entries.empty()) {
        return nullptr;
    }
    QStringList lines;
    const QLocale locale;
    for (const DocumentRecovery::Entry& entry : entries) {
        const QString edited = locale.toString(entry.modified.toLocalTime(), QLocale::ShortFormat);
        lines
            << (entry.document
                    ? QStringLiteral("\u2022 %1: unsaved edits to %2 (last edited %3)")
                          .arg(displayName(entry), QDir::toNativeSeparators(*entry.document),
                               edited)
                    : QStringLiteral("\u2022 %1 (last edited %2)").arg(displayName(entry), edited));
    }
    const bool one = entries.size() == 1;
    const auto hasFile = [](const DocumentRecovery::Entry& e) { return e.document.has_value(); };
    const bool withFile = std::any_of(entries.begin(), entries.end(), hasFile);
    const bool untitled = !std::all_of(entries.begin(), entries.end(), hasFile);
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Recover Unsaved Scripts"),
        one ? QStringLiteral("Vivevod closed before a script was saved.")
            : QStringLiteral("Vivevod closed before %1 scripts were saved.").arg(entries.size()));
    box->setObjectName(QStringLiteral("recoveryPrompt"));
    box->setInformativeText(lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                            closingWords(one, withFile, untitled));
    QPushButton* reopen = box->addButton(QStringLiteral("Reopen"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(reopen);
    box->setEscapeButton(later);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DocumentRecovery> guarded(&recovery);
    QObject::connect(box, &QMessageBox::finished, box, [box, reopen, guarded] {
        if (box->clickedButton() == reopen && guarded) {
            reopenAll(*guarded);
        }
    });
    box->open();
    return box;
}

int RecoveryOffer::reopenAll(DocumentRecovery& recovery) {
    int reopened = 0;
    WindowManager& manager = WindowManager::shared();
    for (DocumentRecovery::Entry entry : recovery.strayEntries()) {
        const std::optional<FolFile> value = recovery.read(entry);
        if (!value) {
            continue;  // set aside, and logged
        }
        ContentView* view = nullptr;
        if (entry.document) {
            if (ContentView* holder = viewHolding(*entry.document)) {
                if (holder->session().controller().isDirty()) {
                    // Edits of its own there already: these come back beside them, untitled.
                    entry.document.reset();
                } else {
                    view = holder;
                }
            }
        }
        if (view == nullptr) {
            if (!manager.openEditor()) {
                break;
            }
            const QList<QWidget*> windows = manager.documentWindows();
            view = windows.isEmpty() ? nullptr : windows.last()->findChild<ContentView*>();
            if (view == nullptr) {
                continue;
            }
        }
        recovery.restore(entry, *value, view->session());
        ++reopened;
    }
    return reopened;
}

}  // namespace vivevod
