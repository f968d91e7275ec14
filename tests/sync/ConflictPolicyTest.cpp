/*
 * Checks three sets of rules: how a conflicted copy is named, what a remote head means for the
 * local state of a document, and where a document's file goes. The cases call the policies
 * directly and compare whole values, so moment, zone and locale are fixed at the top. Naming
 * cleans the stem and the device, drops an older suffix, then shortens the parts to limits in
 * characters and bytes. Cases with overlong names also create the file, so that a real file system
 * confirms the limits.
 */
#include "ConflictCopyNaming.h"
#include "SyncDecisionPolicy.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod::sync;
namespace N = vivevod::sync::ConflictCopyNaming;

namespace {

const QString posix = QStringLiteral("en_US_POSIX");
const QTimeZone utc = QTimeZone::utc();
// 14:03:09 on 5 March 2025 in UTC.
const QDateTime moment = QDateTime(QDate(2025, 3, 5), QTime(14, 3, 9), Qt::UTC);

// Holds moment, zone and locale still, so that a case varies only the file and the device and
// "Mar" does not depend on the machine's language.
QString name(const QString& file, const QString& device) {
    return N::conflictFilename(file, device, moment, utc, posix);
}

}  // namespace

// Qt Test runs the private slots one by one. A slot ending in _data is no test: it fills the table
// of the slot it is named after, which then runs once per row.
class ConflictPolicyTest : public QObject {
    Q_OBJECT
  private slots:
    void namesCopiesWithoutPilingSuffixes() {
        const QString expected =
            QStringLiteral("Pilot (conflicted copy from Writing Desk, 5 Mar 2025 at 14.03.09).fol");
        QCOMPARE(name("Pilot.fol", "Writing Desk"), expected);
        // This input already ends in a conflict suffix. It is removed before the new one is added,
        // so a copy of a copy is named like a first copy.
        QCOMPARE(name("Pilot (conflicted copy from another device, 1 Feb 2025 at 09.00.00).fol",
                      "Writing Desk"),
                 expected);
        QCOMPARE(
            N::conflictTitle("  ", "Writing Desk", moment, utc, posix),
            QStringLiteral("Untitled (conflicted copy from Writing Desk, 5 Mar 2025 at 14.03.09)"));
        QCOMPARE(name("Untitled.fol", ""),
                 QStringLiteral("Untitled (conflicted copy from another device, 5 Mar 2025 at "
                                "14.03.09).fol"));
        QVERIFY(!name("Notes", "D").endsWith(QLatin1Char('.')));
        // The time zone given is the one written.
        QCOMPARE(N::timestamp(moment, QTimeZone("Europe/Berlin"), posix),
                 QStringLiteral("5 Mar 2025 at 15.03.09"));
    }

    void boundsNamesInCharactersAndDecomposedBytes() {
        // The suffix for "another device" takes 62 characters and ".fol" takes 4, so the limit of
        // 200 leaves 134 for the stem. Only the stem gives way.
        const QString ascii = name(QString(300, QLatin1Char('a')) + ".fol", "");
        QCOMPARE(N::characterCount(ascii), 200);
        QVERIFY(ascii.startsWith(QString(134, QLatin1Char('a')) + " (conflicted"));
        // "é" is three bytes in its decomposed form (e and a combining acute).
        const QString accented = name(QString(300, QChar(0x00E9)) + ".fol", "");
        // Here the byte limit is reached first: 250 less 66 bytes of suffix and extension is 184,
        // and at three bytes a letter 61 fit, 249 bytes in all.
        QVERIFY(N::nameByteLength(accented) <= 250);
        QVERIFY(accented.startsWith(QString(61, QChar(0x00E9)) + " (conflicted"));
        // KELVIN SIGN decomposes to one byte but is written as three: the three count, and the
        // name can be made in a file system.
        const QString kelvin = name(QString(300, QChar(0x212A)) + ".fol", "");
        // By the decomposed form alone, 134 of these signs would pass both limits and take 402
        // bytes as written, where common Linux file systems stop at 255 bytes.
        QVERIFY2(kelvin.toUtf8().size() <= 250,
                 qPrintable(QString::number(kelvin.toUtf8().size())));
        QVERIFY(kelvin.startsWith(QString(61, QChar(0x212A)) + " (conflicted"));
        QTemporaryDir dir;
        QFile made(dir.filePath(kelvin));
        QVERIFY2(made.open(QIODevice::WriteOnly), qPrintable(made.errorString()));
        // One character stays even at a limit of zero characters or, in the next check, when an
        // emoji of four bytes meets a limit of one byte.
        QCOMPARE(N::truncatedStem("abc", 0, 100), QStringLiteral("a"));
        QCOMPARE(N::truncatedStem(QString::fromUtf8("\U0001F600"), 5, 1),
                 QString::fromUtf8("\U0001F600"));
        // A family emoji is one character and is never cut inside.
        const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QCOMPARE(N::characterCount(family + family), 2);
        QCOMPARE(N::truncatedStem(family + family, 1, 100), family);
    }

    // Whatever each part holds (a letter under hundreds of combining marks, in the name, the
    // device or the extension), the copy's name fits the file system, every part shortened and
    // none cut inside a code point.
    void namesFitWhateverEachPartHolds_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // Builds what counts as one character but has any byte length: "A" under 300 acute accents
        // of two bytes each is 601 bytes. A limit in characters alone cannot shorten it.
        const auto marked = [](const QString& base, int marks, const QString& mark) {
            QString text = base;
            for (int i = 0; i < marks; ++i) {
                text += mark;
            }
            return text;
        };
        const QString acute(QChar(0x0301));
        const QString desk = QStringLiteral(
            " (conflicted copy from Writing Desk, 5 Mar 2025 at "
            "14.03.09).fol");
        const QString shortened = QStringLiteral("\u2026, 5 Mar 2025 at 14.03.09).fol");
        // The stem is 241 bytes and the rest of the name 64, so at a limit of 250 the stem is cut
        // and the device stays whole.
        QTest::newRow("marks on the name") << marked("A", 120, acute) + ".fol"
                                           << "Writing Desk"
                                           << "A" + acute << desk;
        QTest::newRow("marks on the device")
            << "Pilot.fol" << marked("A", 300, acute) << "Pilot (conflicted copy from A" + acute
            << shortened;
        QTest::newRow("marks on both") << marked("A", 300, acute) + ".fol"
                                       << marked("B", 300, acute) << "A" + acute << shortened;
        // These code points take two UTF-16 units each, so a cut at an arbitrary QString index
        // could leave half a surrogate pair behind.
        QTest::newRow("marks outside the basic plane")
            << marked(QString::fromUtf8("\U0001F600"), 200, QString::fromUtf8("\U0001D165")) +
                   ".fol"
            << marked(QString::fromUtf8("\U0001F600"), 200, QString::fromUtf8("\U0001D165"))
            << QString::fromUtf8("\U0001F600\U0001D165") << shortened;
        // Conjoining jamo make one letter of any length, so an extension of one character.
        QTest::newRow("an extension of one long letter")
            << "Pilot." + marked(QString(), 100, QString(QChar(0x1100))) << "Writing Desk"
            << "Pilot (conflicted copy from Writing Desk, 5 Mar 2025 at 14.03.09)."
            << QString(QChar(0x1100));
    }

    void namesFitWhateverEachPartHolds() {
        QFETCH(QString, file);
        QFETCH(QString, device);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QString name =
            ConflictCopyPolicy::plan(QStringLiteral("d"), file, 1, QStringLiteral("v"), device,
                                     moment, utc, posix)
                .conflictFilename;
        QVERIFY2(N::nameByteLength(name) <= N::maxFilenameUTF8Bytes,
                 qPrintable(QString::number(N::nameByteLength(name))));
        // A lone surrogate would come back from UTF-8 as the replacement character and make the
        // two differ.
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);  // no code point cut in two
        QVERIFY2(name.startsWith(start), qPrintable(name));
        QVERIFY2(name.endsWith(end), qPrintable(name));
        QTemporaryDir dir;
        QFile made(dir.filePath(name));
        QVERIFY2(made.open(QIODevice::WriteOnly), qPrintable(made.errorString()));
    }

    void cleansStemsDevicesAndExtensions() {
        QCOMPARE(N::splitExtension("archive.tar.gz"),
                 std::make_pair(QString("archive.tar"), QString("gz")));
        // A leading or a trailing dot makes no extension; it stays part of the stem, so no
        // character is lost.
        QCOMPARE(N::splitExtension(".fol"), std::make_pair(QString(".fol"), QString()));
        QCOMPARE(N::splitExtension("Draft."), std::make_pair(QString("Draft."), QString()));
        // "2 notes" after the last dot is ordinary text and stays in the stem. The length matters
        // too: 16 characters still make an extension, 17 do not.
        QCOMPARE(N::splitExtension("Scene 1.2 notes").second, QString());
        QCOMPARE(N::splitExtension("a." + QString(17, 'x')).second, QString());
        QCOMPARE(N::splitExtension("a." + QString(16, 'x')).second, QString(16, 'x'));
        // Other text in brackets is kept. Once a conflict suffix is found, what follows it goes
        // too, as "(draft)" does in the next check.
        QCOMPARE(N::strippingConflictSuffix("Notes (draft)"), QStringLiteral("Notes (draft)"));
        QCOMPARE(N::strippingConflictSuffix(
                     "Notes (conflicted copy from A, 1 Jan 2025 at 10.00.00) (draft)"),
                 QStringLiteral("Notes"));
        QCOMPARE(N::strippingConflictSuffix(" (conflicted copy from x)"), QString());
        QVERIFY(!N::hasConflictSuffix("Notes (draft)"));
        QCOMPARE(N::sanitizedStem("a/b:c"), QStringLiteral("a-b-c"));
        QCOMPARE(N::sanitizedStem("...Pilot"), QStringLiteral("Pilot"));
        QCOMPARE(N::sanitizedStem("- - -"), QStringLiteral("Untitled"));
        QCOMPARE(N::sanitizedStem("a\tb"), QStringLiteral("a b"));
        QCOMPARE(N::deviceLabel("  My\tDesk:Mac/Pro  "), QStringLiteral("My Desk-Mac-Pro"));
        // A device named by the suffix's own words is replaced, so that the phrase does not stand
        // twice in one name.
        QCOMPARE(N::deviceLabel("conflicted copy from"), QStringLiteral("another device"));
        QCOMPARE(N::deviceLabel(QString(50, 'd')), QString(40, 'd') + QChar(0x2026));
    }

    void resolvesRemoteHeads() {
        const LocalDocumentState clean{"d", "Pilot.fol", 5, QStringLiteral("head-5"), false};
        LocalDocumentState edited = clean;
        edited.hasUncommittedEdits = true;
        const auto resolve = [](const LocalDocumentState& local, const RemoteHeadState& remote,
                                ChainAncestry ancestry) {
            return ConflictCopyPolicy::resolve(local, remote, ancestry, "Writing Desk", moment, utc,
                                               posix);
        };
        using K = RemoteChangeResolution::Kind;
        const auto ancestor = ChainAncestry::localParentIsAncestorOfRemoteHead;
        // Differing document ids outweigh everything else, even a head equal to the last synced
        // one.
        QCOMPARE(resolve(clean, {"e", "head-5", 5}, ancestor).kind, K::mismatchedDocument);
        // With the head already synced and nothing edited, the ancestry has no say: even
        // "diverged" is up to date.
        QCOMPARE(resolve(clean, {"d", "head-5", 5}, ChainAncestry::diverged).kind, K::upToDate);
        // Uncommitted edits rule out upToDate although the head is unchanged; the flag says that
        // they have to be carried over to the new parent.
        const auto forward = resolve(edited, {"d", "head-5", 5}, ancestor);
        QCOMPARE(forward.kind, K::fastForward);
        QVERIFY(forward.fastForward.rebasesUncommittedLocalEdits);
        QCOMPARE(resolve(edited, {"d", "head-5", 5}, ChainAncestry::diverged).kind, K::conflict);
        // An equal sequence number does not prove an equal version, so without the last synced id
        // the head is taken again.
        LocalDocumentState unknown = clean;
        unknown.lastSyncedVersionId.reset();
        QCOMPARE(resolve(unknown, {"d", "head-5", 5}, ancestor).kind, K::fastForward);
        QCOMPARE(resolve(clean, {"d", "head-7", 7}, ancestor).fastForward.newParentSeq, 7);
        // The plan combines the local sequence 5 with the remote version "head-7", so both sides
        // of the split go into it.
        const auto conflict = resolve(clean, {"d", "head-7", 7}, ChainAncestry::diverged);
        QCOMPARE(conflict.plan, ConflictCopyPolicy::plan("d", "Pilot.fol", 5, "head-7",
                                                         "Writing Desk", moment, utc, posix));
        QCOMPARE(
            conflict.plan.conflictTitle,
            QStringLiteral("Pilot (conflicted copy from Writing Desk, 5 Mar 2025 at 14.03.09)"));
        // Local sequence 7 cannot move forward to a remote 5, so the result is a conflict although
        // the ancestry says ancestor.
        LocalDocumentState ahead = clean;
        ahead.lastSyncedSeq = 7;
        QCOMPARE(resolve(ahead, {"d", "head-5", 5}, ancestor).kind, K::conflict);
        QVERIFY(!chainAncestry(u"Diverged"));
    }

    void placesDocuments() {
        const QString docs = QStringLiteral("/home/w/Documents");
        // A document that already has a file stays there; title and library directory do not
        // matter then.
        QCOMPARE(
            DocumentPlacementPolicy::placement("x", QStringLiteral("/a/b.fol"), docs).existingFile,
            QStringLiteral("/a/b.fol"));
        const auto placed = DocumentPlacementPolicy::placement("Pilot", std::nullopt, docs);
        QCOMPARE(placed.kind, DocumentPlacement::Kind::writeToLibrary);
        QCOMPARE(placed.directory, QStringLiteral("/home/w/Documents/Vivevod"));
        QCOMPARE(placed.filename, QStringLiteral("Pilot.fol"));
        // A title that brings its own extension keeps it and gets no ".fol" behind it.
        QCOMPARE(DocumentPlacementPolicy::placement("Pilot.fdx", std::nullopt, docs).filename,
                 QStringLiteral("Pilot.fdx"));
        QCOMPARE(DocumentPlacementPolicy::placement(".hidden", std::nullopt, docs).filename,
                 QStringLiteral("hidden.fol"));
        QCOMPARE(DocumentPlacementPolicy::placement("a/b", std::nullopt, docs).filename,
                 QStringLiteral("a-b.fol"));
        QCOMPARE(DocumentPlacementPolicy::placement("", std::nullopt, docs).filename,
                 QStringLiteral("Untitled.fol"));
        QCOMPARE(DocumentPlacementPolicy::stoppedSyncingMessage("Pilot", "~/Documents/Pilot.fol"),
                 QStringLiteral("Stopped syncing \u201CPilot\u201D. The file is still at "
                                "~/Documents/Pilot.fol."));
    }
};

// The class is declared in a source file, so its moc output has to be included here, after the
// declaration.
VIVEVOD_REGISTER_TEST(ConflictPolicyTest);
#include "ConflictPolicyTest.moc"
