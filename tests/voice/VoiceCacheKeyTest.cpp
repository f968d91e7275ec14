/*
 * Checks which parts of a synthesis request change its cache key and which do not. Each test
 * alters one thing in the request from `hello` and compares the two keys made by `key`. A part the
 * provider cannot render must leave the key alone, so that equal audio shares one clip.
 */
#include "VoiceCacheKey.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QTest>

using namespace vivevod;

namespace {

SynthesisRequest hello(QString text = QStringLiteral("Hello world")) {
    SynthesisRequest r;
    r.provider = VoiceProviderID::system;
    r.voiceId = QStringLiteral("xyz");
    r.text = std::move(text);
    return r;
}

// Tags and pace count as not rendered unless a test says otherwise.
QString key(const SynthesisRequest& r, QString model = QStringLiteral("avspeech-1"),
            bool tags = false, bool pace = false) {
    return VoiceCacheKey(r, model, tags, pace).value();
}

}  // namespace

class VoiceCacheKeyTest : public QObject {
    Q_OBJECT

  private slots:
    void workedDigest() {
        // A fixed digest catches a change in how keys are built that comparing two new keys would
        // miss; such a change would leave stored clips unfound.
        QCOMPARE(key(hello()),
                 QString("a79c0f07b4436a3e08db498fd4a17d1f99761985dba86266f6b4ff8b553d2904"));
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(key(hello())).hasMatch());
        QCOMPARE(VoiceCacheKey(hello(), "m", false, false).description(),
                 VoiceCacheKey(hello(), "m", false, false).value());
    }

    void textIsNormalised_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("same");
        QTest::newRow("two spaces") << "Hello  world" << true;
        QTest::newRow("line break") << "Hello\nworld" << true;
        QTest::newRow("line separator") << QString("Hello") + QChar(0x2028) + "world" << true;
        QTest::newRow("asterisks") << "Hello *world*" << true;
        QTest::newRow("underscores") << "_Hello world_" << true;
        QTest::newRow("blank ends") << "  Hello world \t" << true;
        // Case is kept, unlike spacing and emphasis marks.
        QTest::newRow("lower case") << "hello world" << false;
    }
    void textIsNormalised() {
        QFETCH(QString, text);
        QFETCH(bool, same);
        QCOMPARE(key(hello(text)) == key(hello()), same);
    }

    void paceSeedAndTag() {
        SynthesisRequest fast = hello();
        fast.pace = 1.25;
        QCOMPARE(key(fast), key(hello()));  // pace not rendered
        QVERIFY(key(fast, "m", false, true) != key(hello(), "m", false, true));
        SynthesisRequest almost = hello();
        // Too close to the normal pace to count, so the key stays the same even where pace is
        // rendered.
        almost.pace = 1.0001;
        QCOMPARE(key(almost, "m", false, true), key(hello(), "m", false, true));

        SynthesisRequest seeded = hello();
        // Seed 0 is a take of its own and differs from having no seed.
        seeded.seed = 0;
        QVERIFY(key(seeded) != key(hello()));
        SynthesisRequest negative = hello();
        negative.seed = -3;
        QVERIFY(key(negative) != key(seeded));

        SynthesisRequest emptyTag = hello();
        emptyTag.tag = QString();
        QCOMPARE(key(emptyTag, "m", true), key(hello(), "m", true));
        SynthesisRequest tagged = hello();
        tagged.tag = QStringLiteral("whispering");
        QVERIFY(key(tagged, "m", true) != key(hello(), "m", true));
        // The same tag has no effect once the provider does not render tags.
        QCOMPARE(key(tagged, "m", false), key(hello(), "m", false));
    }

    void identityParts() {
        SynthesisRequest cloud = hello();
        cloud.provider = VoiceProviderID::cloud;
        QVERIFY(key(cloud) != key(hello()));
        QVERIFY(key(hello(), "a") != key(hello(), "b"));
        SynthesisRequest upper = hello();
        upper.voiceId = QStringLiteral("XYZ");
        QVERIFY(key(upper) != key(hello()));
        // Every part ends in a zero byte, so text cannot move between parts unnoticed.
        SynthesisRequest c = hello();
        c.voiceId = QStringLiteral("c");
        SynthesisRequest bc = hello();
        bc.voiceId = QStringLiteral("bc");
        // Joined without a separator, "ab" with "c" and "a" with "bc" would both read "abc" and
        // share a key.
        QVERIFY(key(c, "ab") != key(bc, "a"));
    }
};

VIVEVOD_REGISTER_TEST(VoiceCacheKeyTest);
#include "VoiceCacheKeyTest.moc"
