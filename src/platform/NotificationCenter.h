#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vivevod {

// One broadcast: its name, the object that posted it (may be null) and its user information.
struct Notification {
    QString name;
    QObject* object = nullptr;
    QVariantMap userInfo;
};

// Identifies one registration; pass it to removeObserver(). A default token identifies none.
struct ObserverToken {
    std::uint64_t id = 0;
    bool isValid() const { return id != 0; }
    friend bool operator==(const ObserverToken&, const ObserverToken&) = default;
};

// Named broadcasts within the process. post() delivers synchronously, on the posting thread, to
// every observer registered for the name at the moment of posting, in registration order; an
// observer removed while a post is under way is not called afterwards. An observer whose
// receiver has been destroyed is dropped. Safe to use from any thread: registrations are guarded
// by one mutex, which is never held while an observer runs.
class NotificationCenter {
  public:
    using Slot = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Calls `slot` for every post of `name`. `receiver` bounds the registration's lifetime: once
    // it is destroyed the slot is never called again. A null receiver leaves the registration in
    // place until removeObserver().
    ObserverToken addObserver(const QString& name, QObject* receiver, Slot slot);
    void removeObserver(ObserverToken token);

    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

  private:
    struct Registration {
        std::uint64_t id = 0;
        QString name;
        QPointer<QObject> receiver;
        bool boundToReceiver = false;
        Slot slot;
        bool removed = false;  // guarded by m_mutex
    };

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    std::uint64_t m_nextId = 1;
};

}  // namespace vivevod
