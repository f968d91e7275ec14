#include "support/TestRegistry.h"

#include <QCoreApplication>
#ifdef VIVEVOD_TEST_GUI
#include <QApplication>
#endif
#include <QStringList>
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
