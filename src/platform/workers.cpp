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
  // Shared with the thread's lambda, which sets it as its last step; once it reads true, a join
  // has almost nothing left to wait for.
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

// Starts `body` on a new thread kept in the registry.
std::stop_source start_thread(std::function<void(std::stop_token)> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([body = std::move(body), done](std::stop_token stop) {
    try {
      body(stop);
    } catch (const std::exception& e) {
      log::err(std::string("Worker thread failed: ") + e.what() + "\n");
    } catch (...) {
      log::err("Worker thread failed with an unknown error.\n");
    }
    // Reached after a caught exception too, so a failed body also counts as finished and can be
    // pruned.
    done->store(true);
  });
  std::stop_source source = thread.get_stop_source();
  std::lock_guard lock(registry_mutex());
  auto& workers = registry();
  prune_finished(workers);
  workers.push_back(Worker{std::move(done), std::move(thread)});
  return source;
}

// Joins every registered worker, also those started meanwhile; with `stop`, requests their
// stop first.
void join_registered(bool stop) {
  // Each round takes the whole registry and joins it with the mutex released, so a worker that
  // calls start() or running() meanwhile can still get the lock. What it starts is joined in the
  // next round; only an empty registry ends the loop.
  for (;;) {
    std::vector<Worker> batch;
    {
      std::lock_guard lock(registry_mutex());
      batch.swap(registry());
    }
    if (batch.empty()) return;
    if (stop) {
      for (auto& w : batch) w.thread.request_stop();
    }
    for (auto& w : batch) {
      if (w.thread.joinable()) w.thread.join();
    }
  }
}

}  // namespace

void start(std::function<void()> body) {
  // The token is dropped, so a stop request does not shorten such a body: stop_and_join_all()
  // waits until it returns by itself.
  start_thread([body = std::move(body)](std::stop_token) { body(); });
}

std::stop_source start(std::function<void(std::stop_token)> body) {
  return start_thread(std::move(body));
}

void join_all() { join_registered(false); }

void stop_and_join_all() { join_registered(true); }

std::size_t running() {
  std::lock_guard lock(registry_mutex());
  std::size_t n = 0;
  // Finished workers stay registered until the next start or join, so the size alone would count
  // too many.
  for (const auto& w : registry()) n += w.done->load() ? 0 : 1;
  return n;
}

}  // namespace orv::workers
