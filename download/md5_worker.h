// An MD5 computed on a thread of its own, in the order the bytes are given, so
// that checking a download costs the transfer little time where a processor
// core is to spare. The bytes stay with their owner until they are hashed;
// add() waits while more than kMaxQueued bytes are still to be hashed, which
// bounds the memory it holds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "core/text.h"
#include "download/md5_digest.h"

namespace dorvane {

class Md5Worker {
 public:
  static constexpr std::size_t kMaxQueued = 16 * 1024 * 1024;

  Md5Worker();
  ~Md5Worker();  // drops what is still queued
  Md5Worker(const Md5Worker&) = delete;
  Md5Worker& operator=(const Md5Worker&) = delete;

  // `bytes` lie inside `owner`, which is kept until they are hashed.
  void add(std::shared_ptr<const Bytes> owner, std::span<const std::uint8_t> bytes);
  // The digest of every byte added, once they are all hashed (32 lower-case hex digits).
  std::string hex();

 private:
  struct Piece {
    std::shared_ptr<const Bytes> owner;
    std::span<const std::uint8_t> bytes;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable work_;        // the worker waits for pieces
  std::condition_variable given_room_;  // add() and hex() wait for the worker
  bool worker_waits_ = false;
  bool giver_waits_ = false;
  std::deque<Piece> queue_;
  std::size_t queued_bytes_ = 0;
  bool hashing_ = false;
  bool stopping_ = false;
  Md5Digest digest_;  // only the worker touches it while it hashes
  std::thread thread_;
};

}  // namespace dorvane
