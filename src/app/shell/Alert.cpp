/*
 * Shows a message box and answers the position of the chosen button, unless a presenter is set,
 * which then receives the alert instead.
 */
#include "shell/Alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vivevod {

std::function<int(const Alert&)>& Alert::presenter() {
    static std::function<int(const Alert&)> present;
    return present;
}

int Alert::run() const {
    if (presenter()) {
        return presenter()(*this);
    }
    QMessageBox box(style == Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Vivevod"), message, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setInformativeText(informative);
    QList<QAbstractButton*> added;
    for (const QString& title : buttons) {
        added.append(box.addButton(
            title, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.exec();
    // `added` keeps the order of `buttons`, so the second button gives 1; no button, or one not in
    // the list, gives -1.
    return int(added.indexOf(box.clickedButton()));
}

}  // namespace vivevod
