/*
 * Asks about the stray recovery copies in a message box and, on Reopen, puts each one into a
 * document window. present() composes the text from the entries, opens the box without blocking
 * and returns; the answer arrives later and leads to reopenAll(), which asks for the stray entries
 * again instead of using the list shown. There each copy is read, given a window and restored. An
 * entry's document and overItsFile decide both the wording and the window, so closingWords() and
 * reopenAll() have to change together.
 */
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

// Chops the four characters of ".fol", so "Draft.fol" shows as "Draft". The match is
// case-sensitive: "Draft.FOL" stays whole.
QString displayName(const DocumentRecovery::Entry& entry) {
    if (entry.name == QLatin1String(DocumentRecovery::unnamedCopyName)) {
        return QStringLiteral("Untitled");
    }
    return entry.name.endsWith(QLatin1String(".fol")) ? entry.name.chopped(4) : entry.name;
}

// The document window that holds `path`, if one does.
ContentView* viewHolding(const QString& path) {
    // Both paths go through the same normalization, so the match doesn't depend on how either was
    // written.
    const QString wanted = OpenDocumentRegistry::normalizedPath(path);
    for (QWidget* window : WindowManager::shared().documentWindows()) {
        auto* view = window->findChild<ContentView*>();
        if (view == nullptr) {
            continue;
        }
        // A session without a URL has no file to match and is passed over.
        const std::optional<QString>& url = view->session().loadedURL();
        if (url && OpenDocumentRegistry::normalizedPath(*url) == wanted) {
            return view;
        }
    }
    return nullptr;
}

// What Reopen does, for the copies listed: `overFile` go over their files, `beside` come back
// beside a file that changed or moved since, `untitled` are untitled scripts.
QString closingWords(bool one, bool overFile, bool beside, bool untitled) {
    // For a single copy the first case that fits gives the whole text; an untitled one is what
    // remains, so its flag isn't tested here.
    if (one) {
        if (overFile) {
            return QStringLiteral(
                "Reopen it to get its edits back. The script opens with them as unsaved "
                "changes; its file stays as it was until you save.");
        }
        if (beside) {
            return QStringLiteral(
                "Reopen it to keep its text. Its file has changed or moved since, so it opens "
                "as a new untitled script beside it: save it to keep it.");
        }
        return QStringLiteral(
            "Reopen it to keep its text. It opens as an untitled script: save it to keep it.");
    }
    if (!overFile && !beside) {
        return QStringLiteral(
            "Reopen them to keep their text. Each opens as an untitled script: "
            "save it to keep it.");
    }
    // Several copies of mixed kinds get one sentence per kind present: one over its file and one
    // untitled give this opening plus the first and last additions.
    QString words = QStringLiteral("Reopen them to keep their text.");
    if (overFile) {
        words += QStringLiteral(
            " A script with a file opens with its edits as unsaved changes; the file stays as "
            "it was until you save.");
    }
    if (beside) {
        words += QStringLiteral(
            " A script whose file has changed or moved since opens as a new untitled script "
            "beside it: save it to keep it.");
    }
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
        // The arguments go in through one arg() call, so a "%2" inside a script's name or path is
        // left as text and not replaced.
        lines
            << (entry.document
                    ? QStringLiteral("\u2022 %1: unsaved edits to %2 (last edited %3)")
                          .arg(displayName(entry), QDir::toNativeSeparators(*entry.document),
                               edited)
                    : QStringLiteral("\u2022 %1 (last edited %2)").arg(displayName(entry), edited));
    }
    const bool one = entries.size() == 1;
    const auto any = [&entries](auto test) {
        return std::any_of(entries.begin(), entries.end(), test);
    };
    // These flags describe the list as a whole, so more than one can be true. An entry with a
    // document counts under overFile or beside, depending on overItsFile.
    const bool overFile = any([](const DocumentRecovery::Entry& e) { return e.overItsFile; });
    const bool beside = any(
        [](const DocumentRecovery::Entry& e) { return e.document.has_value() && !e.overItsFile; });
    const bool untitled = any([](const DocumentRecovery::Entry& e) { return !e.document; });
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Recover Unsaved Scripts"),
        one ? QStringLiteral("Vivevod closed before a script was saved.")
            : QStringLiteral("Vivevod closed before %1 scripts were saved.").arg(entries.size()));
    box->setObjectName(QStringLiteral("recoveryPrompt"));
    box->setInformativeText(lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                            closingWords(one, overFile, beside, untitled));
    QPushButton* reopen = box->addButton(QStringLiteral("Reopen"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(reopen);
    // Escape counts as Not Now, which changes nothing.
    box->setEscapeButton(later);
    // The box has no parent, so closing it is what frees it; the returned QPointer then turns
    // null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The answer comes after present() has returned, when the recovery object may be gone; the
    // guarded pointer then makes Reopen do nothing.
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
    // The entry is a copy because overItsFile may be changed below before restore() reads it.
    for (DocumentRecovery::Entry entry : recovery.strayEntries()) {
        const std::optional<FolFile> value = recovery.read(entry);
        if (!value) {
            continue;  // set aside, and logged
        }
        ContentView* view = nullptr;
        if (entry.document && entry.overItsFile) {
            if (ContentView* holder = viewHolding(*entry.document)) {
                if (holder->session().controller().isDirty()) {
                    // Edits of its own there already: these come back beside them, as a new
                    // document.
                    entry.overItsFile = false;
                } else {
                    // A window that holds the file without edits is reused. When no window holds
                    // it, view stays null and overItsFile stays true, so the copy still goes over
                    // its file, in a new window.
                    view = holder;
                }
            }
        }
        if (view == nullptr) {
            if (!manager.openEditor()) {
                // When no window can be opened the loop ends: the remaining copies aren't read,
                // and the count covers those restored so far.
                break;
            }
            const QList<QWidget*> windows = manager.documentWindows();
            // Takes the last document window as the one just opened, so this relies on
            // documentWindows() listing the newest last.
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
