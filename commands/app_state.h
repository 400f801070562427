// The program's global record, alive from start-up to the end sequence: what
// the last resolve found, and the one downloader.
#pragma once

#include <memory>
#include <optional>

#include "commands/download_command.h"
#include "commands/resolve_command.h"
#include "core/text.h"
#include "download/chunk_downloader.h"

namespace dorvane {

struct AppState {
  Text download_url;
  std::unique_ptr<ChunkDownloader> downloader;  // the one downloader, never replaced
  Text resolver_reply;
  Text file_name;
  Text file_size;
  Text file_md5;
};

AppState& app_state();

// Creates the downloader into the state.
void construct_state();
// The shutdown routine: frees everything the state holds.
void release_state();

// Keeps what a resolve found, replacing what the last one left; a failed resolve
// leaves empty facts, so that no earlier address is downloaded by mistake.
void store_facts(ShareFacts&& facts);
// The address, size and MD5 of the last resolve, for the download command.
DownloadSource download_source();

}  // namespace dorvane
