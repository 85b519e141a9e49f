// rt.h - the runtime layer: result codes, memory, strings, files, synchronisation,
// threads, the registry, numbers, platform services and RT_List.
//
// Every other module of the patcher reaches the operating system only through these
// functions. The portable part (memory, strings, formatting, numbers, RT_List) is
// plain C++; everything that touches the OS lives in runtime/win32 (real Win32) or
// runtime/posix (Linux, with Windows' semantics: `\` separators, case-insensitive
// names, a file-backed registry hive). Both backends keep the same contracts.
//
// Conventions: functions answer a result code (0 = success, codes below), a 1/0
// boolean, a length, or a handle/pointer that is null on failure. Nothing throws and
// nothing shows a message except RT_MessageBox.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------
typedef uint32_t RT_Result;
enum : uint32_t {
  RT_OK = 0,
  RT_ERR_TIMEOUT = 2,    // a wait timed out
  RT_ERR_FAIL = 3,       // not found, or a system call failed
  RT_ERR_ARG = 5,        // missing name argument, or text is not a decimal number
  RT_ERR_NOMEM = 6,      // out of memory
  RT_ERR_POSITION = 7,   // unknown position code (list insertion)
  RT_ERR_EVENT = 8,      // completion event of a list item could not be created
  RT_ERR_EMPTY = 12,     // the list is empty
  RT_ERR_RANGE = 13,     // index or position out of range
  RT_ERR_NOFILE = 14,    // the file to delete does not exist
  RT_ERR_CLOSING = 15,   // the list is being destroyed
  RT_ERR_REGISTRY = 255  // a registry call or a file deletion failed
};

// OS handles (files, events, mutexes, threads, registry keys, searches) are opaque and
// pointer-sized. Null is failure; the no-handle value (all ones) stands for an absent
// synchronisation object: waiting on it, setting, releasing and closing it succeed at once.
typedef void *RT_Handle;
#define RT_NO_HANDLE ((RT_Handle)(~(uintptr_t)0))
constexpr uint32_t RT_INFINITE = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Start, stop, trace
// ---------------------------------------------------------------------------
struct RT_Settings {
  uint32_t flags;
  const char *logFile;  // name of the program's diagnostic log (the layer writes none)
  void *instance;
};

// 1 when already started (nothing changes); else copies the settings, marks the layer
// started, seeds rand() with the tick count and returns 0.
uint32_t RT_Start(const RT_Settings *settings);
void RT_Stop();
int RT_IsStarted();

// Trace hook: a four-character module tag, a number and a text. Produces no output.
void RT_Trace(const char *tag, uint32_t number, const char *text);

// ---------------------------------------------------------------------------
// Memory. Blocks come from the standard allocator; label and tag are diagnostics only.
// ---------------------------------------------------------------------------
void *RT_Alloc(size_t size, const char *label, const char *tag);  // uninitialised or null
void *RT_AllocZero(size_t size, const char *label, const char *tag);
void RT_Free(void *block);  // null ignored
// unit 4: count 32-bit values; unit 2: count 16-bit values; else count bytes of the low byte.
void RT_Fill(void *dst, uint32_t unit, uint32_t count, uint32_t value);
void RT_Zero(void *dst, size_t bytes);
// Forward copy; overlap safe only when dst lies below src. Null pointers: nothing.
void RT_Copy(void *dst, const void *src, size_t bytes);
// Backward copy from the last byte; for overlap where dst lies above src.
void RT_MoveUp(void *dst, const void *src, size_t bytes);

// Address space reserved whole and committed in steps (zero-filled when committed).
void *RT_VmReserve(size_t bytes);                     // null on failure
int RT_VmCommit(void *base, size_t bytes);            // commits [base, base+bytes); 1/0
void RT_VmRelease(void *base, size_t reservedBytes);  // null ignored

// ---------------------------------------------------------------------------
// Strings. ANSI texts are 0-terminated bytes; wide texts are 0-terminated UTF-16 code
// units (char16_t). A null source counts as the empty text unless stated otherwise.
// ---------------------------------------------------------------------------
uint32_t RT_StrCpy(char *dst, const char *src);  // length copied; null dst gives 0
uint32_t RT_WStrCpy(char16_t *dst, const char16_t *src);
// Bounded copies: at most cap-1 units and a terminator (nothing when cap is 0).
// Answer the source's full length, so a result >= cap means the text was cut.
uint32_t RT_StrLCpy(char *dst, size_t cap, const char *src);
uint32_t RT_WStrLCpy(char16_t *dst, size_t cap, const char16_t *src);
uint32_t RT_StrLen(const char *s);  // 0 for null
uint32_t RT_WStrLen(const char16_t *s);
// 0 equal, 1 a sorts after b, 2 a sorts before b; unsigned units; a proper prefix first.
uint32_t RT_StrCmp(const char *a, const char *b);
uint32_t RT_WStrCmp(const char16_t *a, const char16_t *b);
// Compare ignoring the case of a-z only: 0 equal, else non-zero (sign as strcmp).
int RT_StrICmp(const char *a, const char *b);
int RT_WStrICmp(const char16_t *a, const char16_t *b);
uint32_t RT_StrUpr(char *s);  // only a-z change; returns the length; null gives 0
uint32_t RT_StrLwr(char *s);  // only A-Z change
uint32_t RT_WStrUprCopy(char16_t *dst, const char16_t *src);  // a-z to upper; length
// Upper-cases a wide text in place as Windows' file systems compare names: each UTF-16
// unit by its Unicode simple upper-case mapping (surrogates stay). The length.
uint32_t RT_WStrUprName(char16_t *s);
uint32_t RT_AnsiToWide(char16_t *dst, const char *src);  // widens each byte; length
uint32_t RT_WideToAnsi(char *dst, const char16_t *src);  // above 255 becomes '?'; length

// printf-style formatting. RT_Sprintf/RT_WSprintf write into a buffer the caller sizes
// and answer the characters written. The bounded forms never write more than cap units
// (terminator included) and answer the length the whole text would have.
// Wide formats follow the Windows wide convention: %s and %c take wide arguments
// (char16_t text, char16_t passed as int), %hs/%S and %hc/%C take ANSI ones; %ls is wide.
// Supported: flags -+ 0#, width, precision (also *), length hh h l ll L z j t I I32 I64,
// and d i u x X o c s p % (p: all digits, upper case, as Windows prints it); e E f F g G
// a A go through the C library. %n and unknown conversions are copied as they stand.
int RT_Sprintf(char *dst, const char *fmt, ...);
int RT_Snprintf(char *dst, size_t cap, const char *fmt, ...);
int RT_VSnprintf(char *dst, size_t cap, const char *fmt, va_list ap);
int RT_WSprintf(char16_t *dst, const char16_t *fmt, ...);
int RT_WSnprintf(char16_t *dst, size_t cap, const char16_t *fmt, ...);
int RT_WVSnprintf(char16_t *dst, size_t cap, const char16_t *fmt, va_list ap);

// Decimal: optional leading '-', then digits only; stores the value, returns 0; any
// other character returns 5 with *result unchanged; "" and "-" give 0; wraps at 32 bits.
uint32_t RT_StrToInt(int32_t *result, const char *text);
uint32_t RT_WStrToInt(int32_t *result, const char16_t *text);
// Copies src into dst dropping separators; each run of separators after a token becomes
// one 0; the destination ends with one 0 after the last token (two when src ends with
// separators; "" gives two 0 bytes). Returns the token count. dst must hold
// RT_StrLen(src) + 2 bytes.
uint32_t RT_StrTok(char *dst, const char *src, const char *separators);
// Copies a wide line dropping "//" to the end of line and "/* ... */"; *inComment
// carries the block-comment state across lines. dst (as large as src plus one unit) is
// always terminated. Returns the bytes written before the terminator.
uint32_t RT_WStripComments(char16_t *dst, const char16_t *src, uint8_t *inComment);
// Copies the path up to and including its last '\'; returns that length ("" and 0 when
// there is none). dst must hold RT_StrLen(path) + 1.
uint32_t RT_GetDir(char *dst, const char *path);
uint32_t RT_WGetDir(char16_t *dst, const char16_t *path);

// UTF-8 <-> UTF-16 for tools and the posix backend. Bounded like RT_StrLCpy: answer the
// length in units of the whole result. Invalid input becomes U+FFFD.
uint32_t RT_Utf8ToUtf16(char16_t *dst, size_t cap, const char *src);
uint32_t RT_Utf16ToUtf8(char *dst, size_t cap, const char16_t *src);

// Texts inside the programs are UTF-8; where they cross into the system they become wide
// texts. RT_IsUtf8: 1 when the text is valid UTF-8 (ASCII included; null counts as empty).
int RT_IsUtf8(const char *text);
// The system's wide form of a program text (a path, a registry name or value, a message):
// valid UTF-8 is decoded as UTF-8; any other text (names of older archives, written in the
// ANSI code page) is read in the ANSI code page (win32) or widened byte by byte (posix).
// Bounded like RT_StrLCpy; answers the length in units of the whole result.
uint32_t RT_TextToWide(char16_t *dst, size_t cap, const char *src);
// The same into a new block (RT_Alloc, the caller frees it); null for a null text or when
// memory runs out.
char16_t *RT_TextToWideAlloc(const char *text);
// A wide text from the system as UTF-8 (RT_Utf16ToUtf8), into a new block (RT_Alloc);
// null for a null text or when memory runs out.
char *RT_WideToTextAlloc(const char16_t *text);

// The wide form of a text for the length of one system call (backends only). ok() is 0
// when the text was given but could not be converted (out of memory); get() is null for
// a null text.
struct RT_WideArg {
  explicit RT_WideArg(const char *text)
      : text_(RT_TextToWideAlloc(text)), given_(text != nullptr) {}
  ~RT_WideArg() { RT_Free(text_); }
  RT_WideArg(const RT_WideArg &) = delete;
  RT_WideArg &operator=(const RT_WideArg &) = delete;
  const char16_t *get() const { return text_; }
  int ok() const { return !given_ || text_ != nullptr; }

 private:
  char16_t *text_;
  bool given_;
};

// ---------------------------------------------------------------------------
// Little-endian fields of the binary file formats, read and written byte by byte.
// ---------------------------------------------------------------------------
inline uint16_t RT_GetLE16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t RT_GetLE32(const uint8_t *p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void RT_PutLE16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void RT_PutLE32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
inline uint64_t RT_GetLE64(const uint8_t *p) {
  return (uint64_t)RT_GetLE32(p) | (uint64_t)RT_GetLE32(p + 4) << 32;
}
inline void RT_PutLE64(uint8_t *p, uint64_t v) {
  RT_PutLE32(p, (uint32_t)v);
  RT_PutLE32(p + 4, (uint32_t)(v >> 32));
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------
float RT_Trunc(float value);    // toward zero, as a float
int32_t RT_Round(float value);  // nearest integer, ties to even

// ---------------------------------------------------------------------------
// Files. Paths are program texts (UTF-8; on win32 they reach the wide functions through
// RT_TextToWide, so an older ANSI name still works), or wide for the ...W forms, with
// '\' between folders; names the system answers are UTF-8. The
// posix backend also accepts '/', maps '\' to '/', and matches each path component
// without regard to case when no exact match exists, as Windows does. On posix a file
// is read-only when it has no write permission bit; opening it for writing, replacing
// or deleting it then fails as on Windows (for root too). Attributes there are
// DIRECTORY, or ARCHIVE plus READONLY when read-only; sharing modes are not enforced.
// ---------------------------------------------------------------------------
enum : uint32_t {
  RT_FILE_READ = 2,   // mode bit 1
  RT_FILE_WRITE = 4,  // mode bit 2
  RT_FILE_SEQUENTIAL = 8,
  RT_FILE_SHARE_WRITE = 16  // others may also write the file meanwhile (not only read it)
};
// Windows file attribute bits.
enum : uint32_t {
  RT_ATTR_READONLY = 0x01,
  RT_ATTR_HIDDEN = 0x02,
  RT_ATTR_SYSTEM = 0x04,
  RT_ATTR_DIRECTORY = 0x10,
  RT_ATTR_ARCHIVE = 0x20,
  RT_ATTR_NORMAL = 0x80,
  RT_ATTR_INVALID = 0xFFFFFFFFu
};
constexpr uint64_t RT_BAD_POS = ~(uint64_t)0;

// 1 for names the OS treats as absolute ("X:...", "\\server", and on posix "/...").
int RT_IsAbsolutePath(const char *path);

// An existing file; others may read it meanwhile (and write it with RT_FILE_SHARE_WRITE).
RT_Handle RT_FileOpen(const char *path, uint32_t mode);
RT_Handle RT_FileOpenW(const char16_t *path, uint32_t mode);
RT_Handle RT_FileCreate(const char *path);  // create or truncate, read+write
RT_Handle RT_FileCreateW(const char16_t *path);
// Bytes actually read (0 at end of file or on failure); *failed (optional) tells which.
uint32_t RT_FileRead(RT_Handle file, void *buffer, uint32_t bytes, int *failed);
RT_Result RT_FileWrite(RT_Handle file, const void *buffer, uint32_t bytes);  // 0 or 3
uint64_t RT_FileSeek(RT_Handle file, uint64_t offset);  // from start; RT_BAD_POS on failure
uint64_t RT_FileSize(RT_Handle file);                   // RT_BAD_POS on failure
RT_Result RT_FileFlush(RT_Handle file);                 // data on disk; 0 or 3
RT_Result RT_FileTruncate(RT_Handle file);  // the file ends at the current position; 0 or 3
RT_Result RT_FileClose(RT_Handle file);
// Last-write time of an open file as a Windows FILETIME (100 ns since 1601).
uint64_t RT_FileGetTime(RT_Handle file);
// Deletes a file (a link itself, not its target); 0, 14 missing, 255 other failures, also
// for a folder, a device or a pipe, which are no files to delete.
RT_Result RT_FileDelete(const char *path, uint32_t flags);
// Renames; with replace an existing destination is replaced atomically where the OS can.
RT_Result RT_FileRename(const char *from, const char *to, int replace);
uint32_t RT_GetAttributes(const char *path);  // RT_ATTR_INVALID when absent
RT_Result RT_SetAttributes(const char *path, uint32_t attributes);
// 1 when the path names an existing file (not a folder; on posix a regular file).
int RT_FileExists(const char *path);
// 1 when the path exists and has the read-only attribute.
int RT_FileIsReadOnly(const char *path);
// 1 when both paths name one existing file.
int RT_SameFile(const char *a, const char *b);
// What a path names, without following a last symbolic link (or junction).
enum : uint32_t {
  RT_ENTRY_NONE = 0,    // absent (or, as a link's target: missing, or a loop of links)
  RT_ENTRY_FILE = 1,    // a regular file
  RT_ENTRY_FOLDER = 2,  // a folder
  RT_ENTRY_LINK = 3,    // a symbolic link or junction (its target in RT_EntryInfo::target)
  RT_ENTRY_OTHER = 4    // a FIFO, device or socket: nothing to read as a file
};
struct RT_EntryInfo {
  uint32_t type;    // RT_ENTRY_*
  uint32_t target;  // what the path leads to: type itself, or for a link its target's type
  int readable;     // 1 when the target can be read (a folder: listed)
  uint64_t device;  // identity of the target (device and file number) when it exists
  uint64_t id;
};
// RT_OK with *info; RT_ERR_FAIL (info->type RT_ENTRY_NONE) when nothing is there.
RT_Result RT_GetEntryInfo(const char *path, RT_EntryInfo *info);
// The absolute path with every link resolved (the host's separators); its length, or 0
// when the path does not exist or the result does not fit cap.
uint32_t RT_GetRealPath(const char *path, char *dst, uint32_t cap);
// Writes size bytes as the whole new contents of the file: into a new file beside it,
// which is then renamed over the old one, so a reader sees the old file or the new one,
// never a part. 0; 3 when the file could not be replaced (the old one, if any, is left as
// it was, and no new file stays behind).
RT_Result RT_FileReplace(const char *path, const void *data, size_t size);
// A C library stream (fopen's modes) on the path, found by the path rules above, for code
// that writes through buffered streams. Null on failure, with errno as fopen left it.
std::FILE *RT_StreamOpen(const char *path, const char *mode);
// Sets the last-write time of a path (FILETIME); 0 or 3.
RT_Result RT_SetFileTime(const char *path, uint64_t fileTime);

// Why the calling thread's last file operation (open, create, write, rename, delete,
// attributes, folder creation) failed; each of them sets it, NONE when it succeeded.
// IN_USE: another program holds the file (Windows: a sharing or lock violation, a mapped
// section, or access denied on an existing file that is neither a folder nor read-only;
// posix: EBUSY or ETXTBSY).
enum : uint32_t { RT_FAILURE_NONE = 0, RT_FAILURE_OTHER = 1, RT_FAILURE_IN_USE = 2 };
uint32_t RT_FileLastFailure();

RT_Result RT_DirCreate(const char *path);  // one level; 0 also when it exists
RT_Result RT_DirRemove(const char *path);  // empty folders only
// Folder enumeration: RT_FindOpen lists the entries of a folder ("." and ".." skipped).
struct RT_FindData {
  char name[1024];  // UTF-8: a name of 255 wide units may take 765 bytes
  uint32_t attributes;
  uint64_t size;
  uint64_t writeTime;  // FILETIME
};
// dir is a folder, or a folder and a last component with the wildcards * and ?
// ("*.*" matches every name). Names that do not fit RT_FindData::name are skipped.
RT_Handle RT_FindOpen(const char *dir, RT_FindData *first);  // null when empty or absent
int RT_FindNext(RT_Handle find, RT_FindData *next);          // 1 or 0 at the end
void RT_FindClose(RT_Handle find);

// Current directory, with the same length and terminator rules as Windows'.
uint32_t RT_GetCurrentDir(char *dst, uint32_t cap);  // length, 0 on failure or too small
uint32_t RT_GetCurrentDirW(char16_t *dst, uint32_t cap);
RT_Result RT_SetCurrentDir(const char *path);
RT_Result RT_SetCurrentDirW(const char16_t *path);
// Free bytes available to the caller on the drive that holds path; 0 or 3.
RT_Result RT_GetDiskFree(const char *path, uint64_t *freeBytes);
// Path of a folder for temporary files, ending in '\' (or '/' on posix); length or 0.
uint32_t RT_GetTempDir(char *dst, uint32_t cap);

// ---------------------------------------------------------------------------
// SHA-256, from the system (Windows CNG) or the platform's crypto library; never written
// here. One-shot or incremental: RT_Sha256Begin, any number of RT_Sha256Add, then
// RT_Sha256End, which frees the state whatever it answers (RT_Sha256Abort frees it
// without a digest).
// ---------------------------------------------------------------------------
constexpr uint32_t RT_SHA256_BYTES = 32;
struct RT_Sha256State;
RT_Sha256State *RT_Sha256Begin();  // null when the hash cannot be had (out of memory, no provider)
RT_Result RT_Sha256Add(RT_Sha256State *state, const void *data, size_t bytes);  // 0 or 3
// The digest of everything added; 0, or 3 (digest zeroed) when a step failed.
RT_Result RT_Sha256End(RT_Sha256State *state, uint8_t digest[RT_SHA256_BYTES]);
void RT_Sha256Abort(RT_Sha256State *state);  // null ignored
// One-shot: 0 with the digest of data, else 3 (digest zeroed).
RT_Result RT_Sha256(const void *data, size_t bytes, uint8_t digest[RT_SHA256_BYTES]);

// ---------------------------------------------------------------------------
// Synchronisation. Events are manual-reset; mutexes are owned by a thread and
// recursive, as Win32's. RT_Wait works on events, mutexes and threads.
// ---------------------------------------------------------------------------
RT_Handle RT_EventCreate();                      // not signalled; null on failure
RT_Result RT_EventSet(RT_Handle event, int on);  // 0 or 3
RT_Result RT_EventClose(RT_Handle event);        // no-handle 0, null 3, else 0 or 3
// 0 signalled/acquired, 2 timeout, 3 failure; RT_INFINITE waits without limit.
RT_Result RT_Wait(RT_Handle handle, uint32_t milliseconds);
RT_Result RT_MutexWait(RT_Handle mutex, uint32_t milliseconds);  // same as RT_Wait
RT_Handle RT_MutexCreate(int initiallyOwned);
RT_Result RT_MutexRelease(RT_Handle mutex);
RT_Result RT_MutexClose(RT_Handle mutex);

typedef uint32_t (*RT_ThreadProc)(void *argument);
RT_Handle RT_ThreadCreate(RT_ThreadProc proc, void *argument);  // running; null on failure
// Waits for the thread to end (RT_Wait codes); *exitCode gets its result when given.
RT_Result RT_ThreadJoin(RT_Handle thread, uint32_t milliseconds, uint32_t *exitCode);
RT_Result RT_ThreadClose(RT_Handle thread);  // after a join; the handle is gone

uint32_t RT_GetTicks();  // milliseconds since an arbitrary start, wrapping at 32 bits
void RT_Sleep(uint32_t milliseconds);

// ---------------------------------------------------------------------------
// Registry (HKEY_LOCAL_MACHINE). Paths use '\' between keys. The posix backend keeps
// a hive in the file named by the environment variable RT_REGISTRY_FILE (default
// "registry.hive" in the current directory), with Windows' semantics, saved
// atomically after every change.
// ---------------------------------------------------------------------------
enum : uint32_t { RT_REG_SZ = 1, RT_REG_DWORD = 4 };
RT_Handle RT_RegCreateKey(const char *path);  // creates or opens; null on failure
RT_Handle RT_RegOpenKey(const char *path);    // existing key; null on failure
RT_Result RT_RegCloseKey(RT_Handle key);
RT_Result RT_RegQuerySize(RT_Handle key, const char *name, uint32_t *size);  // 0 or 255
// Reads the value whatever its type into buffer; 0, or 255 when it is missing or larger
// than size (nothing is written past size). A string value holds its terminator only
// when it was stored with one (RT_RegSetString always stores it).
RT_Result RT_RegQuery(RT_Handle key, const char *name, void *buffer, uint32_t size);
RT_Result RT_RegQueryType(RT_Handle key, const char *name, uint32_t *type);    // 0 or 255
RT_Result RT_RegSetString(RT_Handle key, const char *name, const char *text);  // 5, 255
RT_Result RT_RegSetDword(RT_Handle key, const char *name, uint32_t value);
RT_Result RT_RegDeleteKey(const char *path);  // key without subkeys; 0 or 255
// Every key of the layer lies in the registry's 32-bit view, where the 32-bit installer of
// the game writes its record (KEY_WOW64_32KEY on Windows, whatever the program's own
// width). The view's name, for diagnostics.
const char *RT_RegViewName();

// ---------------------------------------------------------------------------
// Message boxes. Flags and answers are Win32's MB_ / ID values. A hook, when set,
// answers every box instead of the OS (tests use it in both builds). Without a hook the
// win32 backend calls MessageBoxW; the posix backend writes the text to stderr and
// answers the box's default button.
// ---------------------------------------------------------------------------
enum : uint32_t {
  RT_MB_OK = 0x0,
  RT_MB_OKCANCEL = 0x1,
  RT_MB_ABORTRETRYIGNORE = 0x2,
  RT_MB_YESNOCANCEL = 0x3,
  RT_MB_YESNO = 0x4,
  RT_MB_RETRYCANCEL = 0x5,
  RT_MB_ICONERROR = 0x10,
  RT_MB_ICONQUESTION = 0x20,
  RT_MB_ICONWARNING = 0x30,
  RT_MB_ICONINFORMATION = 0x40,
  RT_MB_DEFBUTTON2 = 0x100,
  RT_MB_DEFBUTTON3 = 0x200,
  RT_MB_SYSTEMMODAL = 0x1000,
  RT_MB_TASKMODAL = 0x2000,
  RT_MB_SETFOREGROUND = 0x10000,
  RT_MB_TOPMOST = 0x40000
};
enum : uint32_t {
  RT_IDOK = 1,
  RT_IDCANCEL = 2,
  RT_IDABORT = 3,
  RT_IDRETRY = 4,
  RT_IDIGNORE = 5,
  RT_IDYES = 6,
  RT_IDNO = 7
};
typedef uint32_t (*RT_MessageBoxHook)(void *context, const char16_t *text, const char16_t *caption,
                                      uint32_t flags);
// owner: a native window handle, null for none, or RT_NO_HANDLE for "the top-level
// window at the top of the z-order".
uint32_t RT_MessageBox(RT_Handle owner, const char16_t *text, const char16_t *caption,
                       uint32_t flags);
void RT_SetMessageBoxHook(RT_MessageBoxHook hook, void *context);  // null removes it
// Observer told of every box after it was answered (by the hook or the OS), for a
// diagnostic log; it cannot change the answer. Null removes it.
typedef void (*RT_MessageBoxObserver)(void *context, const char16_t *text, const char16_t *caption,
                                      uint32_t flags, uint32_t answer);
void RT_SetMessageBoxObserver(RT_MessageBoxObserver observer, void *context);

// ---------------------------------------------------------------------------
// System
// ---------------------------------------------------------------------------
uint32_t RT_GetPlatformId();  // Win32 platform id: 2 for the NT family (posix answers 2)
// One line naming the operating system and its version, for diagnostics ("Windows 10.0
// build 19045", with " (Wine 8.0)" under Wine; "Linux 6.1.0 x86_64" on posix). Bounded like
// RT_StrLCpy; 0 when nothing is known.
uint32_t RT_GetSystemVersion(char *dst, uint32_t cap);
// The local date and time as "YYYY-MM-DD HH:MM:SS"; bounded like RT_StrLCpy.
uint32_t RT_GetLocalTimeText(char *dst, uint32_t cap);
// Starts a program. commandLine follows Windows' quoting rules ("path" args); workDir
// may be null (the current directory). 0 when started, else 3.
RT_Result RT_ProcessStart(const char *commandLine, const char *workDir);
// The same with an explicit program file (the application name): the program is run
// from that path, never searched for, and commandLine (may be null: the program path
// alone) is what it receives. The window is shown normally; the new process gets the
// default error mode. 0 when started, else 3.
RT_Result RT_ProcessStartApp(const char *program, const char *commandLine, const char *workDir);
uint32_t RT_GetComputerName(char *dst, uint32_t cap);  // length, 0 on failure
uint32_t RT_GetUserName(char *dst, uint32_t cap);
// Path of the running program file; length, 0 on failure.
uint32_t RT_GetProgramPath(char *dst, uint32_t cap);
// The value of an environment variable, bounded like RT_StrLCpy; 0 when it is not set
// (or empty).
uint32_t RT_GetEnv(const char *name, char *dst, uint32_t cap);
// 1 when the standard stream (0 input, 1 output, 2 error) is a terminal (on Windows a
// console, not a pipe or a file).
int RT_IsTerminal(int stream);
// Runs work(context) guarded against an interrupted or abnormal end: when the process is
// asked to end (SIGINT, SIGTERM, SIGHUP; Ctrl-C or closing the console on Windows) or the
// work ends abnormally, cleanup(context) runs before the process ends as the signal
// would. On posix the work runs in a child process that the caller waits for, so the
// cleanup never races it. The work's result, or 128 + the signal number.
int RT_RunGuarded(int (*work)(void *context), void (*cleanup)(void *context), void *context);
// The process command line as the OS gives it (Windows: GetCommandLineW as UTF-8; posix:
// the arguments joined with Windows quoting). Owned by the layer.
const char *RT_GetCommandLine();

// ---------------------------------------------------------------------------
// RT_List: keyed, reference-counted, doubly linked list with optional locking, an item
// destructor run outside the lock, optional item names and an optional sorted index.
// Keys need not be unique: lookups take the first match. Data is a pointer or number.
// ---------------------------------------------------------------------------
struct RT_List;
typedef void (*RT_ListDestructor)(uint32_t key, uintptr_t data);

enum : int32_t {
  RT_LIST_FIRST = -1,
  RT_LIST_LAST = -2,
  RT_LIST_AFTER_KEY = -3,
  RT_LIST_BEFORE_KEY = -4,
  RT_LIST_AT_INDEX = -5
};

RT_List *RT_ListCreate(RT_ListDestructor destructor, int locked);  // null on failure
// Sets closing (adding fails with 15 from then on); with releaseItems removes every item
// (waiting for each when wait is set); then frees the list. Items left in it (releaseItems
// 0, or still held) lose their nodes without their destructor being called.
RT_Result RT_ListDestroy(RT_List *list, int releaseItems, int wait);
// position: -1 first, -2 last, else an index (== count appends, > count gives 13).
RT_Result RT_ListAdd(RT_List *list, uint32_t key, uintptr_t data, int32_t position);
// mode: -1 first, -2 last, -3 after / -4 before the first item whose key is argument
// (3 when absent), -5 at index argument; other modes give 7.
RT_Result RT_ListInsert(RT_List *list, uint32_t key, uintptr_t data, int32_t mode,
                        uint32_t argument);
RT_Result RT_ListMove(RT_List *list, uint32_t key, int32_t mode, uint32_t argument);
// With data non-null a reference is added (release it with RT_ListRelease).
RT_Result RT_ListGet(RT_List *list, uint32_t key, uintptr_t *data);
RT_Result RT_ListGetAt(RT_List *list, int32_t index, uint32_t *key, uintptr_t *data);
RT_Result RT_ListFindName(RT_List *list, const char *name, uint32_t *key, uintptr_t *data);
RT_Result RT_ListSetName(RT_List *list, uint32_t key, const char *name);
// Drops one reference of the first item with the key (12 empty, 3 absent). The last one
// unlinks the item under the lock; the destructor runs after the lock is released.
RT_Result RT_ListRelease(RT_List *list, uint32_t key);
// Drops the list's own reference of the first item with the key that still has it (so a
// second remove never takes another holder's reference); 3 when there is none. With wait
// the call returns only once the item has been freed (8: no completion event).
RT_Result RT_ListRemove(RT_List *list, uint32_t key, int wait);
RT_Result RT_ListCount(RT_List *list, uint32_t *count);
// A new array of the keys in list order (for an empty list *keys is null, *count 0);
// 6 when it cannot be allocated. Free it with RT_ListFreeKeys.
RT_Result RT_ListKeys(RT_List *list, uint32_t **keys, uint32_t *count);
RT_Result RT_ListFreeKeys(uint32_t *keys);
// Builds the sorted index (ascending unsigned key, ties in list order; 6 when it cannot be
// allocated) that key lookups then binary-search. Removals keep it; adding an item drops
// it, so lookups walk the list until the next sort.
RT_Result RT_ListSort(RT_List *list);
