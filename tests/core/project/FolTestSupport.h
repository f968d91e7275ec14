#pragma once

#include "project/FolFile.h"

#include <QByteArray>

namespace vivevod::foltest {

// The file's bytes; a file that does not encode ends the test run.
inline QByteArray encoded(const FolFile& file) {
    auto bytes = file.encode();
    if (!bytes) {
        qFatal("encode failed");
    }
    return *bytes;
}

}  // namespace vivevod::foltest
