/*
 * Runs measurements one at a time on a worker thread: Measure queues a task under the mutex and
 * returns its future, and Work takes tasks from the front until stopped.
 */
#include "audio/loudness_queue.h"

namespace audio {

LoudnessQueue::LoudnessQueue() : m_worker([this](std::stop_token stop) { Work(stop); }) {}

LoudnessQueue::~LoudnessQueue() {
  m_worker.request_stop();
  m_handedIn.notify_all();
  m_worker.join();
}

std::shared_future<Loudness> LoudnessQueue::Measure(std::function<Loudness()> measure) {
  std::packaged_task<Loudness()> task(std::move(measure));
  std::shared_future<Loudness> result = task.get_future().share();
  {
    const std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_handedIn.notify_one();
  return result;
}

void LoudnessQueue::Work(std::stop_token stop) {
  for (;;) {
    std::packaged_task<Loudness()> task;
    {
      std::unique_lock lock(m_mutex);
      // A stop asked for still lets every message handed in be measured: its result is awaited.
      m_handedIn.wait(lock, stop, [this] { return !m_tasks.empty(); });
      // The wait ends with an empty queue only after a stop request.
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    // Run unlocked, so Measure need not wait for it; an exception goes into the future.
    task();
  }
}

}  // namespace audio
