#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How a log file was replaced by a new image.
enum class FileReplace { Written, NotOpened, Failed };

// Writes the image to a new owner-only file beside `path`, syncs it and renames it over `path` in
// one step: a write that fails, or a process killed or a power cut in the middle of it, leaves the
// previous file as it was. NotOpened: no temporary file could be made; Failed: it could not be
// written or renamed (and is removed). *error receives the errno of the failure.
FileReplace replaceFile(const std::string& path, const uint8_t* image, size_t size, int* error);
