/*
 * Fixes how production settings and voice settings are read from and written to JSON, when they
 * count as empty, and how they compare and hash. Sample builders supply populated values for the
 * round trips, while short JSON texts drive the edge cases and the failure tables. A thread
 * through both halves is that an absent field, an empty container and an empty string stay
 * distinct on reading, comparing and writing. The file also checks the built-in list of revision
 * sets, which is compared with patterns and partly with literal values.
 */
#include "model/ProductionSettings.h"
#include "model/VoiceAssignment.h"
#include "model/VoiceSettings.h"

#include "ModelTestHelpers.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace vivevod;
using namespace vivevod::modeltest;
using Code = json::DecodeError::Code;
using RevisionSet = ProductionSettings::RevisionSet;
using DialogueBreaks = ProductionSettings::DialogueBreaks;
using SceneBreaks = ProductionSettings::SceneBreaks;

namespace {

// The first revision set has its fields filled in and the second has only an id, so one round trip
// covers both extremes. productionEquality also swaps these two, so there must be at least two and
// they must differ.
ProductionSettings fullProduction() {
    ProductionSettings p;
    RevisionSet a;
    a.id = 1;
    a.name = QStringLiteral("Blue Rev.");
    a.color = QStringLiteral("#C8C8E6E6FFFF");
    a.mark = QStringLiteral("*");
    a.style = QStringLiteral("Bold");
    a.fullRevision = false;
    RevisionSet b;
    // A negative id is deliberate input: ids are plain integers here, and the round trip must
    // return -7 unchanged.
    b.id = -7;
    p.revisionSets = std::vector<RevisionSet>{a, b};
    p.activeRevisionSetId = 1;
    p.revisionMode = true;
    p.markLocation = QStringLiteral("Right");
    // These values are matched to members by position, so reordering the struct changes their
    // meaning. The pinned JSON shows the second as bottomOfPage, the fourth as dialogueBottom and
    // the fifth as dialogueTop.
    p.dialogueBreaks =
        DialogueBreaks{true, false, true, QStringLiteral("(MORE)"), QStringLiteral("(CONTD)")};
    p.sceneBreaks =
        SceneBreaks{false, true, false, QStringLiteral("CONTINUED"), QStringLiteral("CONTINUED:")};
    // std::map sorts by key, so Font is written before ShowNumbersOnLeft although it is listed
    // second.
    p.sceneNumberOptions =
        std::map<QString, QString>{{QStringLiteral("ShowNumbersOnLeft"), QStringLiteral("Yes")},
                                   {QStringLiteral("Font"), QStringLiteral("Courier Final Draft")}};
    return p;
}

VoiceSettings fullVoice() {
    VoiceSettings v;
    // The positions are provider, voiceId, delivery and seed. The last two are optional, and the
    // seed may be negative.
    v.narrator = VoiceAssignment{QStringLiteral("espeak-ng"), QStringLiteral("en-us"),
                                 QStringLiteral("calm"), -42};
    v.narration = QStringLiteral("actionOnly");
    v.pace = 1.25;
    // The non-ASCII key checks that map keys, and not just values, survive the trip through
    // encoded bytes.
    v.pronunciations = std::map<QString, QString>{{QStringLiteral("Zoë"), QStringLiteral("zo-ee")}};
    v.rehearseAs = std::vector<QString>{QStringLiteral("ANNA"), QStringLiteral("BEN")};
    v.tier = QStringLiteral("premium");
    return v;
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // ---- Production settings

    void productionRoundTrip() {
        // Covers value, hash and exact bytes, because a round trip alone would still pass if the
        // reader and the writer both used the same wrong key name.
        const ProductionSettings p = fullProduction();
        QVERIFY(!p.isEmpty());
        auto back = roundTrip(p);
        QVERIFY2(back, back ? "" : qPrintable(describe(back.error())));
        QCOMPARE(*back, p);
        QCOMPARE(qHash(*back), qHash(p));
        // The j delimiter is needed because texts such as "(MORE)" contain a closing parenthesis
        // followed by a quote, which would end an ordinary raw string early.
        QCOMPARE(
            encode(p),
            QByteArray(
                R"j({"activeRevisionSetId":1,"dialogueBreaks":{"automaticCharacterContinueds":true,)j"
                R"j("bottomOfPage":false,"dialogueBottom":"(MORE)","dialogueTop":"(CONTD)",)j"
                R"j("topOfNext":true},"markLocation":"Right","revisionMode":true,)j"
                R"j("revisionSets":[{"color":)j"
                "\"#C8C8E6E6FFFF\""
                R"j(,"fullRevision":false,"id":1,"mark":"*",)j"
                R"j("name":"Blue Rev.","style":"Bold"},{"id":-7}],)j"
                R"j("sceneBreaks":{"continuedNumber":false,"sceneBottom":"CONTINUED",)j"
                R"j("sceneBottomOfPage":true,"sceneTop":"CONTINUED:","sceneTopOfNext":false},)j"
                R"j("sceneNumberOptions":{"Font":"Courier Final Draft","ShowNumbersOnLeft":"Yes"}})j"));
    }

    void emptyProduction() {
        // An unknown key and a null field both leave nothing behind, so the result equals a
        // default value and is written as an empty object.
        auto p = decode<ProductionSettings>(R"({"unknown":1,"revisionMode":null})");
        QVERIFY(p);
        QCOMPARE(*p, ProductionSettings{});
        QVERIFY(p->isEmpty());
        QCOMPARE(encode(*p), QByteArray("{}"));
    }

    void emptyContainersArePresent() {
        auto p = decode<ProductionSettings>(R"({"revisionSets":[],"sceneNumberOptions":{}})");
        QVERIFY(p);
        QVERIFY(p->revisionSets.has_value());
        QVERIFY(p->sceneNumberOptions.has_value());
        // isEmpty and equality with a default value are not interchangeable: containers that are
        // present but have no entries leave isEmpty true, yet they compare unequal and are still
        // written.
        QVERIFY(p->isEmpty());
        QVERIFY(*p != ProductionSettings{});
        QCOMPARE(encode(*p), QByteArray(R"({"revisionSets":[],"sceneNumberOptions":{}})"));
    }

    // Outside the two containers, presence alone makes the settings non-empty, even with the value
    // "", false, 0 or a break object with no members. The containers count once they hold an
    // entry, so {"a":""} is enough although its value is blank.
    void isEmptyRules() {
        auto p = decode<ProductionSettings>(R"({"markLocation":""})");
        QVERIFY(p);
        QVERIFY(!p->isEmpty());
        p = decode<ProductionSettings>(R"({"dialogueBreaks":{}})");
        QVERIFY(p);
        QVERIFY(p->dialogueBreaks.has_value());
        QVERIFY(!p->isEmpty());
        QCOMPARE(encode(*p), QByteArray(R"({"dialogueBreaks":{}})"));
        // Testing p first in the same condition keeps a failed decode from being dereferenced.
        p = decode<ProductionSettings>(R"({"sceneBreaks":{}})");
        QVERIFY(p && !p->isEmpty());
        p = decode<ProductionSettings>(R"({"revisionMode":false})");
        QVERIFY(p && !p->isEmpty());
        p = decode<ProductionSettings>(R"({"activeRevisionSetId":0})");
        QVERIFY(p && !p->isEmpty());
        p = decode<ProductionSettings>(R"({"revisionSets":[{"id":1}]})");
        QVERIFY(p && !p->isEmpty());
        p = decode<ProductionSettings>(R"({"sceneNumberOptions":{"a":""}})");
        QVERIFY(p && !p->isEmpty());
    }

    void revisionSetWithIdOnly() {
        auto s = decode<RevisionSet>(R"({"id":3,"name":null,"extra":"x"})");
        QVERIFY(s);
        QCOMPARE(s->id, std::int64_t(3));
        // Only id is required in a set. A null name reads as absent, so it is not written back as
        // null or as an empty string.
        QVERIFY(!s->name && !s->color && !s->mark && !s->style && !s->fullRevision);
        QCOMPARE(encode(*s), QByteArray(R"({"id":3})"));
    }

    // Column names and types here have to match the QFETCH lines in productionReadFailures, which
    // runs once per row.
    void productionReadFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("path");
        // The first set is valid, so the path must point at index 1, which shows that the index is
        // that of the failing entry and not just the start of the list.
        QTest::newRow("set without id") << QByteArray(R"({"revisionSets":[{"id":1},{"name":"x"}]})")
                                        << Code::KeyNotFound << "revisionSets[1].id";
        QTest::newRow("set id null") << QByteArray(R"({"revisionSets":[{"id":null}]})")
                                     << Code::KeyNotFound << "revisionSets[0].id";
        QTest::newRow("id a string") << QByteArray(R"({"revisionSets":[{"id":"1"}]})")
                                     << Code::TypeMismatch << "revisionSets[0].id";
        QTest::newRow("flag a number")
            << QByteArray(R"({"revisionMode":1})") << Code::TypeMismatch << "revisionMode";
        QTest::newRow("active id a string") << QByteArray(R"({"activeRevisionSetId":"2"})")
                                            << Code::TypeMismatch << "activeRevisionSetId";
        // For a map of options the path ends in the option's own key, here a, in the same dotted
        // form as for a fixed field.
        QTest::newRow("option a number") << QByteArray(R"({"sceneNumberOptions":{"a":1}})")
                                         << Code::TypeMismatch << "sceneNumberOptions.a";
        QTest::newRow("breaks flag a string")
            << QByteArray(R"({"sceneBreaks":{"sceneTopOfNext":"true"}})") << Code::TypeMismatch
            << "sceneBreaks.sceneTopOfNext";
        QTest::newRow("sets an object")
            << QByteArray(R"({"revisionSets":{}})") << Code::TypeMismatch << "revisionSets";
    }
    void productionReadFailures() {
        QFETCH(QByteArray, json);
        QFETCH(Code, code);
        QFETCH(QString, path);
        auto p = decode<ProductionSettings>(json);
        QVERIFY(!p);
        QCOMPARE(p.error().code, code);
        QCOMPARE(p.error().path, path);
    }

    void productionEquality() {
        ProductionSettings a = fullProduction();
        ProductionSettings b = a;
        // The revision sets form an ordered list, so the same two sets in another order make the
        // settings unequal.
        std::swap((*b.revisionSets)[0], (*b.revisionSets)[1]);
        QVERIFY(a != b);

        // The same option pairs inserted in another order: equal, same hash.
        ProductionSettings c;
        c.sceneNumberOptions.emplace();
        c.sceneNumberOptions->emplace(QStringLiteral("b"), QStringLiteral("2"));
        c.sceneNumberOptions->emplace(QStringLiteral("a"), QStringLiteral("1"));
        ProductionSettings d;
        d.sceneNumberOptions.emplace();
        d.sceneNumberOptions->emplace(QStringLiteral("a"), QStringLiteral("1"));
        d.sceneNumberOptions->emplace(QStringLiteral("b"), QStringLiteral("2"));
        QCOMPARE(c, d);
        QCOMPARE(qHash(c), qHash(d));

        ProductionSettings e;
        ProductionSettings f;
        f.dialogueBreaks = DialogueBreaks{};
        // A present break object with no members differs from an absent one, and here the hash has
        // to show that difference as well.
        QVERIFY(e != f);
        QVERIFY(qHash(e) != qHash(f));
    }

    void finalDraftDefaultSets() {
        const auto& sets = ProductionSettings::finalDraftDefaultSets();
        // Comparing addresses checks that repeated calls return the same object and do not build a
        // new list each time.
        QCOMPARE(&sets, &ProductionSettings::finalDraftDefaultSets());
        QCOMPARE(sets.size(), std::size_t(9));
        const QRegularExpression color(QStringLiteral("^#[0-9A-F]{12}$"));
        const QRegularExpression name(QStringLiteral("^[A-Z][a-z]+ Rev\\.$"));
        for (std::size_t i = 0; i < sets.size(); ++i) {
            // Ids start at 1 while the index starts at 0, so the entry at index 8 has id 9.
            QCOMPARE(sets[i].id, std::int64_t(i + 1));
            QCOMPARE(sets[i].mark, std::optional<QString>(QStringLiteral("*")));
            QVERIFY(!sets[i].style && !sets[i].fullRevision);
            // The presence check has to come before the next line dereferences color. The length,
            // one # plus 12 hex digits, is also not redundant: $ in the pattern would accept a
            // trailing newline, which the size of 13 rules out.
            QVERIFY(sets[i].color && sets[i].color->size() == 13);
            QVERIFY2(color.match(*sets[i].color).hasMatch(), qPrintable(*sets[i].color));
            QVERIFY(sets[i].name && name.match(*sets[i].name).hasMatch());
        }
        // Literal values by position, where nullptr means that this table does not fix the name or
        // color. Those entries are still held to the patterns in the loop above; index 5, for
        // example, fixes a color but no name.
        const std::pair<const char*, const char*> fixed[] = {
            {"Blue Rev.", nullptr},
            {nullptr, nullptr},
            {"Yellow Rev.", "#FDFDFFFFABAB"},
            {"Green Rev.", "#D1D1FEFED0D0"},
            {"Goldenrod Rev.", "#FAFACDCD3939"},
            {nullptr, "#FCFCEDED9D9D"},
            {"Salmon Rev.", "#F8F8AEAE8E8E"},
            {"Cherry Rev.", "#FBFBA4A4B4B4"},
            {"Tan Rev.", "#FDFDF1F1C7C7"},
        };
        // The bound matches both the nine rows of the table and the size checked earlier, so
        // neither index can run past its end.
        for (std::size_t i = 0; i < 9; ++i) {
            if (fixed[i].first) {
                QCOMPARE(*sets[i].name, QString::fromLatin1(fixed[i].first));
            }
            if (fixed[i].second) {
                QCOMPARE(*sets[i].color, QString::fromLatin1(fixed[i].second));
            }
        }
    }

    // ---- Voice settings

    void assignmentMinimal() {
        auto a = decode<VoiceAssignment>(
            R"({"provider":"p","voiceId":"v","seed":null,"delivery":null,"x":1})");
        QVERIFY(a);
        // The empty braces stand for an absent delivery and seed, which is what null produces for
        // optional members.
        QCOMPARE(*a, (VoiceAssignment{QStringLiteral("p"), QStringLiteral("v"), {}, {}}));
        QCOMPARE(encode(*a), QByteArray(R"({"provider":"p","voiceId":"v"})"));
    }

    void assignmentRoundTrip() {
        // Required means present, not non-empty: an empty provider is accepted and written back.
        // The seed is the smallest 64-bit integer, so the writer and reader must handle the full
        // negative range.
        const VoiceAssignment a{QString(), QStringLiteral("v"), QString(),
                                std::numeric_limits<std::int64_t>::min()};
        auto back = roundTrip(a);
        QVERIFY(back);
        QCOMPARE(*back, a);
        QCOMPARE(encode(a),
                 QByteArray(
                     R"({"delivery":"","provider":"","seed":-9223372036854775808,"voiceId":"v"})"));
    }

    void assignmentFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Code>("code");
        QTest::newRow("provider missing") << QByteArray(R"({"voiceId":"v"})") << Code::KeyNotFound;
        // For a required string, null counts as missing, so the code is KeyNotFound and not
        // TypeMismatch.
        QTest::newRow("voiceId null")
            << QByteArray(R"({"provider":"p","voiceId":null})") << Code::KeyNotFound;
        QTest::newRow("seed fractional")
            << QByteArray(R"({"provider":"p","voiceId":"v","seed":1.5})") << Code::DataCorrupted;
        QTest::newRow("seed a string")
            << QByteArray(R"({"provider":"p","voiceId":"v","seed":"1"})") << Code::TypeMismatch;
        QTest::newRow("delivery a number")
            << QByteArray(R"({"provider":"p","voiceId":"v","delivery":1})") << Code::TypeMismatch;
    }
    void assignmentFailures() {
        QFETCH(QByteArray, json);
        QFETCH(Code, code);
        auto a = decode<VoiceAssignment>(json);
        QVERIFY(!a);
        QCOMPARE(a.error().code, code);
    }

    void voiceSettingsRoundTrip() {
        const VoiceSettings v = fullVoice();
        // Equal hashes are checked besides equality, because a decoded value has to find its
        // original in a hashed container.
        auto back = roundTrip(v);
        QVERIFY(back);
        QCOMPARE(*back, v);
        QCOMPARE(qHash(*back), qHash(v));
    }

    void voiceSettingsEmpty() {
        auto v = decode<VoiceSettings>(R"({"tier":null,"other":[1]})");
        QVERIFY(v);
        QCOMPARE(*v, VoiceSettings{});
        QCOMPARE(encode(*v), QByteArray("{}"));
    }

    void voiceEmptyContainersKept() {
        // Empty containers are kept as present, so they are written again. The output order is
        // alphabetical and not that of the input.
        auto v = decode<VoiceSettings>(R"({"rehearseAs":[],"pronunciations":{}})");
        QVERIFY(v);
        QVERIFY(v->rehearseAs && v->rehearseAs->empty());
        QVERIFY(v->pronunciations && v->pronunciations->empty());
        QCOMPARE(encode(*v), QByteArray(R"({"pronunciations":{},"rehearseAs":[]})"));
    }

    void paceIntegerReadsAsDouble() {
        auto v = decode<VoiceSettings>(R"({"pace":1})");
        QVERIFY(v);
        QCOMPARE(v->pace, std::optional<double>(1.0));
        // A whole number is stored as a double but written without a decimal point, so 1 does not
        // turn into 1.0 in the output.
        QCOMPARE(encode(*v), QByteArray(R"({"pace":1})"));
        v = decode<VoiceSettings>(R"({"pace":0.85})");
        QVERIFY(v);
        QCOMPARE(*v->pace, 0.85);
        // 0.85 has no exact binary form, so the writer has to choose short digits that read back
        // to the same double, and not a long expansion.
        QCOMPARE(encode(*v), QByteArray(R"({"pace":0.85})"));
    }

    void unlistedKeysDropped() {
        auto v = decode<VoiceSettings>(
            R"({"narrator":{"provider":"p","voiceId":"v","gender":"f"},"speed":2})");
        QVERIFY(v);
        // Unknown keys vanish at both levels, "speed" at the top and "gender" inside narrator.
        // Reading and then writing settings therefore loses data stored under keys that the types
        // do not know.
        QCOMPARE(encode(*v), QByteArray(R"({"narrator":{"provider":"p","voiceId":"v"}})"));
    }

    void voiceFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("pace a string") << QByteArray(R"({"pace":"1"})") << "pace";
        QTest::newRow("pronunciation a number")
            << QByteArray(R"({"pronunciations":{"a":1}})") << "pronunciations.a";
        QTest::newRow("rehearseAs a string")
            << QByteArray(R"({"rehearseAs":"ANNA"})") << "rehearseAs";
        // Null is forgiven for an optional field but not as a list entry: it is neither skipped
        // nor read as an empty string, and the error names index 1.
        QTest::newRow("rehearseAs element")
            << QByteArray(R"({"rehearseAs":["A",null]})") << "rehearseAs[1]";
        // An optional object that is present must still be complete, so a narrator without voiceId
        // fails the whole read and is not treated as absent.
        QTest::newRow("narrator incomplete")
            << QByteArray(R"({"narrator":{"provider":"p"}})") << "narrator.voiceId";
    }
    void voiceFailures() {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        auto v = decode<VoiceSettings>(json);
        QVERIFY(!v);
        QCOMPARE(v.error().path, path);
    }

    void voiceEqualityAndHash() {
        const VoiceAssignment none{QStringLiteral("p"), QStringLiteral("v"), {}, {}};
        // The two differ only in the third member: an absent delivery against an empty one.
        const VoiceAssignment empty{QStringLiteral("p"), QStringLiteral("v"), QString(), {}};
        QVERIFY(none != empty);
        QVERIFY(qHash(none) != qHash(empty));

        VoiceSettings zero;
        zero.pace = 0.0;
        VoiceSettings negativeZero;
        // 0.0 and -0.0 compare equal but have different bit patterns, so qHash must not hash the
        // raw bits of pace, or equal settings would land in different buckets.
        negativeZero.pace = -0.0;
        QCOMPARE(zero, negativeZero);
        QCOMPARE(qHash(zero), qHash(negativeZero));
        // A pace of zero must also stay apart from no pace at all, so the hash cannot simply treat
        // an absent pace as 0.
        QVERIFY(qHash(zero) != qHash(VoiceSettings{}));

        VoiceSettings a;
        a.rehearseAs = std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")};
        VoiceSettings b;
        b.rehearseAs = std::vector<QString>{QStringLiteral("B"), QStringLiteral("A")};
        // rehearseAs is an ordered list, so A, B and B, A are different settings.
        QVERIFY(a != b);
    }

    void nonFinitePaceFailsTheWrite() {
        VoiceSettings v;
        v.pace = std::numeric_limits<double>::infinity();
        // JSON has no notation for infinity or NaN, so the write as a whole has to fail. tryEncode
        // is used because its result can be tested for failure.
        QVERIFY(!tryEncode(v));
        v.pace = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!tryEncode(v));
    }
};

// As this class also lives in a .cpp file, the generated moc file is included after it, once the
// full definition is visible.
VIVEVOD_REGISTER_TEST(SettingsTest);
#include "SettingsTest.moc"
