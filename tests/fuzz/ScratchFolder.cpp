/*
 * Keeps a process-wide map from name to folder, filled on first request and cleared from disk by
 * one exit handler.
 */
#include "ScratchFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct Folder {
  std::string path;
  std::vector<std::string> files;
};

std::map<std::string, Folder>& folders() {
  // Never deleted, so the map still exists when the exit handler walks it.
  static auto* all = new std::map<std::string, Folder>();
  return *all;
}

void removeFolders() {
  for (const auto& [name, folder] : folders()) {
    for (const std::string& file : folder.files) std::remove((folder.path + "/" + file).c_str());
    // Removes only an empty folder: a file missing from the list keeps it on disk.
    rmdir(folder.path.c_str());
  }
}

}  // namespace

const std::string& scratchFolder(const char* name, const char* const* files, int fileCount) {
  auto found = folders().find(name);
  if (found != folders().end()) return found->second.path;
  std::string shm = std::string("/dev/shm/fuzz-") + name + "-XXXXXX";
  std::string tmp = std::string("/tmp/fuzz-") + name + "-XXXXXX";
  const char* dir = mkdtemp(&shm[0]);
  if (dir == nullptr) dir = mkdtemp(&tmp[0]);
  if (dir == nullptr) std::abort();
  // Tested before the insertion below, so only the first folder registers the handler.
  if (folders().empty()) std::atexit(removeFolders);
  Folder& folder = folders()[name];
  folder.path = dir;
  folder.files.assign(files, files + fileCount);
  return folder.path;
}
