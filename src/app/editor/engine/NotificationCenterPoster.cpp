/*
 * Forwards each posted name to a notification centre kept by reference; a null pointer selects the
 * default one.
 */
#include "editor/engine/NotificationCenterPoster.h"

#include "NotificationCenter.h"

namespace vivevod {

NotificationCenterPoster::NotificationCenterPoster(NotificationCenter* center)
    : m_center(center ? *center : NotificationCenter::defaultCenter()) {}

void NotificationCenterPoster::post(const QString& name) {
    m_center.post(name);
}

}  // namespace vivevod
