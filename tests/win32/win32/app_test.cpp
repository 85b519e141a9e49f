// Shell links over real Win32 (under Wine): a link written through the shell link object
// is a link file (header size 0x4C and the link class id) that, loaded again through the
// shell link object, gives back the target, arguments, working folder, icon location and
// description; an existing file is replaced; the desktop and programs folders are found.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "box_recorder.h"
#include "ptch_app.h"
#include "ptch_host.h"
#include "ptch_shortcut.h"
#include "ptch_start.h"
#include "rt.h"
#include "rt_files.h"

namespace {

std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The fields of a link file as the shell link object reads them back.
struct LinkFields {
  bool loaded = false;
  std::u16string target, arguments, workDir, iconFile, description;
  int iconIndex = -1;
};

std::u16string FromW(const wchar_t *s) {
  std::u16string u;
  for (; *s; s++) u.push_back((char16_t)*s);
  return u;
}

LinkFields LoadLink(const std::u16string &path) {
  LinkFields out;
  IShellLinkW *link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              (void **)&link)))
    return out;
  IPersistFile *file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void **)&file))) {
    std::wstring p(path.begin(), path.end());
    if (SUCCEEDED(file->Load(p.c_str(), STGM_READ))) {
      wchar_t buf[1024];
      out.loaded = true;
      if (SUCCEEDED(link->GetPath(buf, 1024, nullptr, SLGP_RAWPATH))) out.target = FromW(buf);
      if (SUCCEEDED(link->GetArguments(buf, 1024))) out.arguments = FromW(buf);
      if (SUCCEEDED(link->GetWorkingDirectory(buf, 1024))) out.workDir = FromW(buf);
      if (SUCCEEDED(link->GetIconLocation(buf, 1024, &out.iconIndex))) out.iconFile = FromW(buf);
      if (SUCCEEDED(link->GetDescription(buf, 1024))) out.description = FromW(buf);
    }
    file->Release();
  }
  link->Release();
  return out;
}

// Paths compared as the file system does: without regard to case.
std::u16string Folded(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'A' && c <= u'Z') c = (char16_t)(c - u'A' + u'a');
  return s;
}

TEST(ShellLinkWin, LinkFileCarriesItsFields) {
  g_ptch.platformNT = 1;
  PTCH_ComInit();
  char temp[260], self[260];
  RT_GetTempDir(temp, sizeof temp);
  RT_GetProgramPath(self, sizeof self);
  std::string path = std::string(temp) + "ptch_link_test.lnk";
  {
    RT_Handle f = RT_FileCreate(path.c_str());
    ASSERT_NE(f, nullptr);
    RT_FileWrite(f, "not a link", 10);
    RT_FileClose(f);
  }
  // The icon comes from a file of its own, so that it cannot be mistaken for the target.
  std::string icon = std::string(temp) + "ptch_link_icon.ico";
  {
    RT_Handle f = RT_FileCreate(icon.c_str());
    ASSERT_NE(f, nullptr);
    RT_FileClose(f);
  }
  std::u16string p = Wide(path), target = Wide(self), work = Wide(temp), ico = Wide(icon);
  ASSERT_EQ(CreateLink(p.c_str(), target.c_str(), u"Play the game", work.c_str(), ico.c_str(), 2,
                       u"-window"),
            1);
  std::string bytes = pt_test::RtReadAll(path);
  ASSERT_GE(bytes.size(), 0x4Cu);
  EXPECT_EQ((uint8_t)bytes[0], 0x4C);
  static const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(bytes.compare(4, 16, std::string((const char *)clsid, 16)), 0);
  EXPECT_EQ(bytes.find("not a link"), std::string::npos);
  LinkFields got = LoadLink(p);
  ASSERT_TRUE(got.loaded);
  EXPECT_EQ(Folded(got.target), Folded(target));
  EXPECT_EQ(got.arguments, u"-window");
  // The working folder without the separator the temporary folder ends with.
  std::u16string dir = work;
  if (!dir.empty() && (dir.back() == u'\\' || dir.back() == u'/')) dir.pop_back();
  std::u16string gotDir = got.workDir;
  if (!gotDir.empty() && (gotDir.back() == u'\\' || gotDir.back() == u'/')) gotDir.pop_back();
  EXPECT_EQ(Folded(gotDir), Folded(dir));
  EXPECT_EQ(Folded(got.iconFile), Folded(ico));
  EXPECT_EQ(got.iconIndex, 2);
  EXPECT_EQ(got.description, u"Play the game");
  RT_FileDelete(icon.c_str(), 0);
  RT_FileDelete(path.c_str(), 0);

  char16_t folder[1024];
  EXPECT_EQ(PTCH_ShellFolder(PTCH_FOLDER_DESKTOP, folder, 1024), 1);
  EXPECT_GT(RT_WStrLen(folder), 2u);
  EXPECT_EQ(PTCH_ShellFolder(PTCH_FOLDER_PROGRAMS, folder, 1024), 1);
  PTCH_ComDone();
}

TEST(PatcherRunWin, OverLongProgramFolderIsReported) {
  pt_test::BoxRecorder boxes(RT_IDOK);
  std::string line = "\"C:\\" + std::string(300, 'd') + "\\patcher.exe\"";
  EXPECT_EQ(PTCH_RunMain(nullptr, line.c_str()), -1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, u"Fatal error");
  EXPECT_NE(boxes.boxes[0].text.find(u"too long"), std::u16string::npos);
}

}  // namespace
