#pragma once

#include <string>

// A folder of the process's own for the files one fuzz target writes at every input, in memory
// where the machine has one (/dev/shm; else /tmp): the logs are synced at every save, which on disk
// would slow the target to a crawl. Made once per name; the files named are removed with it when the
// process exits.
const std::string& scratchFolder(const char* name, const char* const* files, int fileCount);
