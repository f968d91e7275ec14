/*
 * Delivers named broadcasts by calling registered slots directly on the posting thread. A post
 * gathers the matching registrations under the mutex and then runs their slots with the mutex
 * released, so a slot may itself add, remove or post without deadlock. Shared ownership keeps a
 * gathered registration alive after it leaves the list, and its removed flag carries a removal to
 * a post already under way.
 */
#include "NotificationCenter.h"

#include <algorithm>

namespace vivevod {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, QObject* receiver, Slot slot) {
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->receiver = receiver;
    // A QPointer reads as null both for a destroyed receiver and for one never given; this flag
    // tells the two apart.
    registration->boundToReceiver = receiver != nullptr;
    registration->slot = std::move(slot);
    std::lock_guard lock(m_mutex);
    // Ids start at 1, which leaves 0 for the token that identifies nothing.
    registration->id = m_nextId++;
    m_registrations.push_back(registration);
    return ObserverToken{registration->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token.isValid()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [&](const auto& r) { return r->id == token.id; });
    if (it != m_registrations.end()) {
        (*it)->removed = true;
        m_registrations.erase(it);
    }
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(m_mutex);
        // Registrations whose receiver is gone are dropped here rather than on destruction, so
        // that a receiver living on another thread needs no connection to this centre.
        std::erase_if(m_registrations, [](const auto& r) {
            if (r->boundToReceiver && r->receiver.isNull()) {
                r->removed = true;
                return true;
            }
            return false;
        });
        for (const auto& registration : m_registrations) {
            if (registration->name == name) {
                targets.push_back(registration);
            }
        }
    }
    const Notification notification{name, object, userInfo};
    for (const auto& registration : targets) {
        {
            // Checked again for each target, because a slot called earlier in this loop, or
            // another thread, may have removed it since the list was gathered.
            std::lock_guard lock(m_mutex);
            if (registration->removed) {
                continue;
            }
        }
        if (registration->boundToReceiver && registration->receiver.isNull()) {
            continue;
        }
        registration->slot(notification);
    }
}

}  // namespace vivevod
