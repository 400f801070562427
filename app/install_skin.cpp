#include "app/install_skin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>

#include "app/embedded_images.h"
#include "core/library_table.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

const char kWindowsFolder[] = "C:\\Windows";

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Writes a fresh file beside the old one and puts it in place in one step. Rewriting
// the library in place would pull the pages from under another running copy of the
// program that has it loaded; this way that copy keeps the file it opened. The fresh
// file is made new (O_EXCL), never through a link (O_NOFOLLOW). Like the plain write,
// a failure is not reported: start-up goes on with what is there.
void replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string fresh = path + "." + std::to_string(getpid());
  // The folder is the user's alone, so a leftover of that name is one of ours.
  unlink(fresh.c_str());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write_all(fd, bytes);
  if (close(fd) == 0 && written && std::rename(fresh.c_str(), path.c_str()) == 0) return;
  unlink(fresh.c_str());
}

}  // namespace

std::int32_t install_skin() {
  // The Windows directory is a folder of the stand-in for drive C, made on the first
  // start. The files go there only while nobody but the user can write to it or any
  // folder above it up to the home: otherwise what the program loads from there
  // could be another user's.
  const std::string windows = to_native_path(kWindowsFolder);
  if (!windows.empty()) {
    mkdir(windows.c_str(), 0700);
    if (is_private_folder(windows)) {
      replace_file(to_native_path(kSkinLibraryPath), skin_library_image);
      replace_file(to_native_path(kSkinFilePath), skin_file_image);
    }
  }
  library_call<lib::kSkinAttachEx>(kSkinFilePath, "");
  return 0;
}

void adjust_skin_aero() {
  library_call<lib::kSkinAdjustAero>(210, 0, 0, 3, 0, 0, 0, 0, 0);
}

}  // namespace dorvane
