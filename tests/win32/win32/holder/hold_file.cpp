// hold_file.exe PATH READY RELEASE: another program that holds a file as a running game
// holds its data: PATH is opened for reading with FILE_SHARE_READ only (others may read it,
// nobody may write, rename or delete it). The named event READY is signalled once the file
// is open; the file is closed when the named event RELEASE is signalled (or after a minute)
// and the program ends. Exit code 0, 2 when the file cannot be opened, 3 for bad arguments.
#include <windows.h>

int main(int argc, char **argv) {
  if (argc != 4) return 3;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  if (!ready || !release) return 3;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  SetEvent(ready);
  WaitForSingleObject(release, 60000);
  CloseHandle(file);
  return 0;
}
