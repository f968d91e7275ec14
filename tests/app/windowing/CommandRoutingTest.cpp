#include "CommandTarget.h"
#include "UserDefaults.h"
#include "support/TestRegistry.h"
#include "windowing/ActionRouter.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentDocuments.h"

#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vivevod;

namespace {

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
    void actionsReachTheFirstTargetAboveTheFocus() {
        RecordingTarget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QVERIFY(ActionRouter::send(QString::fromLatin1(ActionNames::cmFormatAsScene)));
        QVERIFY(ActionRouter::send(QString::fromLatin1(ActionNames::cmSetTitlePageVisible), true));
        QCOMPARE(window.handled,
                 (QStringList{QString::fromLatin1(ActionNames::cmFormatAsScene),
                              QString::fromLatin1(ActionNames::cmSetTitlePageVisible)}));
        QCOMPARE(window.lastSender, QVariant(true));
        // No target answers: nothing happens.
        QVERIFY(!ActionRouter::send(QString::fromLatin1(ActionNames::undo)));
        QCOMPARE(window.handled.size(), 2);
        QWidget stray;
        QVERIFY(!ActionRouter::sendFrom(&stray, QString::fromLatin1(ActionNames::cmFormatAsScene)));
    }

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

    void openRecentCarriesItsFileURL() {
        NotificationCenter center;
        std::vector<std::optional<QUrl>> received;
        center.addObserver(
            QString::fromLatin1(CommandNames::openRecent), nullptr,
            [&](const Notification& n) { received.push_back(CommandNames::openRecentURL(n)); });
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/Pilot.fol"));
        CommandNames::postOpenRecent(url, center);
        center.post(QString::fromLatin1(CommandNames::openRecent));  // no URL: ignored
        center.post(QString::fromLatin1(CommandNames::openRecent), nullptr,
                    {{QStringLiteral("url"), QStringLiteral("/tmp/Pilot.fol")}});  // not a URL
        QCOMPARE(received.size(), 3u);
        QCOMPARE(received[0], std::optional(url));
        QVERIFY(!received[1]);
        QVERIFY(!received[2]);
    }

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
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        RecentDocuments recents(defaults);
        QVERIFY(recents.urls().isEmpty());
        for (int i = 0; i < RecentDocuments::maximumCount + 2; ++i) {
            recents.noteNewRecentDocument(
                QUrl::fromLocalFile(QStringLiteral("/tmp/%1.fol").arg(i)));
        }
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
