#pragma once

#include "project/SyncBinding.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vivevod {

// Which document a status bar's sync chip describes: the sync id of the file's binding and the
// file. A change of either re-points the chip (its model is kept).
struct SyncChipIdentity {
    std::optional<QString> docId;
    std::optional<QUrl> url;
    friend bool operator==(const SyncChipIdentity&, const SyncChipIdentity&) = default;
};

// The document window's answers that the chip asks for while it runs; the bar replaces `read`
// on every refresh, so the chip always gets the present answer.
struct UnsyncedLocalChangesProbe {
    std::function<bool()> read = [] { return false; };
};
struct WrongEnvironmentProbe {
    std::function<std::optional<SyncEnvironment>()> read = [] { return std::nullopt; };
};

// The sync chip as the status bar hosts it. The sync interface provides it; a bar without one
// leaves the chip's place empty.
//
// GUI thread only.
class SyncChip {
  public:
    virtual ~SyncChip() = default;
    // The chip's widget, which the bar places second from the left.
    virtual QWidget* widget() = 0;
    // The probes the chip's model reads; called once, when the bar takes the chip.
    virtual void attachProbes(std::shared_ptr<UnsyncedLocalChangesProbe> unsynced,
                              std::shared_ptr<WrongEnvironmentProbe> wrongEnvironment) = 0;
    // Points the chip at another document (the identity changed): the running refresh ends and
    // a new one starts with the same model.
    virtual void showDocument(const SyncChipIdentity& identity) = 0;
};

}  // namespace vivevod
