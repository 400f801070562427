/*
 * Hashes queued byte pieces on one background thread in the order add() gives them. Callers and
 * the worker share the queue, the byte count and the flags under one mutex, and hex() blocks until
 * the queue drains.
 */
#include "download/md5_worker.h"

namespace dorvane {

Md5Worker::Md5Worker() : thread_([this] { run(); }) {}

Md5Worker::~Md5Worker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

// Each side wakes the other only when it waits, so that a steady stream of
// pieces costs a lock and no system call per piece.
void Md5Worker::add(std::shared_ptr<const Bytes> owner, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::unique_lock lock(mutex_);
  // A piece larger than kMaxQueued is still accepted once the queue is below the limit.
  if (queued_bytes_ >= kMaxQueued) {
    giver_waits_ = true;
    given_room_.wait(lock, [this] { return queued_bytes_ < kMaxQueued; });
    giver_waits_ = false;
  }
  queue_.push_back({std::move(owner), bytes});
  queued_bytes_ += bytes.size();
  if (worker_waits_) work_.notify_one();
}

std::string Md5Worker::hex() {
  std::unique_lock lock(mutex_);
  giver_waits_ = true;
  given_room_.wait(lock, [this] { return queue_.empty() && !hashing_; });
  giver_waits_ = false;
  return digest_.hex();
}

void Md5Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    worker_waits_ = true;
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    worker_waits_ = false;
    // Stopping returns at once, leaving any queued pieces unhashed.
    if (stopping_) return;
    // The piece is copied and stays queued while it is hashed, keeping its owner alive and hex()
    // waiting.
    const Piece piece = queue_.front();
    hashing_ = true;
    lock.unlock();
    digest_.update(piece.bytes);
    lock.lock();
    hashing_ = false;
    queue_.pop_front();
    queued_bytes_ -= piece.bytes.size();
    if (giver_waits_) given_room_.notify_one();
  }
}

}  // namespace dorvane
