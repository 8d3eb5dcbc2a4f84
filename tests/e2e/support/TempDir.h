#pragma once

// A folder of its own under /tmp for one test's files, removed with the files named through it.

#include <string>
#include <vector>

namespace e2e {

class TempDir {
 public:
  // prefix: the folder's name before the random part, e.g. "e2e-contact".
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder; "" when it could not be made.
  const std::string& path() const { return path_; }
  // The path of a file in the folder, removed with the folder.
  std::string file(const std::string& name);

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace e2e
