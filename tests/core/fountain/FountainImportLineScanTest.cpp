#include "fountain/FountainImporter.h"
#include "fountain/FountainPatterns.h"

#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace vivevod;

// The reader replaces patterns that backtrack on long lines by linear scans. These tests hold
// each scan to the very pattern it stands for: every string up to a few characters over an
// alphabet of the characters that matter (white space of each kind, line terminators inside and
// outside "\s", the marks), then seeded random longer strings.
namespace {

using Visit = std::function<bool(const QString&)>;

// Calls `visit` with every string of length 0 to maxLength over the alphabet, then with `random`
// strings of length up to randomLength; stops at the first string for which it returns false
// and returns that string.
std::optional<QString> firstFailure(const QString& alphabet, int maxLength, int random,
                                    int randomLength, const Visit& visit) {
    for (int length = 0; length <= maxLength; ++length) {
        std::vector<int> digits(static_cast<std::size_t>(length), 0);
        while (true) {
            QString s;
            for (const int d : digits) {
                s.append(alphabet[d]);
            }
            if (!visit(s)) {
                return s;
            }
            int k = length - 1;
            while (k >= 0 && ++digits[static_cast<std::size_t>(k)] == alphabet.size()) {
                digits[static_cast<std::size_t>(k)] = 0;
                --k;
            }
            if (k < 0) {
                break;
            }
        }
    }
    QRandomGenerator generator(20240601);
    for (int i = 0; i < random; ++i) {
        const int length = generator.bounded(randomLength + 1);
        QString s;
        for (int j = 0; j < length; ++j) {
            s.append(alphabet[generator.bounded(int(alphabet.size()))]);
        }
        if (!visit(s)) {
            return s;
        }
    }
    return std::nullopt;
}

QByteArray shown(const QString& s) {
    QByteArray out;
    for (const QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            out += char(c.unicode());
        } else {
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        }
    }
    return out;
}

std::unique_ptr<icu::RegexPattern> compile(const char16_t* source) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(source), 0, parseError, status));
    if (U_FAILURE(status)) {
        qFatal("test pattern does not compile");
    }
    return pattern;
}

icu::UnicodeString unicode(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromUnicode(const icu::UnicodeString& u) {
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// Blanks, pattern white space of several kinds, terminators outside "\s" (vertical tab, next
// line), a no-break space and a line separator.
const QString spaces = QStringLiteral(" \t\n\r\v\u0085\u00A0\u2028");

}  // namespace

class FountainImportLineScanTest : public QObject {
    Q_OBJECT

  private slots:
    void centerMatchesThePattern() {
        const std::optional<QString> failure =
            firstFailure(QStringLiteral("><a") + spaces, 5, 200000, 16, [](const QString& s) {
                return fountaintext::matchesCenter(s) == matches(FountainPatterns::center(), s);
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    void cueShapeMatchesThePattern() {
        const QString alphabet = QStringLiteral("AB1a.()#^' \t\n\v-/\u2019");
        const std::optional<QString> failure =
            firstFailure(alphabet, 5, 300000, 24, [](const QString& s) {
                return FountainImporter::matchesCueLineShape(s) ==
                       matches(FountainPatterns::cueLineShape(), s);
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    // Strings put together from the pieces of the heading pattern, in both cases, with the
    // letters that case folding maps onto them and white space of every kind.
    void naturalHeadingMatchesThePattern() {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
            icu::UnicodeString(
                u"^(?:OMIT\\s+)?(?:INT|EXT|EST|I\\/E|INT\\/EXT|INT\\.\\/EXT\\.)[\\.\\s]"),
            UREGEX_CASE_INSENSITIVE, parseError, status));
        QVERIFY(U_SUCCESS(status));
        const QStringList pieces = {
            QStringLiteral("OMIT"),   QStringLiteral("omit"),     QStringLiteral("INT"),
            QStringLiteral("int"),    QStringLiteral("EXT"),      QStringLiteral("eXt"),
            QStringLiteral("EST"),    QStringLiteral("e\u017Ft"), QStringLiteral("I/E"),
            QStringLiteral("I"),      QStringLiteral("E"),        QStringLiteral("N"),
            QStringLiteral("T"),      QStringLiteral("/"),        QStringLiteral("."),
            QStringLiteral("\u0130"), QStringLiteral("\u0131"),   QStringLiteral("\uFB06"),
            QStringLiteral("x"),      QStringLiteral("O"),        QStringLiteral("s"),
        };
        QRandomGenerator generator(20240611);
        for (int i = 0; i < 300000; ++i) {
            QString s;
            const int count = generator.bounded(7);
            for (int k = 0; k < count; ++k) {
                s += generator.bounded(3) == 0
                         ? QString(spaces[generator.bounded(int(spaces.size()))])
                         : pieces[generator.bounded(int(pieces.size()))];
            }
            QVERIFY2(fountaintext::startsNaturalHeading(s) == matches(*pattern, s),
                     shown(s).constData());
        }
    }

    void cueShapeOnLongerCues_data() {
        QTest::addColumn<QString>("text");
        const char* cues[] = {
            "JOHN",
            "JOHN  (V.O.)",
            "JOHN (V.O.) (CONT'D)",
            "JOHN #2 (O.S.)  ^",
            "MARY   ^",
            "O'BRIEN-SMITH",
            "J.R. PELL",
            "JOHN (V.O.)(X)(Y)",
            "JOHN\t(V.O.)",
            "JOHN ( V.O. )",
            "JOHN #",
            "JOHN # 2",
            "JOHN\t \t#1",
            "A   B   C   (D) ^",
            "JOHN (v.o.)",
            "JOHN:",
            "JOHN \u2019S",
            "JOHN\n",
            "JOHN \v",
            "JOHN^ ^",
        };
        for (const char* cue : cues) {
            QTest::newRow(shown(QString::fromUtf8(cue)).constData()) << QString::fromUtf8(cue);
        }
    }

    void cueShapeOnLongerCues() {
        QFETCH(QString, text);
        QCOMPARE(FountainImporter::matchesCueLineShape(text),
                 matches(FountainPatterns::cueLineShape(), text));
    }

    void pageBreakLineMatchesThePattern() {
        const std::unique_ptr<icu::RegexPattern> pattern = compile(u"^={3,}\\s*$");
        const std::optional<QString> failure =
            firstFailure(QStringLiteral("=a") + spaces, 6, 100000, 16, [&](const QString& s) {
                return fountaintext::isPageBreakLine(s) == matches(*pattern, s);
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    void titleKeysMatchThePatterns() {
        const std::unique_ptr<icu::RegexPattern> withValue = compile(u"^([^\\:]+):[\\s\\t]+\\S");
        const std::unique_ptr<icu::RegexPattern> alone = compile(u"^([^\\:]+):\\s*$");
        const std::optional<QString> failure =
            firstFailure(QStringLiteral(":a") + spaces, 6, 100000, 16, [&](const QString& s) {
                return fountaintext::isTitleKeyWithValue(s) == matches(*withValue, s) &&
                       fountaintext::isTitleKeyAlone(s) == matches(*alone, s);
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    // Every UTF-16 unit, the ASCII ones decided without ICU included.
    void patternSpaceIsTheWhiteSpaceProperty() {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            QVERIFY2(fountaintext::isPatternSpace(char16_t(c)) == bool(u_isUWhiteSpace(UChar32(c))),
                     QByteArray::number(quint32(c), 16).constData());
        }
    }

    // Cut as QString::split cuts, on texts long enough for the wide scan and its tail, with
    // several feeds in one step of it; the asterisk is noted wherever it stands.
    void lineFeedsAreFoundAtEveryLineFeed() {
        const std::optional<QString> failure =
            firstFailure(QStringLiteral("a\n\r*"), 5, 100000, 60, [](const QString& s) {
                const fountaintext::LineFeeds feeds = fountaintext::findLineFeeds(s);
                std::vector<qsizetype> expected;
                for (qsizetype i = s.indexOf(u'\n'); i >= 0; i = s.indexOf(u'\n', i + 1)) {
                    expected.push_back(i);
                }
                return feeds.at == expected && feeds.hasAsterisk == s.contains(u'*');
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    void extensionRemovalMatchesThePattern() {
        const std::unique_ptr<icu::RegexPattern> pattern = compile(u"\\s*\\([^)]*\\)\\s*$");
        const std::optional<QString> failure =
            firstFailure(QStringLiteral("()A") + spaces, 5, 200000, 16, [&](const QString& s) {
                UErrorCode status = U_ZERO_ERROR;
                const icu::UnicodeString input = unicode(s);
                std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
                const QString expected = fromUnicode(m->replaceFirst(icu::UnicodeString(), status));
                return fountaintext::removingTrailingExtension(s) == expected;
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    void sceneNumberMatchesThePattern() {
        const std::unique_ptr<icu::RegexPattern> pattern = compile(u"\\s+#([^#]+)#\\s*$");
        const std::optional<QString> failure =
            firstFailure(QStringLiteral("#A") + spaces, 5, 200000, 16, [&](const QString& s) {
                UErrorCode status = U_ZERO_ERROR;
                const icu::UnicodeString input = unicode(s);
                std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
                std::optional<fountaintext::SceneNumberMatch> expected;
                QString number;
                if (m->find(status)) {
                    number = fromUnicode(m->group(1, status));
                    expected = fountaintext::SceneNumberMatch{m->start(status), number};
                }
                return fountaintext::findSceneNumber(s) == expected;
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }

    void boneyardRemovalMatchesThePatternAndLeavesNoBoneyard() {
        const std::optional<QString> failure =
            firstFailure(QStringLiteral("/*a\n"), 9, 100000, 40, [](const QString& s) {
                const QString stripped = FountainImporter::strippingBoneyard(s);
                const QString byPattern = FountainPatterns::stripBoneyard(s);
                // Where a removal brings a "/" and a "*" together, the pattern's single pass
                // leaves that "/*" in place and the importer opens a boneyard there; either way
                // the importer's result holds nothing more to remove.
                const bool patternLeftAnOpener = byPattern.contains(QLatin1String("/*"));
                return (patternLeftAnOpener || stripped == byPattern) &&
                       FountainImporter::strippingBoneyard(stripped) == stripped;
            });
        QVERIFY2(!failure, failure ? shown(*failure).constData() : "");
    }
};

VIVEVOD_REGISTER_TEST(FountainImportLineScanTest);
#include "FountainImportLineScanTest.moc"
