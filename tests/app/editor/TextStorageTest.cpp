/*
 * Checks that TextStorage, which keeps attributed text in a QTextDocument, agrees with
 * AttributedString, the plain value that needs no document, on text, attributes and paragraph
 * ranges. The helpers label characters through the elementType attribute, so a test can tell which
 * piece a character came from after an edit. Tests typically load a value with
 * setAttributedString, edit it through replace, addAttribute or removeAttribute, and read the
 * result back. Separate tests cover paragraph styles, tracked ranges, line break normalization and
 * the headless value by itself.
 */
#include "editor/engine/AttributedString.h"
#include "editor/engine/TextStorage.h"
#include "editor/engine/TrackedRange.h"
#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextDocument>

using namespace vivevod;

namespace {

// The tag is an arbitrary label, not a real element type; the tests only compare it as a string.
TextAttributes tagged(const QString& tag) {
    TextAttributes a;
    textattr::set(a, TextAttributeKey::elementType, tag);
    return a;
}

// "ab" (A), "\n" (N1), "cd" (B), "\n" (N2)
AttributedString sample() {
    // Offsets used by the tests below: "ab" is 0 and 1, the first line feed 2, "cd" 3 and 4, the
    // last line feed 5, so the length is 6.
    AttributedString s;
    s.append(QStringLiteral("ab"), tagged(QStringLiteral("A")));
    s.append(QStringLiteral("\n"), tagged(QStringLiteral("N1")));
    s.append(QStringLiteral("cd"), tagged(QStringLiteral("B")));
    s.append(QStringLiteral("\n"), tagged(QStringLiteral("N2")));
    return s;
}

// Takes the common AttributedText interface, so one helper reads both the storage and the headless
// value. A character without a tag gives "-", so a lost attribute shows up as a failed comparison
// instead of an access to an empty optional.
QString tagAt(const AttributedText& text, qsizetype location) {
    return textattr::string(text.attributes(location), TextAttributeKey::elementType)
        .value_or(QStringLiteral("-"));
}

}  // namespace

// Qt Test pairs a slot ending in _data with the slot of the same name and runs that one once per
// row. The column types must match the types given to QFETCH. Storages are local to each test, so
// no state passes between tests.
class TextStorageTest : public QObject {
    Q_OBJECT

  private slots:
    void paragraphRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::newRow("empty text") << "" << 0 << 0 << 0;
        QTest::newRow("start of first") << "ab\ncd\n" << 0 << 0 << 3;
        // A line feed belongs to the paragraph it ends: location 2 gives start 0 and length 3,
        // which is "ab" plus the feed.
        QTest::newRow("on the line feed") << "ab\ncd\n" << 2 << 0 << 3;
        QTest::newRow("start of second") << "ab\ncd\n" << 3 << 3 << 3;
        // Text that ends in a line feed has one more, empty paragraph after it, so location 6,
        // equal to the length, gives {6, 0} and not the paragraph of "cd".
        QTest::newRow("empty last paragraph") << "ab\ncd\n" << 6 << 6 << 0;
        // 99 is cut to the length, 6, and then answers like the row above; in the next row -4 is
        // raised to 0.
        QTest::newRow("beyond the end is clamped") << "ab\ncd\n" << 99 << 6 << 0;
        QTest::newRow("negative is clamped") << "ab\ncd\n" << -4 << 0 << 3;
        // Without a final line feed the range stops at the end of the text: 3 + 2 = 5.
        QTest::newRow("no final line feed") << "ab\ncd" << 5 << 3 << 2;
        // A blank paragraph consists of its line feed alone, unit 3, so its length is 1 and not 0.
        QTest::newRow("blank paragraph") << "ab\n\ncd" << 3 << 3 << 1;
    }

    void paragraphRange() {
        QFETCH(QString, text);
        QFETCH(int, location);
        QFETCH(int, start);
        QFETCH(int, length);
        const AttributedString value(text, tagged(QStringLiteral("x")));
        // Declared before the storage and therefore destroyed after it, so the pointer handed to
        // the storage stays valid for the storage's whole life.
        QTextDocument document;
        TextStorage storage(&document);
        storage.setAttributedString(value);
        QCOMPARE(storage.string(), text);
        // QTextDocument counts a final block separator of its own in characterCount(); the
        // storage's length must not include it.
        QCOMPARE(storage.length(), text.size());
        const TextRange expected{start, length};
        QCOMPARE(value.paragraphRange(location), expected);
        QCOMPARE(storage.paragraphRange(location), expected);
    }

    // The line feed is a character with attributes of its own, also in the document.
    void lineFeedsCarryTheirOwnAttributes() {
        QTextDocument document;
        TextStorage storage(&document);
        storage.setAttributedString(sample());
        QCOMPARE(storage.string(), QStringLiteral("ab\ncd\n"));
        QCOMPARE(tagAt(storage, 1), QStringLiteral("A"));
        QCOMPARE(tagAt(storage, 2), QStringLiteral("N1"));
        QCOMPARE(tagAt(storage, 3), QStringLiteral("B"));
        QCOMPARE(tagAt(storage, 5), QStringLiteral("N2"));
        QCOMPARE(storage.attributedSubstring(TextRange{0, 6}), sample());

        // The second argument receives the extent of the run around the location: asking at 4
        // gives {3, 2}, which starts before the location asked for. The line feed at 2 is a run of
        // one unit because its neighbours have other tags.
        TextRange effective;
        storage.attributes(4, &effective);
        QCOMPARE(effective, (TextRange{3, 2}));
        storage.attributes(2, &effective);
        QCOMPARE(effective, (TextRange{2, 1}));
    }

    void attributeEditsReachLineFeeds() {
        QTextDocument document;
        TextStorage storage(&document);
        storage.setAttributedString(sample());
        // Range {1, 3} covers "b", the line feed and "c", so it crosses a paragraph boundary.
        // Units 0 and 4 lie just outside it and must stay clear.
        storage.addAttribute(TextAttributeKey::folNote, true, TextRange{1, 3});
        QVERIFY(!textattr::isTrue(storage.attributes(0), TextAttributeKey::folNote));
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(textattr::isTrue(storage.attributes(i), TextAttributeKey::folNote),
                     qPrintable(QString::number(i)));
        }
        QVERIFY(!textattr::isTrue(storage.attributes(4), TextAttributeKey::folNote));
        // Removal runs over all six units, including two that never had the attribute, and has to
        // bring back the original value with no trace left.
        storage.removeAttribute(TextAttributeKey::folNote, TextRange{0, 6});
        QCOMPARE(storage.attributedSubstring(TextRange{0, 6}), sample());
    }

    // The storage and the headless value agree after the same random edits.
    void storageFollowsTheHeadlessValue() {
        // The fixed seed repeats the same edits on each run, so a failing step number can be
        // reproduced.
        QRandomGenerator random(20240601);
        AttributedString model = sample();
        QTextDocument document;
        TextStorage storage(&document);
        storage.setAttributedString(model);
        // The line feeds split paragraphs, alone, inside a piece or doubled; the empty string can
        // turn a replacement into a pure deletion.
        const QStringList pieces = {QStringLiteral("x"),     QStringLiteral("\n"),
                                    QStringLiteral("hello"), QStringLiteral("a\nb"),
                                    QStringLiteral("\n\n"),  QString()};
        for (int step = 0; step < 400; ++step) {
            const qsizetype length = model.length();
            // bounded(n) yields 0 to n - 1, hence the + 1: from may equal the length, which
            // appends, and span may be 0. With length 6 and from 4, span is at most 2, so the
            // range never passes the end.
            const qsizetype from = random.bounded(int(length) + 1);
            const qsizetype span = random.bounded(int(std::min<qsizetype>(6, length - from)) + 1);
            const TextRange range{from, span};
            switch (random.bounded(3)) {
                case 0: {
                    // With only four tags, neighbouring pieces often carry equal attributes, which
                    // exercises the joining of runs as well as their splitting.
                    AttributedString piece(pieces[random.bounded(int(pieces.size()))],
                                           tagged(QString::number(random.bounded(4))));
                    if (random.bounded(2) == 0) {
                        piece.append(QStringLiteral("\n"), tagged(QStringLiteral("nl")));
                    }
                    // Each edit goes to both sides with identical arguments; a change made to only
                    // one of them would break the comparisons from here on.
                    model.replaceCharacters(range, piece);
                    storage.replace(range, piece);
                    break;
                }
                case 1:
                    model.addAttribute(TextAttributeKey::revisionLevel, step % 3, range);
                    storage.addAttribute(TextAttributeKey::revisionLevel, step % 3, range);
                    break;
                default:
                    model.removeAttribute(TextAttributeKey::revisionLevel, range);
                    storage.removeAttribute(TextAttributeKey::revisionLevel, range);
                    break;
            }
            // Compared after each step rather than at the end, so a mismatch is reported at the
            // edit that caused it.
            QCOMPARE(storage.string(), model.text());
            QVERIFY2(storage.attributedSubstring(TextRange{0, storage.length()}) == model,
                     qPrintable(QStringLiteral("step %1").arg(step)));
            // The probe may equal the length, which covers the position after the last character.
            const qsizetype probe = random.bounded(int(model.length()) + 1);
            QCOMPARE(storage.paragraphRange(probe), model.paragraphRange(probe));
        }
    }

    // Block formats follow the first character of each paragraph, also after a merge.
    void paragraphStylesFollowTheFirstCharacter() {
        QTextDocument document;
        TextStorage storage(&document);
        // Set before the text is loaded, so that loading already applies it. The format carries
        // the tag in a user property, which lets the test read back which character decided the
        // style of a block.
        storage.setParagraphStyleResolver([](const TextAttributes& a) {
            QTextBlockFormat f;
            f.setProperty(QTextFormat::UserProperty + 100,
                          textattr::string(a, TextAttributeKey::elementType).value_or(QString()));
            return f;
        });
        AttributedString text;
        // The first paragraph is only a line feed, so that line feed is also its first character
        // and supplies the tag.
        text.append(QStringLiteral("\n"), tagged(QStringLiteral("empty")));
        text.append(QStringLiteral("cd\n"), tagged(QStringLiteral("B")));
        const auto blockTag = [&](int block) {
            return document.findBlockByNumber(block).blockFormat().stringProperty(
                QTextFormat::UserProperty + 100);
        };
        // A laid-out document is told of the new text once (after clearing the old one), with
        // its paragraph styles already in place.
        document.documentLayout();
        QStringList told;
        const QMetaObject::Connection watch =
            QObject::connect(&document, &QTextDocument::contentsChange, [&] {
                // The notification for the clearing arrives with an empty document and is skipped.
                // A second one with text present would add another entry and fail the comparison
                // below.
                if (!document.isEmpty()) {
                    told.append(blockTag(0) + QLatin1Char('/') + blockTag(1));
                }
            });
        storage.setAttributedString(text);
        // The lambda holds told by reference, and told is destroyed before the document is, so the
        // connection must not outlive this step.
        QObject::disconnect(watch);
        QCOMPARE(told, QStringList{QStringLiteral("empty/B")});
        QCOMPARE(blockTag(0), QStringLiteral("empty"));
        QCOMPARE(blockTag(1), QStringLiteral("B"));
        // Deleting the empty paragraph's line feed leaves "cd", typed by its own characters.
        storage.replace(TextRange{0, 1}, AttributedString());
        QCOMPARE(storage.string(), QStringLiteral("cd\n"));
        // Block 0 was "empty" before the merge; its first unit is now "c", so it has to take "B".
        QCOMPARE(blockTag(0), QStringLiteral("B"));
        // A paragraph split at its start: the first part is the inserted line feed.
        storage.replace(TextRange{0, 0},
                        AttributedString(QStringLiteral("\n"), tagged(QStringLiteral("new"))));
        QCOMPARE(blockTag(0), QStringLiteral("new"));
        QCOMPARE(blockTag(1), QStringLiteral("B"));
    }

    // A tracked range follows every replacement: units kept, or replaced one for one (a
    // paragraph restyled, its letters shown in capitals), keep it in place; text inserted at an
    // exclusive range's ends stays outside it, at an inclusive one's joins it; a deletion that
    // swallows it leaves it empty where the deletion was. It is touched by a replacement that
    // deleted any of its units or inserted units between two of them.
    void trackedRangeFollowsReplacements_data() {
        QTest::addColumn<QString>("text");
        // The end offset is excluded: 2 and 4 in "abcdef" hold "cd". The replaced part below is
        // given as a start and a length instead.
        QTest::addColumn<int>("from");  // the tracked range
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("at");  // the replaced units
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("exclusive");  // the text the range holds after it
        QTest::addColumn<QString>("inclusive");
        QTest::addColumn<bool>("touched");
        QTest::newRow("inserted before") << "abcdef" << 2 << 4 << 1 << 0 << "X"
                                         << "cd"
                                         << "cd" << false;
        // X goes in at 2. The exclusive range moves to 3..5 and still holds "cd"; the inclusive
        // one becomes 2..5, "Xcd". Neither is touched, since no unit was deleted and nothing came
        // between "c" and "d".
        QTest::newRow("inserted at its start") << "abcdef" << 2 << 4 << 2 << 0 << "X"
                                               << "cd"
                                               << "Xcd" << false;
        QTest::newRow("inserted at its end") << "abcdef" << 2 << 4 << 4 << 0 << "X"
                                             << "cd"
                                             << "cdX" << false;
        QTest::newRow("inserted inside") << "abcdef" << 2 << 4 << 3 << 0 << "X"
                                         << "cXd"
                                         << "cXd" << true;
        QTest::newRow("a mark deleted before it") << ">MIDDLE<\n"
                                                  << 0 << 9 << 0 << 1 << ""
                                                  << "MIDDLE<\n"
                                                  << "MIDDLE<\n"
                                                  << true;
        // Units 1 to 4 go, leaving "af", and the range collapses to an empty one at 1.
        QTest::newRow("a deletion that swallows it") << "abcdef" << 2 << 4 << 1 << 4 << ""
                                                     << ""
                                                     << "" << true;
        QTest::newRow("deleted up to its start") << "abcdef" << 2 << 4 << 0 << 2 << ""
                                                 << "cd"
                                                 << "cd" << false;
        // An empty range has no units to lose, yet a deletion that reaches past it on both sides
        // still counts as touching it.
        QTest::newRow("an empty range in a deletion") << "abcdef" << 3 << 3 << 1 << 4 << ""
                                                      << ""
                                                      << "" << true;
        QTest::newRow("its tail deleted") << "abcdef" << 2 << 4 << 3 << 2 << ""
                                          << "c"
                                          << "c" << true;
        // The new text stands in for exactly the tracked units, so even the exclusive range takes
        // all of "XYZ".
        QTest::newRow("its text replaced by longer text") << "abcdef" << 2 << 4 << 2 << 2 << "XYZ"
                                                          << "XYZ"
                                                          << "XYZ" << true;
        QTest::newRow("a paragraph restyled in capitals") << "ab cd\n"
                                                          << 3 << 5 << 0 << 6 << "AB CD\n"
                                                          << "CD"
                                                          << "CD" << false;
        // "ß" becomes "SS", so eight units turn into nine and "x" moves from 7 to 8. The match has
        // to follow the letters, since equal offsets would give the space.
        QTest::newRow("a sharp s shown in capitals")
            << "straße x" << 7 << 8 << 0 << 8 << "STRASSE X"
            << "X"
            << "X" << false;
        // Nothing in "uvw" corresponds to the old letters, so the exclusive range ends up empty
        // while the inclusive one takes the whole replacement.
        QTest::newRow("the whole text replaced") << "abcdef" << 2 << 4 << 0 << 6 << "uvw"
                                                 << ""
                                                 << "uvw" << true;
    }
    void trackedRangeFollowsReplacements() {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, at);
        QFETCH(int, length);
        QFETCH(QString, replacement);
        QFETCH(QString, exclusive);
        QFETCH(QString, inclusive);
        QFETCH(bool, touched);
        TextStorage storage;
        storage.setAttributedString(AttributedString(text, tagged(QStringLiteral("A"))));
        // Both ranges are created after the text is loaded, because their offsets refer to it, and
        // before the replacement they have to follow.
        const TrackedRange outside(storage, TextRange{from, to - from},
                                   TrackedRange::Edges::exclusive);
        const TrackedRange inside(storage, TextRange{from, to - from},
                                  TrackedRange::Edges::inclusive);
        // The new text has a different tag, so the capitals rows also show that changed attributes
        // alone do not count as touching.
        storage.replace(TextRange{at, length},
                        AttributedString(replacement, tagged(QStringLiteral("B"))));
        QCOMPARE(storage.substring(outside.range()), exclusive);
        QCOMPARE(storage.substring(inside.range()), inclusive);
        QCOMPARE(outside.touched(), touched);
        QCOMPARE(inside.touched(), touched);
    }

    void normalizedLineBreaks_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a\nb"
                               << "a\nb";
        // The pair becomes a single line feed, so the text gets one unit shorter.
        QTest::newRow("crlf") << "a\r\nb"
                              << "a\nb";
        QTest::newRow("cr") << "a\rb"
                            << "a\nb";
        QTest::newRow("paragraph separator") << QStringLiteral("a") + QChar(0x2029) + "b"
                                             << "a\nb";
        // U+2028 breaks a line within a paragraph, unlike U+2029, so it must not turn into a
        // paragraph end.
        QTest::newRow("line separator stays") << QStringLiteral("a") + QChar(0x2028) + "b"
                                              << QStringLiteral("a") + QChar(0x2028) + "b";
        // QTextDocument uses U+FDD0 internally to mark the start of a frame, so it may not enter
        // as text; the substitute keeps the length unchanged.
        QTest::newRow("frame markers") << QStringLiteral("a") + QChar(0xFDD0) + "b"
                                       << QStringLiteral("a") + QChar(0xFFFD) + "b";
    }

    void normalizedLineBreaks() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(TextStorage::normalizedLineBreaks(input), expected);
        // Through the document, one storage unit stays one position.
        QTextDocument document;
        TextStorage storage(&document);
        // The raw input is passed in, so the storage has to normalize it by itself while loading.
        storage.setAttributedString(AttributedString(input, tagged(QStringLiteral("x"))));
        QCOMPARE(storage.string(), expected);
    }

    void headlessValueEdits() {
        AttributedString s(QStringLiteral("hello world"), tagged(QStringLiteral("a")));
        s.addAttribute(TextAttributeKey::folNote, true, TextRange{2, 3});
        // The attribute on units 2 to 4 cuts the single run into 0..2, 2..5 and 5..11. Once it is
        // removed the three are equal again and must join into one.
        QCOMPARE(s.runs().size(), std::size_t(3));
        s.removeAttribute(TextAttributeKey::folNote, TextRange{0, 11});
        QCOMPARE(s.runs().size(), std::size_t(1));
        s.replaceCharacters(TextRange{5, 6}, AttributedString(QStringLiteral("!"), tagged("b")));
        QCOMPARE(s.text(), QStringLiteral("hello!"));
        QCOMPARE(tagAt(s, 5), QStringLiteral("b"));
        // The length reaches far past the six units of "hello!" and is cut at the end, so only
        // "o!" goes.
        s.replaceCharacters(TextRange{4, 100}, AttributedString());
        QCOMPARE(s.text(), QStringLiteral("hell"));
        QCOMPARE(s.runs().size(), std::size_t(1));
    }
};

VIVEVOD_REGISTER_TEST(TextStorageTest);
#include "TextStorageTest.moc"
