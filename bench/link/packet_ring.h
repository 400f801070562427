// A first-in first-out store of packets waiting to leave a link, in slots made once:
// no allocation per packet. A packet is read straight into the slot behind the
// last one and kept by push().
//
//   PacketRing ring(4096);
//   Packet* slot = ring.back_slot();                  // nullptr when full
//   const ssize_t n = read(fd, slot->data, kPacketSlotBytes);
//   ring.push(leave_ns, n);
//   while (const Packet* p = ring.front(); p && p->leave_ns <= now) { write(...); ring.pop(); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorvane::bench {

// Above the links' MTU of 1500 bytes.
inline constexpr int kPacketSlotBytes = 2048;

struct Packet {
  std::int64_t leave_ns = 0;
  int bytes = 0;
  unsigned char data[kPacketSlotBytes];
};

class PacketRing {
 public:
  explicit PacketRing(std::size_t slots) : slots_(slots) {}

  Packet* back_slot() { return count_ == slots_.size() ? nullptr : &slots_[index(count_)]; }
  void push(std::int64_t leave_ns, int bytes) {
    Packet& p = slots_[index(count_)];
    p.leave_ns = leave_ns;
    p.bytes = bytes;
    ++count_;
  }
  const Packet* front() const { return count_ == 0 ? nullptr : &slots_[head_]; }
  void pop() {
    head_ = index(1);
    --count_;
  }

 private:
  std::size_t index(std::size_t offset) const { return (head_ + offset) % slots_.size(); }

  std::vector<Packet> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace dorvane::bench
