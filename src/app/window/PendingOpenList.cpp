#include "window/PendingOpenList.h"

namespace vivevod {

namespace {

QStringList& list() {
    static QStringList paths;
    return paths;
}

}  // namespace

bool PendingOpenList::append(const QString& path) {
    if (list().contains(path)) {
        return false;
    }
    list().append(path);
    return true;
}

std::optional<QString> PendingOpenList::takeFirst() {
    if (list().isEmpty()) {
        return std::nullopt;
    }
    return list().takeFirst();
}

bool PendingOpenList::remove(const QString& path) {
    return list().removeOne(path);
}

bool PendingOpenList::contains(const QString& path) {
    return list().contains(path);
}

QStringList PendingOpenList::paths() {
    return list();
}

void PendingOpenList::clear() {
    list().clear();
}

}  // namespace vivevod
