// The program's global record, alive from start-up to the end sequence: what
// the last resolve found, and the downloads asked for.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "commands/download_command.h"
#include "commands/download_job.h"
#include "commands/resolve_command.h"
#include "core/text.h"

namespace dorvane {

// A download asked for, and how it ended once it has.
struct JobEntry {
  DownloadJob job;
  std::optional<JobOutcome> outcome;  // empty while it runs
};

struct AppState {
  Text download_url;
  // The downloads asked for, as values: the window's one is its last 下载
  // (the window runs it); dorvane-get's single download likewise.
  std::vector<JobEntry> jobs;
  Text resolver_reply;
  Text file_name;
  Text file_size;
  Text file_md5;
};

AppState& app_state();

// Readies the state for a run.
void construct_state();
// The shutdown routine: frees everything the state holds.
void release_state();

// Keeps what a resolve found, replacing what the last one left; a failed resolve
// leaves empty facts, so that no earlier address is downloaded by mistake.
void store_facts(ShareFacts&& facts);
// The address, size and MD5 of the last resolve, for the download command.
DownloadSource download_source();

}  // namespace dorvane
