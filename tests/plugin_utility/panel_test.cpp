// Meshtool's panel logic over the in-memory host: "Meshtool.cfg", the options word, the
// engine command line, and the panel's export, engine start and file chooser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "files.h"
#include "memhost/memhost.h"
#include "mt_utility.h"
#include "qmx_read.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteAll(const fs::path &p, const std::vector<uint8_t> &b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

TEST(MeshtoolSettings, FormatAndParse) {
  MtSettings s;
  s.selectedOnly = 1;
  s.exportPath = "C:\\levels\\a%s%d.qmx";
  s.enginePath = "C:\\game\\engine.exe";
  std::vector<uint8_t> b = MT_FormatSettings(s);
  EXPECT_EQ(b, Bytes(std::string("\1\0\0\0\1\0", 6) + s.exportPath + "\n" + s.enginePath));
  MtSettings r;
  ASSERT_EQ(MT_ParseSettings(b.data(), b.size(), &r), 1);
  EXPECT_EQ(r.selectedOnly, 1);
  EXPECT_EQ(r.runEngine, 0);
  EXPECT_EQ(r.exportPath, s.exportPath);
  EXPECT_EQ(r.enginePath, s.enginePath);
  // First use: version 1, both flags 0, empty paths around one line feed.
  EXPECT_EQ(MT_FormatSettings(MtSettings()), Bytes(std::string("\1\0\0\0\0\0\n", 7)));

  // Every prefix, in a buffer of its own: never read past it; shorter than the version
  // fails and leaves the settings as they were.
  for (size_t n = 0; n <= b.size(); n++) {
    std::vector<uint8_t> prefix(b.begin(), b.begin() + long(n));
    MtSettings p;
    p.exportPath = "kept";
    EXPECT_EQ(MT_ParseSettings(prefix.data(), n, &p), n >= 4 ? 1 : 0) << n;
    if (n < 4) {
      EXPECT_EQ(p.exportPath, "kept");
    }
  }
}

TEST(MeshtoolSettings, NewerVersionsAndLongPaths) {
  struct Case {
    std::string bytes;
    int result;
    std::string exportPath, enginePath;
  } cases[] = {
      {std::string("\2\0\0\0\1\1a\nb", 10), 0, "kept", "kept"},
      {std::string("\0\0\0\1\1\1a\nb", 10), 0, "kept", "kept"},  // a huge version
      {std::string("\1\0\0\0\1\1", 6), 1, "", ""},
      {std::string("\1\0\0\0\1\1a", 7), 1, "a", ""},
      {std::string("\1\0\0\0\1\1a\nb\nc", 12), 1, "a", "b"},
      {std::string("\1\0\0\0\1\1", 6) + std::string(300, 'x') + "\n" + std::string(300, 'y'), 1,
       std::string(255, 'x'), std::string(255, 'y')},
  };
  for (const Case &c : cases) {
    MtSettings s;
    s.exportPath = s.enginePath = "kept";
    std::vector<uint8_t> b = Bytes(c.bytes);
    EXPECT_EQ(MT_ParseSettings(b.data(), b.size(), &s), c.result);
    EXPECT_EQ(s.exportPath, c.exportPath);
    EXPECT_EQ(s.enginePath, c.enginePath);
  }
}

TEST(MeshtoolEngine, CommandLines) {
  struct Case {
    const char *engine, *file;
    int ok;
    const char *dir, *line;
  } cases[] = {
      // The two paths separated by one blank.
      {"C:\\game\\engine.exe", "C:\\levels\\a.qmx", 1, "C:\\game\\",
       "C:\\game\\engine.exe C:\\levels\\a.qmx"},
      // A path with a blank is quoted, so that it stays one argument.
      {"C:\\Program Files\\Game\\engine.exe", "C:\\my levels\\a b.qmx", 1,
       "C:\\Program Files\\Game\\",
       "\"C:\\Program Files\\Game\\engine.exe\" \"C:\\my levels\\a b.qmx\""},
      {"C:\\Program Files\\engine.exe", "C:\\levels\\a.qmx", 1, "C:\\Program Files\\",
       "\"C:\\Program Files\\engine.exe\" C:\\levels\\a.qmx"},
      {"\\\\server\\share\\engine.exe", "%s%d.qmx", 1, "\\\\server\\share\\",
       "\\\\server\\share\\engine.exe %s%d.qmx"},
      // A trailing backslash must not escape the closing quote.
      {"C:\\game\\engine.exe", "C:\\my levels\\", 1, "C:\\game\\",
       "C:\\game\\engine.exe \"C:\\my levels\\\\\""},
      {"C:\\game\\engine.exe", "C:\\levels\\", 1, "C:\\game\\",
       "C:\\game\\engine.exe C:\\levels\\"},
      {"C:\\game\\engine.exe", "", 1, "C:\\game\\", "C:\\game\\engine.exe "},
      // Nothing to start.
      {"", "C:\\levels\\a.qmx", 0, "", ""},
      {"engine.exe", "a.qmx", 0, "", ""},
      {"game\\engine.exe", "a.qmx", 0, "", ""},
      {"C:engine.exe", "a.qmx", 0, "", ""},
      {"C:\\game\\", "a.qmx", 0, "", ""},
      {"C:\\game\\engine.exe", "a.qmx\" & calc \"", 0, "", ""},
      {"C:\\game\\engine.exe\" \"x", "a.qmx", 0, "", ""},
      {"C:\\game\\engine.exe", "a\r\nb.qmx", 0, "", ""},
      {"C:\\game\\engine.exe", "a\tb.qmx", 0, "", ""},
  };
  for (const Case &c : cases) {
    std::string dir, line;
    EXPECT_EQ(MT_EngineCommand(c.engine, c.file, &dir, &line), c.ok) << c.engine << " " << c.file;
    if (c.ok) {
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(line, c.line);
    }
  }
}

TEST(MeshtoolEngine, OptionsWordAndFileName) {
  EXPECT_EQ(MT_OptionsWord(false, false, false, false, false), 0x200u);
  EXPECT_EQ(MT_OptionsWord(true, false, false, false, false), 0x201u);
  EXPECT_EQ(MT_OptionsWord(false, true, false, false, false), 0x280u);
  EXPECT_EQ(MT_OptionsWord(false, false, true, false, false), 0x300u);
  EXPECT_EQ(MT_OptionsWord(false, false, false, true, false), 0x600u);
  EXPECT_EQ(MT_OptionsWord(false, false, false, false, true), 0xA00u);
  EXPECT_EQ(MT_OptionsWord(true, true, true, true, true), 0xF81u);
  EXPECT_EQ(MT_FileName("C:\\levels\\a.qmx"), "a.qmx");
  EXPECT_EQ(MT_FileName("a.qmx"), "a.qmx");
  EXPECT_EQ(MT_FileName("C:\\levels\\"), "");
}

// The panel's own controls.
class FakeView : public MtPanelView {
 public:
  std::map<int, int> checked, enabled;
  std::map<int, std::string> texts;
  int focus = 0;
  std::vector<int> enableLog;
  int IsChecked(int id) override { return checked[id]; }
  void SetChecked(int id, int on) override { checked[id] = on; }
  void Enable(int id, int on) override {
    enabled[id] = on;
    enableLog.push_back(on);
  }
  void SetText(int id, const char *t) override { texts[id] = t; }
  void Focus(int id) override { focus = id; }
};

struct Panel {
  MemHost host;
  MemSystem sys;
  FakeView view;
  QmxUtility util;
  pt_test::TempDir tmp;
  fs::path dir;
  explicit Panel(const char *name) : tmp(name), dir(tmp.path) {
    host.dirs[kPlugCfgDir] = dir.string();
    MemNode *n = host.AddNode("Box");
    n->object = host.AddObject(kGeomObjectClass, "box");
    n->object->mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    n->object->mesh.AddFace(0, 1, 2);
    util.SetServices(&sys, 1, 2, nullptr);
  }
  void Open() {
    util.BeginEditParams(&host, &host.panels);
    util.OnInit(util.page, &view);  // a real host runs it inside AddRollupPage
  }
  void Close() {
    util.OnDestroy();  // a real host runs it inside DeleteRollupPage
    util.EndEditParams(&host, &host.panels);
  }
  MemPanels::Edit &Edit(int id) { return host.panels.pages.at(0).edits[id]; }
  fs::path Cfg() { return dir / "Meshtool.cfg"; }
};

TEST(MeshtoolPanel, FirstUseExportAndEngine) {
  Panel p("mtfirst");
  p.Open();
  ASSERT_EQ(p.host.panels.pages.size(), 1u);
  EXPECT_EQ(p.host.panels.pages[0].dialogId, 105);
  EXPECT_EQ(p.host.panels.pages[0].title, "Parameters");
  EXPECT_EQ(p.host.panels.editsOut, 3);
  EXPECT_EQ(p.view.focus, kMtExport);
  EXPECT_EQ(pt_test::ReadBytes(p.Cfg()), Bytes(std::string("\1\0\0\0\0\0\n", 7)));
  EXPECT_EQ(p.Edit(kMtComment).wantReturn, 1);
  // The button's caption is the export path's file name part, empty for an empty path.
  ASSERT_EQ(p.view.texts.count(kMtChoose), 1u);
  EXPECT_EQ(p.view.texts[kMtChoose], "");

  // No smoothing box ticked: the run gets 0x280 and saves all three settings off.
  std::string out = p.dir.string() + "\\a%d.qmx";  // portable paths use backslashes
  p.Edit(kMtExportPath).text = out;
  p.Edit(kMtEnginePath).text = "C:\\game\\engine.exe";
  p.Edit(kMtComment).text = "note";
  p.view.checked[kMtRunEngineCheck] = 1;
  p.util.OnExport();
  EXPECT_EQ(p.view.enableLog, (std::vector<int>{0, 1}));
  std::vector<uint8_t> qmx = pt_test::ReadBytes(p.dir / "a%d.qmx");
  QmxFile f;
  std::string err;
  ASSERT_EQ(QMX_Read(qmx.data(), qmx.size(), &f, &err), 1) << err;
  EXPECT_EQ(f.comment, "note");
  EXPECT_EQ(pt_test::ReadBytes(p.dir / "Meshward.cfg"),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p.sys.currentDir, "C:\\game\\");
  EXPECT_EQ(p.sys.commands, (std::vector<std::string>{"C:\\game\\engine.exe " + out}));
  EXPECT_TRUE(p.sys.boxes.empty());

  p.Close();
  EXPECT_TRUE(p.host.panels.pages.empty());
  EXPECT_EQ(p.host.panels.editsOut, 0);
  MtSettings s;
  std::vector<uint8_t> cfg = pt_test::ReadBytes(p.Cfg());
  ASSERT_EQ(MT_ParseSettings(cfg.data(), cfg.size(), &s), 1);
  EXPECT_EQ(s.exportPath, out);
  EXPECT_EQ(s.enginePath, "C:\\game\\engine.exe");
  EXPECT_EQ(s.runEngine, 1);

  // Opened again: the kept paths come back into the edits and the caption.
  p.Open();
  EXPECT_EQ(p.Edit(kMtExportPath).text, out);
  EXPECT_EQ(p.view.texts[kMtChoose], "a%d.qmx");
  EXPECT_EQ(p.view.checked[kMtRunEngineCheck], 1);
  p.Close();
}

TEST(MeshtoolPanel, FailedExportStartsNoEngine) {
  Panel p("mtfail");
  p.Open();
  p.Edit(kMtEnginePath).text = "C:\\game\\engine.exe";
  p.view.checked[kMtRunEngineCheck] = 1;
  p.util.OnExport();  // empty export path: the run fails when it opens the file
  EXPECT_TRUE(p.sys.commands.empty());
  EXPECT_TRUE(p.sys.boxes.empty());
  EXPECT_EQ(p.view.enabled[kMtExport], 1);

  // A relative engine path is not started; the user is told why.
  p.Edit(kMtExportPath).text = p.dir.string() + "\\b.qmx";
  p.Edit(kMtEnginePath).text = "engine.exe";
  p.util.OnExport();
  EXPECT_TRUE(p.sys.commands.empty());
  ASSERT_EQ(p.sys.boxes.size(), 1u);
  EXPECT_EQ(p.sys.boxes[0].text, kMtEngineWarning);
  EXPECT_EQ(p.sys.boxes[0].caption, "Warning");
  p.Close();
}

// The engine starts in its own folder: it gets the full path of a file that was written
// relative to the host's current folder, which is given back afterwards. An engine that
// cannot be started gets the same warning as a missing path.
TEST(MeshtoolPanel, EngineGetsTheFullPathAndTheFolderIsGivenBack) {
  Panel p("mtrel");
  MtSettings s;
  s.exportPath = "levels\\a.qmx";
  s.enginePath = "C:\\game\\engine.exe";
  WriteAll(p.Cfg(), MT_FormatSettings(s));
  p.sys.currentDir = "C:\\work";
  p.Open();
  p.util.OnRunEngine();
  EXPECT_EQ(p.sys.commands,
            (std::vector<std::string>{"C:\\game\\engine.exe C:\\work\\levels\\a.qmx"}));
  EXPECT_EQ(p.sys.commandDirs, (std::vector<std::string>{"C:\\game\\"}));
  EXPECT_EQ(p.sys.currentDir, "C:\\work");
  EXPECT_TRUE(p.sys.boxes.empty());

  p.sys.missingPrograms = {"C:\\game\\engine.exe"};
  p.util.OnRunEngine();
  EXPECT_EQ(p.sys.commands.size(), 2u);
  EXPECT_EQ(p.sys.currentDir, "C:\\work");
  ASSERT_EQ(p.sys.boxes.size(), 1u);
  EXPECT_EQ(p.sys.boxes[0].text, kMtEngineWarning);
  EXPECT_EQ(p.sys.boxes[0].caption, "Warning");
  EXPECT_EQ(p.sys.boxes[0].style, uint32_t(kMbOk | kMbIconWarning));
  p.Close();
}

// A write that fails is told to the user; the engine is not started on the missing file.
TEST(MeshtoolPanel, FailedWriteIsReported) {
  std::FILE *probe = std::fopen("/dev/full", "wb");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  Panel p("mtfull");
  p.Open();
  p.Edit(kMtExportPath).text = "/dev/full";
  p.Edit(kMtEnginePath).text = "C:\\game\\engine.exe";
  p.view.checked[kMtRunEngineCheck] = 1;
  p.util.OnExport();
  ASSERT_EQ(p.sys.boxes.size(), 1u);
  EXPECT_EQ(p.sys.boxes[0].caption, "Error");
  EXPECT_NE(p.sys.boxes[0].text.find("/dev/full"), std::string::npos);
  EXPECT_EQ(p.sys.boxes[0].owner, p.util.page);
  EXPECT_TRUE(p.sys.commands.empty());
  EXPECT_EQ(p.view.enabled[kMtExport], 1);
  p.Close();
}

TEST(MeshtoolPanel, NewerSettingsFileIsLeftAlone) {
  Panel p("mtnewer");
  std::vector<uint8_t> newer = Bytes(std::string("\2\0\0\0\1\1future\nfile", 17));
  WriteAll(p.Cfg(), newer);
  p.Open();
  EXPECT_EQ(p.Edit(kMtExportPath).text, "");
  p.Edit(kMtExportPath).text = "C:\\x.qmx";
  p.Close();
  EXPECT_EQ(pt_test::ReadBytes(p.Cfg()), newer);
}

TEST(MeshtoolPanel, ChooserAndClose) {
  Panel p("mtchoose");
  p.Open();
  p.Edit(kMtExportPath).text = "C:\\levels\\old.qmx";
  p.util.OnChooseFile();  // cancelled: nothing changes
  EXPECT_EQ(p.Edit(kMtExportPath).text, "C:\\levels\\old.qmx");
  p.sys.chosenFile = "C:\\levels\\new.qmx";
  p.util.OnChooseFile();
  EXPECT_EQ(p.Edit(kMtExportPath).text, "C:\\levels\\new.qmx");
  EXPECT_EQ(p.view.texts[kMtChoose], "new.qmx");
  p.util.OnCloseButton();
  EXPECT_EQ(p.host.panels.closed, 1);
  p.Close();
}

}  // namespace
