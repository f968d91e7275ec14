#include "support/TestRegistry.h"

#include <QCoreApplication>
#ifdef VIVEVOD_TEST_GUI
#include <QApplication>
#endif
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace vivevod::test {
namespace {

struct Entry {
    const char* name;
    std::function<QObject*()> factory;
};

std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

bool registerTestClass(const char* name, std::function<QObject*()> factory) {
    registry().push_back({name, std::move(factory)});
    return true;
}

}  // namespace vivevod::test

// Runs every registered class. "-class Name" picks one class; the remaining arguments go to
// QTest unchanged (test function names, -v2, ...).
int main(int argc, char** argv) {
    // A crash or qFatal in a test must fail fast, not wait on a debugger attaching.
    qputenv("QTEST_DISABLE_STACK_TRACE", "1");
    // The tests and the processes they start keep their settings, data and caches in a folder
    // of their own, never in the data of the person running them; a test that needs another
    // folder sets its own.
    QTemporaryDir home;
    if (!home.isValid()) {
        qWarning("no temporary folder for the tests' settings and data");
        return 1;
    }
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    }
#ifdef VIVEVOD_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QStringList args = app.arguments();
    QString only;
    const int classFlag = args.indexOf(QStringLiteral("-class"));
    if (classFlag > 0 && classFlag + 1 < args.size()) {
        only = args.at(classFlag + 1);
        args.remove(classFlag, 2);
    }
    int failures = 0;
    int ran = 0;
    for (const auto& entry : vivevod::test::registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name)) {
            continue;
        }
        std::unique_ptr<QObject> object(entry.factory());
        failures += QTest::qExec(object.get(), args);
        ++ran;
    }
    if (ran == 0) {
        qWarning("no test class matched");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
