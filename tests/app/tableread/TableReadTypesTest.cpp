/*
 * Checks the value types and small helpers of a table read without a window or sound. The prober
 * and the lazy provider are given lambdas that refer to local variables of the test, so a test can
 * change the account or the answer between two calls and count how often it was asked.
 */
#include "CloudVoiceProvider.h"
#include "VoiceTransport.h"
#include "support/TestRegistry.h"
#include "tableread/CloudCatalogProber.h"
#include "tableread/TableReadTypes.h"

#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using Kind = LineSegmenter::Kind;

namespace {

// Two available voices of two different vendors, so the consent test can tell which voice brought
// in which vendor.
CloudVoiceCatalog catalog() {
    CloudVoiceCatalog c;
    CloudVoiceCatalog::Voice ava;
    ava.id = QStringLiteral("ava");
    ava.vendor = QStringLiteral("acme");
    ava.availability = QStringLiteral("available");
    CloudVoiceCatalog::Voice bo = ava;
    bo.id = QStringLiteral("bo");
    bo.vendor = QStringLiteral("zed");
    c.voices = {ava, bo};
    return c;
}

// Only the element and the text vary. Two lines made with the same text therefore share an
// identity, which restartOrigins depends on.
LineSegmenter::Segment line(qsizetype element, const char* text) {
    return {0, element, Kind::line, QStringLiteral("ANNA"), {}, QString::fromUtf8(text), {}};
}

}  // namespace

// Lets a scope be stored in a QVariant, as the columns of a test table need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(vivevod::TableReadScope)

class TableReadTypesTest : public QObject {
    Q_OBJECT
  private slots:
    void costLabels_data() {
        QTest::addColumn<TableReadScope>("scope");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("whole");
        // Scenes count from 0 in the scope and from 1 in the label, so scene(4) reads "scene 5".
        // The index -1 stands for the opening.
        QTest::newRow("opening") << TableReadScope::scene(-1) << "the opening" << false;
        QTest::newRow("scene 5") << TableReadScope::scene(4) << "scene 5" << false;
        QTest::newRow("from") << TableReadScope::from(3) << "from here" << false;
        QTest::newRow("range") << TableReadScope::range(1, 2) << "the selection" << false;
        QTest::newRow("whole") << TableReadScope::wholeScript() << "the whole script" << true;
    }
    void costLabels() {
        QFETCH(TableReadScope, scope);
        QFETCH(QString, label);
        QFETCH(bool, whole);
        QCOMPARE(scope.costLabel(), label);
        QCOMPARE(scope.isWholeScript(), whole);
        QVERIFY(scope == scope);
        // Both hold the number 1, so equality has to look at the kind of scope as well.
        QVERIFY(!(TableReadScope::scene(1) == TableReadScope::from(1)));
    }

    void restartOrigins() {
        // One identity at element 3 and at element 9.
        const std::vector<LineSegmenter::Segment> lines = {line(1, "Hello."), line(3, "Again."),
                                                           line(5, "Other."), line(9, "Again.")};
        const QString again = lines[1].identity();
        // The result is a position in lines, not an element number. Elements 3 and 9 are both 3
        // away from element 6.
        QCOMPARE(restartOrigin(lines, again, 6, false), 1);  // a tie goes to the earlier
        // From element 7 the match at 9 is 2 away and the one at 3 is 4 away, so the later line,
        // at position 3, wins.
        QCOMPARE(restartOrigin(lines, again, 7, false), 3);
        // With the last argument true the read starts at the first line, even though the identity
        // matches.
        QCOMPARE(restartOrigin(lines, again, 7, true), 0);
        // Without a match the first line at or after the element is taken: element 5 for 4, at
        // position 2. Past the last line, as with 40, it goes back to the beginning.
        QCOMPARE(restartOrigin(lines, QStringLiteral("nobody"), 4, false), 2);
        QCOMPARE(restartOrigin(lines, QStringLiteral("nobody"), 40, false), 0);
        // No identity at all falls back in the same way: element 3 is the first at or after 2.
        QCOMPARE(restartOrigin(lines, std::nullopt, 2, false), 1);
    }

    void consentAsksAboutCastCloudVendorsOnly() {
        Casting casting;
        // The voice id is also in the cloud catalog, but the provider is the system, so no vendor
        // is asked about.
        casting.characters[QStringLiteral("ANNA")] = {
            QStringLiteral("system"), QStringLiteral("ava"), {}, {}};
        // A cloud voice that the catalog does not list has no vendor to name and adds nothing.
        casting.characters[QStringLiteral("BEN")] = {
            QStringLiteral("cloud"), QStringLiteral("gone"), {}, {}};
        QVERIFY(consentVendors(casting, catalog()).empty());
        // The narrator counts like a character: bo brings in zed.
        casting.narrator = VoiceAssignment{QStringLiteral("cloud"), QStringLiteral("bo"), {}, {}};
        QCOMPARE(consentVendors(casting, catalog()), std::set<QString>{QStringLiteral("zed")});
        casting.characters[QStringLiteral("CY")] = {
            QStringLiteral("cloud"), QStringLiteral("ava"), {}, {}};
        QCOMPARE(consentVendors(casting, catalog()),
                 (std::set<QString>{QStringLiteral("acme"), QStringLiteral("zed")}));
    }

    void catalogResultsCompareByCaseAndPayload() {
        QVERIFY(CloudCatalogResult::offline(std::nullopt) ==
                CloudCatalogResult::offline(std::nullopt));
        QVERIFY(
            !(CloudCatalogResult::offline(std::nullopt) == CloudCatalogResult::offline(catalog())));
        // Neither result holds a catalog, yet being offline and being unavailable stay distinct.
        QVERIFY(!(CloudCatalogResult::offline(std::nullopt) == CloudCatalogResult::unavailable()));
        QVERIFY(CloudCatalogResult::available(catalog()) ==
                CloudCatalogResult::available(catalog()));
        QVERIFY(CloudCatalogResult::unavailable() == CloudCatalogResult::unavailable());
    }

    // A refusal is remembered for the process: the service is not asked again; signed out asks
    // nothing; a failure answers the cached catalog.
    void proberRemembersRefusals() {
        int fetches = 0;
        std::optional<QString> account;
        // The fetch lambda reads this when it runs, so assigning a new answer changes what the
        // next probe gets.
        std::expected<CloudVoiceCatalog, VoiceFailure> answer =
            std::unexpected(VoiceFailure(CloudCatalogError::unavailable));
        auto memo = std::make_shared<CloudCatalogProber::Memo>();
        CloudCatalogProber prober(
            [&]() -> QCoro::Task<std::expected<CloudVoiceCatalog, VoiceFailure>> {
                ++fetches;
                co_return answer;
            },
            [] { return std::optional<CloudVoiceCatalog>(catalog()); }, [&] { return account; },
            memo);
        // No account is set yet, so the probe answers without a fetch.
        QCOMPARE(QCoro::waitFor(prober.probe()), CloudCatalogResult::unavailable());
        QCOMPARE(fetches, 0);
        account = QStringLiteral("u1");
        QCOMPARE(QCoro::waitFor(prober.probe()), CloudCatalogResult::unavailable());
        // The second probe for u1 is answered from the memo, which leaves the count at one fetch.
        QCOMPARE(QCoro::waitFor(prober.probe()), CloudCatalogResult::unavailable());
        QCOMPARE(fetches, 1);
        // The refusal remembered for u1 does not hold for u2, which is asked afresh.
        account = QStringLiteral("u2");
        answer = std::unexpected(VoiceFailure(VoiceError::transport(QStringLiteral("offline"))));
        QCOMPARE(QCoro::waitFor(prober.probe()), CloudCatalogResult::offline(catalog()));
        // The transport failure was not remembered as a refusal, so the same account can get the
        // catalog on its next probe.
        answer = catalog();
        QCOMPARE(QCoro::waitFor(prober.probe()), CloudCatalogResult::available(catalog()));
    }

    // One provider per account: the same account twice gives the same one.
    void lazyProviderFollowsTheAccount() {
        std::optional<QString> account = QStringLiteral("u1");
        int builds = 0;
        LazyCloudVoiceProvider lazy(
            [&] { return account; },
            [&](const std::optional<QString>& who) {
                ++builds;
                return std::make_shared<CloudVoiceProvider>(
                    QUrl(QStringLiteral("http://127.0.0.1:9/v1/me/voice")),
                    std::make_shared<NetworkVoiceTransport>(), QStringLiteral("cloud"),
                    QStringLiteral("linux"),
                    []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                    [](std::int64_t) {}, CloudCatalogStore{QString(), who},
                    CloudVoiceProvider::timerSleep());
            });
        const auto first = lazy.provider();
        QCOMPARE(lazy.provider(), first);
        // The account is read again at each call, so a change takes effect without telling the
        // lazy provider.
        account = QStringLiteral("u2");
        lazy.provider();
        // Three calls and two builds: one for u1, whose second call reused the provider, and one
        // for u2.
        QCOMPARE(builds, 2);
    }
};

VIVEVOD_REGISTER_TEST(TableReadTypesTest);
#include "TableReadTypesTest.moc"
