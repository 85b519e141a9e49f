// hold_file.exe PATH READY RELEASE: another program that holds a file as a running game
// holds its data: PATH is opened for reading with FILE_SHARE_READ only (others may read it,
// nobody may write, rename or delete it). Once the file is open the named event READY is
// signalled and "holding" is written to the standard output; the file is closed when the
// named event RELEASE is signalled (or after a minute, or when the program is ended) and
// the program ends. The events are created when they do not exist yet. Exit code 0, 2 when
// the file cannot be opened, 3 for bad arguments.
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 4) return 3;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, argv[3]);
  if (!ready || !release) return 3;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  SetEvent(ready);
  std::printf("holding\n");
  std::fflush(stdout);
  WaitForSingleObject(release, 60000);
  CloseHandle(file);
  return 0;
}
