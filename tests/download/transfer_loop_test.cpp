// The loop's reports of tasks that end in the same turn, when one report ends
// or destroys another of them.
#include "download/transfer_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_network.h"

namespace dorvane {
namespace {

// A task that ends at its first pass and counts its reports.
class EndingTask final : public LoopTask {
 public:
  explicit EndingTask(TransferLoop& loop) : loop_(loop) { loop_.add(*this); }
  ~EndingTask() { loop_.remove(*this); }
  bool advance(std::int64_t) override { return true; }
  std::int64_t due_ms() const override { return 0; }
  void finish() override {
    ++finished;
    if (on_finish) on_finish();
  }

  int finished = 0;
  std::function<void()> on_finish;

 private:
  TransferLoop& loop_;
};

struct LoopFixture {
  testing::FakeClock clock;
  std::shared_ptr<testing::FakeNetwork> network = std::make_shared<testing::FakeNetwork>(
      clock, [](const RangeAsk&, int) { return testing::FakeReply{}; });
  TransferLoop loop{clock, network};
};

TEST(TransferLoop, AReportThatTakesAnotherEndedTaskOutLeavesItUntold) {
  LoopFixture f;
  EndingTask first(f.loop);
  EndingTask second(f.loop);
  // As the owner of a task does when it destroys it.
  first.on_finish = [&] { f.loop.remove(second); };
  f.loop.turn();
  EXPECT_EQ(first.finished, 1);
  EXPECT_EQ(second.finished, 0);
  EXPECT_TRUE(f.loop.idle());
}

TEST(TransferLoop, AReportThatRunsAnotherEndedTaskToItsEndHearsItsReportFirst) {
  LoopFixture f;
  EndingTask first(f.loop);
  EndingTask second(f.loop);
  int second_told_before_run_returned = -1;
  first.on_finish = [&] {
    f.loop.run(second);
    second_told_before_run_returned = second.finished;
  };
  f.loop.turn();
  EXPECT_EQ(second_told_before_run_returned, 1);
  EXPECT_EQ(second.finished, 1) << "told once";
}

}  // namespace
}  // namespace dorvane
