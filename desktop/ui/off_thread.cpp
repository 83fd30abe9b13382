#include "desktop/ui/off_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

bool RunOffThreadUnlessStopped(std::function<void()> work, const std::function<bool()>& stopped) {
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
  }).detach();
  // A disc that answers does so at once: the window's events wait for that tenth of a second. Then
  // they are polled, since the work may outlive this call and so posts nothing to it.
  std::unique_lock lock(state->mutex);
  if (state->ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->done; })) return true;
  while (!state->done && !stopped()) {
    lock.unlock();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
  return state->done;
}

}  // namespace rovlak
