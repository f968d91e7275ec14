#include "AssistantTestSupport.h"
#include "app/window/WindowTestSupport.h"
#include "assistant/AssistantWindows.h"
#include "assistant/DocumentAssistant.h"
#include "assistant/VevozChatStore.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/WindowSettings.h"

#include <QLabel>
#include <QTest>

using namespace vivevod;
using namespace vivevod::assistanttest;

// The assistant's side of the document windows: each window's document, the window in front
// as the one a turn acts on, and the assistant column's place in the window.
class AssistantWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    void aTurnActsOnTheWindowInFront() {
        wintest::World world;
        VevozChatStore store;
        AssistantWindows windows(store);
        windows.setPanelFactory([](DocumentAssistant&, QWidget* parent) {
            auto* column = new QLabel(QStringLiteral("assistant"), parent);
            column->setFocusPolicy(Qt::StrongFocus);
            return column;
        });
        DocumentSession::Links links;
        links.assistant = &windows;
        auto* first = new ContentView(world.environment(), links);
        auto* second = new ContentView(world.environment(), links);
        windows.attach(*first);
        windows.attach(*second);
        first->session().document().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. FIRST - DAY"))});
        second->session().document().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. SECOND - DAY"))});
        first->show();
        second->show();
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        second->session().becameKey();

        // The context is made when the turn starts and stays on its window's document.
        std::shared_ptr<ToolContext> context;
        QCOMPARE(windows.focused(), second->findChild<DocumentAssistant*>());
        context = windows.focused()->makeToolContext(std::nullopt);
        first->session().becameKey();
        QCOMPARE(context->currentElements()->at(0).content, QStringLiteral("INT. SECOND - DAY"));
        QCOMPARE(windows.focused(), first->findChild<DocumentAssistant*>());

        // The column follows the panel setting; Ctrl+0 toggles it.
        QWidget* column = second->assistantColumn();
        QVERIFY(column != nullptr);
        world.defaults.setBool(WindowSettings::vevozPanelVisible, false);
        QVERIFY(!column->isVisible());
        QTest::keyClick(second, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(world.defaults.boolForKey(WindowSettings::vevozPanelVisible));
        QVERIFY(column->isVisible());
        // Summoning the assistant gives its column the focus.
        QVERIFY(second->session().performCommand(QStringLiteral("vivevod.summonVevoz")));
        QTRY_VERIFY(column->hasFocus());
        first->session().controller().markSaved();
        second->session().controller().markSaved();
        delete first;
        delete second;
    }
};

VIVEVOD_REGISTER_TEST(AssistantWindowsTest);
#include "AssistantWindowsTest.moc"
