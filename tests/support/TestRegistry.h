#pragma once

#include <QObject>

#include <functional>

namespace vivevod::test {

// Test classes of one area register themselves here; the area's executable runs them all.
// Note: Qt 6.4's moc cannot read raw string literals (R"(...)") and then silently generates
// nothing for the class; write test data with ordinary string literals.
bool registerTestClass(const char* name, std::function<QObject*()> factory);

}  // namespace vivevod::test

#define VIVEVOD_TEST_CONCAT_(a, b) a##b
#define VIVEVOD_TEST_CONCAT(a, b) VIVEVOD_TEST_CONCAT_(a, b)
#define VIVEVOD_REGISTER_TEST(Class)                                       \
    static const bool VIVEVOD_TEST_CONCAT(vivevodTestRegistered_, Class) = \
        ::vivevod::test::registerTestClass(#Class,                         \
                                           [] { return static_cast<QObject*>(new Class); })
