// The utility object of Meshtool.dlu and its rollup panel: an export file name and the
// engine path kept in "Meshtool.cfg", a one-click export (no file dialog, no options
// dialog) and the engine start on the exported file.
//
// The panel's logic is portable: the Win32 dialog procedure (win32/) passes its events
// to QmxUtility and answers the panel's own controls through MtPanelView; the host gives
// the rollup page and its custom edits (HostPanels), the system gives message boxes, the
// file chooser and program start. Native tests drive it over the in-memory host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_plugin.h"
#include "host/host_scene.h"
#include "host/host_system.h"
#include "se_export.h"

// Control ids of the rollup panel (dialog 105).
enum : int {
  kMtPanelDialog = 105,
  kMtExport = 1000,
  kMtClose = 1001,
  kMtExportPath = 1004,
  kMtEnginePath = 1005,
  kMtChoose = 1006,
  kMtRunEngineCheck = 1007,
  kMtSelected = 1008,
  kMtHierarchy = 1010,
  kMtSmooth = 1033,
  kMtRunEngine = 1034,
  kMtResmooth = 1035,
  kMtLods = 1036,
  kMtComment = 1038,
};

inline constexpr const char *kMtSettingsName = "Meshtool.cfg";
inline constexpr size_t kMtPathMax = 255;  // characters of a path, without the zero

// What "Meshtool.cfg" keeps.
struct MtSettings {
  int selectedOnly = 0;
  int runEngine = 0;
  std::string exportPath;
  std::string enginePath;
};

// Parses the bytes of "Meshtool.cfg" into *s. Returns 1; 0 (and *s unchanged) when the
// file is shorter than its version or of version 2 or more. Each path is cut to 255
// characters; the export path ends at the first line feed, the engine path at the next
// line feed or the end.
int MT_ParseSettings(const uint8_t *data, size_t size, MtSettings *s);
// The bytes of "Meshtool.cfg" for s.
std::vector<uint8_t> MT_FormatSettings(const MtSettings &s);

// The options word of an export from the panel's check boxes.
uint32_t MT_OptionsWord(bool selected, bool runEngine, bool smooth, bool resmooth, bool lods);

// The engine start for the two paths: the folder to make current (up to and including the
// engine path's last backslash) and the command line, the two paths separated by one blank;
// a path that holds a blank is quoted so that it is not split. Returns 0 (nothing to start)
// when the engine path is not a full path ("X:\..." or "\\server\..."), or when a path
// holds a quote or a control character.
int MT_EngineCommand(const std::string &engine, const std::string &exportPath, std::string *dir,
                     std::string *commandLine);

// The warning shown when the engine cannot be started; its caption is "Warning".
inline constexpr const char *kMtEngineWarning =
    "The engine was not started: \"Path to engine\" must be the full path of an existing "
    "engine program, and no path may contain a quote.";

// The part of a path after its last backslash (the whole path when it has none).
std::string MT_FileName(const std::string &path);

// The panel's own controls, answered by the dialog behind it.
class MtPanelView {
 public:
  virtual ~MtPanelView() = default;
  virtual int IsChecked(int id) = 0;
  virtual void SetChecked(int id, int on) = 0;
  virtual void Enable(int id, int on) = 0;
  virtual void SetText(int id, const char *text) = 0;
  virtual void Focus(int id) = 0;
};

class QmxUtility : public HostUtilityObj {
 public:
  // What the DLL gives the object: the system services, the module and panel procedure
  // for the rollup page, the progress window for the runs (null: none).
  void SetServices(HostSystem *sys, uintptr_t module, uintptr_t panelProc, QmxProgress *progress);

  // Adds the rollup page (dialog 105, title "Parameters" given by the DLL).
  void BeginEditParams(HostInterface *ip, HostUtil *iu) override;
  void EndEditParams(HostInterface *ip, HostUtil *iu) override;
  void SelectionSetChanged(HostInterface *, HostUtil *) override {}
  void DeleteThis() override {}  // the object is static
  std::string rollupTitle = "Parameters";

  // Events of the panel's dialog.
  void OnInit(uintptr_t page, MtPanelView *view);
  void OnDestroy();
  void OnExport();
  void OnRunEngine();
  void OnChooseFile();
  void OnCloseButton();

  // "Meshtool.cfg" in the host's plug-in configuration folder. Load: 1 and the settings
  // (a missing file is first written with the current ones); 0 when it cannot be read or
  // is of a newer version (then the panel never writes over it). Save: writes the file.
  int LoadSettings();
  void SaveSettings();
  std::string SettingsPath() const;

  MtSettings settings;
  uintptr_t page = 0;

 private:
  std::string EditText(HostCustEdit *e, size_t max);
  void SetChooseCaption(const std::string &path);
  void StartEngine();

  HostSystem *sys_ = nullptr;
  uintptr_t module_ = 0, proc_ = 0;
  QmxProgress *progress_ = nullptr;
  HostInterface *ip_ = nullptr;
  HostUtil *iu_ = nullptr;
  HostPanels *panels_ = nullptr;
  MtPanelView *view_ = nullptr;
  HostCustEdit *engineEdit_ = nullptr, *exportEdit_ = nullptr, *commentEdit_ = nullptr;
  bool newerFile_ = false;
};
