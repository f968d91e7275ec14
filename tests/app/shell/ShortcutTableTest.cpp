#include "editor/view/TextEditingKeys.h"
#include "shell/ShortcutTable.h"
#include "support/TestRegistry.h"

#include <QKeyEvent>
#include <QSet>
#include <QTest>

using namespace vivevod;

class ShortcutTableTest : public QObject {
    Q_OBJECT

  private slots:
    void noShortcutShadowsATextEditingKey() {
        QStringList collisions;
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            QVERIFY2(!entry.keys.isEmpty(), qPrintable(entry.command));
            for (const QKeySequence::StandardKey standard : TextEditingKeys::standardKeys()) {
                if (entry.standardMeaning == standard) {
                    continue;
                }
                for (const QKeySequence& binding : QKeySequence::keyBindings(standard)) {
                    if (binding.matches(entry.keys) == QKeySequence::ExactMatch) {
                        collisions.append(entry.command + QStringLiteral(" = ") +
                                          binding.toString(QKeySequence::PortableText));
                    }
                }
            }
        }
        QVERIFY2(collisions.isEmpty(), qPrintable(collisions.join(QStringLiteral(", "))));
    }

    void standardMeaningsMatchTheirBinding() {
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            if (!entry.standardMeaning) {
                continue;
            }
            const QList<QKeySequence> bindings = QKeySequence::keyBindings(*entry.standardMeaning);
            if (bindings.isEmpty()) {
                continue;
            }
            QVERIFY2(bindings.contains(entry.keys), qPrintable(entry.command));
        }
    }

    void noTwoEntriesShareKeys() {
        QSet<QString> seen;
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            const QString keys = entry.keys.toString(QKeySequence::PortableText);
            QVERIFY2(!seen.contains(keys), qPrintable(keys));
            seen.insert(keys);
        }
    }

    void textEditingKeysAreRecognised_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("editing");
        QTest::newRow("ctrl+backspace")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << QString() << true;
        QTest::newRow("ctrl+left")
            << int(Qt::Key_Left) << int(Qt::ControlModifier) << QString() << true;
        QTest::newRow("typed a") << int(Qt::Key_A) << int(Qt::NoModifier) << QStringLiteral("a")
                                 << true;
        QTest::newRow("ctrl+d") << int(Qt::Key_D) << int(Qt::ControlModifier)
                                << QStringLiteral("\x04") << false;
        QTest::newRow("ctrl+l") << int(Qt::Key_L) << int(Qt::ControlModifier) << QString() << false;
    }
    void textEditingKeysAreRecognised() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, editing);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(TextEditingKeys::matches(&event), editing);
    }
};

VIVEVOD_REGISTER_TEST(ShortcutTableTest);
#include "ShortcutTableTest.moc"
