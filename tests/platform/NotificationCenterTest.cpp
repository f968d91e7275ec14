/*
 * Tests a notification center that calls observers by name, inside post() itself. Each test makes
 * its own center, registers lambdas that count or record their calls, posts, and looks at the
 * counts straight away, with no event loop in between. The lambdas hold references to locals, so
 * those must live as long as the posts that reach them.
 */
#include "NotificationCenter.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <memory>

using namespace vivevod;

class NotificationCenterTest : public QObject {
    Q_OBJECT

  private slots:
    void deliversSynchronouslyInOrderToThatName() {
        NotificationCenter center;
        QObject receiver;
        QObject sender;
        QStringList calls;
        QVariantMap seenInfo;
        QObject* seenObject = nullptr;
        center.addObserver(QStringLiteral("a"), &receiver, [&](const Notification& n) {
            calls << QStringLiteral("first");
            seenInfo = n.userInfo;
            seenObject = n.object;
        });
        center.addObserver(QStringLiteral("b"), &receiver,
                           [&](const Notification&) { calls << QStringLiteral("other name"); });
        // Registered without a receiver, this observer is called like the one that has one.
        center.addObserver(QStringLiteral("a"), nullptr,
                           [&](const Notification&) { calls << QStringLiteral("second"); });
        center.post(QStringLiteral("a"), &sender, {{QStringLiteral("uid"), QStringLiteral("u1")}});
        // Delivered before post() returns.
        QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(seenObject, &sender);
        QCOMPARE(seenInfo.value(QStringLiteral("uid")).toString(), QStringLiteral("u1"));
    }

    void removedObserversAreNotCalled() {
        NotificationCenter center;
        int first = 0;
        int second = 0;
        // Declared before the first observer, which captures it by reference: it gets its value
        // only after that observer is registered, but before the post.
        ObserverToken secondToken;
        const ObserverToken firstToken =
            center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification&) {
                ++first;
                center.removeObserver(secondToken);  // during a post
            });
        secondToken = center.addObserver(QStringLiteral("n"), nullptr,
                                         [&](const Notification&) { ++second; });
        center.post(QStringLiteral("n"));
        QCOMPARE(first, 1);
        // The first observer runs first and removes the second in the same post, so the second is
        // skipped although it was registered when the post began.
        QCOMPARE(second, 0);
        center.removeObserver(firstToken);
        center.post(QStringLiteral("n"));
        QCOMPARE(first, 1);
        center.removeObserver(ObserverToken{});  // no-op
    }

    void observationEndsWithItsReceiver() {
        NotificationCenter center;
        int calls = 0;
        auto receiver = std::make_unique<QObject>();
        center.addObserver(QStringLiteral("n"), receiver.get(),
                           [&](const Notification&) { ++calls; });
        center.post(QStringLiteral("n"));
        // The token is not kept here; destroying the receiver is what ends the observation.
        receiver.reset();
        center.post(QStringLiteral("n"));
        QCOMPARE(calls, 1);
    }

    void observersMayRegisterWhilePosting() {
        NotificationCenter center;
        int late = 0;
        center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification&) {
            center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification&) { ++late; });
        });
        center.post(QStringLiteral("n"));
        QCOMPARE(late, 0);  // registered during the post: from the next one on
        // This post calls the observer added by the first one, and adds another that has to wait
        // in turn. The count is therefore 1, not 2.
        center.post(QStringLiteral("n"));
        QCOMPARE(late, 1);
    }
};

VIVEVOD_REGISTER_TEST(NotificationCenterTest);
#include "NotificationCenterTest.moc"
