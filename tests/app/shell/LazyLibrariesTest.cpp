// The libraries the first screen does not need are not linked into the application: each is
// opened by the code that uses it, on its first use, and that code then works. This test process
// links what the application links (the shell and everything under it), so a library loaded at
// its start would be loaded at every launch.
#include "Fido2Authenticator.h"
#include "analysis/LinkGrammarParser.h"
#include "analysis/WordNetDictionary.h"
#include "platform/SpeechEngine.h"
#include "support/CiSkip.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <dlfcn.h>

#include <functional>

using namespace vivevod;

namespace {

bool loaded(const QByteArray& soname) {
    void* handle = ::dlopen(soname.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

// The first use of a library; false when the library is not installed on this computer.
using FirstUse = std::function<bool()>;

}  // namespace

Q_DECLARE_METATYPE(FirstUse)

class LazyLibrariesTest : public QObject {
    Q_OBJECT

  private slots:
    void openedOnFirstUse_data() {
        QTest::addColumn<QByteArrayList>("sonames");
        QTest::addColumn<FirstUse>("firstUse");
        QTest::newRow("WordNet") << QByteArrayList{"libwordnet-3.0.so"} << FirstUse([] {
            if (!WordNetDictionary::available()) {
                return false;
            }
            const WordNetDictionary::Readings readings = WordNetDictionary::readings("ran");
            const auto& verb = readings[WordNetDictionary::verb];
            return verb.has_value() && verb->lemma == QStringLiteral("run");
        });
        QTest::newRow("link grammar")
            << QByteArrayList{"liblink-grammar.so.5", "libsqlite3.so.0"} << FirstUse([] {
                   if (!LinkGrammarParser::available()) {
                       return false;
                   }
                   const LinkGrammarParser::Result result =
                       LinkGrammarParser().parse("The dog barks.");
                   return result.outcome == LinkGrammarParser::Outcome::parsed &&
                          !result.readings.empty();
               });
        QTest::newRow("espeak-ng")
            << QByteArrayList{"libespeak-ng.so.1", "libpcaudio.so.0"} << FirstUse([] {
                   return SpeechEngine::shared().isAvailable() &&
                          !SpeechEngine::shared().voices().empty();
               });
        // No key is plugged into the test computer: the search itself is the use.
        QTest::newRow("libfido2") << QByteArrayList{"libfido2.so.1", "libcbor.so.0.8"}
                                  << FirstUse([] {
                                         Fido2Authenticator::keyPresent();
                                         return true;
                                     });
    }

    void openedOnFirstUse() {
        QFETCH(QByteArrayList, sonames);
        QFETCH(FirstUse, firstUse);
        for (const QByteArray& soname : sonames) {
            QVERIFY2(!loaded(soname), soname.constData());
        }
        if (!firstUse()) {
            VIVEVOD_SKIP_UNLESS_CI("the library or its data is not installed");
        }
        for (const QByteArray& soname : sonames) {
            QVERIFY2(loaded(soname), soname.constData());
        }
    }
};

VIVEVOD_REGISTER_TEST(LazyLibrariesTest);
#include "LazyLibrariesTest.moc"
