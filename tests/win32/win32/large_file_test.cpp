// Files over 4 GiB in the 32-bit program: sizes, positions, enumeration and the virtual
// file system's plain files keep 64-bit offsets. The file is sparse, so it takes no room.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <winioctl.h>

#include <cstring>
#include <string>

#include "bf.h"
#include "rt.h"
#include "rt_files.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kEdge = 4 * kGiB;         // first offset a 32-bit position cannot hold
constexpr uint64_t kSize = 5 * kGiB + 4096;  // past 4 GiB and past 5 GiB

// A sparse file of kSize bytes with "EDGE" straddling 4 GiB and "TAIL" at its end.
bool MakeSparse(const std::string &path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  bool ok = DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr) != 0;
  auto put = [&](uint64_t at, const char *text) {
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)at;
    DWORD put = 0;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && WriteFile(h, text, 4, &put, nullptr) &&
           put == 4;
  };
  ok = put(kEdge - 2, "EDGE") && put(kSize - 4, "TAIL") && ok;
  return CloseHandle(h) && ok;
}

std::string ReadAt(RT_Handle f, uint64_t at, uint32_t n) {
  char buf[16] = {0};
  if (RT_FileSeek(f, at) != at) return "seek failed";
  return std::string(buf, RT_FileRead(f, buf, n, nullptr));
}

TEST(LargeFileWin, OffsetsPast4GiBThroughTheRuntimeAndTheFileSystem) {
  std::string dir = pt_test::RtTempFolder("large_file");
  std::string path = dir + "\\big.bin";
  ASSERT_TRUE(MakeSparse(path)) << GetLastError();

  RT_Handle f = RT_FileOpen(path.c_str(), RT_FILE_READ | RT_FILE_WRITE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(RT_FileSize(f), kSize);
  EXPECT_EQ(ReadAt(f, kEdge - 2, 4), "EDGE");
  EXPECT_EQ(ReadAt(f, kSize - 4, 8), "TAIL");  // a read at the end stops there
  EXPECT_EQ(ReadAt(f, kSize, 4), "");
  // A write past 4 GiB lands there, not at its 32-bit remainder.
  ASSERT_EQ(RT_FileSeek(f, kEdge + 100), kEdge + 100);
  ASSERT_EQ(RT_FileWrite(f, "HIGH", 4), RT_OK);
  EXPECT_EQ(ReadAt(f, kEdge + 100, 4), "HIGH");
  EXPECT_EQ(ReadAt(f, 100, 4), std::string(4, '\0'));
  RT_FileClose(f);

  RT_FindData fd;
  RT_Handle find = RT_FindOpen((dir + "\\big.*").c_str(), &fd);
  ASSERT_NE(find, nullptr);
  EXPECT_STREQ(fd.name, "big.bin");
  EXPECT_EQ(fd.size, kSize);
  RT_FindClose(find);

  BF_Settings s{};
  s.BaseDir = dir.c_str();
  s.SearchPlainFiles = 1;
  ASSERT_EQ(BF_Init(&s), 1);
  EXPECT_EQ(BF_GetFileSize("big.bin"), kSize);
  BF_Handle h = BF_OpenEx("big.bin", 0, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BF_GetSize(h), kSize);
  char buf[8] = {0};
  EXPECT_EQ(BF_Seek(h, kEdge + 100, BF_SEEK_SET), kEdge + 100);
  EXPECT_EQ(BF_Read(h, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "HIGH");
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_END), kSize);
  EXPECT_EQ(BF_Seek(h, kSize - 4, BF_SEEK_SET), kSize - 4);
  EXPECT_EQ(BF_Read(h, buf, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), "TAIL");
  BF_Close(h);
  BF_Done();

  EXPECT_EQ(RT_FileDelete(path.c_str(), 0), RT_OK);
  RT_DirRemove(dir.c_str());
}

}  // namespace
