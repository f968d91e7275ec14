#pragma once

#include "ShellTestSupport.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "shell/AppDelegate.h"
#include "shell/SessionEnvironment.h"
#include "shell/VivevodApplication.h"
#include "window/ContentView.h"
#include "window/WindowFactoryOpener.h"

#include <QTest>

#include <deque>
#include <functional>
#include <memory>

// The application as main() runs it, in the test's process: document windows with the real root
// view, save locations answered from a queue (an empty queue is "cancelled"), the quit itself
// left out so that the test survives it.
struct HostedApp {
    struct QueuedSaves : vivevod::DocumentPanels {
        std::deque<QString> answers;
        std::optional<QString> chooseFileToOpen(const QStringList&) override {
            return std::nullopt;
        }
        std::optional<QString> chooseSaveLocation(const QString&, const QStringList&) override {
            if (answers.empty()) {
                return std::nullopt;
            }
            const QString answer = answers.front();
            answers.pop_front();
            return answer;
        }
    };

    QueuedSaves panels;
    int terminations = 0;
    std::unique_ptr<vivevod::VivevodApplication> app;

    // `adjust` sets more links of each window's session; `attach` gives each new window more
    // of what the application gives it (the assistant's column, table reads...).
    void launch(const QStringList& arguments,
                std::function<void(vivevod::DocumentSession::Links&)> adjust = {},
                std::function<void(vivevod::ContentView&)> attach = {}) {
        app = std::make_unique<vivevod::VivevodApplication>([this, adjust, attach] {
            vivevod::DocumentSession::Links links;
            links.panels = &panels;
            links.opener = &vivevod::WindowFactoryOpener::shared();
            if (adjust) {
                adjust(links);
            }
            auto* view = new vivevod::ContentView(vivevod::applicationSessionEnvironment(), links);
            if (attach) {
                attach(*view);
            }
            return view;
        });
        app->delegate().terminateApplication = [this] { ++terminations; };
        app->delegate().quitConfirmation = [] { return true; };
        app->delegate().legacyEditionCheck = [] {};
        // These launches are not the first: the onboarding is done.
        vivevod::OOBSessionFlag::shared().active = false;
        app->start(QStringList{QStringLiteral("vivevod")} + arguments);
    }

    // Takes every window down without a question, as a crash does, and the application with
    // them.
    void tearDown() {
        deleteTopLevelWindows();
        QCoreApplication::processEvents();
        vivevod::PendingOpenURLs::shared().clear();
        app.reset();
        panels.answers.clear();
        terminations = 0;
        QCoreApplication::processEvents();
    }

    static QList<vivevod::ContentView*> views() {
        QList<vivevod::ContentView*> out;
        for (QWidget* window : vivevod::WindowManager::shared().documentWindows()) {
            if (auto* view = window->findChild<vivevod::ContentView*>()) {
                out.append(view);
            }
        }
        return out;
    }

    vivevod::ContentView* newWindow() {
        const qsizetype before = views().size();
        app->openNewWindow();
        if (!QTest::qWaitFor([&] { return views().size() == before + 1; }, 5000)) {
            return nullptr;
        }
        return views().last();
    }

    static QString text(vivevod::ContentView* view) {
        return partsOf(*view->editorHost()->editor()).document->textStorage().string();
    }

    // Types a new paragraph at the end of the script, as the writer would.
    static void type(vivevod::ContentView* view, const QString& line) {
        vivevod::EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_Return);
        QTest::keyClicks(canvas, line);
        QCoreApplication::processEvents();
    }
};
