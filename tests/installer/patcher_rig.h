// patcher_rig.h - the set-up shared by the tests that run the patcher through the native
// virtual host: a program folder with patcher.cbf and patch.cbf packed from examples/demo
// (plus a test font), an installed game in the native registry hive, the application's
// steps and the clicks that drive the wizard.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "box_recorder.h"
#include "cbf_write.h"
#include "gui_fixture.h"
#include "guib_host.h"
#include "os.h"
#include "ptch_app.h"
#include "ptch_host.h"
#include "ptch_start.h"
#include "ptch_wizard.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

constexpr uint32_t WM_CLOSE = 0x0010, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
                   WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203;

std::string Source() {
  const char *s = getenv("PT_SOURCE_DIR");
  return s ? s : ".";
}

class PatcherRig : public ::testing::Test {
 protected:
  explicit PatcherRig(const char *prefix) : tmp(prefix), root(tmp.path) {}

  void SetUp() override {
    ASSERT_FALSE(root.empty());
    prog = root + "/prog/";
    game = root + "/game";
    std::filesystem::create_directories(prog);
    pt_test::SetEnv("RT_REGISTRY_FILE", (root + "/hive.txt").c_str());
    pt_test::SetEnv("PTCH_SHELL_DIR", (root + "/shell").c_str());
    GUIB_VirtualRealClock();
    ResetGlobals();
  }
  void TearDown() override {
    if (started) Shutdown();
    pt_test::UnsetEnv("RT_REGISTRY_FILE");
    pt_test::UnsetEnv("PTCH_SHELL_DIR");
  }
  // The application state as the entry point leaves it before PTCH_Init.
  void ResetGlobals() {
    g_ptch = {};
    RT_StrCpy(g_ptch.programDir, prog.c_str());
    g_ptch.programDirLength = RT_StrLen(g_ptch.programDir);
    g_ptch.platformNT = 1;
  }

  // patcher.cbf from examples/demo/patcher plus a test font (and extra members).
  // skip: members of the demo left out (replaced by extra ones of the same name).
  void PackInstallerData(const std::vector<std::pair<std::string, std::string>> &extra = {},
                         const std::vector<std::string> &skip = {}) {
    c_GUIB_Store *store = new c_GUIB_Store();
    WriteTestFont(store, 0, StandardGlyphs(), 13, 10);
    ASSERT_EQ(store->SaveToFile((root + "/ENG.fnt").c_str()), 0u);
    store->Release();
    CBF_Writer *w = CBF_WriterCreate((prog + "patcher.cbf").c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    AddTree(w, Source() + "/examples/demo/patcher", skip);
    ASSERT_EQ(
        CBF_WriterAddFile(w, "Languages\\ENG.fnt", (root + "/ENG.fnt").c_str(), CBF_WRITE_STORED),
        0u);
    for (auto &e : extra)
      ASSERT_EQ(CBF_WriterAddData(w, e.first.c_str(), e.second.data(), e.second.size(),
                                  CBF_WRITE_STORED, 0x20, 0),
                0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
  }
  // patch.cbf from examples/demo/patch; the first block header of the member named
  // `damaged` (when given) is overwritten, so that reading it fails.
  void PackPatch(const std::string &damaged = "") {
    CBF_Writer *w = CBF_WriterCreate((prog + "patch.cbf").c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    std::map<std::string, uint64_t> offsets;
    AddTree(w, Source() + "/examples/demo/patch", {}, &offsets);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    if (damaged.empty()) return;
    ASSERT_EQ(offsets.count(damaged), 1u) << damaged;
    std::fstream f(prog + "patch.cbf", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp((std::streamoff)offsets[damaged]);
    f.write("XXXX", 4);
  }
  // Every file below dir, in name order, as LZW members named with '\'; skip: names left
  // out; offsets: where each member starts.
  void AddTree(CBF_Writer *w, const std::string &dir, const std::vector<std::string> &skip = {},
               std::map<std::string, uint64_t> *offsets = nullptr) {
    std::vector<std::filesystem::path> files;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto &f : files) {
      std::string name = std::filesystem::relative(f, dir).string();
      std::replace(name.begin(), name.end(), '/', '\\');
      if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
      if (offsets) (*offsets)[name] = CBF_WriterOffset(w);
      ASSERT_EQ(CBF_WriterAddFile(w, name.c_str(), f.c_str(), CBF_WRITE_LZW), 0u) << name;
    }
  }
  // The installed game in the registry: install folder and a version record.
  void InstallGame(uint32_t patchVersion, uint32_t distribution, uint32_t language = 1,
                   const char *patchName = nullptr, uint32_t patchTime = 0) {
    RT_Handle k = RT_RegCreateKey("SOFTWARE\\Korvane\\Ranmoor");
    ASSERT_NE(k, nullptr);
    RT_RegSetString(k, "Install Dir", game.c_str());
    RT_RegCloseKey(k);
    k = RT_RegCreateKey("SOFTWARE\\Korvane\\Ranmoor\\Version Info");
    RT_RegSetString(k, "Main version name", "Ranmoor");
    RT_RegSetDword(k, "Patch version", patchVersion);
    RT_RegSetDword(k, "Distribution", distribution);
    RT_RegSetDword(k, "Language", language);
    if (patchName) RT_RegSetString(k, "Patch version name", patchName);
    if (patchTime) RT_RegSetDword(k, "Patch version time", patchTime);
    RT_RegCloseKey(k);
  }

  // PTCH_Init, PTCH_InitGUI and PTCH_Start, then a few pumps.
  void Startup() {
    ASSERT_EQ(PTCH_Init(nullptr), 1);
    started = true;
    ASSERT_EQ(PTCH_InitGUI(), 1);
    PTCH_Start();
    window = PTCH_DesktopWindow(g_wizard.desktop);
    ASSERT_NE(window, 0u);
    Pump(3);
  }
  void Shutdown() {
    PTCH_ReleaseLists();
    PTCH_Done();
    started = false;
  }
  // Up to n pump iterations while the program runs; AfterPump after each.
  void Pump(int n = 2) {
    for (int i = 0; i < n && g_ptch.running; i++) {
      if (!PTCH_Pump()) g_ptch.running = 0;
      AfterPump();
    }
  }
  virtual void AfterPump() {}
  // Moves the mouse to (x, y), presses (down) and releases there, pumping after each.
  void Click(int32_t x, int32_t y, uint32_t down = WM_LBUTTONDOWN) {
    for (uint32_t m : {WM_MOUSEMOVE, down, WM_LBUTTONUP}) {
      GUIB_VirtualMouse(window, m, x, y);
      Pump();
    }
  }
  // Buttons 1 (bottom), 2 and 3 (top) of the column.
  void Button(int n) {
    static const int32_t ys[3] = {297, 274, 7};
    Click(349 + 7 + 37, ys[n - 1] + 8);
  }
  // Pumps until the page is current (or a minute passed).
  bool WaitPage(uint32_t page) {
    // Generous: a loaded machine with sanitizers can take seconds for the copy.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_wizard.currentPage != page && std::chrono::steady_clock::now() < until) {
      Pump(1);
      RT_Sleep(1);
    }
    return g_wizard.currentPage == page;
  }

  pt_test::TempDir tmp;
  std::string root, prog, game;
  pt_test::BoxRecorder boxes;  // every box answers its default (Cancel for prompts)
  bool started = false;
  uintptr_t window = 0;
};

}  // namespace
