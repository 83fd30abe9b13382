#include "desktop/ui/off_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <thread>

namespace rovlak {

void RunOffThread(const std::function<void()>& work) {
  QEventLoop loop;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // The caller reads the result work left; a failed call leaves it empty.
    }
    // Queued after whatever work posted, so that arrives first.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

}  // namespace rovlak
