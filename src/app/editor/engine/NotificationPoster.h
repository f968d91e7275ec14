#pragma once

#include <QString>

namespace vivevod {

// Posts a named, object-less notification to every interested window (the application's
// notification centre).
class NotificationPoster {
  public:
    virtual ~NotificationPoster() = default;
    virtual void post(const QString& name) = 0;
};

}  // namespace vivevod
