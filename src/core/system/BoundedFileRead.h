#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <expected>
#include <functional>

class QFileDevice;

namespace vivevod {

// Why readBounded() gave no bytes: the file reported an error, or `eachBlock` stopped the read.
enum class BoundedReadFailure { readFailed, stopped };

// Reads the open file from where it stands to its end or to `maxBytes` + 1 bytes, whichever comes
// first, in blocks: a result longer than `maxBytes` tells a file over the limit, and nothing past
// that byte is read (a file may grow after its size was looked at, and a device such as a FIFO
// has none). The memory taken grows with what was read, never by the limit at once. `eachBlock`,
// when given, sees every block before it is kept and stops the read by answering false (a reader
// that bounds the lines it lists counts them there).
//
// Stateless; any thread, one file per call.
std::expected<QByteArray, BoundedReadFailure> readBounded(
    QFileDevice& file, qint64 maxBytes, const std::function<bool(QByteArrayView)>& eachBlock = {});

}  // namespace vivevod
