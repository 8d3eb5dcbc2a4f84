/*
 * Makes a uniquely named folder and, on destruction, removes the handed-out files first, since
 * rmdir takes only an empty folder.
 */
#include "e2e/support/TempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace e2e {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the random part over the Xs in place.
  if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  for (const std::string& file : files_) std::remove(file.c_str());
  if (!path_.empty()) rmdir(path_.c_str());
}

std::string TempDir::file(const std::string& name) {
  files_.push_back(path_ + "/" + name);
  return files_.back();
}

}  // namespace e2e
