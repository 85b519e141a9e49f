// The runtime layer over real Win32 (under Wine): the registry, files and attributes,
// enumeration, threads, event and mutex timeouts, process start and the message box hook.
#include <gtest/gtest.h>

#include <string>

#include "ptch_cmdline.h"
#include "rt.h"
#include "rt_files.h"

namespace {

// Exercises the RT_ layer on real system objects and pins down both its results and its exact
// status codes: 0 for success, 2 for a wait that timed out, and other numbers for particular
// failures. Most tests create an object, check it through a second route such as another spelling,
// reg.exe or an enumeration, and then remove it. Registry keys and folders are removed from the
// inside out, because neither can be deleted while it has children. Where a thread or another
// process is involved, the tests depend on sleeps and bounded polling.
TEST(RuntimeWin, RegistryRoundTripOnTheRealHive) {
  const char *path = "SOFTWARE\\RtRuntimeTest\\Version Info";
  RT_Handle k = RT_RegCreateKey(path);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(RT_RegSetString(k, "Install Dir", "C:\\Games\\Ranmoor"), 0u);
  EXPECT_EQ(RT_RegSetDword(k, "Version", 258), 0u);
  EXPECT_EQ(RT_RegSetString(k, nullptr, "x"), 5u);
  EXPECT_EQ(RT_RegCloseKey(k), 0u);
  // The path, and the value names below, are spelled in another case than at creation, because
  // registry lookups ignore case.
  RT_Handle o = RT_RegOpenKey("software\\rtruntimetest\\VERSION INFO");
  ASSERT_NE(o, nullptr);
  uint32_t size = 0, type = 0;
  EXPECT_EQ(RT_RegQuerySize(o, "install dir", &size), 0u);
  // 16 characters of text plus the terminating zero.
  EXPECT_EQ(size, 17u);
  char buf[64];
  EXPECT_EQ(RT_RegQuery(o, "INSTALL DIR", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "C:\\Games\\Ranmoor");
  // Four bytes cannot hold the 17 stored, and the call answers 255, the same code as for an absent
  // value.
  EXPECT_EQ(RT_RegQuery(o, "Install Dir", buf, 4), 255u);
  uint8_t d[4];
  EXPECT_EQ(RT_RegQuery(o, "version", d, 4), 0u);
  // 258 is 0x0102 and is stored low byte first: d[0] is 2 and d[1] is 1, so 2 | 256 gives 258.
  EXPECT_EQ(d[0] | d[1] << 8, 258);
  EXPECT_EQ(RT_RegQueryType(o, "Version", &type), 0u);
  EXPECT_EQ(type, (uint32_t)RT_REG_DWORD);
  EXPECT_EQ(RT_RegQuerySize(o, "absent", &size), 255u);
  RT_RegCloseKey(o);
  EXPECT_EQ(RT_RegOpenKey("SOFTWARE\\RtRuntimeTest\\Nothing"), nullptr);
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\RtRuntimeTest"), 255u);  // has a subkey
  EXPECT_EQ(RT_RegDeleteKey(path), 0u);
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\RtRuntimeTest"), 0u);
  EXPECT_EQ(RT_RegOpenKey(path), nullptr);
}

// Runs a command through cmd.exe in a temporary folder and answers what it printed.
std::string RunAndRead(const std::string &command) {
  std::string dir = pt_test::RtTempFolder("rt_win_reg");
  std::string out = dir + "\\out.txt", done = dir + "\\done.txt";
  RT_FileDelete(out.c_str(), 0);
  RT_FileDelete(done.c_str(), 0);
  // cmd.exe runs the part after & once the command has ended, so done.txt appears only when
  // out.txt is complete. Both names are relative and land in dir because the process starts there.
  std::string line = "cmd.exe /c \"" + command + " > out.txt & echo.> done.txt\"";
  EXPECT_EQ(RT_ProcessStart(line.c_str(), dir.c_str()), 0u);
  // Polls for at most 400 * 50 ms, about 20 seconds. Running out of time is not reported here; the
  // caller then gets whatever out.txt holds, or an empty string.
  for (int i = 0; i < 400 && RT_GetAttributes(done.c_str()) == RT_ATTR_INVALID; i++) RT_Sleep(50);
  // done.txt exists from the moment cmd.exe opens it, so this leaves time to close it before the
  // files and the folder are deleted.
  RT_Sleep(100);
  std::string text;
  if (RT_Handle f = RT_FileOpen(out.c_str(), RT_FILE_READ)) {
    char b[4096];
    // One read only: output beyond 4096 bytes is cut off.
    uint32_t n = RT_FileRead(f, b, sizeof b, nullptr);
    text.assign(b, n);
    RT_FileClose(f);
  }
  RT_FileDelete(out.c_str(), 0);
  RT_FileDelete(done.c_str(), 0);
  RT_DirRemove(dir.c_str());
  return text;
}

TEST(RuntimeWin, RegistryAgreesWithWineRegInThe32BitView) {
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\RtRegOracle");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(RT_RegSetDword(k, "Version", 0x1234), 0u);
  ASSERT_EQ(RT_RegSetString(k, "Name", "Ranmoor"), 0u);
  RT_RegCloseKey(k);
  // The layer's keys lie in the 32-bit view, where a 32-bit installer writes.
  std::string q = RunAndRead("reg query HKLM\\SOFTWARE\\RtRegOracle /reg:32");
  EXPECT_NE(q.find("REG_DWORD"), std::string::npos) << q;
  EXPECT_NE(q.find("0x1234"), std::string::npos) << q;
  EXPECT_NE(q.find("Ranmoor"), std::string::npos) << q;
  // The opposite direction: reg.exe writes and the layer reads. /f keeps reg.exe from asking for
  // confirmation, which nobody would answer.
  RunAndRead("reg add HKLM\\SOFTWARE\\RtRegOracle /v Added /t REG_SZ /d written /f /reg:32");
  k = RT_RegOpenKey("SOFTWARE\\RtRegOracle");
  ASSERT_NE(k, nullptr);
  char b[32] = {0};
  EXPECT_EQ(RT_RegQuery(k, "added", b, sizeof b), 0u);
  EXPECT_STREQ(b, "written");
  RT_RegCloseKey(k);
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\RtRegOracle"), 0u);
}

TEST(RuntimeWin, FilesAttributesAndEnumeration) {
  std::string dir = pt_test::RtTempFolder("rt_win_files");
  std::string f = dir + "\\Data.BIN";
  RT_Handle h = RT_FileCreate(f.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(RT_FileWrite(h, "hello", 5), 0u);
  EXPECT_EQ(RT_FileFlush(h), 0u);
  EXPECT_EQ(RT_FileSize(h), 5u);
  EXPECT_NE(RT_FileGetTime(h), 0u);
  EXPECT_EQ(RT_FileClose(h), 0u);
  h = RT_FileOpen((dir + "\\data.bin").c_str(), RT_FILE_READ);
  ASSERT_NE(h, nullptr);
  // From offset 3 only "lo" is left of the five bytes. Asking for 8 therefore returns 2 with
  // failed set to 0: a short read at the end of the file is no error. The zeroed buffer terminates
  // the string.
  EXPECT_EQ(RT_FileSeek(h, 3), 3u);
  char b[8] = {0};
  int failed = 1;
  EXPECT_EQ(RT_FileRead(h, b, 8, &failed), 2u);
  EXPECT_EQ(failed, 0);
  EXPECT_STREQ(b, "lo");
  RT_FileClose(h);
  EXPECT_EQ(RT_SetAttributes(f.c_str(), RT_ATTR_READONLY), 0u);
  EXPECT_NE(RT_GetAttributes(f.c_str()) & RT_ATTR_READONLY, 0u);
  // Windows refuses to write a read-only file; Wine run by root does not, so only
  // make sure the handle does not stay open.
  if (RT_Handle w = RT_FileOpen(f.c_str(), RT_FILE_WRITE)) RT_FileClose(w);
  // The attribute has to go before the cleanup, as Windows does not delete a read-only file.
  EXPECT_EQ(RT_SetAttributes(f.c_str(), RT_ATTR_NORMAL), 0u);
  EXPECT_EQ(RT_GetAttributes(f.c_str()) & RT_ATTR_READONLY, 0u);
  EXPECT_EQ(RT_SetFileTime(f.c_str(), 132000000000000000ULL), 0u);
  RT_DirCreate((dir + "\\sub").c_str());
  RT_FindData fd;
  // RT_FindOpen already delivers the first entry in fd, hence the do-while; a plain while on
  // RT_FindNext would skip it.
  RT_Handle s = RT_FindOpen(dir.c_str(), &fd);
  ASSERT_NE(s, nullptr);
  int entries = 0, dirs = 0;
  do {
    entries++;
    if (fd.attributes & RT_ATTR_DIRECTORY) dirs++;
    if (std::string(fd.name) == "Data.BIN") {
      EXPECT_EQ(fd.size, 5u);
      EXPECT_EQ(fd.writeTime, 132000000000000000ULL);
    }
  } while (RT_FindNext(s, &fd));
  RT_FindClose(s);
  // Data.BIN and sub; the entries "." and ".." are not reported, or the count would be 4.
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(dirs, 1);
  uint64_t freeBytes = 0;
  EXPECT_EQ(RT_GetDiskFree(dir.c_str(), &freeBytes), 0u);
  EXPECT_GT(freeBytes, 0u);
  EXPECT_EQ(RT_FileDelete(f.c_str(), 0), 0u);
  // Deleting a file that is already gone is an error with a code of its own, not a silent success.
  EXPECT_EQ(RT_FileDelete(f.c_str(), 0), 14u);
  EXPECT_EQ(RT_DirRemove((dir + "\\sub").c_str()), 0u);
  EXPECT_EQ(RT_DirRemove(dir.c_str()), 0u);
  char cwd[260];
  uint32_t n = RT_GetCurrentDir(cwd, sizeof cwd);
  EXPECT_GT(n, 0u);
  // n leaves out the terminator, so a buffer of n bytes is one too small and the call answers 0.
  EXPECT_EQ(RT_GetCurrentDir(cwd, n), 0u);
  char16_t wcwd[260];
  EXPECT_EQ(RT_GetCurrentDirW(wcwd, 260), n);
}

// Thread body that keeps the mutex for 200 ms, so that the test can run into a timeout. The 5 it
// returns comes back as the exit code in RT_ThreadJoin.
uint32_t Holder(void *m) {
  RT_MutexWait(m, RT_INFINITE);
  RT_Sleep(200);
  RT_MutexRelease(m);
  return 5;
}

// What mkpatch reads trees and compares names with: entry kinds, real paths and the
// names' upper case as the file system compares them.
TEST(RuntimeWin, EntryKindsRealPathsAndNameCase) {
  std::string dir = pt_test::RtTempFolder("rt_win_entries");
  std::string f = dir + "\\File.txt";
  RT_Handle h = RT_FileCreate(f.c_str());
  ASSERT_NE(h, nullptr);
  RT_FileClose(h);
  RT_EntryInfo file, folder, absent;
  ASSERT_EQ(RT_GetEntryInfo(f.c_str(), &file), 0u);
  EXPECT_EQ(file.type, (uint32_t)RT_ENTRY_FILE);
  EXPECT_EQ(file.target, (uint32_t)RT_ENTRY_FILE);
  EXPECT_EQ(file.readable, 1);
  ASSERT_EQ(RT_GetEntryInfo(dir.c_str(), &folder), 0u);
  EXPECT_EQ(folder.type, (uint32_t)RT_ENTRY_FOLDER);
  EXPECT_NE(file.id, folder.id);
  EXPECT_NE(RT_GetEntryInfo((dir + "\\none").c_str(), &absent), 0u);
  // The type is filled in even though the call failed, so a caller may read it without looking at
  // the status.
  EXPECT_EQ(absent.type, (uint32_t)RT_ENTRY_NONE);
  char real[512];
  // The path goes in with a "." step and a lower-case file name and must resolve to the created
  // file. The comparison ignores case, so the spelling of the result is not tested.
  ASSERT_GT(RT_GetRealPath((dir + "\\.\\file.txt").c_str(), real, sizeof real), 0u);
  EXPECT_EQ(RT_StrICmp(real, f.c_str()), 0) << real;
  EXPECT_EQ(RT_GetRealPath((dir + "\\none").c_str(), real, sizeof real), 0u);
  RT_FileDelete(f.c_str(), 0);
  RT_DirRemove(dir.c_str());
  // a-z, Latin-1, Latin Extended, Greek, Cyrillic; \u00DF has no upper case.
  char16_t name[] = u"a\u00E4\u00FF\u0153\u03C3\u0434\u00DF";
  RT_WStrUprName(name);
  const char16_t upper[] = u"A\u00C4\u0178\u0152\u03A3\u0414\u00DF";
  // The mapping is no fixed offset: U+00E4 becomes U+00C4, 0x20 lower, but U+00FF becomes U+0178,
  // outside Latin-1. The casts to int make a failure print as numbers.
  for (int i = 0; i < 7; i++) EXPECT_EQ((int)name[i], (int)upper[i]) << i;
}

TEST(RuntimeWin, EventsMutexesThreads) {
  // Waiting on no handle returns at once, even with an infinite timeout.
  EXPECT_EQ(RT_Wait(RT_NO_HANDLE, RT_INFINITE), 0u);
  RT_Handle e = RT_EventCreate();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(RT_Wait(e, 30), 2u);
  RT_EventSet(e, 1);
  EXPECT_EQ(RT_Wait(e, 0), 0u);
  // The second wait succeeds too: a wait does not reset the event, which stays set until
  // RT_EventSet(e, 0).
  EXPECT_EQ(RT_Wait(e, 0), 0u);
  RT_EventSet(e, 0);
  EXPECT_EQ(RT_Wait(e, 0), 2u);
  EXPECT_EQ(RT_EventClose(e), 0u);
  EXPECT_EQ(RT_EventClose(nullptr), 3u);

  RT_Handle m = RT_MutexCreate(0);
  RT_Handle t = RT_ThreadCreate(Holder, m);
  ASSERT_NE(t, nullptr);
  // Gives Holder time to take the mutex. The 20 ms wait then ends after about 70 ms, well inside
  // the 200 ms for which it is held, and must time out.
  RT_Sleep(50);
  EXPECT_EQ(RT_MutexWait(m, 20), 2u);
  uint32_t code = 0;
  EXPECT_EQ(RT_ThreadJoin(t, 10000, &code), 0u);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(RT_ThreadClose(t), 0u);
  // The join has returned, so Holder has released the mutex and a wait of 0 ms is enough.
  EXPECT_EQ(RT_MutexWait(m, 0), 0u);
  EXPECT_EQ(RT_MutexWait(m, 0), 0u);  // recursive
  EXPECT_EQ(RT_MutexRelease(m), 0u);
  EXPECT_EQ(RT_MutexRelease(m), 0u);
  // Two waits allow two releases; a third comes from a thread that no longer owns the mutex.
  EXPECT_EQ(RT_MutexRelease(m), 3u);
  EXPECT_EQ(RT_MutexClose(m), 0u);
}

TEST(RuntimeWin, ListRemoveWithWaitOnWin32Events) {
  RT_List *l = RT_ListCreate(nullptr, 1);
  ASSERT_NE(l, nullptr);
  RT_ListAdd(l, 1, 0, RT_LIST_LAST);
  EXPECT_EQ(RT_ListRemove(l, 1, 1), 0u);
  EXPECT_EQ(RT_ListDestroy(l, 1, 1), 0u);
}

TEST(RuntimeWin, ProcessStartWithWorkingFolder) {
  std::string dir = pt_test::RtTempFolder("rt_win_proc");
  std::string out = dir + "\\out.txt";
  RT_FileDelete(out.c_str(), 0);
  // out.txt is a relative name, so finding it in dir proves that the working folder was applied.
  ASSERT_EQ(RT_ProcessStart("cmd.exe /c echo started> out.txt", dir.c_str()), 0u);
  uint32_t attr = RT_ATTR_INVALID;
  // At most 300 * 50 ms, about 15 seconds.
  for (int i = 0; i < 300 && attr == RT_ATTR_INVALID; i++) {
    RT_Sleep(50);
    attr = RT_GetAttributes(out.c_str());
  }
  EXPECT_NE(attr, RT_ATTR_INVALID);
  // The file is visible before cmd.exe has ended; until then its open handle and working folder
  // could block the removal.
  RT_Sleep(200);
  RT_FileDelete(out.c_str(), 0);
  EXPECT_EQ(RT_ProcessStartApp("C:\\no\\such.exe", nullptr, nullptr), 3u);
  RT_DirRemove(dir.c_str());
}

// Stands in for the dialog: it stores "caption|text" in the string ctx points to and answers No,
// so no box waits for a click.
uint32_t Answer(void *ctx, const char16_t *text, const char16_t *caption, uint32_t flags) {
  *(std::u16string *)ctx = std::u16string(caption) + u"|" + text;
  return RT_IDNO;
}

TEST(RuntimeWin, MessageBoxThroughTheHookAndSystem) {
  std::u16string seen;
  RT_SetMessageBoxHook(Answer, &seen);
  EXPECT_EQ(RT_MessageBox(RT_NO_HANDLE, u"Text \u00e9", u"Critical error", RT_MB_YESNO),
            (uint32_t)RT_IDNO);
  EXPECT_EQ(seen, u"Critical error|Text \u00e9");
  // The hook holds the address of the local string seen and must be removed before that goes out
  // of scope.
  RT_SetMessageBoxHook(nullptr, nullptr);
  char name[260];
  EXPECT_GT(RT_GetComputerName(name, sizeof name), 0u);
  EXPECT_GT(RT_GetUserName(name, sizeof name), 0u);
  EXPECT_GT(RT_GetProgramPath(name, sizeof name), 0u);
  EXPECT_NE(std::string(RT_GetCommandLine()).find("win32_tests"), std::string::npos);
  EXPECT_EQ(RT_GetPlatformId(), 2u);
}

TEST(RuntimeWin, FormatterMatchesTheNativeBuild) {
  char16_t w[64];
  // In a wide format %s takes a wide string and %hs a narrow one. The count leaves out the
  // terminator: "w|a|-7|-5|000ff" has 15 characters.
  EXPECT_EQ(RT_WSprintf(w, u"%s|%hs|%ld|%I64d|%05x", u"w", "a", -7L, -5LL, 255), 15);
  EXPECT_EQ(std::u16string(w), u"w|a|-7|-5|000ff");
  // 4 characters, the bar and 12 more make 17; the exponent has two digits.
  EXPECT_EQ(RT_WSprintf(w, u"%.2f|%e", 3.14159, 1000.0), 17);
  EXPECT_EQ(std::u16string(w), u"3.14|1.000000e+03");
  // The half goes to 2, not up to 3. RT_Trunc below cuts toward zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(RT_Round(2.5f), 2);
  EXPECT_EQ(RT_Trunc(-2.7f), -2.0f);
}

TEST(RuntimeWin, ProgramFolderFromTheRealCommandLine) {
  char path[260];
  uint32_t n = RT_GetProgramPath(path, sizeof path);
  ASSERT_GT(n, 0u);
  char dir[260];
  uint32_t d = RT_GetDir(dir, path);
  ASSERT_EQ(PTCH_ParseCommandLine(RT_GetCommandLine()), 1);
  // Wine starts programs through a full path: the folder of the program file.
  EXPECT_EQ(RT_StrICmp(PTCH_GetProgramDir(), dir), 0) << RT_GetCommandLine();
  EXPECT_EQ(PTCH_GetProgramDirLength(), d);
}

}  // namespace
