#pragma once

#include <QObject>
#include <QThread>

namespace vivevod {

// The one check of a class that belongs to one thread (its header says which): its public entry
// points call assertOnOwnerThread(). A debug build stops at a call from any other thread; a
// release build checks nothing and costs nothing.
//
// A QObject belongs to its own thread (QObject::thread()). A class that is no QObject keeps an
// OwnerThread member, which remembers the thread that made the object.
class OwnerThread {
  public:
    OwnerThread() noexcept : m_thread(QThread::currentThread()) {}
    QThread* thread() const { return m_thread; }

  private:
    QThread* m_thread;
};

inline void assertOnOwnerThread(const QObject* object) {
    Q_ASSERT_X(object->thread() == QThread::currentThread(), "assertOnOwnerThread",
               "called from a thread the object does not belong to");
}

inline void assertOnOwnerThread(const OwnerThread& owner) {
    Q_ASSERT_X(owner.thread() == QThread::currentThread(), "assertOnOwnerThread",
               "called from a thread the object does not belong to");
}

}  // namespace vivevod
