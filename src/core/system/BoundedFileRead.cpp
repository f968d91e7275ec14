/*
 * Reads an open file block by block into one array, keeping a block only after the error check and
 * the caller's callback have passed it.
 */
#include "system/BoundedFileRead.h"

#include <QFileDevice>

#include <algorithm>

namespace vivevod {

std::expected<QByteArray, BoundedReadFailure> readBounded(
    QFileDevice& file, qint64 maxBytes, const std::function<bool(QByteArrayView)>& eachBlock) {
    constexpr qint64 block = 64 * 1024;
    const qint64 limit = maxBytes + 1;
    QByteArray bytes;
    bytes.reserve(std::min(file.size(), limit));
    while (bytes.size() < limit) {
        const QByteArray read = file.read(std::min(block, limit - bytes.size()));
        // Tested before the empty block, since a failed read also gives no bytes and would
        // otherwise pass for the end of the file.
        if (file.error() != QFileDevice::NoError) {
            return std::unexpected(BoundedReadFailure::readFailed);
        }
        if (read.isEmpty()) {
            break;
        }
        if (eachBlock && !eachBlock(read)) {
            return std::unexpected(BoundedReadFailure::stopped);
        }
        bytes += read;
    }
    return bytes;
}

}  // namespace vivevod
