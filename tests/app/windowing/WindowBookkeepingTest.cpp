/*
 * Checks how windows are counted, guarded and found. WindowManager counts the registered windows
 * and takes one out when it closes or is destroyed, WindowEvents announces a close while it
 * happens, WindowCloseGuard can refuse one, and WindowAccessor reports the window it sits in. The
 * manager and the events are shared objects that outlive a test, so the counting tests measure
 * from the count they find at the start instead of from zero.
 */
#include "support/TestRegistry.h"
#include "windowing/WindowAccessor.h"
#include "windowing/WindowCloseGuard.h"
#include "windowing/WindowEvents.h"
#include "windowing/WindowIdentifier.h"
#include "windowing/WindowManager.h"

#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace vivevod;

namespace {

// Counts the events of one type that reach the window's own filters.
class EventCounter : public QObject {
  public:
    explicit EventCounter(QEvent::Type type) : m_type(type) {}
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type) {
            ++count;
        }
        // Returning false lets the event travel on to the window and its other filters, so
        // counting does not change what is being tested.
        return false;
    }

  private:
    QEvent::Type m_type;
};

// The caller owns the window, which lets a test separate closing it from destroying it.
std::unique_ptr<QWidget> shownWindow() {
    auto window = std::make_unique<QWidget>();
    window->resize(200, 100);
    window->show();
    return window;
}

}  // namespace

class WindowBookkeepingTest : public QObject {
    Q_OBJECT

  private slots:
    void countFollowsRegisteredWindowsAsTheyClose() {
        WindowManager& manager = WindowManager::shared();
        const int base = manager.documentWindowCount();
        std::vector<std::unique_ptr<QWidget>> windows;
        for (int i = 0; i < 3; ++i) {
            windows.push_back(shownWindow());
            manager.registerWindow(windows.back().get());
            // The window came plain from shownWindow, so it is registration that gave it the
            // editor identifier.
            QVERIFY(WindowIdentifier::is(windows.back().get(), WindowIdentifier::editor));
        }
        manager.registerWindow(windows.front().get());  // a second registration counts nothing
        QCOMPARE(manager.documentWindowCount(), base + 3);
        QCOMPARE(manager.documentWindows().size(), base + 3);

        // A window that was never registered closes without changing the count.
        auto stranger = shownWindow();
        stranger->close();
        QCOMPARE(manager.documentWindowCount(), base + 3);

        // The count drops during the close itself, before the next turn of the event loop.
        QList<int> seenDuringClose;
        const auto connection =
            connect(&WindowEvents::shared(), &WindowEvents::windowWillClose, this,
                    [&](QWidget*) { seenDuringClose.append(manager.documentWindowCount()); });
        for (int i = 0; i < 3; ++i) {
            QVERIFY(windows[i]->close());
            // For i = 0 two of the three windows are left, for i = 2 none, so the count runs base
            // + 2, base + 1, base.
            QCOMPARE(manager.documentWindowCount(), base + 2 - i);
        }
        // The slot refers to locals of this test while both ends of the connection outlive it, so
        // it must be undone before the test returns.
        disconnect(connection);
        // The slot saw the lowered counts, so the manager has already let go of the window when
        // this listener hears of the close.
        QCOMPARE(seenDuringClose, (QList<int>{base + 2, base + 1, base}));
        windows.clear();  // destroying closed windows changes nothing more
        QCOMPARE(manager.documentWindowCount(), base);
    }

    void refusedCloseKeepsTheWindowCounted() {
        WindowManager& manager = WindowManager::shared();
        const int base = manager.documentWindowCount();
        auto window = shownWindow();
        manager.registerWindow(window.get());
        bool allow = false;
        int asked = 0;
        // The guard holds allow by reference, so flipping that variable later changes its answer
        // without installing another guard.
        WindowCloseGuard::install(window.get(), [&](QWidget* w) {
            ++asked;
            return w == window.get() && allow ? WindowCloseDecision::allow
                                              : WindowCloseDecision::deferred;
        });
        QSignalSpy closes(&WindowEvents::shared(), &WindowEvents::windowWillClose);
        // A deferred decision makes close return false and leaves the window open and counted.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QCOMPARE(asked, 1);
        QCOMPARE(manager.documentWindowCount(), base + 1);
        QTest::qWait(1);  // the refused close leaves no mark behind for a later plain hide
        window->hide();
        // Zero covers both the refused close and the plain hide: neither is announced as a close.
        QCOMPARE(closes.count(), 0);
        window->show();
        allow = true;
        QVERIFY(window->close());
        QCOMPARE(asked, 2);
        QCOMPARE(closes.count(), 1);
        QCOMPARE(manager.documentWindowCount(), base);
    }

    void destroyedWindowIsUncounted() {
        WindowManager& manager = WindowManager::shared();
        const int base = manager.documentWindowCount();
        auto window = shownWindow();
        manager.registerWindow(window.get());
        QCOMPARE(manager.documentWindowCount(), base + 1);
        // The window is destroyed while still open, so the count must drop without a close having
        // come first.
        window.reset();
        QCOMPARE(manager.documentWindowCount(), base);
    }

    void factoriesAreOptional() {
        WindowManager& manager = WindowManager::shared();
        // Put back on the last line, because the manager outlives this test and the factory set
        // below refers to its locals.
        const auto saved = manager.editorFactory;
        manager.editorFactory = nullptr;
        // With no factory set, openEditor reports false instead of calling an empty function.
        QVERIFY(!manager.openEditor());
        std::optional<QUrl> received;
        int calls = 0;
        manager.editorFactory = [&](const std::optional<QUrl>& url) {
            received = url;
            ++calls;
        };
        QVERIFY(manager.openEditor(QUrl::fromLocalFile(QStringLiteral("/tmp/a.fol"))));
        QCOMPARE(calls, 1);
        // The address reaches the factory unchanged, wrapped in the optional that the factory
        // takes.
        QCOMPARE(received, std::optional(QUrl::fromLocalFile(QStringLiteral("/tmp/a.fol"))));
        manager.editorFactory = saved;
    }

    void guardKeepsOtherFiltersAndDiesWithItsWindow() {
        auto window = shownWindow();
        EventCounter resizes(QEvent::Resize);
        window->installEventFilter(&resizes);
        // A QPointer turns null when its object is deleted, which lets the test see the end of a
        // guard it does not own.
        QPointer<WindowCloseGuard> first = WindowCloseGuard::install(
            window.get(), [](QWidget*) { return WindowCloseDecision::deferred; });
        QCOMPARE(WindowCloseGuard::of(window.get()), first.data());
        window->resize(300, 200);
        QCoreApplication::processEvents();
        // At least one and not exactly one, since the window system may add resize events of its
        // own.
        QVERIFY(resizes.count >= 1);
        QVERIFY(!window->close());

        // A second guard replaces the first.
        QPointer<WindowCloseGuard> second = WindowCloseGuard::install(
            window.get(), [](QWidget*) { return WindowCloseDecision::allow; });
        // Null with no turn of the event loop in between, so installing the second guard deletes
        // the first on the spot.
        QVERIFY(first.isNull());
        QVERIFY(window->close());
        window->removeEventFilter(&resizes);
        window.reset();
        QVERIFY(second.isNull());
    }

    void accessorReportsItsHostWindow() {
        QWidget window;
        QList<QWidget*> reported;
        // Without a parent the accessor has no window to report. Once it is given to inner, the
        // widget tree owns it and destroys it together with window.
        auto* accessor = new WindowAccessor([&](QWidget* w) { reported.append(w); });
        QCOMPARE(reported.size(), 0);
        auto* inner = new QWidget(&window);
        accessor->setParent(inner);
        window.show();
        QTRY_VERIFY(!reported.isEmpty());
        // The report names the top-level window and not inner, the direct parent.
        QCOMPARE(reported.last(), &window);
        const qsizetype before = reported.size();
        accessor->refresh();
        // One refresh adds exactly one report. It arrives through a deferred call, so the check
        // has to run the event loop.
        QTRY_COMPARE(reported.size(), before + 1);
        QCOMPARE(reported.last(), &window);

        // Removed before the deferred call: none is delivered.
        std::unique_ptr<WindowAccessor> orphan(
            new WindowAccessor([&](QWidget* w) { reported.append(w); }));
        const qsizetype count = reported.size();
        orphan.reset();
        QTest::qWait(5);
        QCOMPARE(reported.size(), count);
    }
};

VIVEVOD_REGISTER_TEST(WindowBookkeepingTest);
#include "WindowBookkeepingTest.moc"
