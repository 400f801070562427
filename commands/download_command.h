// The download command: the click on 下载 and the two callbacks that show a running
// transfer's progress in 进度条1 and 透明标签1 and its outcome in a message box.
#pragma once

#include <cstdint>
#include <memory>

#include "commands/window_ops.h"
#include "core/library_table.h"
#include "core/text.h"
#include "download/chunk_downloader.h"

namespace dorvane {

// The warning of a download without a resolved address, and its title.
inline constexpr char kNoAddressWarning[] = "下载地址不正确，请检查地址是否已经解析！";
inline constexpr char kNoAddressTitle[] = "友情提醒：";

// While it lives, on_progress and on_finished reach this window, and report
// the bytes on disk of this downloader.
class ProgressWindowScope {
 public:
  ProgressWindowScope(WindowOps& window, const ChunkDownloader& downloader);
  ~ProgressWindowScope();
  ProgressWindowScope(const ProgressWindowScope&) = delete;
  ProgressWindowScope& operator=(const ProgressWindowScope&) = delete;

 private:
  WindowOps* previous_window_;
  const ChunkDownloader* previous_downloader_;
};

// Drives a transfer that start_download has started live, from an event loop.
class TransferDriver {
 public:
  virtual ~TransferDriver() = default;
  // `scope` has to live until the transfer has ended.
  virtual void drive(ChunkDownloader& downloader, std::unique_ptr<ProgressWindowScope> scope) = 0;
};

// What the resolver said of the file to download.
struct DownloadSource {
  Text url;
  Text size;  // may be empty
  Text md5;   // may be empty; a usable one is checked at the end
};

// Creates the folder of 编辑框_路径 when it is missing, then downloads the source
// into that folder + the name of 编辑框_名称 with 20 KB chunks (or a numbered name
// beside it, shown in 编辑框_名称, when the name holds a file of someone else).
// Warns and does nothing more when the address is empty. Without a driver it
// returns when the transfer has ended; with one it returns once the transfer
// runs, and the driver takes over.
void start_download(WindowOps& window, ChunkDownloader& downloader, const DownloadSource& source,
                    TransferDriver* driver = nullptr);

// The ProgressCallback and FinishCallback handed to the downloader. They reach the
// window that start_download was given, and do nothing outside a start_download.
Word on_progress(Word target, Word total, Word speed, Word percent);
Word on_finished(Word url, Word status, Word message, Word percent);

// Hands a progress report, with the bytes on disk of the downloader that
// start_download runs, to the window's show_progress: by default the bar at
// percent and the label's four lines: path, size, percent, speed. While the
// bytes on disk are checked (speed kCheckingSpeed) the last line says so.
void show_progress(WindowOps& window, const Text& target, std::int64_t total, std::int32_t speed,
                   std::int32_t percent);

}  // namespace dorvane
