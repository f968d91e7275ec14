#include "support/TestRegistry.h"

#include <QProcess>
#include <QTest>

// The editor document's stated invariants hold a debug build to them: a child process breaks
// one on purpose. A debug build aborts with the invariant named; a release build goes on (a
// range outside the text is clamped and logged there, ReplaceTextTest).
class EditorInvariantsTest : public QObject {
    Q_OBJECT

  private slots:
    void brokenInvariantStopsADebugBuild_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("range past the end") << "range"
                                            << "range outside the text";
        QTest::newRow("view left attached") << "view"
                                            << "views or marks still attached";
        QTest::newRow("another thread") << "thread"
                                        << "called from a thread the object does not belong to";
    }
    void brokenInvariantStopsADebugBuild() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QProcess child;
        child.setProgram(QStringLiteral(VIVEVOD_EDITOR_INVARIANT_CHILD));
        child.setArguments({mode});
        child.start();
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
#ifdef QT_NO_DEBUG
        Q_UNUSED(message);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("survived")), qPrintable(err));
#else
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(!out.contains(QStringLiteral("survived")));
#endif
    }
};

VIVEVOD_REGISTER_TEST(EditorInvariantsTest);
#include "EditorInvariantsTest.moc"
