// Measuring messages on a thread of their own while the caller goes on preparing the next.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "audio/loudness.h"

namespace audio {

// The messages handed in are measured one after another, in the order they came, on one thread
// beside the caller's: a Program run's preparation that matches loudness converts its next
// message while the last one is measured, and costs hardly more time than one that does not
// where a second processor core is free.
class LoudnessQueue {
 public:
  LoudnessQueue();
  // Waits for every message handed in to be measured.
  ~LoudnessQueue();
  LoudnessQueue(const LoudnessQueue&) = delete;
  LoudnessQueue& operator=(const LoudnessQueue&) = delete;

  // The loudness `measure` tells, once it has run on the queue's thread; it must touch nothing
  // the caller changes before the result is had.
  std::shared_future<Loudness> Measure(std::function<Loudness()> measure);

 private:
  void Work(std::stop_token stop);

  std::mutex m_mutex;
  std::condition_variable_any m_handedIn;
  std::deque<std::packaged_task<Loudness()>> m_tasks;
  std::jthread m_worker;  // last: it starts once everything it uses exists
};

}  // namespace audio
