#include "shell/DocumentWindow.h"

#include <QMenuBar>

namespace vivevod {

std::function<QMenuBar*(QWidget*)>& DocumentWindow::menuBarFactory() {
    static std::function<QMenuBar*(QWidget*)> factory;
    return factory;
}

DocumentWindow::DocumentWindow(QWidget* content) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    if (menuBarFactory()) {
        setMenuBar(menuBarFactory()(this));
    }
    setCentralWidget(content != nullptr ? content : new QWidget);
}

}  // namespace vivevod
