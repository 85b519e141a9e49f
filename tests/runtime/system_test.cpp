// Message boxes (hook and default answers), process start with a working folder and
// Windows' quoting, names, program path and command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

// Message boxes are tested through a hook that records what it receives, then without one, where
// the default button answers and the text goes to stderr. Process tests start real children that
// write into a temporary folder, and the files are polled because a start does not wait for the
// child. The last test checks the names and paths the system reports.
struct Seen {
  std::u16string text, caption;
  uint32_t flags = 0;
  int calls = 0;
};

uint32_t Record(void *ctx, const char16_t *text, const char16_t *caption, uint32_t flags) {
  Seen *s = (Seen *)ctx;
  // The strings are copied here, so the test can compare them after the call has returned.
  s->text = text;
  s->caption = caption;
  s->flags = flags;
  s->calls++;
  return RT_IDRETRY;
}

TEST(MessageBox, HookAnswersEveryBox) {
  Seen s;
  RT_SetMessageBoxHook(Record, &s);
  EXPECT_EQ(RT_MessageBox(nullptr, u"File not found!", u"Fatal error",
                          RT_MB_RETRYCANCEL | RT_MB_ICONERROR),
            (uint32_t)RT_IDRETRY);
  EXPECT_EQ(s.text, u"File not found!");
  EXPECT_EQ(s.caption, u"Fatal error");
  EXPECT_EQ(s.flags, (uint32_t)(RT_MB_RETRYCANCEL | RT_MB_ICONERROR));
  // The hook holds a pointer to the local record and must be removed before that goes out of
  // scope. The next box then leaves the call count at 1.
  RT_SetMessageBoxHook(nullptr, nullptr);
  EXPECT_EQ(RT_MessageBox(nullptr, u"x", u"y", RT_MB_OK), (uint32_t)RT_IDOK);
  EXPECT_EQ(s.calls, 1);
}

TEST(MessageBox, WithoutHookTheDefaultButtonAnswers) {
  // The default flag picks a button by position: the second of abort, retry, ignore is retry.
  const struct {
    uint32_t flags, answer;
  } cases[] = {
      {RT_MB_OK, RT_IDOK},
      {RT_MB_OKCANCEL | RT_MB_DEFBUTTON2, RT_IDCANCEL},
      {RT_MB_YESNOCANCEL | RT_MB_DEFBUTTON3, RT_IDCANCEL},
      {RT_MB_YESNO | RT_MB_ICONQUESTION, RT_IDYES},
      {RT_MB_YESNO | RT_MB_DEFBUTTON3, RT_IDYES},  // no third button: the first
      {RT_MB_ABORTRETRYIGNORE | RT_MB_DEFBUTTON2, RT_IDRETRY},
      {RT_MB_RETRYCANCEL | RT_MB_TOPMOST, RT_IDRETRY},
  };
  for (auto &c : cases) {
    // The box text is expected on stderr as UTF-8, so U+00E9 appears there as C3 A9.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RT_MessageBox(nullptr, u"Text \u00e9", u"Caption", c.flags), c.answer) << c.flags;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Caption"), std::string::npos);
    EXPECT_NE(err.find("Text \xc3\xa9"), std::string::npos);
  }
}

TEST(Process, StartsWithWorkingFolderAndWindowsQuoting) {
  pt_test::TempDir tmp("rt_proc");
  ASSERT_FALSE(tmp.path.empty());
  const std::string &dir = tmp.path;
  // The child writes its arguments, one a line, into a file of its working folder.
  std::string cmd =
      "/bin/sh -c \"printf '%s\\n' \\\"$@\\\" > out.txt\" sh "
      "\"two words\" back\\\\slash \"q\\\"uote\" \"\"";
  // The word "sh" after the script becomes $0, and four arguments follow. Backslashes not followed
  // by a quote stay doubled, a backslash before a quote yields the quote, and "" is an empty
  // argument.
  ASSERT_EQ(RT_ProcessStart(cmd.c_str(), dir.c_str()), 0u);
  std::string out;
  for (int i = 0; i < 200; i++) {
    std::ifstream f(dir + "/out.txt");
    std::stringstream s;
    s << f.rdbuf();
    out = s.str();
    // The complete output is 10 + 12 + 7 + 1 = 30 bytes, so a half-written file is read again, for
    // about 4 seconds at most.
    if (out.size() >= 30) break;
    RT_Sleep(20);
  }
  EXPECT_EQ(out, "two words\nback\\\\slash\nq\"uote\n\n");
  // With an application name the program is run from that path, not searched for.
  ASSERT_EQ(RT_ProcessStartApp("\\bin\\SH", "sh -c \"echo app > app.txt\"", dir.c_str()), 0u);
  std::string app;
  for (int i = 0; i < 200 && app.size() < 4; i++) {
    std::ifstream f(dir + "/app.txt");
    std::stringstream s;
    s << f.rdbuf();
    app = s.str();
    if (app.size() < 4) RT_Sleep(20);
  }
  EXPECT_EQ(app, "app\n");
  EXPECT_EQ(RT_ProcessStartApp("sh", "sh -c true", nullptr), 3u);  // not on the PATH search
  EXPECT_EQ(RT_ProcessStart("/no/such/program", nullptr), 3u);
  // The program exists, so the 3 comes from the missing working folder.
  EXPECT_EQ(RT_ProcessStart("/bin/true", (dir + "/missing").c_str()), 3u);
}

TEST(System, NamesAndPaths) {
  char b[512];
  EXPECT_GT(RT_GetComputerName(b, sizeof b), 0u);
  // One byte has room for just the terminator, and the answer is 0 rather than a cut name.
  EXPECT_EQ(RT_GetComputerName(b, 1), 0u);
  EXPECT_GT(RT_GetUserName(b, sizeof b), 0u);
  uint32_t n = RT_GetProgramPath(b, sizeof b);
  ASSERT_GT(n, 0u);
  // This ties the test to the name of its executable; renaming that breaks both checks.
  EXPECT_NE(std::string(b).find("runtime_tests"), std::string::npos);
  const char *line = RT_GetCommandLine();
  ASSERT_NE(line, nullptr);
  EXPECT_NE(std::string(line).find("runtime_tests"), std::string::npos);
  EXPECT_EQ(RT_GetPlatformId(), 2u);
}

}  // namespace
