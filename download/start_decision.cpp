/*
 * Decides how a download begins at a target name. compare_validators and remote_changed test a
 * control record against the server's current facts, decide_start turns one name's probed state
 * into an action and a reason, and choose_start walks the bare name and then numbered names until
 * one is taken.
 */
#include "download/start_decision.h"

#include "download/md5_digest.h"
#include "download/target_names.h"

namespace dorvane {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // All blanks, or empty, gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view opaque_tag(std::string_view etag) {
  etag = trimmed(etag);
  // Dropping the weak prefix lets W/"x" match "x".
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  return etag;
}

bool both_known(std::string_view a, std::string_view b) {
  return !trimmed(a).empty() && !trimmed(b).empty();
}

ValidatorMatch match(bool same) {
  return same ? ValidatorMatch::kSame : ValidatorMatch::kDifferent;
}

}  // namespace

ValidatorMatch compare_validators(const ControlRecord& recorded, const RemoteFacts& reply) {
  // ETags win; Last-Modified is compared only when one side lacks an ETag.
  if (both_known(recorded.etag, reply.etag)) {
    return match(opaque_tag(recorded.etag) == opaque_tag(reply.etag));
  }
  if (both_known(recorded.last_modified, reply.last_modified)) {
    return match(trimmed(recorded.last_modified) == trimmed(reply.last_modified));
  }
  return ValidatorMatch::kNotComparable;
}

bool remote_changed(const ControlRecord& recorded, const RemoteFacts& facts) {
  const bool md5_known = is_usable_md5(recorded.md5) && is_usable_md5(facts.md5);
  if (md5_known && !same_md5(recorded.md5, facts.md5)) return true;
  if (recorded.size && facts.size && *recorded.size != *facts.size) return true;
  const ValidatorMatch validators = compare_validators(recorded, facts);
  if (validators == ValidatorMatch::kDifferent) return true;
  // Without both MD5s and without comparable validators, a different recorded path counts as a
  // change.
  return !md5_known && validators == ValidatorMatch::kNotComparable && recorded.path != facts.path;
}

StartDecision decide_start(const NameState& state, const RemoteFacts& facts) {
  using enum StartAction;
  using enum StartReason;
  switch (state.kind) {
    case TargetKind::kAbsent:
      return {kStartFresh, kAbsent};
    case TargetKind::kNotRegular:
      return {kRefuse, kNotRegular};
    case TargetKind::kUnreachable:
      return {kRefuse, kUnreachable};
    case TargetKind::kRegular:
      break;
  }
  if (!state.control) {
    // A file with no control record is checked only when its length equals the server's size and
    // the server gave a usable MD5.
    const bool checkable = facts.size && state.length == *facts.size && is_usable_md5(facts.md5);
    return checkable ? StartDecision{kCheckExisting, kForeignSameSize}
                     : StartDecision{kTryNextName, kForeign};
  }
  if (remote_changed(*state.control, facts)) return {kTryNextName, kChangedRemote};
  // The server's size wins, and the recorded size stands in when the server gave none. A file of
  // 120 bytes against a size of 100 is too long.
  const std::optional<std::int64_t> size = facts.size ? facts.size : state.control->size;
  if (size && state.length > *size) return {kTryNextName, kOwnTooLong};
  return {kResume, kOwnPartial};
}

StartChoice choose_start(std::string_view name, const RemoteFacts& facts, const NameProbe& probe,
                         int first_number) {
  for (int number = first_number; number <= kMaxNameNumber; ++number) {
    Text candidate = number == 0 ? Text(name) : numbered_name(name, number);
    const StartDecision decision = decide_start(probe(candidate), facts);
    // The bare name accepts a refusal or a check as well; a numbered name accepts only a fresh
    // start, a resume or an unreachable refusal, so other numbered files are passed over.
    const bool take = number == 0 ? decision.action != StartAction::kTryNextName
                                  : decision.action == StartAction::kStartFresh ||
                                        decision.action == StartAction::kResume ||
                                        decision.reason == StartReason::kUnreachable;
    if (take) return {number, std::move(candidate), decision};
  }
  // Every number through kMaxNameNumber was passed over.
  return {0, Text(name), {StartAction::kRefuse, StartReason::kNoFreeName}};
}

}  // namespace dorvane
