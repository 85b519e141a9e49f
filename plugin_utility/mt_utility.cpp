// The utility's panel logic and its settings file "Meshtool.cfg".
#include "mt_utility.h"

#include <cstdio>

#include "qmx_format.h"
#include "rt.h"

namespace {

// Bytes from *at up to the next line feed (skipped) or the end, cut to kMtPathMax.
std::string Line(const uint8_t *data, size_t size, size_t *at) {
  size_t start = *at, end = start;
  while (end < size && data[end] != '\n') end++;
  *at = end < size ? end + 1 : end;
  std::string s(reinterpret_cast<const char *>(data) + start, end - start);
  // The cut comes after *at has moved past the whole line, so the rest of an overlong export path
  // is dropped and does not turn up as the engine path.
  if (s.size() > kMtPathMax) s.resize(kMtPathMax);
  return s;
}

// A path as one argument of a command line: as it is, or quoted when it holds a blank,
// with the backslashes before the closing quote doubled so that they stay backslashes.
std::string QuoteArgument(const std::string &s) {
  if (s.find(' ') == std::string::npos) return s;
  size_t tail = 0;
  while (tail < s.size() && s[s.size() - 1 - tail] == '\\') tail++;
  return "\"" + s + std::string(tail, '\\') + "\"";
}

bool HasQuoteOrControl(const std::string &s) {
  // The bytes are taken as unsigned so that those from 0x80 up do not turn negative and count as
  // control characters.
  for (unsigned char c : s)
    if (c == '"' || c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

int MT_ParseSettings(const uint8_t *data, size_t size, MtSettings *s) {
  // Bytes 0 to 3 hold the version in little-endian order, byte 4 and byte 5 the two flags, and the
  // paths start at byte 6.
  if (size < 4 || RT_GetLE32(data) >= 2) return 0;
  // Starting from the caller's settings keeps a flag that a short file does not hold. The paths
  // are not kept: a file of 4 bytes leaves both flags alone and empties both paths.
  MtSettings r = *s;
  if (size > 4) r.selectedOnly = data[4] != 0;
  if (size > 5) r.runEngine = data[5] != 0;
  size_t at = size > 6 ? 6 : size;
  r.exportPath = Line(data, size, &at);
  r.enginePath = Line(data, size, &at);
  *s = r;
  return 1;
}

std::vector<uint8_t> MT_FormatSettings(const MtSettings &s) {
  // 7 is four version bytes, two flags and the line feed between the paths; the engine path has no
  // terminator. With two paths of 255 characters this gives 517 bytes. The zero fill supplies the
  // upper three version bytes, so setting b[0] alone makes version 1.
  std::vector<uint8_t> b(7 + s.exportPath.size() + s.enginePath.size(), 0);
  b[0] = 1;
  b[4] = s.selectedOnly ? 1 : 0;
  b[5] = s.runEngine ? 1 : 0;
  size_t at = 6;
  for (char c : s.exportPath) b[at++] = uint8_t(c);
  b[at++] = '\n';
  for (char c : s.enginePath) b[at++] = uint8_t(c);
  return b;
}

uint32_t MT_OptionsWord(bool selected, bool runEngine, bool smooth, bool resmooth, bool lods) {
  uint32_t w = kQmxOptCallerSettings;
  if (selected) w |= kQmxOptSelected;
  if (runEngine) w |= kQmxOptRunEngine;
  if (smooth) w |= kQmxOptSmoothScene;
  if (resmooth) w |= kQmxOptResmooth;
  if (lods) w |= kQmxOptLods;
  return w;
}

int MT_EngineCommand(const std::string &engine, const std::string &exportPath, std::string *dir,
                     std::string *commandLine) {
  // Setting bit 0x20 folds an ASCII capital to its small letter ('C' 0x43 becomes 'c' 0x63), so
  // one range test covers both cases.
  bool drive = engine.size() >= 3 && ((engine[0] | 0x20) >= 'a' && (engine[0] | 0x20) <= 'z') &&
               engine[1] == ':' && engine[2] == '\\';
  bool unc = engine.size() >= 3 && engine[0] == '\\' && engine[1] == '\\';
  // An accepted path has at least three characters, so back() has something to read, and it holds
  // a backslash, so the rfind below finds one. A path ending in a backslash names no program.
  if ((!drive && !unc) || engine.back() == '\\') return 0;
  // QuoteArgument does not escape quotes inside a path, so such paths have to be refused before it
  // is called.
  if (HasQuoteOrControl(engine) || HasQuoteOrControl(exportPath)) return 0;
  *dir = engine.substr(0, engine.rfind('\\') + 1);
  *commandLine = QuoteArgument(engine) + " " + QuoteArgument(exportPath);
  return 1;
}

std::string MT_FileName(const std::string &path) {
  size_t p = path.rfind('\\');
  return p == std::string::npos ? path : path.substr(p + 1);
}

void QmxUtility::SetServices(HostSystem *sys, uintptr_t module, uintptr_t panelProc,
                             QmxProgress *progress) {
  sys_ = sys;
  module_ = module;
  proc_ = panelProc;
  progress_ = progress;
}

// The host objects are stored before the page is added because OnInit, which can run inside
// AddRollupPage, needs panels_ for the edits and ip_ for the settings path.
void QmxUtility::BeginEditParams(HostInterface *ip, HostUtil *iu) {
  ip_ = ip;
  iu_ = iu;
  panels_ = ip ? ip->GetPanels() : nullptr;
  if (!panels_) return;
  // The page's initialisation runs inside AddRollupPage on a real host.
  uintptr_t w = panels_->AddRollupPage(module_, kMtPanelDialog, proc_, rollupTitle.c_str(), 0, 0,
                                       kRollupCategory);
  page = w;
}

void QmxUtility::EndEditParams(HostInterface *, HostUtil *) {
  // ip_ and panels_ are left set: if the page's window is destroyed during this call, OnDestroy
  // still needs them to save the settings and release the edits.
  if (panels_ && page) panels_->DeleteRollupPage(page);
  page = 0;
}

std::string QmxUtility::SettingsPath() const {
  const char *dir = ip_ ? ip_->GetDir(kPlugCfgDir) : "";
  return std::string(dir ? dir : "") + "\\" + kMtSettingsName;
}

void QmxUtility::SaveSettings() {
  if (newerFile_) return;  // a newer plug-in's file is left as it is
  std::vector<uint8_t> b = MT_FormatSettings(settings);
  RT_FileReplace(SettingsPath().c_str(), b.data(), b.size());  // never half a file on disk
}

int QmxUtility::LoadSettings() {
  std::string path = SettingsPath();
  // Cleared first, since a flag left from an earlier load would make the SaveSettings below do
  // nothing.
  newerFile_ = false;
  if (!RT_FileExists(path.c_str())) SaveSettings();
  std::FILE *f = RT_StreamOpen(path.c_str(), "rb");
  if (!f) return 0;
  uint8_t b[1024];  // a file we wrote is at most 517 bytes
  size_t got = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  // The same version test as in MT_ParseSettings. A file shorter than 4 bytes is refused there too
  // but does not set the flag, so the next save may replace it.
  newerFile_ = got >= 4 && RT_GetLE32(b) >= 2;
  return MT_ParseSettings(b, got, &settings);
}

std::string QmxUtility::EditText(HostCustEdit *e, size_t max) {
  if (!e) return std::string();
  std::vector<char> buf(max + 1, 0);
  e->GetText(buf.data(), int(buf.size()));
  // Ends the string even if the edit filled the whole buffer.
  buf[max] = 0;
  return std::string(buf.data());
}

void QmxUtility::SetChooseCaption(const std::string &path) {
  if (view_) view_->SetText(kMtChoose, MT_FileName(path).c_str());
}

void QmxUtility::OnInit(uintptr_t pageWindow, MtPanelView *view) {
  page = pageWindow;
  view_ = view;
  if (panels_) {
    engineEdit_ = panels_->GetICustEdit(page, kMtEnginePath);
    exportEdit_ = panels_->GetICustEdit(page, kMtExportPath);
    commentEdit_ = panels_->GetICustEdit(page, kMtComment);
  }
  if (view_) view_->Focus(kMtExport);
  // The result is not needed: when nothing could be loaded, the controls are filled from the
  // settings already in memory.
  LoadSettings();
  if (exportEdit_) exportEdit_->SetText(settings.exportPath.c_str());
  if (engineEdit_) engineEdit_->SetText(settings.enginePath.c_str());
  if (commentEdit_) {
    // The comment is not part of the settings file, so it starts empty each time the panel opens.
    commentEdit_->SetText("");
    commentEdit_->WantReturn(1);
  }
  SetChooseCaption(settings.exportPath);
  if (view_) {
    view_->SetChecked(kMtSelected, settings.selectedOnly);
    view_->SetChecked(kMtRunEngineCheck, settings.runEngine);
  }
}

void QmxUtility::OnDestroy() {
  // Without a view there is nothing to read; going on would store empty paths from the null edits
  // and save them.
  if (!view_) return;
  // The controls are read before the edits are released and the view is dropped below.
  settings.exportPath = EditText(exportEdit_, kMtPathMax);
  settings.enginePath = EditText(engineEdit_, kMtPathMax);
  settings.selectedOnly = view_->IsChecked(kMtSelected) != 0;
  settings.runEngine = view_->IsChecked(kMtRunEngineCheck) != 0;
  SaveSettings();
  for (HostCustEdit **e : {&engineEdit_, &exportEdit_, &commentEdit_}) {
    if (*e && panels_) panels_->ReleaseICustEdit(*e);
    *e = nullptr;
  }
  view_ = nullptr;
}

void QmxUtility::OnExport() {
  if (!view_ || !sys_ || !ip_) return;
  // Disabled until the end of the run, so that a click arriving meanwhile cannot start a second
  // export.
  view_->Enable(kMtExport, 0);
  settings.exportPath = EditText(exportEdit_, kMtPathMax);
  settings.enginePath = EditText(engineEdit_, kMtPathMax);
  bool run = view_->IsChecked(kMtRunEngineCheck) != 0;
  uint32_t options =
      MT_OptionsWord(view_->IsChecked(kMtSelected) != 0, run, view_->IsChecked(kMtSmooth) != 0,
                     view_->IsChecked(kMtResmooth) != 0, view_->IsChecked(kMtLods) != 0);
  int done;
  QmxFailure failure;
  {
    // The exporter lives only in this block, so it is gone before a message box opens or the
    // engine starts; the result and the failure are copied out for that.
    QmxExporter exporter(*sys_);
    exporter.SetComment(EditText(commentEdit_, kQmxCommentMax));
    exporter.SetProgress(progress_);
    done = exporter.DoExport(settings.exportPath.c_str(), nullptr, ip_, 0, options);
    failure = exporter.LastFailure();
  }
  if (failure == QmxFailure::Write) {
    // The run has removed what it could not finish; nothing else tells the user.
    std::string msg = "The export file could not be written (is the disk full?):\n" +
                      settings.exportPath + "\nNo file was left behind.";
    sys_->ShowMessageBox(page, msg.c_str(), "Error", kMbOk | kMbIconError);
  }
  // The engine is not started on a file the run did not write.
  if (run && done) StartEngine();
  view_->Enable(kMtExport, 1);
}

void QmxUtility::StartEngine() {
  if (!sys_) return;
  // The engine starts in its own folder, so it gets the full path of the file; the host's
  // current folder, against which a relative export path was written, is given back.
  std::string file =
      settings.exportPath.empty() ? std::string() : sys_->FullPath(settings.exportPath.c_str());
  std::string dir, line;
  // Stays false both when MT_EngineCommand refuses the paths and when the program does not start,
  // so one warning serves both.
  bool started = false;
  if (MT_EngineCommand(settings.enginePath, file, &dir, &line)) {
    std::string keep = sys_->CurrentDir();
    if (!dir.empty()) sys_->SetCurrentDir(dir.c_str());
    started = sys_->RunCommand(line.c_str()) != 0;
    if (!keep.empty()) sys_->SetCurrentDir(keep.c_str());
  }
  if (!started) sys_->ShowMessageBox(page, kMtEngineWarning, "Warning", kMbOk | kMbIconWarning);
}

void QmxUtility::OnRunEngine() { StartEngine(); }

void QmxUtility::OnChooseFile() {
  if (!sys_) return;
  std::string current = EditText(exportEdit_, kMtPathMax);
  size_t slash = current.rfind('\\');
  // Keeps the last backslash: D:\maps\a.qmx opens the chooser in D:\maps\, while a bare file name
  // gives no start folder.
  std::string dir = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
  static const char *const filters[] = {"KorvaEngine files (*.QMX)", "*.QMX", "All files (*.*)",
                                        "*.*"};
  std::string path;
  if (!sys_->ChooseFile(page, "Choose directory and filename to export", dir.c_str(), filters, 2,
                        "*.QMX", &path))
    return;
  // Keeps the path within the length that EditText reads back and the settings file stores.
  if (path.size() > kMtPathMax) path.resize(kMtPathMax);
  if (exportEdit_) exportEdit_->SetText(path.c_str());
  SetChooseCaption(path);
}

void QmxUtility::OnCloseButton() {
  if (iu_) iu_->CloseUtility();
}
