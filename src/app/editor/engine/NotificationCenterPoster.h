#pragma once

#include "editor/engine/NotificationPoster.h"

namespace vivevod {

class NotificationCenter;

// Posts the editor's notifications on a NotificationCenter (the process-wide one by default).
class NotificationCenterPoster final : public NotificationPoster {
  public:
    explicit NotificationCenterPoster(NotificationCenter* center = nullptr);
    void post(const QString& name) override;

  private:
    NotificationCenter& m_center;
};

}  // namespace vivevod
