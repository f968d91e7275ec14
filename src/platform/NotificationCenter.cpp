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
    registration->boundToReceiver = receiver != nullptr;
    registration->slot = std::move(slot);
    std::lock_guard lock(mutex_);
    registration->id = nextId_++;
    registrations_.push_back(registration);
    return ObserverToken{registration->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token.isValid()) {
        return;
    }
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const auto& r) { return r->id == token.id; });
    if (it != registrations_.end()) {
        (*it)->removed = true;
        registrations_.erase(it);
    }
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(mutex_);
        // Registrations whose receiver is gone are dropped here rather than on destruction, so
        // that a receiver living on another thread needs no connection to this centre.
        std::erase_if(registrations_, [](const auto& r) {
            if (r->boundToReceiver && r->receiver.isNull()) {
                r->removed = true;
                return true;
            }
            return false;
        });
        for (const auto& registration : registrations_) {
            if (registration->name == name) {
                targets.push_back(registration);
            }
        }
    }
    const Notification notification{name, object, userInfo};
    for (const auto& registration : targets) {
        {
            std::lock_guard lock(mutex_);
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
