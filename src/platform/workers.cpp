// Process-wide registry of worker threads.
#include "platform/workers.h"

#include "core/log.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orv::workers {

namespace {

struct Worker {
  std::shared_ptr<std::atomic<bool>> done;
  std::jthread thread;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::vector<Worker>& registry() {
  static std::vector<Worker> workers;
  return workers;
}

// Joins and drops the workers that have finished; caller holds the mutex.
void prune_finished(std::vector<Worker>& workers) {
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void start(std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([body = std::move(body), done] {
    try {
      body();
    } catch (const std::exception& e) {
      log::err(std::string("Worker thread failed: ") + e.what() + "\n");
    } catch (...) {
      log::err("Worker thread failed with an unknown error.\n");
    }
    done->store(true);
  });
  std::lock_guard lock(registry_mutex());
  auto& workers = registry();
  prune_finished(workers);
  workers.push_back(Worker{std::move(done), std::move(thread)});
}

void join_all() {
  for (;;) {
    std::vector<Worker> batch;
    {
      std::lock_guard lock(registry_mutex());
      batch.swap(registry());
    }
    if (batch.empty()) return;
    for (auto& w : batch) {
      if (w.thread.joinable()) w.thread.join();
    }
  }
}

std::size_t running() {
  std::lock_guard lock(registry_mutex());
  std::size_t n = 0;
  for (const auto& w : registry()) n += w.done->load() ? 0 : 1;
  return n;
}

}  // namespace orv::workers
