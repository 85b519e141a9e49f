// The two plug-in DLLs as a host loads them: Meshward.dle and Meshtool.dlu are loaded
// with LoadLibrary, their exports called and their classes made through the class
// descriptors, with the in-memory host standing in for the modelling program. The DLLs'
// test hooks replace the system services (message boxes are answered, commands recorded)
// and answer the real dialogs with window messages, so nothing waits for a user.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_plugin.h"
#include "memhost/memhost.h"
#include "qmx_read.h"
#include "rt.h"
#include "rt_files.h"
#include "shell/shell.h"
#include "temp_dir.h"

namespace {

typedef const char *(*LibDescriptionFn)();
typedef int (*LibNumberClassesFn)();
typedef HostClassDesc *(*LibClassDescFn)(int);
typedef unsigned long (*LibVersionFn)();

// Dialog and control ids of the DLLs' resources.
enum {
  kOptions = 101,
  kAbout = 102,
  kProgress = 103,
  kSmoothScene = 1000,
  kOk = 1001,
  kCancel = 1002,
  kAbort = 1022,
  kOverall = 1023,
  kNode = 1024,
  kResmooth = 1029,
  kLods = 1030,
  kUser = 1031,
  kComment = 1032,
  // Meshtool's panel
  kExport = 1000,
  kClose = 1001,
  kExportPath = 1004,
  kEnginePath = 1005,
  kChoose = 1006,
  kRunEngineCheck = 1007,
  kSelected = 1008,
  kPanelSmooth = 1033,
  kRunEngine = 1034,
  kPanelResmooth = 1035,
  kPanelLods = 1036,
  kPanelComment = 1038,
};

struct Plugin {
  HMODULE module = nullptr;
  LibDescriptionFn description = nullptr;
  LibNumberClassesFn numberClasses = nullptr;
  LibClassDescFn classDesc = nullptr;
  LibVersionFn version = nullptr;
  ShellSetHooksFn setHooks = nullptr;
};

template <typename T>
T Proc(HMODULE m, const char *name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

// The DLL from its folder in the build tree, beside tests/.
Plugin Load(const char *folder, const char *file) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string path(exe);
  path = path.substr(0, path.rfind('\\'));  // tests\win32
  path = path.substr(0, path.rfind('\\'));  // tests
  path = path.substr(0, path.rfind('\\'));  // the build folder
  path += std::string("\\") + folder + "\\" + file;
  Plugin p;
  p.module = LoadLibraryA(path.c_str());
  if (!p.module) return p;
  p.description = Proc<LibDescriptionFn>(p.module, "LibDescription");
  p.numberClasses = Proc<LibNumberClassesFn>(p.module, "LibNumberClasses");
  p.classDesc = Proc<LibClassDescFn>(p.module, "LibClassDesc");
  p.version = Proc<LibVersionFn>(p.module, "LibVersion");
  p.setHooks = Proc<ShellSetHooksFn>(p.module, "ShellSetHooks");
  return p;
}

Plugin &Meshward() {
  static Plugin p = Load("plugin_exporter", "Meshward.dle");
  return p;
}
Plugin &Meshtool() {
  static Plugin p = Load("plugin_utility", "Meshtool.dlu");
  return p;
}

// The fixed file version of the module's version resource, "a.b.c.d"; "" when missing.
std::string FileVersion(HMODULE m) {
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
  if (!r) return "";
  const auto *b = static_cast<const uint8_t *>(LockResource(LoadResource(m, r)));
  DWORD size = SizeofResource(m, r);
  for (DWORD i = 0; b && i + 16 <= size; i += 4) {
    DWORD v[4];
    memcpy(v, b + i, 16);
    if (v[0] != 0xFEEF04BD) continue;  // the fixed part's signature
    return std::to_string(HIWORD(v[2])) + "." + std::to_string(LOWORD(v[2])) + "." +
           std::to_string(HIWORD(v[3])) + "." + std::to_string(LOWORD(v[3]));
  }
  return "";
}

// Whether the version resource holds the text (UTF-16).
bool VersionHas(HMODULE m, const std::string &text) {
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
  if (!r) return false;
  const auto *b = static_cast<const char *>(LockResource(LoadResource(m, r)));
  std::string wide;
  for (char c : text) wide += std::string{c, 0};
  return std::string(b, SizeofResource(m, r)).find(wide) != std::string::npos;
}

bool HasDialog(HMODULE m, int id) {
  return FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5)) != nullptr;
}

// The string table block of ids 0 to 15 in British English (2057).
bool HasUkStrings(HMODULE m) {
  return FindResourceExA(m, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(1), 2057) != nullptr;
}

// What both plug-ins declare to the host: the four exports, one public class descriptor
// and a version resource that names the file.
struct Descriptor {
  const char *className, *category;
  uint32_t superClass;
  ClassId id;
  const char *fileVersion, *fileName;
};

// Checks the exports and the descriptor of p against want; the descriptor, or null when
// the module, an export or the descriptor is missing.
HostClassDesc *CheckDescriptor(Plugin &p, const Descriptor &want) {
  if (!p.module) {
    ADD_FAILURE() << want.fileName << " did not load";
    return nullptr;
  }
  if (!(p.description && p.numberClasses && p.classDesc && p.version && p.setHooks)) {
    ADD_FAILURE() << want.fileName << ": an export is missing";
    return nullptr;
  }
  EXPECT_EQ(p.numberClasses(), 1);
  EXPECT_EQ(p.version(), 0x13880800ul);
  EXPECT_STRNE(p.description(), "");
  EXPECT_EQ(p.classDesc(1), nullptr);
  HostClassDesc *d = p.classDesc(0);
  if (!d) {
    ADD_FAILURE() << want.fileName << ": no class descriptor";
    return nullptr;
  }
  EXPECT_EQ(d->IsPublic(), 1);
  EXPECT_STREQ(d->ClassName(), want.className);
  EXPECT_STREQ(d->Category(), want.category);
  EXPECT_EQ(d->SuperClassID(), want.superClass);
  EXPECT_EQ(d->ClassID(), want.id);
  EXPECT_EQ(FileVersion(p.module), want.fileVersion);
  EXPECT_TRUE(VersionHas(p.module, want.fileName));
  EXPECT_TRUE(HasUkStrings(p.module));
  return d;
}

// Message boxes come from the run's thread and the progress thread.
class TestSystem : public MemSystem {
 public:
  std::mutex lock;
  std::string chooseTitle, chooseDir, chooseExt;
  int ShowMessageBox(uintptr_t owner, const char *text, const char *caption,
                     uint32_t style) override {
    std::lock_guard<std::mutex> g(lock);
    return MemSystem::ShowMessageBox(owner, text, caption, style);
  }
  int ChooseFile(uintptr_t owner, const char *title, const char *initialDir,
                 const char *const *filters, int pairs, const char *defExt,
                 std::string *path) override {
    chooseTitle = title;
    chooseDir = initialDir;
    chooseExt = defExt;
    return MemSystem::ChooseFile(owner, title, initialDir, filters, pairs, defExt, path);
  }
};

// How the dialogs are answered, and what they showed.
struct Script {
  int optionsButton = kOk;
  int setSmooth = -1, setResmooth = -1, setLods = -1;  // -1 leaves the box
  std::string comment;
  bool clickAbort = false;
  std::string abortOnNode;  // click Abort when the run shows this node text
  // seen
  int optionsShown = 0, aboutShown = 0, progressShown = 0;
  std::string userShown, optionsTitle, progressTitle;
  int seenSmooth = -1, seenResmooth = -1, seenLods = -1;
  DWORD progressThread = 0;
  HWND progressWindow = nullptr;
  int progressHigh = -1;
  bool progressVisible = false;
  // Texts the run put into the node field (1024) and the window title at that time.
  std::vector<std::string> nodeTexts;
  std::string titleDuringRun;
  WNDPROC nodeProc = nullptr;
};

Script *g_script = nullptr;  // the script whose progress window is watched

// Watches the progress window's node field (runs on the progress thread).
LRESULT CALLBACK NodeFieldProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  Script &s = *g_script;
  if (msg == WM_SETTEXT && lp) {
    std::string text = reinterpret_cast<const char *>(lp);
    s.nodeTexts.push_back(text);
    char title[MAX_PATH] = "";
    GetWindowTextA(GetParent(w), title, sizeof title);
    s.titleDuringRun = title;
    if (!s.abortOnNode.empty() && text == s.abortOnNode) {
      HWND d = GetParent(w);
      SendMessageA(d, WM_COMMAND, MAKEWPARAM(kAbort, BN_CLICKED), LPARAM(GetDlgItem(d, kAbort)));
    }
  }
  return CallWindowProcA(s.nodeProc, w, msg, wp, lp);
}

void Check(HWND w, int id, int on) {
  if (on >= 0) CheckDlgButton(w, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void DialogHook(uintptr_t window, int id, void *context) {
  Script &s = *static_cast<Script *>(context);
  HWND w = reinterpret_cast<HWND>(window);
  if (id == kOptions) {
    s.optionsShown++;
    char title[128] = "";
    GetWindowTextA(w, title, sizeof title);
    s.optionsTitle = title;
    char user[256] = "";
    GetDlgItemTextA(w, kUser, user, sizeof user);
    s.userShown = user;
    s.seenSmooth = IsDlgButtonChecked(w, kSmoothScene);
    s.seenResmooth = IsDlgButtonChecked(w, kResmooth);
    s.seenLods = IsDlgButtonChecked(w, kLods);
    Check(w, kSmoothScene, s.setSmooth);
    Check(w, kResmooth, s.setResmooth);
    Check(w, kLods, s.setLods);
    SetDlgItemTextA(w, kComment, s.comment.c_str());
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(s.optionsButton, BN_CLICKED), 0);
  } else if (id == kAbout) {
    s.aboutShown++;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(kOk, BN_CLICKED), 0);
  } else if (id == kProgress) {
    s.progressShown++;
    char title[128] = "";
    GetWindowTextA(w, title, sizeof title);
    s.progressTitle = title;
    s.progressThread = GetCurrentThreadId();
    s.progressWindow = w;
    s.progressVisible = IsWindowVisible(w) != 0;
    s.progressHigh = int(SendDlgItemMessageA(w, kOverall, PBM_GETRANGE, FALSE, 0));
    g_script = &s;
    s.nodeProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        GetDlgItem(w, kNode), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NodeFieldProc)));
    if (s.clickAbort)
      SendMessageA(w, WM_COMMAND, MAKEWPARAM(kAbort, BN_CLICKED), LPARAM(GetDlgItem(w, kAbort)));
  }
}

const char *kScene = R"({
  "host": { "user": "ann", "computer": "STUDIO1" },
  "objects": [ { "name": "tri", "mesh": { "verts": [[0,0,0], [1,0,0], [0,1,0]],
                                           "faces": [[0,1,2]] } } ],
  "root": { "children": [
    { "name": "Picked", "object": "tri", "selected": true },
    { "name": "Other", "object": "tri" },
    { "name": "Marker", "object": { "kind": "helper", "box": { "min": [0,0,0], "max": [1,1,1] } } }
  ] }
})";

// A hidden window that stands for the host's main window (owner of the dialogs).
HWND MainWindow() {
  static HWND w = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 600, nullptr,
                                  nullptr, nullptr, nullptr);
  return w;
}

struct Fixture {
  MemHost host;
  TestSystem sys;
  Script script;
  pt_test::TempDir dir;
  explicit Fixture(const char *name) : dir(name) {
    std::string err;
    EXPECT_EQ(MEM_LoadScene(kScene, &host, &sys, &err), 1) << err;
    host.dirs[kPlugCfgDir] = dir.path;
    host.mainWindow = reinterpret_cast<uintptr_t>(MainWindow());
  }
  void Hook(Plugin &p) {
    ShellHooks h;
    h.system = &sys;
    h.dialog = DialogHook;
    h.context = &script;
    p.setHooks(&h);
  }
  ~Fixture() {
    if (Meshward().setHooks) Meshward().setHooks(nullptr);
    if (Meshtool().setHooks) Meshtool().setHooks(nullptr);
  }
};

QmxFile ReadQmx(const std::vector<uint8_t> &b) {
  QmxFile f;
  std::string err;
  EXPECT_EQ(QMX_Read(b.data(), b.size(), &f, &err), 1) << err;
  return f;
}

TEST(PluginsWin, MeshwardExportsAndDescriptor) {
  Plugin &p = Meshward();
  HostClassDesc *d = CheckDescriptor(
      p, {"Meshward", "", 0x0A20u, ClassId{0x7c2360f6, 0x473c5399}, "1.0.0.1", "Meshward.dle"});
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->InternalName(), "Meshwarder");
  EXPECT_EQ(d->HInstance(), reinterpret_cast<uintptr_t>(p.module));
  EXPECT_TRUE(HasDialog(p.module, 101) && HasDialog(p.module, 102) && HasDialog(p.module, 103));

  Fixture fx("mwdesc");
  fx.Hook(p);
  auto *e = static_cast<HostSceneExport *>(d->Create(0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ExtCount(), 1);
  EXPECT_STREQ(e->Ext(0), "qmx");
  EXPECT_STREQ(e->Ext(1), "");
  EXPECT_STREQ(e->LongDesc(), "Korvane Scene Format, v0.nic for use with 3D Studio MAX R3.1");
  EXPECT_STREQ(e->ShortDesc(), "Korvane Scene Format");
  EXPECT_STRNE(e->AuthorName(), "");
  EXPECT_STRNE(e->CopyrightMessage(), "");
  EXPECT_STREQ(e->OtherMessage1(), "");
  EXPECT_STREQ(e->OtherMessage2(), "");
  EXPECT_EQ(e->Version(), 100u);
  EXPECT_EQ(e->SupportsOptions(0, 0x001), 1);
  EXPECT_EQ(e->SupportsOptions(0, 0x000), 0);
  EXPECT_EQ(e->SupportsOptions(1, 0x001), 0);
  e->ShowAbout(reinterpret_cast<uintptr_t>(MainWindow()));
  EXPECT_EQ(fx.script.aboutShown, 1);
  delete e;
}

TEST(PluginsWin, MeshwardExportsWithOptionsDialogAndProgressThread) {
  Fixture fx("mwrun");
  Plugin &p = Meshward();
  ASSERT_NE(p.module, nullptr);
  fx.Hook(p);
  fx.script.comment = "Level one\r\nsecond line";
  fx.script.setSmooth = 0;
  fx.script.setResmooth = 1;
  fx.script.setLods = 1;
  auto *e = static_cast<HostSceneExport *>(p.classDesc(0)->Create(0));
  std::string out = fx.dir.path + "\\scene.qmx";
  // Export Selected: the options dialog is still shown.
  ASSERT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 0, 0x001), 1);
  EXPECT_EQ(fx.script.optionsShown, 1);
  EXPECT_EQ(fx.script.userShown, "STUDIO1\\ann");
  EXPECT_EQ(fx.script.optionsTitle, "QMX Exporter Config");
  EXPECT_EQ(fx.script.progressTitle, "Export progress...");
  EXPECT_EQ(fx.script.seenSmooth, BST_CHECKED);  // first run: 1, 0, 0
  EXPECT_EQ(fx.script.seenResmooth, BST_UNCHECKED);
  EXPECT_EQ(fx.script.seenLods, BST_UNCHECKED);

  EXPECT_EQ(fx.script.progressShown, 1);
  EXPECT_NE(fx.script.progressThread, GetCurrentThreadId());
  EXPECT_TRUE(fx.script.progressVisible);
  EXPECT_EQ(fx.script.progressHigh, 4);              // the root and its three children
  EXPECT_FALSE(IsWindow(fx.script.progressWindow));  // destroyed by its thread at the end
  // While the run works the window's title is the file name and the node field follows
  // the walk (only the selected node).
  EXPECT_EQ(fx.script.titleDuringRun, out);
  EXPECT_EQ(fx.script.nodeTexts, (std::vector<std::string>{"Scene Root", "Picked"}));

  QmxFile f = ReadQmx(pt_test::RtReadBytes(out));
  EXPECT_EQ(f.comment, "Level one\r\nsecond line");
  EXPECT_EQ(f.userName, "STUDIO1\\ann");
  ASSERT_EQ(f.root.children.size(), 1u);
  EXPECT_EQ(f.root.children[0].name, "Picked");
  EXPECT_EQ(pt_test::RtReadBytes(fx.dir.path + "\\Meshward.cfg"),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 1}));

  // The same object again: the dialog opens with the saved settings, an empty comment
  // box, and an empty comment gives a comment length of 0.
  fx.script.comment = "";
  fx.script.nodeTexts.clear();
  ASSERT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 0, 0), 1);
  EXPECT_EQ(fx.script.nodeTexts,
            (std::vector<std::string>{"Scene Root", "Picked", "Other", "Marker"}));
  EXPECT_EQ(fx.script.seenSmooth, BST_UNCHECKED);
  EXPECT_EQ(fx.script.seenResmooth, BST_CHECKED);
  QmxFile g = ReadQmx(pt_test::RtReadBytes(out));
  EXPECT_EQ(g.commentLength, 0u);
  EXPECT_EQ(g.root.children.size(), 3u);
  delete e;
}

TEST(PluginsWin, MeshwardCancelAndCallerSettings) {
  Fixture fx("mwcancel");
  Plugin &p = Meshward();
  ASSERT_NE(p.module, nullptr);
  fx.Hook(p);
  auto *e = static_cast<HostSceneExport *>(p.classDesc(0)->Create(0));
  std::string out = fx.dir.path + "\\keep.qmx";
  std::FILE *old = RT_StreamOpen(out.c_str(), "wb");
  std::fputs("old", old);
  std::fclose(old);

  // Cancel: success, and the existing file is left as it was.
  fx.script.optionsButton = kCancel;
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 0, 0), 1);
  EXPECT_EQ(fx.script.optionsShown, 1);
  EXPECT_EQ(fx.script.progressShown, 0);
  EXPECT_EQ(pt_test::RtReadBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));

  // An owner that is no window: the dialog cannot be shown, which counts as Cancel.
  fx.host.mainWindow = 0x10001;
  fx.script.optionsButton = kOk;
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 0, 0), 1);
  EXPECT_EQ(pt_test::RtReadBytes(out).size(), 3u);
  fx.host.mainWindow = reinterpret_cast<uintptr_t>(MainWindow());

  // Suppressed prompts, and the caller's settings (0x201): no dialog.
  int shown = fx.script.optionsShown;
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 1, 0), 1);
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 0, 0x201), 1);
  EXPECT_EQ(fx.script.optionsShown, shown);
  EXPECT_EQ(ReadQmx(pt_test::RtReadBytes(out)).root.children.size(), 1u);
  EXPECT_EQ(pt_test::RtReadBytes(fx.dir.path + "\\Meshward.cfg"),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}));
  delete e;
}

TEST(PluginsWin, MeshwardAbortAskedOnTheProgressWindow) {
  Fixture fx("mwabort");
  Plugin &p = Meshward();
  ASSERT_NE(p.module, nullptr);
  fx.Hook(p);
  fx.script.clickAbort = true;
  fx.sys.answers = {kIdYes};
  auto *e = static_cast<HostSceneExport *>(p.classDesc(0)->Create(0));
  std::string out = fx.dir.path + "\\abort.qmx";
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 1, 0), 0);
  ASSERT_EQ(fx.sys.boxes.size(), 1u);
  EXPECT_EQ(fx.sys.boxes[0].text, "Are you sure?");
  EXPECT_EQ(fx.sys.boxes[0].caption, "You want to abort export!");
  EXPECT_EQ(fx.sys.boxes[0].style, uint32_t(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(fx.sys.boxes[0].owner, reinterpret_cast<uintptr_t>(fx.script.progressWindow));
  EXPECT_EQ(RT_FileExists(out.c_str()), 0);  // no partial file

  // No: the run goes on.
  fx.sys.answers = {kIdNo};
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &fx.host, 1, 0), 1);
  EXPECT_EQ(ReadQmx(pt_test::RtReadBytes(out)).root.children.size(), 3u);
  delete e;
}

// Two objects that smooth with each other: the run has a whole-scene smoothing phase.
const char *kSmoothingScene = R"({
  "objects": [
    { "name": "a", "mesh": { "verts": [[0,0,0], [1,0,0], [0,1,0]], "faces": [[0,1,2]] } },
    { "name": "b", "mesh": { "verts": [[0,0,0], [1,0,0], [0,-1,0]], "faces": [[0,2,1]] } } ],
  "root": { "children": [
    { "name": "0_a", "object": "a", "props": "SMOOTH=45,7" },
    { "name": "0_b", "object": "b", "props": "SMOOTH=45,7" } ] }
})";

// Abort confirmed while the scene is smoothed, after the walk: the run fails, no file.
TEST(PluginsWin, MeshwardAbortDuringSmoothingIsHonoured) {
  Fixture fx("mwabsm");
  Plugin &p = Meshward();
  ASSERT_NE(p.module, nullptr);
  MemHost host;
  std::string err;
  ASSERT_EQ(MEM_LoadScene(kSmoothingScene, &host, &fx.sys, &err), 1) << err;
  host.dirs[kPlugCfgDir] = fx.dir.path;
  host.mainWindow = reinterpret_cast<uintptr_t>(MainWindow());
  fx.Hook(p);
  fx.script.abortOnNode = "Whole Scene";
  fx.sys.answers = {kIdYes};
  auto *e = static_cast<HostSceneExport *>(p.classDesc(0)->Create(0));
  std::string out = fx.dir.path + "\\smooth.qmx";
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &host, 1, 0x300), 0);
  EXPECT_EQ(fx.script.nodeTexts.back(), "Whole Scene");
  ASSERT_EQ(fx.sys.boxes.size(), 1u);
  EXPECT_EQ(fx.sys.boxes[0].text, "Are you sure?");
  EXPECT_EQ(RT_FileExists(out.c_str()), 0);

  // Without the abort the same run writes the file.
  fx.script.abortOnNode.clear();
  fx.script.nodeTexts.clear();
  EXPECT_EQ(e->DoExport(out.c_str(), nullptr, &host, 1, 0x300), 1);
  EXPECT_EQ(fx.script.nodeTexts,
            (std::vector<std::string>{"Scene Root", "0_a", "0_b", "Whole Scene"}));
  EXPECT_EQ(ReadQmx(pt_test::RtReadBytes(out)).root.children.size(), 2u);
  delete e;
}

// The command panel as a host shows it: rollup pages are child dialogs of a panel window,
// custom edits are the page's edit controls.
class WinPanels : public HostPanels, public HostUtil {
 public:
  class Edit : public HostCustEdit {
   public:
    HWND w;
    explicit Edit(HWND c) : w(c) {}
    void GetText(char *buf, int size) override { GetWindowTextA(w, buf, size); }
    void SetText(const char *t) override { SetWindowTextA(w, t); }
    void WantReturn(int yes) override { wantReturn = yes; }
    int wantReturn = 0;
  };
  HWND panel = MainWindow();
  std::string title;
  int category = 0, editsOut = 0, closed = 0;
  HostUtilityObj *util = nullptr;
  HostInterface *ip = nullptr;
  int commentWantsReturn = 0;

  uintptr_t AddRollupPage(uintptr_t module, int id, uintptr_t proc, const char *t, uintptr_t param,
                          uint32_t, int cat) override {
    title = t;
    category = cat;
    return reinterpret_cast<uintptr_t>(
        CreateDialogParamA(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEA(id), panel,
                           reinterpret_cast<DLGPROC>(proc), LPARAM(param)));
  }
  void DeleteRollupPage(uintptr_t w) override { DestroyWindow(reinterpret_cast<HWND>(w)); }
  HostCustEdit *GetICustEdit(uintptr_t page, int id) override {
    HWND c = GetDlgItem(reinterpret_cast<HWND>(page), id);
    if (!c) return nullptr;
    editsOut++;
    return new Edit(c);
  }
  void ReleaseICustEdit(HostCustEdit *e) override {
    auto *edit = static_cast<Edit *>(e);
    if (GetDlgCtrlID(edit->w) == kPanelComment) commentWantsReturn = edit->wantReturn;
    editsOut--;
    delete edit;
  }
  void CloseUtility() override {
    closed++;
    util->EndEditParams(ip, this);
  }
};

class PanelHost : public MemHost {
 public:
  WinPanels win;
  HostPanels *GetPanels() override { return &win; }
};

std::string Text(HWND page, int id) {
  char b[512] = "";
  GetDlgItemTextA(page, id, b, sizeof b);
  return b;
}

void Click(HWND page, int id) {
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page, id)));
}

// A Meshtool panel on the test scene: the host points at dir for its settings, the test
// system and the dialog script answer through the plug-in's hooks.
struct PanelRig {
  PanelHost host;
  TestSystem sys;
  Script script;
  ShellHooks hooks;
  HostUtilityObj *u = nullptr;
  std::string err;
  // Loads the scene and makes the utility object; 0 with err set when the scene fails.
  int Open(Plugin &p, const std::string &dir, int userOnly = 0) {
    if (MEM_LoadScene(kScene, &host, &sys, &err) != 1) return 0;
    host.dirs[kPlugCfgDir] = dir;
    host.mainWindow = reinterpret_cast<uintptr_t>(MainWindow());
    hooks.system = &sys;
    hooks.userOnly = userOnly;
    hooks.dialog = DialogHook;
    hooks.context = &script;
    p.setHooks(&hooks);
    u = static_cast<HostUtilityObj *>(p.classDesc(0)->Create(0));
    host.win.util = u;
    host.win.ip = &host;
    return 1;
  }
};

TEST(PluginsWin, MeshtoolPanelExportsAndStartsTheEngine) {
  Plugin &p = Meshtool();
  HostClassDesc *d =
      CheckDescriptor(p, {"QMX Export", "Korvane Utilities", 0x1020u,
                          ClassId{0x76221164, 0x129b73b1}, "3.1.0.0", "Meshtool.dlu"});
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(VersionHas(p.module, "Utility plug-in for fast .QMX export"));
  // The panel and the progress window; the exporter's dialogs are not among its resources.
  EXPECT_TRUE(HasDialog(p.module, 105) && HasDialog(p.module, 103));
  EXPECT_FALSE(HasDialog(p.module, 101) || HasDialog(p.module, 102));

  pt_test::TempDir dir("mtpanel");
  PanelRig rig;
  ASSERT_EQ(rig.Open(p, dir.path), 1) << rig.err;
  PanelHost &host = rig.host;
  TestSystem &sys = rig.sys;
  Script &script = rig.script;
  HostUtilityObj *u = rig.u;
  EXPECT_EQ(d->Create(0), static_cast<void *>(u));  // one static object

  // First opening: "Meshtool.cfg" is made with empty paths.
  u->BeginEditParams(&host, &host.win);
  HWND page = FindWindowExA(host.win.panel, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(host.win.title, "Parameters");
  EXPECT_EQ(host.win.category, 4000);
  EXPECT_EQ(host.win.editsOut, 3);
  std::string cfg = dir.path + "\\Meshtool.cfg";
  EXPECT_EQ(pt_test::RtReadBytes(cfg), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, '\n'}));
  EXPECT_EQ(Text(page, kChoose), "");  // the file name part of the empty export path

  // Export with the engine start; no smoothing box ticked.
  std::string out = dir.path + "\\lvl%s%d.qmx";
  SetDlgItemTextA(page, kExportPath, out.c_str());
  SetDlgItemTextA(page, kEnginePath, "C:\\game\\engine.exe");
  SetDlgItemTextA(page, kPanelComment, "from panel");
  CheckDlgButton(page, kRunEngineCheck, BST_CHECKED);
  Click(page, kExport);
  EXPECT_EQ(script.optionsShown, 0);
  EXPECT_EQ(script.progressShown, 1);
  EXPECT_EQ(script.progressTitle, "File: ");
  EXPECT_EQ(script.titleDuringRun, out);
  EXPECT_EQ(script.nodeTexts,
            (std::vector<std::string>{"Scene Root", "Picked", "Other", "Marker"}));
  EXPECT_NE(script.progressThread, GetCurrentThreadId());
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kExport)));
  QmxFile f = ReadQmx(pt_test::RtReadBytes(out));
  EXPECT_EQ(f.comment, "from panel");
  EXPECT_EQ(f.root.children.size(), 3u);
  EXPECT_EQ(pt_test::RtReadBytes(dir.path + "\\Meshward.cfg"),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sys.currentDir, "C:\\game\\");
  ASSERT_EQ(sys.commands.size(), 1u);
  EXPECT_EQ(sys.commands[0], "C:\\game\\engine.exe " + out);

  // "Run Engine" uses the paths kept at the last export, not the edits' current texts.
  SetDlgItemTextA(page, kEnginePath, "C:\\other\\engine.exe");
  Click(page, kRunEngine);
  ASSERT_EQ(sys.commands.size(), 2u);
  EXPECT_EQ(sys.commands[1], sys.commands[0]);

  // The file chooser starts in the export path's folder; its answer goes into the edit
  // and the button caption.
  std::string chosen = dir.path + "\\b%d%s.qmx";
  sys.chosenFile = chosen;
  Click(page, kChoose);
  EXPECT_EQ(sys.chooseTitle, "Choose directory and filename to export");
  EXPECT_EQ(sys.chooseDir, dir.path + "\\");
  EXPECT_EQ(Text(page, kExportPath), chosen);
  EXPECT_EQ(Text(page, kChoose), "b%d%s.qmx");

  // Close: the utility closes, the page goes, the settings are saved.
  Click(page, kClose);
  EXPECT_EQ(host.win.closed, 1);
  EXPECT_FALSE(IsWindow(page));
  EXPECT_EQ(host.win.editsOut, 0);
  EXPECT_EQ(host.win.commentWantsReturn, 1);
  std::vector<uint8_t> want = {1, 0, 0, 0, 0, 1};
  want.insert(want.end(), chosen.begin(), chosen.end());
  want.push_back('\n');
  for (char c : std::string("C:\\other\\engine.exe")) want.push_back(uint8_t(c));
  EXPECT_EQ(pt_test::RtReadBytes(cfg), want);

  // Opened again: the paths (percent signs and all) and the check states come back.
  u->BeginEditParams(&host, &host.win);
  page = FindWindowExA(host.win.panel, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kExportPath), chosen);
  EXPECT_EQ(Text(page, kEnginePath), "C:\\other\\engine.exe");
  EXPECT_EQ(IsDlgButtonChecked(page, kRunEngineCheck), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page, kSelected), BST_UNCHECKED);
  u->EndEditParams(&host, &host.win);
  EXPECT_FALSE(IsWindow(page));
  p.setHooks(nullptr);
  DeleteFileA(out.c_str());
}

// When this program is started as the stand-in engine of the case below, it writes down
// the arguments it got and its current folder, and ends before any test runs (static
// objects are made after the arguments are known, before main).
const int g_standInEngine = [] {
  const char *record = getenv("PT_ENGINE_RECORD");
  if (!record) return 0;
  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string text = std::to_string(__argc) + "\n";
  for (int i = 1; i < __argc; i++) text += std::string(__argv[i]) + "\n";
  text += std::string(cwd) + "\n" + GetCommandLineA() + "\nend";
  std::string part = std::string(record) + ".part";
  if (std::FILE *f = std::fopen(part.c_str(), "wb")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    MoveFileA(part.c_str(), record);
  }
  ExitProcess(0);
}();

// The engine as the real system starts it: a copy of this program stands in for the
// engine. Both paths hold spaces.
TEST(PluginsWin, MeshtoolStartsTheEngineWithWholePaths) {
  Plugin &p = Meshtool();
  ASSERT_NE(p.module, nullptr);
  pt_test::TempDir dir("mtengine");
  std::string engineDir = dir.path + "\\eng ine";
  CreateDirectoryA(engineDir.c_str(), nullptr);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string engine = engineDir + "\\engine.exe";
  ASSERT_TRUE(CopyFileA(exe, engine.c_str(), FALSE));
  std::string level = dir.path + "\\my level.qmx", record = dir.path + "\\args.txt";
  std::vector<uint8_t> cfg = {1, 0, 0, 0, 0, 1};
  cfg.insert(cfg.end(), level.begin(), level.end());
  cfg.push_back('\n');
  cfg.insert(cfg.end(), engine.begin(), engine.end());
  std::FILE *f = RT_StreamOpen((dir.path + "\\Meshtool.cfg").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(cfg.data(), 1, cfg.size(), f);
  std::fclose(f);

  PanelHost host;
  host.dirs[kPlugCfgDir] = dir.path;
  p.setHooks(nullptr);  // the DLL's own Win32 services
  auto *u = static_cast<HostUtilityObj *>(p.classDesc(0)->Create(0));
  host.win.util = u;
  host.win.ip = &host;
  char oldDir[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, oldDir);
  SetEnvironmentVariableA("PT_ENGINE_RECORD", record.c_str());
  u->BeginEditParams(&host, &host.win);
  HWND page = FindWindowExA(host.win.panel, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  Click(page, kRunEngine);
  SetEnvironmentVariableA("PT_ENGINE_RECORD", nullptr);
  char nowDir[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, nowDir);
  SetCurrentDirectoryA(oldDir);
  u->EndEditParams(&host, &host.win);
  EXPECT_EQ(std::string(nowDir), std::string(oldDir));  // the host's folder is given back

  std::string got;
  for (int i = 0; i < 300 && got.find("end") == std::string::npos; i++) {
    Sleep(100);
    std::vector<uint8_t> b = pt_test::RtReadBytes(record);
    got.assign(b.begin(), b.end());
  }
  // Started in its own folder; each path with a blank is quoted.
  EXPECT_EQ(got, "2\n" + level + "\n" + engineDir + "\n\"" + engine + "\" \"" + level + "\"\nend");
  for (int i = 0; i < 50 && !DeleteFileA(engine.c_str()); i++) Sleep(100);  // the child has ended
  DeleteFileA(record.c_str());
  RemoveDirectoryA(engineDir.c_str());
}

// The panel's four check boxes, alone and together: what each gives the run shows in the
// settings the run saves ("Meshward.cfg": smooth scene, resmooth, LODs) and in the nodes
// written (selected only: "Picked" alone).
TEST(PluginsWin, MeshtoolCheckBoxesGiveTheRunItsOptions) {
  Plugin &p = Meshtool();
  ASSERT_NE(p.module, nullptr);
  pt_test::TempDir dir("mtboxes");
  PanelRig rig;
  ASSERT_EQ(rig.Open(p, dir.path), 1) << rig.err;
  PanelHost &host = rig.host;
  TestSystem &sys = rig.sys;
  Script &script = rig.script;
  HostUtilityObj *u = rig.u;
  u->BeginEditParams(&host, &host.win);
  HWND page = FindWindowExA(host.win.panel, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  std::string out = dir.path + "\\boxes.qmx";
  SetDlgItemTextA(page, kExportPath, out.c_str());

  struct Case {
    int selected, smooth, resmooth, lods;
  } cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
      {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1},
  };
  for (const Case &c : cases) {
    std::string name = std::to_string(c.selected) + std::to_string(c.smooth) +
                       std::to_string(c.resmooth) + std::to_string(c.lods);
    CheckDlgButton(page, kSelected, c.selected ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kPanelSmooth, c.smooth ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kPanelResmooth, c.resmooth ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kPanelLods, c.lods ? BST_CHECKED : BST_UNCHECKED);
    DeleteFileA(out.c_str());
    Click(page, kExport);
    EXPECT_EQ(
        pt_test::RtReadBytes(dir.path + "\\Meshward.cfg"),
        (std::vector<uint8_t>{1, 0, 0, 0, uint8_t(c.smooth), uint8_t(c.resmooth), uint8_t(c.lods)}))
        << name;
    EXPECT_EQ(ReadQmx(pt_test::RtReadBytes(out)).root.children.size(), c.selected ? 1u : 3u)
        << name;
  }
  EXPECT_EQ(script.optionsShown, 0);
  EXPECT_TRUE(sys.boxes.empty());
  u->EndEditParams(&host, &host.win);
  p.setHooks(nullptr);
}

// What the stand-in engine wrote down, once it has (empty after 30 s).
std::string EngineRecord(const std::string &record) {
  std::string got;
  for (int i = 0; i < 300 && got.find("end") == std::string::npos; i++) {
    Sleep(100);
    std::vector<uint8_t> b = pt_test::RtReadBytes(record);
    got.assign(b.begin(), b.end());
  }
  return got;
}

// A relative export path, written against the host's current folder: the engine, started
// in its own folder, gets the full path of that file on the exact command line "%s %s";
// the host's folder is given back. An engine that is not there gets the same warning as an
// empty engine path. Folders, names and program start are the DLL's own Win32 services.
TEST(PluginsWin, MeshtoolRelativeExportPathReachesTheEngine) {
  Plugin &p = Meshtool();
  ASSERT_NE(p.module, nullptr);
  pt_test::TempDir dir("mtrelative");
  std::string work = dir.path + "\\work", engineDir = dir.path + "\\engine";
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(engineDir.c_str(), nullptr);
  std::string engine = engineDir + "\\engine.exe", record = dir.path + "\\args.txt";
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  ASSERT_TRUE(CopyFileA(exe, engine.c_str(), FALSE));

  PanelRig rig;
  ASSERT_EQ(rig.Open(p, dir.path, 1), 1) << rig.err;
  PanelHost &host = rig.host;
  TestSystem &sys = rig.sys;
  HostUtilityObj *u = rig.u;

  char oldDir[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, oldDir);
  SetCurrentDirectoryA(work.c_str());
  SetEnvironmentVariableA("PT_ENGINE_RECORD", record.c_str());
  u->BeginEditParams(&host, &host.win);
  HWND page = FindWindowExA(host.win.panel, nullptr, nullptr, nullptr);
  char nowDir[MAX_PATH] = "";
  if (page) {
    SetDlgItemTextA(page, kExportPath, "lvl.qmx");
    SetDlgItemTextA(page, kEnginePath, engine.c_str());
    CheckDlgButton(page, kRunEngineCheck, BST_CHECKED);
    CheckDlgButton(page, kSelected, BST_UNCHECKED);  // the static panel state may hold it
    Click(page, kExport);
    GetCurrentDirectoryA(MAX_PATH, nowDir);
    SetDlgItemTextA(page, kEnginePath, "");
    Click(page, kExport);
    SetDlgItemTextA(page, kEnginePath, (dir.path + "\\nowhere\\engine.exe").c_str());
    Click(page, kExport);
  }
  SetEnvironmentVariableA("PT_ENGINE_RECORD", nullptr);
  u->EndEditParams(&host, &host.win);
  p.setHooks(nullptr);
  SetCurrentDirectoryA(oldDir);
  ASSERT_NE(page, nullptr);

  EXPECT_EQ(std::string(nowDir), work);
  std::string file = work + "\\lvl.qmx";
  EXPECT_EQ(ReadQmx(pt_test::RtReadBytes(file)).root.children.size(), 3u);
  EXPECT_EQ(EngineRecord(record),
            "2\n" + file + "\n" + engineDir + "\n" + engine + " " + file + "\nend");
  ASSERT_EQ(sys.boxes.size(), 2u);
  EXPECT_EQ(sys.boxes[0].caption, "Warning");
  EXPECT_EQ(sys.boxes[1].caption, "Warning");
  EXPECT_EQ(sys.boxes[1].text, sys.boxes[0].text);
  EXPECT_EQ(sys.boxes[1].style, uint32_t(MB_OK | MB_ICONWARNING));

  for (int i = 0; i < 50 && !DeleteFileA(engine.c_str()); i++) Sleep(100);  // the child has ended
  DeleteFileA(file.c_str());
  RemoveDirectoryA(engineDir.c_str());
  RemoveDirectoryA(work.c_str());
}

}  // namespace
