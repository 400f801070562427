/*
 * Tests how a download's start is decided from what lies under a target name and what the resolver
 * says of the remote file. decide_start judges one NameState against RemoteFacts.
 * compare_validators weighs ETag and Last-Modified. choose_start asks a probe callback about the
 * plain name and then numbered names until one gives a decision other than trying the next name.
 * The helpers build a baseline remote description and a control record that agrees with it, and
 * each case changes only the field it is about. FakeFolder serves name states from a map and notes
 * every name asked, so a test can check that the search stopped at its choice.
 */
#include "download/start_decision.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace dorvane {
namespace {

using enum StartAction;
using enum StartReason;

// Two distinct digests: the first is carried by both the baseline facts and our record, and the
// other marks a remote or a record that has changed.
const std::string kMd5 = "5f363e0e58a95f06cbe9bbc662c5dfb6";
const std::string kOtherMd5 = "d41d8cd98f00b204e9800998ecf8427e";
// Cases at kSize - 1, kSize and kSize + 1 probe the length boundaries on either side of this
// value.
constexpr std::int64_t kSize = 50000;

// The remote file as the resolver describes it before the first reply.
RemoteFacts facts() {
  // Both validator fields are empty here, so by default no ETag or date can flag a change; cases
  // that need one set it.
  return {"cdn.example.com", "/files/a.zip", kSize, kMd5, "", ""};
}
// The control file our own earlier start of the same download left.
ControlRecord own() {
  // Agrees with facts() in host, path, size and MD5, and records the ETag "v1" that the ETag cases
  // compare against; the trailing optional is left empty.
  return {"cdn.example.com", "/files/a.zip", kSize, kMd5, "\"v1\"", "", std::nullopt};
}

// Under the name without a length: nothing, a link or the like, or unreachable.
NameState entry(TargetKind kind, std::optional<ControlRecord> control = std::nullopt) {
  // Length 0 because absent, non-regular and unreachable entries have no length; a control record
  // may still be given, as in the stale case, to show it does not count.
  return {kind, 0, std::move(control)};
}
// A regular file of the given length; without a control record it counts as foreign.
NameState file(std::int64_t length, std::optional<ControlRecord> control = std::nullopt) {
  return {TargetKind::kRegular, length, std::move(control)};
}

// Copies own() and applies one change through the lambda, so each case shows only what differs
// from the baseline.
template <class Change>
ControlRecord own_with(Change change) {
  ControlRecord record = own();
  change(record);
  return record;
}
template <class Change>
RemoteFacts facts_with(Change change) {
  RemoteFacts changed = facts();
  change(changed);
  return changed;
}

TEST(StartDecisionTest, EverySituationUnderTheName) {
  struct Case {
    const char* situation;
    NameState state;
    RemoteFacts facts;
    StartDecision expected;
  };
  // A stale record beside an absent name is ignored. A file of exactly kSize is still resumed,
  // while kSize + 1 is too long even when the remote size is unknown, because the recorded size
  // decides. MD5 is compared regardless of case. A host change is accepted but a path change is
  // not unless MD5 vouches. A foreign file of the same length is checked only when a usable MD5 is
  // known, and this table expects "M" not to be one. Non-regular entries are refused even with our
  // record.
  const Case cases[] = {
      {"absent", entry(TargetKind::kAbsent), facts(), {kStartFresh, kAbsent}},
      {"absent, stale control file",
       entry(TargetKind::kAbsent, own()),
       facts(),
       {kStartFresh, kAbsent}},
      {"own partial", file(30000, own()), facts(), {kResume, kOwnPartial}},
      {"own, still empty", file(0, own()), facts(), {kResume, kOwnPartial}},
      {"own complete", file(kSize, own()), facts(), {kResume, kOwnPartial}},
      {"own, longer than the remote file",
       file(kSize + 1, own()),
       facts(),
       {kTryNextName, kOwnTooLong}},
      {"own, longer than the recorded size, size now unknown",
       file(kSize + 1, own()),
       facts_with([](RemoteFacts& f) { f.size.reset(); }),
       {kTryNextName, kOwnTooLong}},
      {"own, resolver MD5 in upper case",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.md5 = "5F363E0E58A95F06CBE9BBC662C5DFB6"; }),
       {kResume, kOwnPartial}},
      {"own, nothing known of size or MD5 on either side",
       file(30000, own_with([](ControlRecord& r) {
              // Nothing is known of size or MD5 on either side, so nothing can disagree and the
              // partial is still resumed.
              r.size.reset();
              r.md5.clear();
            })),
       facts_with([](RemoteFacts& f) {
         f.size.reset();
         f.md5.clear();
       }),
       {kResume, kOwnPartial}},
      {"own, mirror host changed",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.host = "mirror.example.com"; }),
       {kResume, kOwnPartial}},
      {"foreign, same length, MD5 known", file(kSize), facts(), {kCheckExisting, kForeignSameSize}},
      {"foreign, same length, no MD5",
       file(kSize),
       facts_with([](RemoteFacts& f) { f.md5 = "M"; }),
       {kTryNextName, kForeign}},
      {"foreign, size unknown",
       file(kSize),
       facts_with([](RemoteFacts& f) { f.size.reset(); }),
       {kTryNextName, kForeign}},
      {"foreign, shorter", file(kSize - 1), facts(), {kTryNextName, kForeign}},
      {"foreign, longer", file(kSize + 1), facts(), {kTryNextName, kForeign}},
      {"foreign, empty", file(0), facts(), {kTryNextName, kForeign}},
      {"changed remote: size",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.size = kSize + 1; }),
       {kTryNextName, kChangedRemote}},
      {"changed remote: MD5",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.md5 = kOtherMd5; }),
       {kTryNextName, kChangedRemote}},
      {"changed remote: ETag of the first reply",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.etag = "\"v2\""; }),
       {kTryNextName, kChangedRemote}},
      {"same ETag",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.etag = "\"v1\""; }),
       {kResume, kOwnPartial}},
      {"changed remote: path, with nothing else to vouch",
       file(30000, own_with([](ControlRecord& r) {
              // With MD5 and ETag gone from the record and MD5 gone from the reply, only the path
              // is left to compare, and its change alone marks the remote as changed.
              r.md5.clear();
              r.etag.clear();
            })),
       facts_with([](RemoteFacts& f) {
         f.md5.clear();
         f.path = "/files/b.zip";
       }),
       {kTryNextName, kChangedRemote}},
      {"path changed, MD5 vouches",
       file(30000, own()),
       facts_with([](RemoteFacts& f) { f.path = "/files/b.zip"; }),
       {kResume, kOwnPartial}},
      {"a link or other non-regular entry",
       entry(TargetKind::kNotRegular, own()),
       facts(),
       {kRefuse, kNotRegular}},
      {"unreachable", entry(TargetKind::kUnreachable), facts(), {kRefuse, kUnreachable}},
  };
  for (const Case& c : cases) {
    // The trace names the situation in any failure below it; action and reason are checked apart
    // so a failure shows which of them went wrong.
    SCOPED_TRACE(c.situation);
    const StartDecision decision = decide_start(c.state, c.facts);
    EXPECT_EQ(decision.action, c.expected.action);
    EXPECT_EQ(decision.reason, c.expected.reason);
  }
}

// An ETag on both sides decides alone, ignoring a W/ prefix and surrounding blanks but not letter
// case. When either side lacks an ETag, the dates decide. With nothing usable on one side, or an
// ETag facing only a date, the result is kNotComparable.
TEST(StartDecisionTest, ValidatorsCompareETagsFirstThenLastModified) {
  struct Case {
    const char* situation;
    std::string recorded_etag, recorded_date, etag, date;
    ValidatorMatch expected;
  };
  // Two dates one day apart; only their equality matters to the cases.
  const std::string date = "Thu, 18 Jan 2024 08:00:00 GMT";
  const std::string later = "Fri, 19 Jan 2024 08:00:00 GMT";
  const Case cases[] = {
      {"same ETag", "\"a\"", "", "\"a\"", "", ValidatorMatch::kSame},
      {"other ETag", "\"a\"", "", "\"b\"", "", ValidatorMatch::kDifferent},
      {"ETags are case-sensitive", "\"a\"", "", "\"A\"", "", ValidatorMatch::kDifferent},
      {"weak and strong forms", "W/\"a\"", "", "\"a\"", "", ValidatorMatch::kSame},
      {"blanks around", " \"a\" ", "", "\"a\"", "", ValidatorMatch::kSame},
      {"ETag decides over a date", "\"a\"", date, "\"a\"", later, ValidatorMatch::kSame},
      {"ETag differs, same date", "\"a\"", date, "\"b\"", date, ValidatorMatch::kDifferent},
      {"same date", "", date, "", date, ValidatorMatch::kSame},
      {"later date", "", date, "", later, ValidatorMatch::kDifferent},
      {"date when only one side has an ETag", "\"a\"", date, "", later, ValidatorMatch::kDifferent},
      {"nothing recorded", "", "", "\"a\"", date, ValidatorMatch::kNotComparable},
      {"nothing in the reply", "\"a\"", date, "", "", ValidatorMatch::kNotComparable},
      {"ETag against date only", "\"a\"", "", "", date, ValidatorMatch::kNotComparable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // Each case starts from matching records and overwrites only the two validator fields on each
    // side, so nothing else can make them differ.
    ControlRecord recorded = own();
    recorded.etag = c.recorded_etag;
    recorded.last_modified = c.recorded_date;
    RemoteFacts reply = facts();
    reply.etag = c.etag;
    reply.last_modified = c.date;
    EXPECT_EQ(compare_validators(recorded, reply), c.expected);
  }
}

// A folder of names for choose_start; every name asked for is noted.
class FakeFolder {
 public:
  // A later put for the same name replaces the earlier state.
  void put(const Text& name, NameState state) { names_[name] = std::move(state); }
  // The returned probe captures this, so the folder must outlive it. Names not put read as absent,
  // and every call is appended to asked_, repeats included.
  NameProbe probe() {
    return [this](const Text& name) {
      asked_.push_back(name);
      const auto found = names_.find(name);
      return found == names_.end() ? entry(TargetKind::kAbsent) : found->second;
    };
  }
  // Public so a test can read the last name probed.
  std::vector<Text> asked_;

 private:
  std::map<Text, NameState> names_;
};

// first_number 1 starts the search at the first numbered name, as the "checked and different" case
// shows. Under a numbered name, a same-size foreign file and a non-regular entry are passed over,
// though under the plain name they give a check or a refusal. An unreachable numbered name still
// ends the search with a refusal.
TEST(StartDecisionTest, ChoosesTheFirstFreeNameOrOurOwnPartialThere) {
  // A record whose MD5 differs from the facts, so decide_start sees a changed remote and moves on
  // to the next name.
  const ControlRecord changed = own_with([](ControlRecord& r) { r.md5 = kOtherMd5; });
  struct Case {
    const char* situation;
    std::map<Text, NameState> folder;
    int first_number;
    Text name;
    StartDecision decision;
  };
  const Case cases[] = {
      {"the name is free", {}, 0, "a.zip", {kStartFresh, kAbsent}},
      {"our partial", {{"a.zip", file(10, own())}}, 0, "a.zip", {kResume, kOwnPartial}},
      {"a file to check first",
       {{"a.zip", file(kSize)}},
       0,
       "a.zip",
       {kCheckExisting, kForeignSameSize}},
      {"a link is refused, not stepped around",
       {{"a.zip", entry(TargetKind::kNotRegular)}},
       0,
       "a.zip",
       {kRefuse, kNotRegular}},
      {"someone else's file", {{"a.zip", file(7)}}, 0, "a (1).zip", {kStartFresh, kAbsent}},
      {"checked and different", {{"a.zip", file(kSize)}}, 1, "a (1).zip", {kStartFresh, kAbsent}},
      {"changed remote, then taken numbers",
       {{"a.zip", file(10, changed)},
        {"a (1).zip", file(kSize)},
        {"a (2).zip", entry(TargetKind::kNotRegular)},
        {"a (3).zip", file(10, changed)}},
       0,
       "a (4).zip",
       {kStartFresh, kAbsent}},
      {"our partial under a number is resumed",
       {{"a.zip", file(10, changed)}, {"a (1).zip", file(7)}, {"a (2).zip", file(20, own())}},
       0,
       "a (2).zip",
       {kResume, kOwnPartial}},
      {"a numbered name that cannot be reached ends the search",
       {{"a.zip", file(7)}, {"a (1).zip", entry(TargetKind::kUnreachable)}},
       0,
       "a (1).zip",
       {kRefuse, kUnreachable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    FakeFolder folder;
    for (const auto& [name, state] : c.folder) folder.put(name, state);
    const StartChoice choice = choose_start("a.zip", facts(), folder.probe(), c.first_number);
    EXPECT_EQ(choice.name, c.name);
    EXPECT_EQ(choice.decision, c.decision);
    // The last name probed must be the chosen one: the search stops as soon as a name decides.
    EXPECT_EQ(folder.asked_.back(), c.name);  // nothing looked at beyond the choice
  }
}

// Every name holds a foreign 7-byte file, so each is tried in turn; first_number is left at its
// default.
TEST(StartDecisionTest, GivesUpWhenEveryNumberedNameIsTaken) {
  int asked = 0;
  const StartChoice choice = choose_start("a.zip", facts(), [&](const Text&) {
    ++asked;
    return file(7);
  });
  EXPECT_EQ(choice.decision, (StartDecision{kRefuse, kNoFreeName}));
  // Counting the plain name, kMaxNameNumber + 1 names are probed before the search gives up with
  // kNoFreeName.
  EXPECT_EQ(asked, kMaxNameNumber + 1);
}

}  // namespace
}  // namespace dorvane
