#include "logs/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool writeAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(fd, bytes + done, count - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

FileReplace replaceFile(const std::string& path, const uint8_t* image, size_t size, int* error) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    *error = errno;
    return FileReplace::NotOpened;
  }
  bool written = writeAll(fd, image, size) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = errno;
    ::unlink(temporary.c_str());
    return FileReplace::Failed;
  }
  *error = 0;
  return FileReplace::Written;
}
