#include "download/md5_worker.h"

namespace dorvane {

Md5Worker::Md5Worker() : thread_([this] { run(); }) {}

Md5Worker::~Md5Worker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Md5Worker::add(std::shared_ptr<const Bytes> owner, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_bytes_ < kMaxQueued; });
  queue_.push_back({std::move(owner), bytes});
  queued_bytes_ += bytes.size();
  changed_.notify_all();
}

std::string Md5Worker::hex() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !hashing_; });
  return digest_.hex();
}

void Md5Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Piece piece = queue_.front();
    hashing_ = true;
    lock.unlock();
    digest_.update(piece.bytes);
    lock.lock();
    hashing_ = false;
    queue_.pop_front();
    queued_bytes_ -= piece.bytes.size();
    changed_.notify_all();
  }
}

}  // namespace dorvane
