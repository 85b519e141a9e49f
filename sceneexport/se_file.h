// File services of the export core (backends in posix/ and win32/). Paths are 8-bit
// texts with backslashes as on Windows; the posix backend turns them into slashes.
#pragma once

#include <cstddef>
#include <cstdio>

// Opens a file with an fopen mode ("rb", "wb"); null on failure.
std::FILE *SE_FileOpen(const char *path, const char *mode);
// 1 when the path names an existing file.
int SE_FileExists(const char *path);
// 1 when the file exists and is read-only.
int SE_FileIsReadOnly(const char *path);
// Makes the file writable; 1 on success.
int SE_FileClearReadOnly(const char *path);
// Deletes the file; 1 on success.
int SE_FileRemove(const char *path);
// Writes size bytes as the whole new contents of the file: into a new file beside it,
// which is then renamed over the old one, so a reader sees the old file or the new one,
// never a part. Returns 1; 0 when the file could not be replaced (the old one, if any,
// is left as it was, and no new file stays behind).
int SE_FileReplace(const char *path, const void *data, size_t size);
