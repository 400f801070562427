#include "commands/download_command.h"

#include "commands/app_state.h"
#include "commands/target_name.h"
#include "core/files.h"

namespace dorvane {
namespace {

constexpr std::uint8_t kChunkSizeKb = 20;

// The window the callbacks reach, and the downloader they report on; they are
// plain routines.
WindowOps* current_window = nullptr;
const ChunkDownloader* current_downloader = nullptr;
// The target of the last progress report, so that the name box is looked at
// once per target rather than per report.
Text last_target;

// A text argument is the address of its characters, valid only during the call.
Text text_argument(Word word) {
  const auto* characters = reinterpret_cast<const char*>(word);
  return characters != nullptr ? Text(characters) : Text();
}

std::int32_t int_argument(Word word) {
  return static_cast<std::int32_t>(word);
}

}  // namespace

ProgressWindowScope::ProgressWindowScope(WindowOps& window, const ChunkDownloader& downloader)
    : previous_window_(current_window), previous_downloader_(current_downloader) {
  current_window = &window;
  current_downloader = &downloader;
}

ProgressWindowScope::~ProgressWindowScope() {
  current_window = previous_window_;
  current_downloader = previous_downloader_;
}

void start_download(WindowOps& window, ChunkDownloader& downloader, const DownloadSource& source,
                    TransferDriver* driver) {
  // The window's job as a value: the resolved source into the folder and name
  // of the two boxes.
  DownloadJob job{DownloadJob::Source::kAddress,
                  source.url,
                  window.control_text(Control::编辑框_路径),
                  window.control_text(Control::编辑框_名称),
                  source.size,
                  source.md5};
  if (!file_exists(job.folder)) make_directory(job.folder);
  if (compare_text(source.url, "") == 0) {
    window.message_box(kNoAddressWarning, 0, Text(kNoAddressTitle));
    return;
  }
  app_state().jobs.assign(1, job);
  auto scope = std::make_unique<ProgressWindowScope>(window, downloader);
  last_target.clear();
  downloader.init(&on_progress, &on_finished);
  downloader.set_target(concat_text({job.folder, job.name}));
  downloader.set_source(job.link, "");
  downloader.set_expected(job.expected_size, job.expected_md5);
  downloader.set_chunk_size(kChunkSizeKb);
  if (driver == nullptr) {
    downloader.start();
  } else if (downloader.start_live()) {
    driver->drive(downloader, std::move(scope));
  }
}

Word on_progress(Word target, Word total, Word speed, Word percent) {
  if (current_window != nullptr) {
    // The name actually used, when the asked one held a file of someone else;
    // looked at once per target, not per report.
    const Text path = text_argument(target);
    if (path != last_target) {
      last_target = path;
      const Text name = file_name_of(path);
      if (current_window->control_text(Control::编辑框_名称) != name) {
        current_window->set_control_text(Control::编辑框_名称, name);
      }
    }
    show_progress(*current_window, text_argument(target), static_cast<std::int64_t>(total),
                  int_argument(speed), int_argument(percent));
  }
  return 0;
}

Word on_finished(Word, Word, Word message, Word) {
  if (current_window != nullptr) current_window->message_box(text_argument(message), 0);
  return 0;
}

void show_progress(WindowOps& window, const Text& target, std::int64_t total, std::int32_t speed,
                   std::int32_t percent) {
  ProgressReport report;
  report.target = target;
  report.total = total;
  report.done = current_downloader != nullptr ? current_downloader->position() : 0;
  report.speed = speed;
  report.percent = percent;
  report.checking = speed == kCheckingSpeed;
  window.show_progress(report);
}

void WindowOps::show_progress(const ProgressReport& report) {
  set_progress_position(Control::进度条1, report.percent);
  const Text size = std::to_string(report.total);
  const Text percent = to_text(report.percent);
  if (report.checking) {
    set_control_text(Control::透明标签1,
                     concat_text({report.target, "\r\n文件尺寸：", size, "Bit\r\n校验进度：",
                                  percent, "%\r\n正在校验已下载的部分……"}));
    return;
  }
  set_control_text(Control::透明标签1,
                   concat_text({report.target, "\r\n文件尺寸：", size, "Bit\r\n下载进度：", percent,
                                "%\r\n下载速度：", to_text(report.speed), " KB/S"}));
}

}  // namespace dorvane
