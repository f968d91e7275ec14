#pragma once

#include <QString>
#include <QTest>

// Skips the running test for want of something the machine lacks; in CI (CI=true), where
// scripts/setup installs everything, the same want is a failure, so the test cannot pass by
// skipping.
#define VIVEVOD_SKIP_UNLESS_CI(message)                            \
    do {                                                           \
        if (qEnvironmentVariable("CI") == QLatin1String("true")) { \
            QFAIL(message);                                        \
        }                                                          \
        QSKIP(message);                                            \
    } while (false)
