/*
 * Checks the application's shortcut table against everything else that wants the same keys: text
 * editing, the desktop, Qt's standard bindings, the prompter and the table's own entries. Several
 * tests walk all entries and gather offenders in a list that must be empty at the end, so one
 * failure names every clash and not just the first. The last two tests are table-driven: Qt Test
 * runs the function ending in _data first, then calls the test once for each row. They pin down
 * the TextEditingKeys rules that the first test relies on.
 */
#include "editor/view/TextEditingKeys.h"
#include "prompter/PrompterFloatingWindow.h"
#include "prompter/PrompterKeys.h"
#include "shell/ShortcutTable.h"
#include "support/TestRegistry.h"

#include <QKeyEvent>
#include <QSet>
#include <QTest>

using namespace vivevod;

class ShortcutTableTest : public QObject {
    Q_OBJECT

  private slots:
    // For each entry and each standard editing key, looks for a platform binding equal to the
    // entry's keys that the editor would keep for itself. Such a shortcut would not work while
    // text is being edited.
    void noShortcutShadowsATextEditingKey() {
        QStringList collisions;
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            QVERIFY2(!entry.keys.isEmpty(), qPrintable(entry.command));
            for (const QKeySequence::StandardKey standard : TextEditingKeys::standardKeys()) {
                // An entry that declares this standard key as its meaning is meant to share its
                // binding, so that is no clash.
                if (entry.standardMeaning == standard) {
                    continue;
                }
                // One standard key can have several bindings, and they differ between platforms,
                // so the result depends on where the test runs.
                for (const QKeySequence& binding : QKeySequence::keyBindings(standard)) {
                    const QKeyCombination combination = binding[0];
                    // yieldsToApplication() judges a key event, so one is built from the binding's
                    // first chord.
                    const QKeyEvent event(QEvent::KeyPress, combination.key(),
                                          combination.keyboardModifiers());
                    // Equal keys alone are no clash. Where the platform binds Ctrl+D to Delete, an
                    // entry on Ctrl+D passes, because the editor yields that chord to the
                    // application.
                    if (binding.matches(entry.keys) == QKeySequence::ExactMatch &&
                        !TextEditingKeys::yieldsToApplication(standard, &event)) {
                        collisions.append(entry.command + QStringLiteral(" = ") +
                                          binding.toString(QKeySequence::PortableText));
                    }
                }
            }
        }
        QVERIFY2(collisions.isEmpty(), qPrintable(collisions.join(QStringLiteral(", "))));
    }

    // The element kinds are typed all day: their chords must reach the application on GNOME
    // and KDE, whose defaults keep Super (Meta) chords with the digits for the dock and task bar
    // and, on some setups, Ctrl+Alt with the digits for workspaces.
    void elementChordsAreLeftToTheApplication() {
        const QStringList kinds{"Action",        "Scene Heading", "Character", "Dialogue",
                                "Parenthetical", "Transition",    "Lyric"};
        for (const QString& kind : kinds) {
            const ShortcutTable::Entry* entry = ShortcutTable::entry(kind);
            // entry() gives null for an unknown command, so a renamed element kind fails here by
            // name before the pointer is used.
            QVERIFY2(entry, qPrintable(kind));
            const QKeyCombination chord = entry->keys[0];
            const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
            QVERIFY2(!(mods & Qt::MetaModifier), qPrintable(kind));
            // Ctrl or Alt alone is allowed, only the pair is refused: Ctrl+1 passes, Ctrl+Alt+1
            // would not.
            QVERIFY2(!((mods & Qt::ControlModifier) && (mods & Qt::AltModifier)), qPrintable(kind));
        }
        // Only the first and last of the seven kinds are pinned to exact keys; those between need
        // only pass the loop above.
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Action"))->keys,
                 QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Lyric"))->keys,
                 QKeySequence(QStringLiteral("Ctrl+7")));
    }

    void standardMeaningsMatchTheirBinding() {
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            if (!entry.standardMeaning) {
                continue;
            }
            // A platform may have no binding for a standard key, and then there is nothing to
            // compare with. Otherwise any of its bindings will do, not just the first.
            const QList<QKeySequence> bindings = QKeySequence::keyBindings(*entry.standardMeaning);
            if (bindings.isEmpty()) {
                continue;
            }
            QVERIFY2(bindings.contains(entry.keys), qPrintable(entry.command));
        }
    }

    // The prompter's speed keys are the ones listed here, and not the workspace chords.
    void prompterSpeedKeysAreListed() {
        // The table lists the keys and PrompterKeys defines them; comparing the two keeps what is
        // shown to the user in step with what the prompter answers.
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Prompter Faster"))->keys,
                 PrompterKeys::faster());
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Prompter Slower"))->keys,
                 PrompterKeys::slower());
        for (const QKeySequence& keys : {PrompterKeys::faster(), PrompterKeys::slower()}) {
            const QKeyCombination chord = keys[0];
            // The chord must also lead back to a command when it arrives as a key press, which the
            // comparison with the table does not show.
            QCOMPARE(PrompterKeys::command(chord.key(), chord.keyboardModifiers()).has_value(),
                     true);
            QVERIFY(!(chord.keyboardModifiers() & Qt::ControlModifier));
        }
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Prompter Previous Line"))->keys,
                 PrompterKeys::previousLine());
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Prompter Next Line"))->keys,
                 PrompterKeys::nextLine());
        for (const QKeySequence& keys : {PrompterKeys::previousLine(), PrompterKeys::nextLine()}) {
            QVERIFY(!(keys[0].keyboardModifiers() & Qt::ControlModifier));
        }
        // The floating panels answer the listed line keys.
        const auto floating = [](const QKeySequence& keys) {
            return PrompterFloatingWindow::command(keys[0].key(), keys[0].keyboardModifiers());
        };
        QCOMPARE(floating(PrompterKeys::previousLine()), std::optional(PrompterCommand::previous));
        QCOMPARE(floating(PrompterKeys::nextLine()), std::optional(PrompterCommand::next));
        QCOMPARE(floating(PrompterKeys::faster()), std::optional(PrompterCommand::faster));
        QCOMPARE(floating(PrompterKeys::pause()), std::optional(PrompterCommand::togglePause));
        QCOMPARE(floating(PrompterKeys::backToTop()), std::optional(PrompterCommand::restart));
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Prompter Pause"))->keys,
                 PrompterKeys::pause());
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Prompter Back to the Top"))->keys,
                 PrompterKeys::backToTop());
        // The floating panels work from every window: no key of another entry is theirs.
        QStringList shadowed;
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            // Entries in the prompter's scope are left out, since they are the very commands the
            // panels answer. Any other entry for which a panel has a command would lose its key to
            // it.
            if (entry.scope != ShortcutTable::Scope::prompter && floating(entry.keys)) {
                shadowed << entry.command;
            }
        }
        QVERIFY2(shadowed.isEmpty(), qPrintable(shadowed.join(QStringLiteral(", "))));
    }

    // GNOME and KDE keep the Super (Meta) chords for themselves, and Ctrl+Alt with the arrows
    // for their workspaces: no entry takes one, so every key reaches the application.
    void noEntryTakesADesktopChord() {
        QStringList taken;
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            const QKeyCombination chord = entry.keys[0];
            const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
            const bool arrow = chord.key() == Qt::Key_Left || chord.key() == Qt::Key_Right ||
                               chord.key() == Qt::Key_Up || chord.key() == Qt::Key_Down;
            // Meta is refused with any key, Ctrl+Alt only with an arrow: Ctrl+Left and Ctrl+Alt+K
            // pass, Ctrl+Alt+Left does not.
            if ((mods & Qt::MetaModifier) ||
                (arrow && (mods & Qt::ControlModifier) && (mods & Qt::AltModifier))) {
                taken << entry.command + QStringLiteral(" = ") +
                             entry.keys.toString(QKeySequence::PortableText);
            }
        }
        QVERIFY2(taken.isEmpty(), qPrintable(taken.join(QStringLiteral(", "))));
        // Back and Forward are the desktops' own Alt+Left and Alt+Right.
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Back"))->keys,
                 QKeySequence(QKeySequence::Back));
        // Building a sequence from a standard key takes the platform's first binding, so this is
        // stricter than standardMeaningsMatchTheirBinding(), which accepts any of them.
        QCOMPARE(ShortcutTable::entry(QStringLiteral("Forward"))->keys,
                 QKeySequence(QKeySequence::Forward));
    }

    // Scope is ignored: two entries may not share keys even if they belong to different parts of
    // the application. The portable text serves as the set's key because it does not change with
    // the platform or language.
    void noTwoEntriesShareKeys() {
        QSet<QString> seen;
        for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
            const QString keys = entry.keys.toString(QKeySequence::PortableText);
            QVERIFY2(!seen.contains(keys), qPrintable(keys));
            seen.insert(keys);
        }
    }

    void textEditingKeysAreRecognised_data() {
        // Keys and modifiers travel as plain int, a type QFETCH can read back without
        // registration, and become Qt types again when the event is built.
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
        // Holding Ctrl with a letter can put a control character in the event's text. That must
        // not count as typing, or Ctrl+D would never reach its shortcut.
        QTest::newRow("ctrl+d") << int(Qt::Key_D) << int(Qt::ControlModifier)
                                << QStringLiteral("\x04") << false;
        QTest::newRow("ctrl+l") << int(Qt::Key_L) << int(Qt::ControlModifier) << QString() << false;
    }
    // The X11 desktops bind Control-D, -K and -U to line-edit deletions; the editor leaves them to
    // Focus Mode and Underline (whatever platform runs the test, the rule is the same).
    void lineEditDeletionsOnControlLettersYield_data() {
        QTest::addColumn<int>("standard");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("yields");
        const int ctrl = int(Qt::ControlModifier);
        // The first three rows yield; each later one changes something and must not. The Delete
        // key has the same meaning as Ctrl+D but is no letter, Ctrl+Shift+D has one modifier too
        // many, and Ctrl+A is a Ctrl letter that deletes nothing.
        QTest::newRow("ctrl+d delete")
            << int(QKeySequence::Delete) << int(Qt::Key_D) << ctrl << true;
        QTest::newRow("ctrl+k to line end")
            << int(QKeySequence::DeleteEndOfLine) << int(Qt::Key_K) << ctrl << true;
        QTest::newRow("ctrl+u whole line")
            << int(QKeySequence::DeleteCompleteLine) << int(Qt::Key_U) << ctrl << true;
        QTest::newRow("delete key")
            << int(QKeySequence::Delete) << int(Qt::Key_Delete) << 0 << false;
        QTest::newRow("ctrl+backspace")
            << int(QKeySequence::DeleteStartOfWord) << int(Qt::Key_Backspace) << ctrl << false;
        QTest::newRow("ctrl+shift+d") << int(QKeySequence::Delete) << int(Qt::Key_D)
                                      << (ctrl | int(Qt::ShiftModifier)) << false;
        QTest::newRow("ctrl+a select all")
            << int(QKeySequence::SelectAll) << int(Qt::Key_A) << ctrl << false;
    }
    void lineEditDeletionsOnControlLettersYield() {
        QFETCH(int, standard);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, yields);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        // The standard key is passed in by the row and not looked up from the platform's bindings,
        // which is why the result is the same everywhere.
        QCOMPARE(TextEditingKeys::yieldsToApplication(QKeySequence::StandardKey(standard), &event),
                 yields);
    }

    void textEditingKeysAreRecognised() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, editing);
        // Unlike the event in the test above, this one carries text, because a plain "a" is
        // recognised as editing though it is no standard key.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(TextEditingKeys::matches(&event), editing);
    }
};

VIVEVOD_REGISTER_TEST(ShortcutTableTest);
#include "ShortcutTableTest.moc"
