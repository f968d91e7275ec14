/*
 * Checks threshold secret sharing, where a secret is split into n shares and t of them restore it.
 * The tests go from the byte arithmetic in the AES field, on which split and combine rest, through
 * joining, limits and errors to the byte record of a share. Some error cases are wrong in more
 * than one way, so they also fix the order of the checks.
 */
#include "SecretSharing.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <algorithm>
#include <random>

using namespace vivevod;

namespace {

using Kind = SecretSharingError::Kind;

// Call it only with arguments that split must refuse. They are narrowed to a byte, so 256 would
// arrive as 0, and std::get throws if the error is of another type.
SecretSharingError splitError(const QByteArray& secret, int t, int n) {
    const auto result = SecretSharing::split(secret, std::uint8_t(t), std::uint8_t(n));
    return std::get<SecretSharingError>(result.error());
}

}  // namespace

class SecretSharingTest : public QObject {
    Q_OBJECT

  private slots:
    void fieldArithmetic() {
        QCOMPARE(SecretSharing::multiply(0x53, 0xCA), std::uint8_t(0x01));
        QCOMPARE(SecretSharing::multiply(0x57, 0x83), std::uint8_t(0xC1));  // the AES example
        QCOMPARE(SecretSharing::inverse(0x53), std::uint8_t(0xCA));
        QCOMPARE(SecretSharing::inverse(0), std::uint8_t(0));
        // The counter is an int because a byte would wrap from 255 to 0 and never end the loop.
        // Zero has no true inverse, so the product is checked for the other 255 values.
        for (int a = 0; a < 256; ++a) {
            QCOMPARE(SecretSharing::multiply(std::uint8_t(a), 1), std::uint8_t(a));
            QCOMPARE(SecretSharing::multiply(std::uint8_t(a), 0), std::uint8_t(0));
            if (a != 0) {
                QCOMPARE(SecretSharing::multiply(std::uint8_t(a),
                                                 SecretSharing::inverse(std::uint8_t(a))),
                         std::uint8_t(1));
            }
        }
    }

    void anyThresholdOfSharesJoins() {
        const QByteArray secret("library key bytes, 32 of them!!");
        const auto shares = *SecretSharing::split(secret, 3, 5);
        QCOMPARE(shares.size(), 5);
        std::mt19937 shuffle(7);
        // Visits the 10 ways to pick 3 of 5 shares and shuffles each pick, as the order must not
        // matter. The constant seed makes a failure repeatable.
        for (int a = 0; a < 5; ++a) {
            for (int b = a + 1; b < 5; ++b) {
                for (int c = b + 1; c < 5; ++c) {
                    QList<SecretSharing::Share> some{shares[a], shares[b], shares[c]};
                    std::shuffle(some.begin(), some.end(), shuffle);
                    QCOMPARE(SecretSharing::combine(some).value(), secret);
                }
            }
        }
        QCOMPARE(SecretSharing::combine(shares).value(), secret);
        QCOMPARE(SecretSharing::combine(shares.mid(0, 2)).error(),
                 (SecretSharingError{Kind::notEnoughShares, 3, 2}));
        // No integrity check: a wrong byte gives a wrong secret, not an error.
        QList<SecretSharing::Share> damaged = shares.mid(0, 3);
        // The secret is certain to change, not just likely. The shares have x 1, 2 and 3, and the
        // weight of the one at 2 is (1 times 3) / ((1 xor 2) times (3 xor 2)) = 3 / 3 = 1. The
        // flipped bit thus lands unchanged in the first byte, and l (0x6c) becomes a comma (0x2c).
        damaged[1].y[0] = char(damaged[1].y[0] ^ 0x40);
        QVERIFY(SecretSharing::combine(damaged).value() != secret);
    }

    void fullSizeSplit() {
        const auto shares = *SecretSharing::split("k", 255, 255);
        QCOMPARE(shares.size(), 255);
        for (int i = 0; i < 255; ++i) {
            // Shares start at x = 1 because the value at 0 is the secret itself. A byte leaves 255
            // such values, so no larger split is possible.
            QCOMPARE(int(shares[i].x), i + 1);
        }
        QCOMPARE(SecretSharing::combine(shares).value(), QByteArray("k"));
    }

    void splitErrors() {
        QCOMPARE(splitError("s", 1, 3), (SecretSharingError{Kind::invalidParameters, 1, 3}));
        QCOMPARE(splitError("s", 2, 1), (SecretSharingError{Kind::invalidParameters, 2, 1}));
        QCOMPARE(splitError("s", 4, 3), (SecretSharingError{Kind::invalidParameters, 4, 3}));
        // Threshold 1 is invalid as well, so this shows that the empty secret is found first.
        QCOMPARE(splitError("", 1, 1).kind, Kind::emptySecret);
    }

    void combineErrors() {
        const auto shares = *SecretSharing::split("ab", 2, 3);
        QCOMPARE(SecretSharing::combine({}).error().kind, Kind::noShares);
        QCOMPARE(SecretSharing::combine({shares[0], shares[0]}).error(),
                 (SecretSharingError{Kind::duplicateX, 1, 0}));
        // x = 0 is found before the threshold and length are looked at.
        SecretSharing::Share zero{0, 9, "xyz"};
        QCOMPARE(SecretSharing::combine({shares[0], zero}).error().kind, Kind::invalidX);
        SecretSharing::Share otherThreshold = shares[1];
        otherThreshold.threshold = 3;
        QCOMPARE(SecretSharing::combine({shares[0], otherThreshold}).error().kind,
                 Kind::mismatchedThresholds);
        SecretSharing::Share shorter = shares[1];
        shorter.y.chop(1);
        QCOMPARE(SecretSharing::combine({shares[0], shorter}).error().kind,
                 Kind::mismatchedShareLengths);
        // The lengths are equal here, but shares without bytes are refused with the same error.
        QCOMPARE(SecretSharing::combine({{1, 2, {}}, {2, 2, {}}}).error().kind,
                 Kind::mismatchedShareLengths);
        // Combine refuses a threshold of 1 just as split does, although the single share would
        // meet it.
        QCOMPARE(SecretSharing::combine({{1, 1, "a"}}).error(),
                 (SecretSharingError{Kind::invalidParameters, 1, 1}));
    }

    void shareRecords() {
        const auto shares = *SecretSharing::split("s", 2, 3);
        for (const auto& share : shares) {
            const QByteArray record = share.encoded();
            // Four bytes of magic, one each for version, threshold and x, and then y, which is as
            // long as the secret.
            QCOMPARE(record.size(), 8);
            QCOMPARE(record.left(7), QByteArray("FOLS\x01\x02", 6) + char(share.x));
            QCOMPARE(SecretSharing::Share::decode(record).value(), share);
        }
        const QByteArray record = shares[0].encoded();
        QCOMPARE(SecretSharing::Share::decode(record.left(3)).error(),
                 VaultFormatError::truncated());
        QByteArray otherMagic = record;
        otherMagic[3] = 'W';
        QCOMPARE(SecretSharing::Share::decode(otherMagic).error(),
                 VaultFormatError::notAnEnvelope(QStringLiteral("FOLS")));
        QByteArray version2 = record;
        version2[4] = 2;
        QCOMPARE(SecretSharing::Share::decode(version2).error(),
                 VaultFormatError::unsupportedVersion(2));
        // Seven bytes hold everything up to x but no y, so a record with an empty y does not
        // decode.
        QCOMPARE(SecretSharing::Share::decode(record.left(7)).error(),
                 VaultFormatError::truncated());
        QCOMPARE(SecretSharing::Share::decode(record.left(6)).error(),
                 VaultFormatError::truncated());
    }
};

VIVEVOD_REGISTER_TEST(SecretSharingTest);
#include "SecretSharingTest.moc"
