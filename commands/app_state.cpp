/*
 * Holds the one global AppState in a function-local static. construct_state creates its
 * downloader, store_facts overwrites the resolve's facts, download_source reads the address, size
 * and MD5 back, and release_state empties every field.
 */
#include "commands/app_state.h"

namespace dorvane {

AppState& app_state() {
  // Created on the first call. The language makes that first initialization thread-safe.
  static AppState state;
  return state;
}

void construct_state() {
  app_state().downloader = std::make_unique<ChunkDownloader>();
}

void release_state() {
  AppState& state = app_state();
  state.download_url.clear();
  // A null downloader is skipped, so release_state may run without construct_state, or run twice.
  if (state.downloader != nullptr) {
    // destroy() is called on the downloader before the object itself is deleted by reset().
    state.downloader->destroy();
    state.downloader.reset();
  }
  state.resolver_reply.clear();
  state.file_name.clear();
  state.file_size.clear();
  state.file_md5.clear();
}

void store_facts(ShareFacts&& facts) {
  AppState& state = app_state();
  state.resolver_reply = std::move(facts.resolver_reply);
  state.file_name = std::move(facts.file_name);
  state.file_size = std::move(facts.file_size);
  state.download_url = std::move(facts.download_url);
  state.file_md5 = std::move(facts.file_md5);
}

DownloadSource download_source() {
  const AppState& state = app_state();
  return {state.download_url, state.file_size, state.file_md5};
}

}  // namespace dorvane
