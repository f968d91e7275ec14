#pragma once

#include "DocSyncTestSupport.h"
#include "project/FolFile.h"

#include <QCoro/QCoroTask>

#include <QFile>
#include <QString>

#include <optional>

namespace vivevod::coordinationtest {

template <typename T>
T runTask(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// A project file whose script title tells it apart, optionally bound.
inline FolFile titledProject(const QString& title, const std::optional<SyncBinding>& binding = {}) {
    CompleteScriptData current;
    current.script.id = QStringLiteral("script-") + title;
    current.script.metadata.title = title;
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("project-") + title;
    metadata.sync = binding;
    return FolFile(1, current, {}, metadata);
}

inline SyncBinding bindingTo(const QString& docId, std::int64_t seq = 0,
                             std::optional<SyncEnvironment> environment = SyncEnvironment::dev) {
    SyncBinding binding;
    binding.docId = docId;
    binding.lastSyncedSeq = seq;
    binding.environment = environment;
    return binding;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The project file at `path`, or none when it does not decode (one helper for the whole area).
using docsynctest::readProjectAt;

}  // namespace vivevod::coordinationtest
