/*
 * Checks how commands travel through the application and how files wait or are remembered. Actions
 * go by name to a target found by climbing from the focused widget, or from a given one.
 * Application commands go by name to a signal on one shared object, which the tests listen to with
 * local lambdas. The last two tests cover the queue of files still to be opened and the bounded
 * list of recent ones.
 */
#include "platform/CommandTarget.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"
#include "windowing/ActionRouter.h"
#include "windowing/CommandNames.h"
#include "windowing/CommandSignals.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentDocuments.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaMethod>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vivevod;

namespace {

// Answers to names beginning with "cm" and refuses others, which lets one widget serve both the
// delivered and the undelivered case. `lastSender` holds only the latest action's argument.
class RecordingTarget : public QWidget, public CommandTarget {
  public:
    QStringList handled;
    QVariant lastSender;
    bool respondsToAction(const QString& action) const override {
        return action.startsWith(QLatin1String("cm"));
    }
    void performAction(const QString& action, const QVariant& sender) override {
        handled.append(action);
        lastSender = sender;
    }
};

}  // namespace

class CommandRoutingTest : public QObject {
    Q_OBJECT

  private slots:
    // The line edit has the focus but is no CommandTarget, so an action has to climb to its parent
    // window to be handled.
    void actionsReachTheFirstTargetAboveTheFocus() {
        RecordingTarget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        // The layout already belongs to `window`, so adding the field makes it the window's child.
        // That is the link the climb follows, and it also gives the field its owner.
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        field->setFocus();
        // Activation and focus can arrive later through the event loop, so this waits; sending
        // earlier could start from no widget at all.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QVERIFY(ActionRouter::send(QString::fromLatin1(ActionNames::cmFormatAsScene)));
        QVERIFY(ActionRouter::send(QString::fromLatin1(ActionNames::cmSetTitlePageVisible), true));
        QCOMPARE(window.handled,
                 (QStringList{QString::fromLatin1(ActionNames::cmFormatAsScene),
                              QString::fromLatin1(ActionNames::cmSetTitlePageVisible)}));
        // The second action passed true, which replaced whatever the first one left here.
        QCOMPARE(window.lastSender, QVariant(true));
        // No target answers: nothing happens.
        QVERIFY(!ActionRouter::send(QString::fromLatin1(ActionNames::undo)));
        QCOMPARE(window.handled.size(), 2);
        // A widget with no parent and no target above it. The focus is still inside `window`,
        // which would take this action, so the refusal shows that sendFrom() starts at the given
        // widget and doesn't fall back to the focus.
        QWidget stray;
        QVERIFY(!ActionRouter::sendFrom(&stray, QString::fromLatin1(ActionNames::cmFormatAsScene)));
    }

    // The name is passed as the failure message, so a broken entry in the table identifies itself.
    void commandNamesAreDistinctAndPrefixed() {
        QSet<QString> seen;
        for (const char* name : CommandNames::all()) {
            const QString value = QString::fromLatin1(name);
            QVERIFY2(value.startsWith(QLatin1String("vivevod.")), name);
            QVERIFY2(!seen.contains(value), name);
            seen.insert(value);
        }
        QCOMPARE(std::size_t(seen.size()), CommandNames::all().size());
    }

    // Open Recent carries its local file; no URL, another scheme or a name that is no command
    // asks for nothing.
    void openRecentCarriesItsFileURL() {
        std::vector<QUrl> received;
        // The connection's context object. CommandSignals::shared() outlives the test, so the
        // connection must end with it; declared after `received`, the listener is destroyed first
        // and the lambda never writes to a dead list.
        QObject listener;
        QObject::connect(&CommandSignals::shared(), &CommandSignals::openRecent, &listener,
                         [&](const QUrl& url) { received.push_back(url); });
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/Pilot.fol"));
        CommandNames::postOpenRecent(url);
        CommandNames::postOpenRecent(QUrl());
        CommandNames::postOpenRecent(QUrl(QStringLiteral("https://example.com/Pilot.fol")));
        // Posting by bare name has no URL to carry, so it must emit nothing.
        CommandNames::post(CommandNames::openRecent);
        QCOMPARE(received, std::vector<QUrl>{url});
    }

    // Every command without arguments has its own signal, and post() emits exactly that one.
    void eachCommandEmitsItsSignal() {
        // Two passes: first every signal is connected, then each command is posted alone. With all
        // connections in place, a command that emitted a wrong or additional signal would show in
        // `emitted`.
        QStringList emitted;
        QObject listener;
        for (const char* name : CommandNames::all()) {
            const CommandSignals::Signal signal = CommandNames::signalOf(QString::fromLatin1(name));
            // These two commands carry arguments, so signalOf() has no plain signal for them and
            // returns null.
            const bool carries = QLatin1String(name) == QLatin1String(CommandNames::openRecent) ||
                                 QLatin1String(name) == QLatin1String(CommandNames::oobCompleted);
            QCOMPARE(signal == nullptr, carries);
            if (signal != nullptr) {
                QObject::connect(&CommandSignals::shared(), signal, &listener,
                                 [&emitted, name] { emitted << QString::fromLatin1(name); });
                // The signal's own name is the command's last part.
                QCOMPARE(QString::fromLatin1(QMetaMethod::fromSignal(signal).name()),
                         QString::fromLatin1(name).section(QLatin1Char('.'), -1));
            }
        }
        QVERIFY(!CommandNames::signalOf(u"vivevod.noSuchCommand"));
        for (const char* name : CommandNames::all()) {
            // Cleared before each post, so the comparison sees that command's emissions alone.
            emitted.clear();
            CommandNames::post(name);
            if (CommandNames::signalOf(QString::fromLatin1(name))) {
                QCOMPARE(emitted, QStringList{QString::fromLatin1(name)});
            } else {
                QVERIFY(emitted.isEmpty());
            }
        }
    }

    // A refused duplicate returns false and leaves the first entry in its place, so `a` still
    // comes out before `b`. Taking from an empty list gives nothing.
    void pendingOpenListKeepsOrderWithoutDuplicates() {
        PendingOpenURLs list;
        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.fol"));
        const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.fountain"));
        QVERIFY(list.append(a));
        QVERIFY(list.append(b));
        QVERIFY(!list.append(a));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.takeFirst(), std::optional(a));
        QCOMPARE(list.takeFirst(), std::optional(b));
        QVERIFY(!list.takeFirst());
    }

    void recentDocumentsAreMostRecentFirstAndBounded() {
        QTemporaryDir dir;
        // The defaults live in the temporary directory, so the list starts empty and the user's
        // own settings stay untouched.
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        RecentDocuments recents(defaults);
        QVERIFY(recents.urls().isEmpty());
        // Two more than the limit. With a limit of 10 this notes 0 to 11, and 0 and 1 drop off the
        // old end.
        for (int i = 0; i < RecentDocuments::maximumCount + 2; ++i) {
            recents.noteNewRecentDocument(
                QUrl::fromLocalFile(QStringLiteral("/tmp/%1.fol").arg(i)));
        }
        // 5 is still in the list, so noting it again moves it to the front instead of adding a
        // second entry: the order becomes 5, 11, 10 and so on, and the count stays at the limit.
        recents.noteNewRecentDocument(QUrl::fromLocalFile(QStringLiteral("/tmp/5.fol")));
        const QList<QUrl> urls = recents.urls();
        QCOMPARE(urls.size(), RecentDocuments::maximumCount);
        QCOMPARE(urls.first(), QUrl::fromLocalFile(QStringLiteral("/tmp/5.fol")));
        QCOMPARE(urls.at(1), QUrl::fromLocalFile(QStringLiteral("/tmp/11.fol")));
        QCOMPARE(urls.count(QUrl::fromLocalFile(QStringLiteral("/tmp/5.fol"))), 1);
        recents.clear();
        QVERIFY(recents.urls().isEmpty());
    }
};

VIVEVOD_REGISTER_TEST(CommandRoutingTest);
#include "CommandRoutingTest.moc"
