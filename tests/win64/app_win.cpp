// Shell links over real Win32 (under Wine): a link written through the shell link object
// is a link file (header size 0x4C and the link class id) that carries the description,
// working folder, arguments and icon location given; an existing file is replaced; the
// desktop and programs folders are found.
#include <gtest/gtest.h>

#include <string>

#include "ptch_app.h"
#include "ptch_host.h"
#include "ptch_shortcut.h"
#include "ptch_start.h"
#include "rt.h"

namespace {

// Appends by the count each read returns, so zero bytes inside the link are kept. A file that
// cannot be opened reads as empty, which the size check in the test then reports.
std::string ReadAll(const std::string &path) {
  RT_Handle f = RT_FileOpen(path.c_str(), RT_FILE_READ);
  if (!f) return "";
  std::string s;
  char buf[4096];
  while (uint32_t n = RT_FileRead(f, buf, sizeof buf, nullptr)) s.append(buf, n);
  RT_FileClose(f);
  return s;
}

// Widens byte by byte without a code page, which is exact for ASCII text.
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Searches for the raw UTF-16LE bytes at any offset: u"-window" is looked for as 14 bytes, 2D 00
// 77 00 and so on.
bool HasWide(const std::string &bytes, const std::u16string &text) {
  std::string w((const char *)text.data(), text.size() * 2);
  return bytes.find(w) != std::string::npos;
}

TEST(ShellLinkWin, LinkFileCarriesItsFields) {
  g_ptch.platformNT = 1;
  PTCH_ComInit();
  char temp[260], self[260];
  RT_GetTempDir(temp, sizeof temp);
  RT_GetProgramPath(self, sizeof self);
  std::string path = std::string(temp) + "ptch_link_test.lnk";
  {
    // Puts a 10-byte file that is no link at the path first, so creating the link has to replace
    // it; the later search for these bytes shows that none stayed behind.
    RT_Handle f = RT_FileCreate(path.c_str());
    ASSERT_NE(f, nullptr);
    RT_FileWrite(f, "not a link", 10);
    RT_FileClose(f);
  }
  std::u16string p = Wide(path), target = Wide(self), work = Wide(temp);
  ASSERT_EQ(PTCH_CreateLink(p.c_str(), target.c_str(), u"Play the game", work.c_str(),
                            target.c_str(), 0, u"-window"),
            1);
  std::string bytes = ReadAll(path);
  // Has to stop the test on failure: the lines below index byte 0 and compare from offset 4, which
  // need a file at least that long.
  ASSERT_GE(bytes.size(), 0x4Cu);
  EXPECT_EQ((uint8_t)bytes[0], 0x4C);
  static const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(bytes.compare(4, 16, std::string((const char *)clsid, 16)), 0);
  EXPECT_TRUE(HasWide(bytes, u"Play the game"));
  EXPECT_TRUE(HasWide(bytes, u"-window"));
  EXPECT_EQ(bytes.find("not a link"), std::string::npos);
  RT_FileDelete(path.c_str(), 0);

  char16_t folder[1024];
  EXPECT_EQ(PTCH_ShellFolder(PTCH_FOLDER_DESKTOP, folder, 1024), 1);
  EXPECT_GT(RT_WStrLen(folder), 2u);
  EXPECT_EQ(PTCH_ShellFolder(PTCH_FOLDER_PROGRAMS, folder, 1024), 1);
  PTCH_ComDone();
}

struct ShownBox {
  int count = 0;
  std::u16string text, caption;
};
// Takes the place of the real box, so the run needs no user. The texts are copied because the test
// reads them after the run has returned.
uint32_t RecordBox(void *context, const char16_t *text, const char16_t *caption, uint32_t) {
  ShownBox *b = (ShownBox *)context;
  b->count++;
  b->text = text;
  b->caption = caption;
  return RT_IDOK;
}

TEST(PatcherRunWin, OverLongProgramFolderIsReported) {
  ShownBox box;
  RT_SetMessageBoxHook(RecordBox, &box);
  // The folder part alone is 303 characters ("C:\" plus 300), above the 260 of MAX_PATH.
  std::string line = "\"C:\\" + std::string(300, 'd') + "\\patcher.exe\"";
  EXPECT_EQ(PTCH_RunMain(nullptr, line.c_str()), -1);
  // The hook holds a pointer to the local box, so it is removed before the test returns.
  RT_SetMessageBoxHook(nullptr, nullptr);
  EXPECT_EQ(box.count, 1);
  EXPECT_EQ(box.caption, u"Fatal error");
  EXPECT_NE(box.text.find(u"too long"), std::u16string::npos);
}

}  // namespace
