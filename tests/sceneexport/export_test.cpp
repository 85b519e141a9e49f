// Export run: settings file, options word, prompts, user chunk, header and the layout the
// run and the scene walk give a file.
#include <gmock/gmock.h>

#include <new>

#include "export_fixture.h"
#include "qmx_format.h"
#include "rt.h"

namespace {

using ::testing::ElementsAre;

class RecordingDialog : public QmxOptionsDialog {
 public:
  int answer = 1;
  int shown = 0;
  QmxSettings seen;
  std::string comment;
  int Show(QmxExporter &e, uintptr_t owner) override {
    shown++;
    seen = e.settings;
    if (!comment.empty()) e.SetComment(comment);
    EXPECT_EQ(owner, 0x10001u);
    return answer;
  }
};

class RecordingProgress : public QmxProgress {
 public:
  uint32_t total = 0;
  int maxPos = -1, closed = 0, started = 0;
  std::vector<std::string> nodes, ops;
  void Start(uint32_t n, const char *) override { total = n, started++; }
  void SetOverall(const char *node, const char *op, int pos) override {
    if (node) nodes.push_back(node);
    if (op) ops.push_back(op);
    if (pos > maxPos) maxPos = pos;
  }
  void SetPhase(int, int, int) override {}
  void Close() override { closed++; }
};

using ExportRun = ExportFixture;

TEST_F(ExportRun, RootOnlySceneLayout) {
  sys.computer = "PC";
  sys.user = "me";
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  ASSERT_EQ(b.size(), kQmxUserOffset + 84 + 16 + 11 + 12);
  EXPECT_EQ(f.hostVersion, 3100u);
  EXPECT_EQ(f.nodeCount, 1u);
  EXPECT_EQ(f.userName, "PC\\me");
  EXPECT_EQ(f.userNameLength, 6u);
  EXPECT_EQ(f.commentLength, 0u);
  EXPECT_EQ(f.root.name, "Scene Root");
  EXPECT_TRUE(f.root.children.empty());
  EXPECT_TRUE(f.materials.empty());
  for (size_t i = 0; i < kQmxThumbSize; i++) ASSERT_EQ(b[16 + i], 0) << i;
}

TEST_F(ExportRun, UserTextIsCutTo63AndCommentStored) {
  sys.computer = std::string(300, 'c');
  sys.user = "u";
  QmxExporter e(sys);
  EXPECT_EQ(e.UserText().size(), 259u);
  e.SetComment(std::string(1500, 'x'));
  EXPECT_EQ(e.Comment().size(), 1023u);
  e.SetComment("a comment");
  ASSERT_EQ(Export(0x300, &e), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  EXPECT_EQ(f.userName, std::string(63, 'c'));
  EXPECT_EQ(f.userNameLength, 64u);
  EXPECT_EQ(f.comment, "a comment");
  EXPECT_EQ(f.commentLength, 10u);
}

TEST_F(ExportRun, FirstRunCreatesSettingsAndSavesThoseInForce) {
  std::string cfg = dir.File("Meshward.cfg");
  ASSERT_FALSE(RT_FileExists(cfg.c_str()));
  RecordingDialog dlg;
  QmxExporter e(sys);
  e.SetOptionsDialog(&dlg);
  ASSERT_EQ(Export(0x400, &e), 1);  // resmoothing on, dialog shown
  EXPECT_EQ(dlg.shown, 1);
  EXPECT_EQ(dlg.seen.smoothScene, 1);  // from the file made first: 1, 0, 0
  EXPECT_EQ(dlg.seen.resmooth, 1);
  EXPECT_EQ(dlg.seen.lods, 0);
  EXPECT_THAT(ReadBytes(cfg), ElementsAre(1, 0, 0, 0, 1, 1, 0));
}

TEST_F(ExportRun, CallerSettingsSwitchClearedBitsOff) {
  RecordingDialog dlg;
  QmxExporter e(sys);
  e.SetOptionsDialog(&dlg);
  ASSERT_EQ(Export(0x201, &e), 1);
  EXPECT_EQ(dlg.shown, 0);
  EXPECT_THAT(ReadBytes(dir.File("Meshward.cfg")), ElementsAre(1, 0, 0, 0, 0, 0, 0));
  ASSERT_EQ(Export(0x101, &e), 1);
  EXPECT_EQ(dlg.shown, 1);
  EXPECT_EQ(dlg.seen.smoothScene, 1);
  ASSERT_EQ(Export(0xB00, &e), 1);
  EXPECT_THAT(ReadBytes(dir.File("Meshward.cfg")), ElementsAre(1, 0, 0, 0, 1, 0, 1));
}

TEST_F(ExportRun, SettingsOfANewerVersionFailBeforeTheFileIsTouched) {
  WriteBytes(dir.File("Meshward.cfg"), {2, 0, 0, 0, 1, 1, 1});
  WriteBytes(out, {'o', 'l', 'd'});
  EXPECT_EQ(Export(), 0);
  EXPECT_THAT(ReadBytes(out), ElementsAre('o', 'l', 'd'));
}

// The settings are saved as a new file renamed over the old one: a reader that opened the
// old file keeps reading it whole, and nothing else is left in the folder.
TEST_F(ExportRun, SettingsAreReplacedNotRewritten) {
  std::string cfg = dir.File("Meshward.cfg");
  WriteBytes(cfg, {1, 0, 0, 0, 0, 1, 1});
  std::FILE *reader = std::fopen(cfg.c_str(), "rb");
  ASSERT_TRUE(reader);
  ASSERT_EQ(Export(0x300), 1);
  uint8_t seen[16];
  size_t got = std::fread(seen, 1, sizeof seen, reader);
  std::fclose(reader);
  EXPECT_EQ(std::vector<uint8_t>(seen, seen + got), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 1}));
  EXPECT_THAT(ReadBytes(cfg), ElementsAre(1, 0, 0, 0, 1, 0, 0));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Meshward.cfg", "scene.qmx"}));
}

// A run told that its caller gives the settings neither depends on the file nor writes it.
TEST_F(ExportRun, RunWithoutTheSettingsFileLeavesItAlone) {
  std::string cfg = dir.File("Meshward.cfg");
  for (bool present : {false, true}) {
    if (present) WriteBytes(cfg, {2, 0, 0, 0, 1, 1, 1});  // unreadable for this version
    QmxExporter e(sys);
    e.UseSettingsFile(false);
    ASSERT_EQ(Export(0x200, &e), 1) << present;
    EXPECT_EQ(e.settings.smoothScene, 0);
    EXPECT_EQ(RT_FileExists(cfg.c_str()), present ? 1 : 0);
  }
  EXPECT_THAT(ReadBytes(cfg), ElementsAre(2, 0, 0, 0, 1, 1, 1));
}

TEST(FileReplace, WritesWholeFilesAndFailsCleanly) {
  TempDir d;
  std::string f = d.File("a.bin");
  ASSERT_EQ(RT_FileReplace(f.c_str(), "new one", 7), RT_OK);  // made when missing
  ASSERT_EQ(RT_FileReplace(f.c_str(), "xy", 2), RT_OK);       // shorter than before
  EXPECT_THAT(ReadBytes(f), ElementsAre('x', 'y'));
  EXPECT_EQ(RT_FileReplace(d.File("no/such/folder/a.bin").c_str(), "z", 1), RT_ERR_FAIL);
  EXPECT_EQ(d.List(), (std::vector<std::string>{"a.bin"}));
}

TEST(Settings, ParseTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    int smooth, resmooth, lods;
  } cases[] = {
      {{1, 0, 0, 0, 0, 1, 1}, 1, 0, 1, 1},
      {{0, 0, 0, 0, 1, 0, 0}, 1, 1, 0, 0},
      {{1, 0, 0, 0, 7}, 1, 1, 0, 0},  // short: the missing settings stay
      {{1, 0, 0}, 0, 1, 0, 0},        // no version
      {{2, 0, 0, 0, 0, 0, 0}, 0, 1, 0, 0},
      {{0, 0, 0, 1, 0, 0, 0}, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    QmxSettings s;
    EXPECT_EQ(QMX_ParseSettings(c.bytes.data(), c.bytes.size(), &s), c.result);
    EXPECT_EQ(s.smoothScene, c.smooth);
    EXPECT_EQ(s.resmooth, c.resmooth);
    EXPECT_EQ(s.lods, c.lods);
  }
}

TEST_F(ExportRun, CancelledDialogWritesNothingAndSucceeds) {
  WriteBytes(out, {'o', 'l', 'd'});
  RecordingDialog dlg;
  dlg.answer = 0;
  QmxExporter e(sys);
  e.SetOptionsDialog(&dlg);
  EXPECT_EQ(Export(0x000, &e), 1);
  EXPECT_THAT(ReadBytes(out), ElementsAre('o', 'l', 'd'));
  dlg.answer = -1;  // cannot be shown: like Cancel
  EXPECT_EQ(Export(0x000, &e), 1);
  EXPECT_THAT(ReadBytes(out), ElementsAre('o', 'l', 'd'));
  EXPECT_EQ(Export(0x000, &e, 1), 1);  // prompts suppressed: no dialog, the file is written
  EXPECT_GT(ReadBytes(out).size(), 3u);
}

TEST_F(ExportRun, ReadOnlyFilePrompt) {
  WriteBytes(out, {'o', 'l', 'd'});
  MakeReadOnly(out);
  sys.answers = {kIdNo};
  EXPECT_EQ(Export(), 0);
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "File is read-only, owerwrite?");
  EXPECT_EQ(sys.boxes[0].caption, "Warning");
  EXPECT_EQ(sys.boxes[0].style, uint32_t(kMbYesNo | kMbIconWarning));
  EXPECT_EQ(sys.boxes[0].owner, host.mainWindow);
  EXPECT_THAT(ReadBytes(out), ElementsAre('o', 'l', 'd'));
  sys.answers = {kIdYes};
  EXPECT_EQ(Export(), 1);
  EXPECT_FALSE(RT_FileIsReadOnly(out.c_str()));
  std::vector<uint8_t> b;
  ReadOut(&b);
}

TEST_F(ExportRun, OutputThatCannotBeCreatedFails) {
  out = dir.File("no/such/folder/x.qmx");
  EXPECT_EQ(Export(), 0);
  out = "";
  EXPECT_EQ(Export(), 0);
  EXPECT_TRUE(sys.boxes.empty());
}

TEST_F(ExportRun, ProgressStaysWithinTheNodeCount) {
  MemObject *box = BoxObject(host);
  MemNode *a = host.AddNode("a");
  a->object = box;
  host.AddNode("b", a)->object = host.AddObject(kLightClass);
  host.AddNode("c")->object = host.AddObject(kHelperClass);
  RecordingProgress p;
  QmxExporter e(sys);
  e.SetProgress(&p);
  ASSERT_EQ(Export(0x300, &e), 1);
  EXPECT_EQ(p.started, 1);
  EXPECT_EQ(p.closed, 1);
  EXPECT_EQ(p.total, 4u);
  EXPECT_LE(p.maxPos, int(p.total));
  EXPECT_THAT(p.nodes, ElementsAre("Scene Root", "a", "b", "c"));
}

// Memory running out inside the run (here: at the progress window) fails the run; nothing
// escapes into the host and no partial file stays behind.
class ThrowingProgress : public RecordingProgress {
 public:
  void SetOverall(const char *, const char *, int) override { throw std::bad_alloc(); }
};

TEST_F(ExportRun, AllocationFailureInsideTheRunFailsIt) {
  host.AddNode("a")->object = BoxObject(host);
  ThrowingProgress p;
  QmxExporter e(sys);
  e.SetProgress(&p);
  EXPECT_EQ(Export(0x300, &e), 0);
  EXPECT_EQ(p.started, 1);
  EXPECT_EQ(p.closed, 1);
  EXPECT_FALSE(RT_FileExists(out.c_str()));
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "Allocation error");
  EXPECT_EQ(sys.boxes[0].caption, "Error");
}

class AbortingProgress : public RecordingProgress {
 public:
  int left = 1;
  bool AbortRequested() override { return left-- <= 0; }
};

TEST_F(ExportRun, AbortStopsTheRunAndLeavesNoFile) {
  host.AddNode("a")->object = BoxObject(host);
  host.AddNode("b")->object = BoxObject(host, "b");
  AbortingProgress p;
  QmxExporter e(sys);
  e.SetProgress(&p);
  EXPECT_EQ(Export(0x300, &e), 0);
  EXPECT_EQ(p.closed, 1);
  EXPECT_FALSE(RT_FileExists(out.c_str()));
}

// Answers yes from its (from + 1)-th question on, or from the moment the node text onNode
// is shown; like the progress window, it stays yes.
class LateAbort : public RecordingProgress {
 public:
  int from = 1 << 30, asked = 0;
  std::string onNode;
  bool seen = false;
  void SetOverall(const char *node, const char *op, int pos) override {
    RecordingProgress::SetOverall(node, op, pos);
    if (node && onNode == node) seen = true;
  }
  bool AbortRequested() override { return seen || ++asked > from; }
};

// Two touching boxes that smooth with each other, so the run has a smoothing phase.
void SmoothingScene(MemHost &host) {
  MemNode *a = host.AddNode("0_a");
  a->object = BoxObject(host, "a");
  a->props = "SMOOTH=45,7";
  MemNode *b = host.AddNode("0_b");
  b->object = BoxObject(host, "b");
  b->props = "SMOOTH=45,7";
  b->nodeTM.SetTrans({1, 0, 0});
}

TEST_F(ExportRun, AbortDuringWholeSceneSmoothingFailsTheRun) {
  SmoothingScene(host);
  LateAbort p;
  p.onNode = "Whole Scene";
  QmxExporter e(sys);
  e.SetProgress(&p);
  EXPECT_EQ(Export(0x300, &e), 0);
  EXPECT_TRUE(p.seen);  // the smoothing phase was reached
  EXPECT_EQ(e.LastFailure(), QmxFailure::Aborted);
  EXPECT_EQ(p.closed, 1);
  EXPECT_FALSE(RT_FileExists(out.c_str()));
}

// Wherever the run looks at the abort (before each node, in the smoothing, between the
// steps of the write, before it reports success), a confirmed abort fails it.
TEST_F(ExportRun, AbortAtEveryPointOfTheRunFailsIt) {
  SmoothingScene(host);
  LateAbort count;
  QmxExporter e(sys);
  e.SetProgress(&count);
  ASSERT_EQ(Export(0x300, &e), 1);
  const int points = count.asked;
  ASSERT_GE(points, 5);  // two nodes, smoothing, the write and the end
  for (int from = 0; from < points; from++) {
    LateAbort p;
    p.from = from;
    e.SetProgress(&p);
    EXPECT_EQ(Export(0x300, &e), 0) << from;
    EXPECT_EQ(e.LastFailure(), QmxFailure::Aborted) << from;
    EXPECT_EQ(p.closed, 1) << from;
    EXPECT_FALSE(RT_FileExists(out.c_str())) << from;
  }
}

// A write that fails part way (the disk full) fails the run and leaves no truncated file.
TEST_F(ExportRun, FailedWriteRemovesTheTruncatedFile) {
  SmoothingScene(host);
  host.AddNode("c")->object = BoxObject(host, "c");
  RecordingProgress p;
  QmxExporter e(sys);
  e.SetProgress(&p);
  ASSERT_EQ(Export(0x300, &e), 1);
  size_t full = ReadBytes(out).size();
  ASSERT_GT(full, kQmxUserOffset + 1000);
  std::vector<uint8_t> cfg = ReadBytes(dir.File("Meshward.cfg"));
  int result;
  {
    pt_test::FileSizeLimit limit(kQmxUserOffset + 500);
    result = Export(0x000 | 0x200, &e);  // settings differ from those saved
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(e.LastFailure(), QmxFailure::Write);
  EXPECT_FALSE(RT_FileExists(out.c_str()));
  EXPECT_EQ(p.closed, 2);
  EXPECT_EQ(ReadBytes(dir.File("Meshward.cfg")), cfg);  // a failed run saves no settings
  EXPECT_TRUE(sys.boxes.empty());
}

}  // namespace

namespace {

TEST_F(ExportFixture, WriteErrorFailsTheRun) {
  std::FILE *probe = RT_StreamOpen("/dev/full", "wb");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  host.AddNode("n")->object = host.AddObject(kHelperClass);
  out = "/dev/full";
  EXPECT_EQ(Export(), 0);
}

}  // namespace
