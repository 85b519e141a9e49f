// File services of the export core (backends in posix/ and win32/). Paths are 8-bit
// texts with backslashes as on Windows; the posix backend turns them into slashes.
#pragma once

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
