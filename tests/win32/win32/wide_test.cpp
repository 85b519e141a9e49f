// Names and texts beyond ASCII over real Win32 (under Wine): the runtime's file, folder,
// search, free-space, current-folder and process calls take UTF-8 and reach the wide
// names (checked with the W functions themselves); a text that is not valid UTF-8 is
// read in the ANSI code page; the registry keeps UTF-8 names and strings as wide texts in
// the 32-bit view only; the patch engine writes UTF-8 and ANSI member names as Windows
// names.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "rt.h"
#include "rt_files.h"

namespace {

std::wstring Wide(const std::string &utf8) {
  std::wstring w(utf8.size() + 1, L'\0');
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &w[0], (int)w.size());
  w.resize(n > 0 ? n - 1 : 0);
  return w;
}

std::wstring Ansi(const std::string &bytes) {
  std::wstring w(bytes.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, &w[0], (int)w.size());
  w.resize(n > 0 ? n - 1 : 0);
  return w;
}

std::string ReadW(const std::wstring &path) {
  std::string data;
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(missing)";
  char b[4096];
  DWORD got = 0;
  while (ReadFile(h, b, sizeof b, &got, nullptr) && got) data.append(b, got);
  CloseHandle(h);
  return data;
}

// The names of a folder as Windows has them.
std::vector<std::wstring> NamesW(const std::wstring &dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(d.cFileName, L".") && wcscmp(d.cFileName, L"..")) names.push_back(d.cFileName);
  } while (FindNextFileW(h, &d));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTreeW(const std::wstring &dir) {
  for (auto &n : NamesW(dir)) {
    std::wstring p = dir + L"\\" + n;
    DWORD a = GetFileAttributesW(p.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
      RemoveTreeW(p);
    } else {
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(p.c_str());
    }
  }
  RemoveDirectoryW(dir.c_str());
}

bool Is64BitWindows() {
  if (sizeof(void *) == 8) return true;
  BOOL wow = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

const std::string kUber =
    "\xc3\x9c"
    "ber.txt";                                                        // Über.txt
const std::string kCafe = "caf\xc3\xa9.txt";                          // café.txt
const std::string kMap = "\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0";  // Карта
const std::string kLevel =
    "\xd1\x83\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb5\xd0\xbd\xd1\x8c.bin";  // уровень.bin
const std::string kData = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";    // データ
const std::string kChart = "\xe5\x9c\xb0\xe5\x9b\xb3.dat";           // 地図.dat
const std::string kAnsi = "\xe4rger.txt";  // ärger.txt in Windows-1252: not UTF-8

TEST(WideNamesWin, RuntimeFileCallsReachTheWideNames) {
  std::string root = pt_test::RtTempFolder("rt_wide_names");
  std::wstring wroot = Wide(root);
  RemoveTreeW(wroot);
  ASSERT_EQ(RT_DirCreate(root.c_str()), 0u);
  std::string map = root + "\\" + kMap, data = root + "\\" + kData;
  ASSERT_EQ(RT_DirCreate(map.c_str()), 0u);
  ASSERT_EQ(RT_DirCreate(data.c_str()), 0u);
  for (auto &[path, content] :
       std::vector<std::pair<std::string, std::string>>{{map + "\\" + kLevel, "level"},
                                                        {data + "\\" + kChart, "chart"},
                                                        {root + "\\" + kCafe, "cafe"},
                                                        {root + "\\" + kAnsi, "ansi"}}) {
    RT_Handle f = RT_FileCreate(path.c_str());
    ASSERT_NE(f, nullptr) << path;
    RT_FileWrite(f, content.data(), (uint32_t)content.size());
    RT_FileClose(f);
  }
  // Windows has the names as written: UTF-8 decoded, the ANSI name in the ANSI code page.
  std::vector<std::wstring> want = {Wide(kCafe), Wide(kMap), Wide(kData), Ansi(kAnsi)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(NamesW(wroot), want);
  EXPECT_EQ(ReadW(Wide(map + "\\" + kLevel)), "level");
  EXPECT_EQ(ReadW(Wide(data + "\\" + kChart)), "chart");
  EXPECT_EQ(ReadW(wroot + L"\\" + Ansi(kAnsi)), "ansi");

  // The search answers UTF-8 names (the ANSI one as well: Windows answers it wide).
  std::vector<std::string> found;
  RT_FindData d;
  if (RT_Handle h = RT_FindOpen(root.c_str(), &d)) {
    do found.push_back(d.name);
    while (RT_FindNext(h, &d));
    RT_FindClose(h);
  }
  std::sort(found.begin(), found.end());
  char ansiAsUtf8[64];
  RT_Utf16ToUtf8(ansiAsUtf8, sizeof ansiAsUtf8, (const char16_t *)Ansi(kAnsi).c_str());
  std::vector<std::string> wantText = {kCafe, kMap, kData, ansiAsUtf8};
  std::sort(wantText.begin(), wantText.end());
  EXPECT_EQ(found, wantText);
  // Both spellings of the ANSI name reach the same file.
  EXPECT_EQ(RT_FileExists((root + "\\" + ansiAsUtf8).c_str()), 1);

  // Attributes, rename, delete, free space, the current folder.
  std::string cafe = root + "\\" + kCafe, uber = root + "\\" + kUber;
  EXPECT_EQ(RT_SetAttributes(cafe.c_str(), RT_ATTR_READONLY), 0u);
  EXPECT_TRUE(GetFileAttributesW(Wide(cafe).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(RT_GetAttributes(cafe.c_str()) & RT_ATTR_READONLY, (uint32_t)RT_ATTR_READONLY);
  EXPECT_EQ(RT_SetAttributes(cafe.c_str(), RT_ATTR_NORMAL), 0u);
  EXPECT_EQ(RT_FileRename(cafe.c_str(), uber.c_str(), 0), 0u);
  EXPECT_EQ(ReadW(Wide(uber)), "cafe");
  EXPECT_EQ(GetFileAttributesW(Wide(cafe).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(RT_FileDelete(uber.c_str(), 0), 0u);
  EXPECT_EQ(RT_FileDelete(uber.c_str(), 0), (uint32_t)RT_ERR_NOFILE);
  uint64_t freeBytes = 0;
  EXPECT_EQ(RT_GetDiskFree((map + "\\").c_str(), &freeBytes), 0u);
  EXPECT_GT(freeBytes, 0u);
  char before[1024], now[1024];
  ASSERT_GT(RT_GetCurrentDir(before, sizeof before), 0u);
  ASSERT_EQ(RT_SetCurrentDir(data.c_str()), 0u);
  ASSERT_GT(RT_GetCurrentDir(now, sizeof now), 0u);
  EXPECT_EQ(Wide(now), Wide(data));
  RT_SetCurrentDir(before);

  // A program started in a folder of such a name works there.
  std::string out = data + "\\out.txt";
  ASSERT_EQ(RT_ProcessStart("cmd.exe /c echo started> out.txt", data.c_str()), 0u);
  for (int i = 0; i < 400 && RT_GetAttributes(out.c_str()) == RT_ATTR_INVALID; i++) RT_Sleep(50);
  RT_Sleep(100);
  EXPECT_EQ(ReadW(Wide(out)).substr(0, 7), "started");
  RemoveTreeW(wroot);
}

TEST(WideNamesWin, RegistryKeepsUtf8TextsInThe32BitView) {
  const std::string path = "SOFTWARE\\RtWideView\\" + kMap;
  // Left by an earlier run, in either view.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), view, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RtWideView", view, 0);
  }
  const std::string folder = "C:\\Spiele\\" + kUber + "\\" + kData;
  const std::string name =
      "Gr\xc3\xb6\xc3\x9f"
      "e";  // Größe
  RT_Handle k = RT_RegCreateKey(path.c_str());
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(RT_RegSetString(k, name.c_str(), folder.c_str()), 0u);
  ASSERT_EQ(RT_RegSetString(k, "Ansi", kAnsi.c_str()), 0u);
  RT_RegCloseKey(k);

  // Windows holds wide texts, in the 32-bit view.
  HKEY w = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), 0,
                          KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, &w),
            ERROR_SUCCESS);
  wchar_t value[256] = L"";
  DWORD bytes = sizeof value, type = 0;
  EXPECT_EQ(RegQueryValueExW(w, Wide(name).c_str(), nullptr, &type, (BYTE *)value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(std::wstring(value), Wide(folder));
  bytes = sizeof value;
  EXPECT_EQ(RegQueryValueExW(w, L"Ansi", nullptr, nullptr, (BYTE *)value, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), Ansi(kAnsi));
  // A string another program wrote wide is read as UTF-8.
  const std::wstring written = Wide("C:\\" + kData + "\\" + kCafe);
  ASSERT_EQ(RegSetValueExW(w, L"Install Dir", 0, REG_SZ, (const BYTE *)written.c_str(),
                           (DWORD)((written.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(w);
  HKEY w64 = nullptr;
  if (Is64BitWindows()) {
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RtWideView", 0,
                            KEY_READ | KEY_WOW64_64KEY, &w64),
              ERROR_SUCCESS)
        << "the key was made in the 64-bit view";
    if (w64) RegCloseKey(w64);
  }

  RT_Handle o = RT_RegOpenKey(path.c_str());
  ASSERT_NE(o, nullptr);
  uint32_t size = 0;
  char text[256];
  EXPECT_EQ(RT_RegQuerySize(o, name.c_str(), &size), 0u);
  EXPECT_EQ(size, folder.size() + 1);
  EXPECT_EQ(RT_RegQuery(o, name.c_str(), text, sizeof text), 0u);
  EXPECT_EQ(std::string(text), folder);
  EXPECT_EQ(RT_RegQuery(o, name.c_str(), text, (uint32_t)folder.size()), 255u);  // too small
  std::string dirText = "C:\\" + kData + "\\" + kCafe;
  EXPECT_EQ(RT_RegQuerySize(o, "install dir", &size), 0u);
  EXPECT_EQ(size, dirText.size() + 1);
  EXPECT_EQ(RT_RegQuery(o, "install dir", text, sizeof text), 0u);
  EXPECT_EQ(std::string(text), dirText);
  RT_RegCloseKey(o);
  EXPECT_EQ(RT_RegDeleteKey(path.c_str()), 0u);
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\RtWideView"), 0u);
  EXPECT_EQ(RT_RegOpenKey("SOFTWARE\\RtWideView"), nullptr);
}

// The copy writes archive names as Windows names: UTF-8 members (a changed file that is
// already there and new files in new folders) under their names, and a member of an older
// archive whose name is in the ANSI code page under that ANSI name, in a game folder whose
// name is beyond ASCII too.
TEST(WideNamesWin, PatchWritesUtf8AndAnsiMemberNames) {
  std::string root = pt_test::RtTempFolder("ptch_wide_names");
  std::wstring wroot = Wide(root);
  RemoveTreeW(wroot);
  ASSERT_TRUE(CreateDirectoryW(wroot.c_str(), nullptr));
  // The game folder's own name is beyond ASCII as well (a UTF-8 folder and an ANSI member
  // name then meet in one path).
  std::wstring wgame = wroot + L"\\" +
                       Wide(
                           "Spiele \xc3\x9c"
                           "ber"),
               wdata = wgame + L"\\Data";
  ASSERT_TRUE(CreateDirectoryW(wgame.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(wdata.c_str(), nullptr));
  HANDLE h = CreateFileW((wdata + L"\\" + Wide(kUber)).c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(h, "old", 3, &put, nullptr);
  CloseHandle(h);

  const std::string members[][2] = {{"patch\\Data\\" + kUber, "new uber"},
                                    {"patch\\" + kCafe, "cafe"},
                                    {"patch\\" + kMap + "\\" + kLevel, "level"},
                                    {"patch\\" + kData + "\\" + kChart, "chart"},
                                    {"patch\\" + kAnsi, "ansi"}};
  std::string archive = root + "\\patch.cbf";
  CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
  ASSERT_NE(w, nullptr);
  for (auto &m : members)
    ASSERT_EQ(CBF_WriterAddData(w, m[0].c_str(), m[1].data(), (uint32_t)m[1].size(), CBF_WRITE_LZW,
                                0x20, 0),
              0u);
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  const char table[] = "#192:\n#ENG Cannot create file\n#193:\n#ENG Cannot write file\n";
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  ASSERT_EQ(ML_LoadBuffer(table, sizeof table - 1, "ENG"), 1);
  BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  g_ptch = {};
  char game[1024];
  RT_Utf16ToUtf8(game, sizeof game, (const char16_t *)wgame.c_str());
  RT_StrCpy(g_ptch.gameDir, game);
  CopyState cs;
  ASSERT_EQ(PTCH_CopyStateInit(&cs), 1);
  ASSERT_EQ(PTCH_StartCopy(&cs, "patch"), 1);
  uint32_t r;
  while ((r = PTCH_PollCopy(&cs, nullptr)) == PTCH_POLL_NONE) RT_Sleep(1);
  EXPECT_EQ(r, (uint32_t)PTCH_POLL_SUCCEEDED);
  PTCH_CopyStateDone(&cs);
  BF_Done();
  ML_FreeAll();

  EXPECT_EQ(ReadW(wdata + L"\\" + Wide(kUber)), "new uber");
  EXPECT_EQ(ReadW(wgame + L"\\" + Wide(kCafe)), "cafe");
  EXPECT_EQ(ReadW(wgame + L"\\" + Wide(kMap) + L"\\" + Wide(kLevel)), "level");
  EXPECT_EQ(ReadW(wgame + L"\\" + Wide(kData) + L"\\" + Wide(kChart)), "chart");
  EXPECT_EQ(ReadW(wgame + L"\\" + Ansi(kAnsi)), "ansi");
  // Nothing else: no name read in the wrong code page beside them.
  std::vector<std::wstring> want = {L"Data", Wide(kCafe), Wide(kMap), Wide(kData), Ansi(kAnsi)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(NamesW(wgame), want);
  EXPECT_EQ(NamesW(wdata), std::vector<std::wstring>{Wide(kUber)});
  RemoveTreeW(wroot);
}

}  // namespace
