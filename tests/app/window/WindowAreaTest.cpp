#include "WindowTestSupport.h"

#include "editor/chrome/EditorHost.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/WindowArea.h"

#include <QPointer>

using namespace vivevod;
using namespace vivevod::wintest;

// The areas of a window attach, connect to each other and detach in the order of their list.
class WindowAreaTest : public QObject {
    Q_OBJECT

  private slots:
    // Every area attaches before any connects to the others; detaching runs in the reverse order
    // when the window goes, while its session and editor still stand, and once.
    void stepsRunInTheListsOrder() {
        World world;
        QStringList steps;
        int editorsSeenAtDetach = 0;
        const auto step = [&steps](const QString& name) {
            return [&steps, name](ContentView&) { steps << name; };
        };
        const auto detach = [&](const QString& name) {
            return [&steps, &editorsSeenAtDetach, name](ContentView& view) {
                steps << name;
                // The window's editor is still attached to its document.
                if (view.editorHost() && view.session().document().attachments().viewCount() > 0) {
                    ++editorsSeenAtDetach;
                }
            };
        };
        const WindowArea areas[] = {
            {step(QStringLiteral("attach reads")), nullptr, detach(QStringLiteral("detach reads"))},
            {nullptr, step(QStringLiteral("connect prompter")),
             detach(QStringLiteral("detach prompter"))},
            {step(QStringLiteral("attach chip")), nullptr, nullptr},
        };
        auto view = std::make_unique<ContentView>(world.environment(), DocumentSession::Links{});
        attachWindowAreas(*view, areas);
        QCOMPARE(steps, QStringList({"attach reads", "attach chip", "connect prompter"}));
        steps.clear();
        view.reset();
        QCOMPARE(steps, QStringList({"detach prompter", "detach reads"}));
        QCOMPARE(editorsSeenAtDetach, 2);
    }
};

VIVEVOD_REGISTER_TEST(WindowAreaTest);
#include "WindowAreaTest.moc"
