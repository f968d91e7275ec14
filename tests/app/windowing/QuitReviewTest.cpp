/*
 * Drives the shared registry of windows with unsaved changes through the review that runs before
 * quitting. Each test registers plain widgets with a reviewer callback, starts reviewBeforeQuit
 * and watches which window is asked and when the outcome arrives. A reviewer answers through its
 * Completion, at once or later, which lets a test hold the review at a chosen point. The registry
 * is one object shared by the tests, so cleanup destroys the windows and lets it drop their
 * entries.
 */
#include "support/TestRegistry.h"
#include "windowing/UnsavedChangesRegistry.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace vivevod;
using Result = UnsavedChangesRegistry::ReviewResult;

class QuitReviewTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QWidget>> m_windows;

    // The caller gets a raw pointer while m_windows keeps ownership, so clearing or erasing from
    // the vector is what destroys a window here.
    QWidget* window() {
        m_windows.push_back(std::make_unique<QWidget>());
        m_windows.back()->resize(100, 100);
        return m_windows.back().get();
    }

  private slots:
    void cleanup() {
        m_windows.clear();
        UnsavedChangesRegistry::shared().hasRegisteredWindows();  // drops the gone windows
    }

    void reviewsWindowsOneAfterAnother() {
        auto& registry = UnsavedChangesRegistry::shared();
        QWidget* first = window();
        QWidget* second = window();
        QList<QWidget*> asked;
        UnsavedChangesRegistry::Completion pending;
        auto reviewer = [&](QWidget* w, UnsavedChangesRegistry::Completion done) {
            asked.append(w);
            QVERIFY(w->isVisible());  // brought forward before its reviewer is asked
            // Keeping the completion instead of calling it holds the review at this window until
            // the test answers.
            pending = std::move(done);
        };
        registry.registerWindow(first, reviewer);
        registry.registerWindow(second, reviewer);
        registry.registerWindow(first, reviewer);  // re-registering moves it to the end
        QCOMPARE(registry.entries().size(), 2);
        QVERIFY(registry.hasRegisteredWindows());

        std::optional<Result> outcome;
        registry.reviewBeforeQuit([&](Result r) { outcome = r; });
        // Registered as first, second, first again, the order is now second, first, and the review
        // walks it from the front.
        QCOMPARE(asked, QList<QWidget*>{second});
        QVERIFY(!outcome);
        // A window registered during the review is not reviewed.
        registry.registerWindow(window(), reviewer);
        // A copy of the completion given for second, because answering it makes the next reviewer
        // overwrite pending.
        auto firstDone = pending;
        pending(Result::proceed);
        firstDone(Result::cancel);  // a second answer from the same reviewer counts for nothing
        QCOMPARE(asked, (QList<QWidget*>{second, first}));
        QVERIFY(!outcome);
        pending(Result::proceed);
        QCOMPARE(outcome, std::optional(Result::proceed));
        QCOMPARE(asked.size(), 2);
    }

    void cancelStopsTheReview() {
        auto& registry = UnsavedChangesRegistry::shared();
        int asked = 0;
        auto cancels = [&](QWidget*, UnsavedChangesRegistry::Completion done) {
            ++asked;
            done(Result::cancel);
        };
        registry.registerWindow(window(), cancels);
        registry.registerWindow(window(), cancels);
        std::optional<Result> outcome;
        registry.reviewBeforeQuit([&](Result r) { outcome = r; });
        // Two windows are registered, but the first cancel ends the review before the other is
        // asked.
        QCOMPARE(asked, 1);
        QCOMPARE(outcome, std::optional(Result::cancel));
    }

    void goneWindowsAreSkippedAndAWindowDestroyedMidReviewProceeds() {
        auto& registry = UnsavedChangesRegistry::shared();
        QWidget* kept = window();
        QWidget* destroyed = window();
        int asked = 0;
        auto silent = [&](QWidget*, UnsavedChangesRegistry::Completion) { ++asked; };
        registry.registerWindow(destroyed, silent);
        registry.registerWindow(kept, [&](QWidget*, UnsavedChangesRegistry::Completion done) {
            ++asked;
            done(Result::proceed);
        });
        std::optional<Result> outcome;
        registry.reviewBeforeQuit([&](Result r) { outcome = r; });
        QCOMPARE(asked, 1);
        QVERIFY(!outcome);                       // the first reviewer never answers ...
        // Index 1 is the window named destroyed, which was created second but registered first.
        // Its loss counts as proceed, and kept answers at once, so the outcome is already there on
        // the next lines.
        m_windows.erase(m_windows.begin() + 1);  // ... and its window goes away
        QCOMPARE(asked, 2);
        QCOMPARE(outcome, std::optional(Result::proceed));

        // With every registered window gone, nothing is left to review.
        m_windows.clear();
        QVERIFY(!registry.hasRegisteredWindows());
        outcome.reset();
        // An empty review still calls back, and does so before it returns.
        registry.reviewBeforeQuit([&](Result r) { outcome = r; });
        QCOMPARE(outcome, std::optional(Result::proceed));
    }
};

VIVEVOD_REGISTER_TEST(QuitReviewTest);
#include "QuitReviewTest.moc"
