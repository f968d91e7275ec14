/*
 * Checks the settings store through JSON files in temporary folders: typed reads, registered
 * fallbacks, change signals and the time of writing. A set value is readable at once but reaches
 * the disk later, through the event loop, synchronize() or the destructor, so the tests force or
 * await one of these before they look at the file. Registered values answer reads only while
 * nothing is stored under their key. A damaged file is kept aside before a new one takes its
 * place.
 */
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

// The data table keeps its cells as QVariant, which needs JSONValue known as a metatype.
Q_DECLARE_METATYPE(vivevod::JSONValue)

namespace {

QByteArray readAll(const QString& path) {
    // A file that cannot be opened reads as empty, so a contains() check on it is false. That lets
    // a test poll for a file that does not exist yet.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class UserDefaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void typedReadsOfEachKindOfValue_data() {
        QTest::addColumn<JSONValue>("value");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<qint64>("asInteger");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<QString>("asString");  // "<none>" for none
        // Takes all four expected readings at once, so each row shows how one stored value looks
        // through every typed getter.
        const auto row = [](const char* name, JSONValue value, bool b, qint64 i, double d,
                            const char* s) {
            QTest::newRow(name) << value << b << i << d << QString::fromUtf8(s);
        };
        // A boolean reads as the numbers 1 and 0 but has no text form, unlike a number.
        row("true", JSONValue(true), true, 1, 1, "<none>");
        row("false", JSONValue(false), false, 0, 0, "<none>");
        row("int", JSONValue(std::int64_t(42)), true, 42, 42, "42");
        row("zero", JSONValue(std::int64_t(0)), false, 0, 0, "0");
        row("double", JSONValue(2.75), true, 2, 2.75, "2.75");
        // Words for true count for the boolean only; as numbers they read as 0.
        row("string YES", JSONValue(QStringLiteral("YES")), true, 0, 0, "YES");
        row("string true", JSONValue(QStringLiteral("True")), true, 0, 0, "True");
        // The text "12" is the number 12 yet false as a boolean, while the stored integer 42 above
        // is true: a text is matched against the accepted words, "1" among them, and not against
        // zero.
        row("string 12", JSONValue(QStringLiteral("12")), false, 12, 12, "12");
        row("string 1", JSONValue(QStringLiteral("1")), true, 1, 1, "1");
        row("array", JSONValue(JSONValue::Array{}), false, 0, 0, "<none>");
    }

    void typedReadsOfEachKindOfValue() {
        QFETCH(JSONValue, value);
        QFETCH(bool, asBool);
        QFETCH(qint64, asInteger);
        QFETCH(double, asDouble);
        QFETCH(QString, asString);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        defaults.setValue(QStringLiteral("k"), value);
        QCOMPARE(defaults.boolForKey(QStringLiteral("k")), asBool);
        QCOMPARE(defaults.integerForKey(QStringLiteral("k")), asInteger);
        QCOMPARE(defaults.doubleForKey(QStringLiteral("k")), asDouble);
        // Turns an absent text into the marker used in the table, which keeps it apart from an
        // empty one.
        QCOMPARE(defaults.stringForKey(QStringLiteral("k")).value_or(QStringLiteral("<none>")),
                 asString);
    }

    void absentKeysAndRegisteredDefaults() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        const QString key = QStringLiteral("vivevod.autosaveEnabled");
        // The object and text getters report absence, while the boolean and integer ones give
        // false and 0, so those two cannot tell an absent key from a stored zero.
        QCOMPARE(defaults.objectForKey(key), std::nullopt);
        QCOMPARE(defaults.boolForKey(key), false);
        QCOMPARE(defaults.integerForKey(key), 0);
        QCOMPARE(defaults.stringForKey(key), std::nullopt);

        QSignalSpy changed(&defaults, &UserDefaults::changed);
        // Registering supplies a fallback without changing a setting, so it emits no signal.
        defaults.registerDefaults({{key, JSONValue(true)}});
        QCOMPARE(defaults.boolForKey(key), true);
        QCOMPARE(changed.count(), 0);
        defaults.setBool(key, false);
        QCOMPARE(defaults.boolForKey(key), false);
        defaults.removeObject(key);
        QCOMPARE(defaults.boolForKey(key), true);  // back to the registered value
        // One signal for setBool and one for removeObject, which also changes what the key reads
        // as.
        QCOMPARE(changed.count(), 2);
        QVERIFY(defaults.synchronize());
        QVERIFY(!readAll(defaults.filePath()).contains("autosave"));  // registered: not stored
    }

    void changesAreAnnouncedOnceAndKeptWithTheirTypes() {
        QTemporaryDir dir;
        // The folder "sub" does not exist yet, so the store has to create it when it writes.
        const QString path = dir.filePath(QStringLiteral("sub/defaults.json"));
        {
            UserDefaults defaults(path);
            QSignalSpy changed(&defaults, &UserDefaults::changed);
            defaults.setInteger(QStringLiteral("vivevod.zoom"), 3);
            defaults.setInteger(QStringLiteral("vivevod.zoom"), 3);  // no change
            defaults.setDouble(QStringLiteral("vivevod.width"), 2.5);
            defaults.setStringArray(QStringLiteral("vivevod.recent"),
                                    {QStringLiteral("/a.fol"), QStringLiteral("/b.fol")});
            // Zoom, width and recent give one signal each; setting zoom to the 3 it already holds
            // gives none.
            QCOMPARE(changed.count(), 3);
            QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("vivevod.zoom"));
            // The write waits for the event loop, and the destructor flushes it.
        }
        // Opened after the inner scope has ended, so the first store's destructor has already
        // written the file.
        UserDefaults reread(path);
        QCOMPARE(reread.loadError(), std::nullopt);
        QCOMPARE(reread.objectForKey(QStringLiteral("vivevod.zoom")), JSONValue(std::int64_t(3)));
        QCOMPARE(reread.objectForKey(QStringLiteral("vivevod.width")), JSONValue(2.5));
        QCOMPARE(reread.stringArrayForKey(QStringLiteral("vivevod.recent")),
                 (std::vector<QString>{QStringLiteral("/a.fol"), QStringLiteral("/b.fol")}));
    }

    void writesOnTheNextTurnOfTheEventLoop() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        defaults.setString(QStringLiteral("vivevod.theme"), QStringLiteral("dark"));
        // Still absent because nothing has run the event loop since setString; the QTRY_VERIFY
        // below runs it until the text appears.
        QVERIFY(!QFile::exists(defaults.filePath()));
        QTRY_VERIFY(readAll(defaults.filePath()).contains("\"dark\""));
    }

    void anUnreadableFileIsNeverOverwritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        // Cut off after a comma: one whole entry is there, but the object is never closed.
        const QByteArray damaged = "{\"vivevod.theme\": \"dark\",";
        {
            // The inner scope closes the file, so that its bytes are on disk before the store
            // reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        UserDefaults defaults(path);
        QVERIFY(defaults.loadError().has_value());
        // Nothing is taken from a file that fails to parse, not even the entry that stands
        // complete before the damage.
        QCOMPARE(defaults.stringForKey(QStringLiteral("vivevod.theme")), std::nullopt);
        QCOMPARE(readAll(path), damaged);  // reading alone changes nothing
        defaults.setBool(QStringLiteral("vivevod.focusModeEnabled"), true);
        QVERIFY(defaults.synchronize());
        // The first write moves the old bytes to a file beside it, so the user's settings can
        // still be recovered by hand.
        QCOMPARE(readAll(path + QStringLiteral(".unreadable")), damaged);
        QVERIFY(readAll(path).contains("focusModeEnabled"));
    }
};

VIVEVOD_REGISTER_TEST(UserDefaultsTest);
#include "UserDefaultsTest.moc"
