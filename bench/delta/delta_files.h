// delta_files.h - the delta benchmark's walk over the machine's package files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Regular files below dir (symbolic links left out, sorted by name, at least 1 KiB and
// below 64 MiB each), appended to out until *total reaches limit.
void DeltaCollect(const std::string &dir, std::vector<std::string> *out, uint64_t *total,
                  uint64_t limit);

// Size of a file, 0 when it does not exist.
uint64_t DeltaFileSize(const std::string &path);
