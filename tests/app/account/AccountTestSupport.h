#pragma once

#include "AuthCoordinator.h"
#include "BackendTestEnvironment.h"
#include "FakeBrowser.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace vivevod::test {

// A sign-in coordinator over the fake services, with the fake browser as the writer's browser
// and short waits. start() it to get its first report.
struct AccountFixture {
    explicit AccountFixture(BackendTestEnvironment& environment)
        : env(environment), browser(environment.production) {
        browser.install(auth);
        auth.setActivator([] {});
        auth.setWaitTimes(std::chrono::seconds(10), std::chrono::seconds(10));
    }

    void start() {
        auth.start();
        QTRY_VERIFY(auth.state().kind != AuthState::Case::loading);
    }

    BackendTestEnvironment& env;
    FakeBrowser browser;
    AuthCoordinator auth;
};

// Opens `menu` and picks the entry titled `title` with the keyboard, as the writer would.
inline bool chooseFromMenu(QMenu* menu, const QString& title) {
    int steps = 0;
    bool found = false;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) {
            continue;
        }
        ++steps;
        if (action->text() == title) {
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    menu->popup(QPoint(10, 10));
    if (!QTest::qWaitForWindowExposed(menu)) {
        return false;
    }
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(menu, Qt::Key_Down);
    }
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

// Renders `widget` and, when VIVEVOD_ACCOUNT_PNG names a folder, writes it there as
// "<name>.png" for a person to look at.
inline QImage render(QWidget* widget, const QString& name) {
    // Lay out what changed since the last turn of the event loop first.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString folder = qEnvironmentVariable("VIVEVOD_ACCOUNT_PNG");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// How many pixels of `image` differ clearly from its top-left pixel (the background).
inline int inkPixels(const QImage& image) {
    const QColor background = image.pixelColor(0, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                90) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace vivevod::test
