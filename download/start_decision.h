// How a download starts, decided from what lies under the target's name and
// what is known of the remote file. Pure: the caller looks at the folder (a
// NameProbe) and acts on the decision.
//
//   What is under the name               Decision
//   nothing (a stale control file too)   kStartFresh: create it and its control file, from 0
//   a regular file + matching control    kResume: from the recorded length (own partial or complete)
//   a regular file, no control file,     kCheckExisting: hash it; equal MD5 -> complete
//     length = expected size, MD5 known    without a transfer, else the next free name
//   a regular file, no control file      kTryNextName (a file of someone else)
//   own file, remote changed             kTryNextName (the old partial is left alone)
//   own file longer than the remote one  kTryNextName
//   a link, folder, FIFO, device         kRefuse ("not a regular file")
//   unreachable (name too long, ...)     kRefuse
//
// A control file counts only when it proves the file beside it the program's
// own (the probe's job, control_mark.h); any other is as good as none.
// "Matching" means the remote file has not changed: see remote_changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "download/control_file.h"

namespace dorvane {

// What is known of the remote file now; a validator only after the first reply.
struct RemoteFacts {
  std::string host;                  // host[:port] of the download address
  std::string path;                  // its path, without the query
  std::optional<std::int64_t> size;  // expected size, when known
  std::string md5;                   // from the resolver; used only when is_usable_md5
  std::string etag;                  // of a reply, or ""
  std::string last_modified;         // of a reply, or ""
};

enum class ValidatorMatch { kSame, kDifferent, kNotComparable };

// Compares a recorded validator with a reply's. ETags first, when both sides
// have one, by the weak comparison (a "W/" prefix ignored); else Last-Modified,
// when both have one, as exact texts. Blanks around a value do not count.
ValidatorMatch compare_validators(const ControlRecord& recorded, const RemoteFacts& reply);

// True when the control file describes another remote file than the facts: an
// MD5, a size or a validator known on both sides differs. When neither an MD5
// nor a validator can vouch for the file, a different path counts as a change
// too (the host alone may change between mirrors).
bool remote_changed(const ControlRecord& recorded, const RemoteFacts& facts);

enum class TargetKind {
  kAbsent,
  kRegular,
  kNotRegular,   // a link (dangling or not), folder, FIFO, device or socket
  kUnreachable,  // could not be looked at: name too long, folder missing, refused
};

// What a probe found under one name.
struct NameState {
  TargetKind kind = TargetKind::kAbsent;
  std::int64_t length = 0;               // for kRegular
  std::optional<ControlRecord> control;  // a readable control file of ours, else nothing
};

enum class StartAction { kStartFresh, kResume, kCheckExisting, kTryNextName, kRefuse };

enum class StartReason {
  kAbsent,      // nothing under the name
  kOwnPartial,  // our control file, same remote file
  kForeignSameSize,
  kForeign,        // no control file of ours
  kChangedRemote,  // our control file, but the remote file changed
  kOwnTooLong,     // ours, yet longer than the remote file
  kNotRegular,
  kUnreachable,
  kNoFreeName,  // every numbered name was taken
};

struct StartDecision {
  StartAction action;
  StartReason reason;
  bool operator==(const StartDecision&) const = default;
};

StartDecision decide_start(const NameState& state, const RemoteFacts& facts);

// The first name to use: the name itself (number 0), then "NAME (1).ext",
// "NAME (2).ext", ... A numbered name is taken when it is free or holds our own
// partial of the same remote file (kStartFresh or kResume); anything else there
// is passed over, never checked or refused. An unreachable numbered name ends
// the search (a longer one will not do better). Begin at `first_number` 1 when
// the name itself has been ruled out (an existing file whose MD5 differed).
struct StartChoice {
  int number = 0;
  Text name;
  StartDecision decision;
};
using NameProbe = std::function<NameState(const Text& name)>;
inline constexpr int kMaxNameNumber = 9999;
StartChoice choose_start(std::string_view name, const RemoteFacts& facts, const NameProbe& probe,
                         int first_number = 0);

}  // namespace dorvane
