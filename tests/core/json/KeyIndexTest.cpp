/*
 * Checks a compile-time index from strings to their positions, then the slot table that uses it to
 * read one JSON object's members. Lookups must give the key's position or -1. The slot test parses
 * a small object and reads members by index position, not by their order in the text.
 */
#include "json/JsonDocument.h"
#include "json/KeyIndex.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <array>
#include <string_view>

using namespace vivevod;

namespace {

// Keys that share lengths, first and last bytes, so that several land in one slot.
constexpr std::array<std::string_view, 10> kKeys = {
    "id",     "type",       "content",   "sceneNumber",
    "level",  "isCentered", "revisions", "nextElementIsDualDialogue",
    "forced", "authorship"};
// Position 5 is the empty string, and "aab" stands at both 2 and 6.
constexpr std::array<std::string_view, 7> kCrowded = {"ab", "ba", "aab", "abb", "a", "", "aab"};

}  // namespace

class KeyIndexTest : public QObject {
    Q_OBJECT

  private slots:
    void findsEachKeyAndNothingElse() {
        // Being constexpr, the index is built during compilation, so a key set it cannot take
        // would break the build.
        static constexpr json::KeyIndex index(kKeys);
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            QCOMPARE(index.find(kKeys[k]), int(k));
        }
        static constexpr json::KeyIndex crowded(kCrowded);
        for (std::size_t k = 0; k < kCrowded.size(); ++k) {
            // A repeated string is found at its first position.
            QCOMPARE(crowded.find(kCrowded[k]), k == 6 ? 2 : int(k));
        }
        const char* others[] = {"Id",
                                "i",
                                "idx",
                                "typE",
                                "contents",
                                "conten",
                                "level ",
                                "isCentred",
                                "revisionz",
                                "authorshi",
                                "nextElementIsDualDialoguf"};
        for (const char* other : others) {
            QCOMPARE(index.find(other), -1);
        }
        // The explicit length 7 keeps the trailing NUL, so a match on the first six bytes is not
        // enough.
        QCOMPARE(index.find(std::string_view("forced\0", 7)), -1);
        QCOMPARE(index.find(""), -1);
        QCOMPARE(crowded.find("b"), -1);
        QCOMPARE(crowded.find("abab"), -1);
    }

    void slotsHoldTheFirstMemberUnderEachKey() {
        static constexpr json::KeyIndex<3> index({"a", "b", "c"});
        // "b" occurs twice and its first value, 1, wins; "c" exists only inside "x", so its slot
        // stays invalid.
        const QByteArray text = "{\"z\": 0, \"b\": 1, \"a\": 2, \"b\": 3, \"x\": {\"c\": 4}}";
        auto doc = json::Document::parse(text);
        QVERIFY(doc);
        const json::MemberSlots<3> members(doc->root(), index);
        QCOMPARE(members[0].intValue(), 2);
        QCOMPARE(members[1].intValue(), 1);
        QVERIFY(!members[2].isValid());
    }
};

VIVEVOD_REGISTER_TEST(KeyIndexTest);
#include "KeyIndexTest.moc"
