// The export run of QmxExporter and its settings file "Meshward.cfg". The run keeps the
// order in which a reader of the file expects things: header and thumbnail, user chunk,
// root node with the material list, the walk, smoothing, and only then the file write.
#include "se_export.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qmx_format.h"
#include "qmx_write.h"
#include "rt.h"
#include "se_stages.h"
#include "se_walk.h"

int QMX_ParseSettings(const uint8_t *data, size_t size, QmxSettings *s) {
  if (size < 4) return 0;
  if (RT_GetLE32(data) >= 2) return 0;
  int *fields[3] = {&s->smoothScene, &s->resmooth, &s->lods};
  for (size_t i = 0; i < 3 && 4 + i < size; i++) *fields[i] = data[4 + i] != 0;
  return 1;
}

std::vector<uint8_t> QMX_FormatSettings(const QmxSettings &s) {
  std::vector<uint8_t> b(7, 0);
  RT_PutLE32(b.data(), 1);
  b[4] = s.smoothScene ? 1 : 0;
  b[5] = s.resmooth ? 1 : 0;
  b[6] = s.lods ? 1 : 0;
  return b;
}

QmxExporter::QmxExporter(HostSystem &system) : sys(system) {
  // Computer name (at most 259 characters), a backslash and the user name, in 260 bytes.
  std::string text = system.ComputerName().substr(0, 259);
  text += '\\';
  text += system.UserName();
  if (text.size() > 259) text.resize(259);
  userText_ = text;
}

QmxExporter::~QmxExporter() = default;

void QmxExporter::SetComment(const std::string &c) {
  comment_ = c.substr(0, kQmxCommentMax);
  size_t z = comment_.find('\0');
  if (z != std::string::npos) comment_.resize(z);
}

int QmxExporter::Message(const char *text, const char *caption, uint32_t style, bool owned) {
  uintptr_t owner = owned && ip ? ip->GetMAXHWnd() : 0;
  return sys.ShowMessageBox(owner, text, caption, style);
}

std::string QmxExporter::SettingsPath() const {
  const char *dir = ip ? ip->GetDir(kPlugCfgDir) : "";
  return std::string(dir ? dir : "") + "\\" + kQmxSettingsName;
}

void QmxExporter::SaveSettings() {
  // Replaced as a whole, so that a run beside this one never reads half a file.
  std::vector<uint8_t> b = QMX_FormatSettings(settings);
  RT_FileReplace(SettingsPath().c_str(), b.data(), b.size());
}

int QmxExporter::LoadSettings() {
  std::string path = SettingsPath();
  if (!RT_FileExists(path.c_str())) SaveSettings();
  std::FILE *f = RT_StreamOpen(path.c_str(), "rb");
  if (!f) return 0;
  uint8_t b[7];
  size_t got = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  return QMX_ParseSettings(b, got, &settings);
}

int QmxExporter::Fail(QmxFailure why) {
  failure_ = why;
  if (runFile_) std::fclose(runFile_);
  runFile_ = nullptr;
  // The file was truncated when it was opened: what stays would be a broken scene.
  if (runName_ && RT_FileExists(runName_)) RT_FileDelete(runName_, 0);
  runName_ = nullptr;
  image.Release();
  if (progressUp_ && progress_) progress_->Close();
  progressUp_ = false;
  return 0;
}

int QmxExporter::DoExport(const char *name, void *exportInterface, HostInterface *host,
                          int suppressPrompts, uint32_t options) {
  (void)exportInterface;
  ip = host;
  shapeWarned = false;
  aborted = false;
  failure_ = QmxFailure::None;
  runFile_ = nullptr;
  runName_ = nullptr;
  progressUp_ = false;
  if (!ip || !name) {
    failure_ = QmxFailure::Open;
    return 0;
  }
  try {
    return Run(name, suppressPrompts, options);
  } catch (const std::bad_alloc &) {
    // Nothing may escape into the host: the run fails, and no partial file stays.
    Fail(QmxFailure::Memory);
    Message("Allocation error", "Error", kMbOk, false);
    return 0;
  }
}

int QmxExporter::Run(const char *name, int suppressPrompts, uint32_t options) {
  if (RT_FileExists(name) && RT_FileIsReadOnly(name)) {
    if (Message("File is read-only, owerwrite?", "Warning", kMbYesNo | kMbIconWarning) != kIdYes) {
      failure_ = QmxFailure::Declined;
      return 0;
    }
    RT_SetAttributes(name, RT_GetAttributes(name) & ~uint32_t(RT_ATTR_READONLY));
  }
  if (useSettingsFile_ && !LoadSettings()) {
    failure_ = QmxFailure::Settings;
    return 0;
  }

  if (options & kQmxOptSmoothScene)
    settings.smoothScene = 1;
  else if (options & kQmxOptCallerSettings)
    settings.smoothScene = 0;
  if (options & kQmxOptResmooth)
    settings.resmooth = 1;
  else if (options & kQmxOptCallerSettings)
    settings.resmooth = 0;
  if (options & kQmxOptLods)
    settings.lods = 1;
  else if (options & kQmxOptCallerSettings)
    settings.lods = 0;

  if (!suppressPrompts && !(options & kQmxOptCallerSettings)) {
    int r = dialog_ ? dialog_->Show(*this, ip->GetMAXHWnd()) : -1;
    if (r != 1) return 1;  // Cancel, or a dialog that could not be shown
  }

  selectedOnly = (options & kQmxOptSelected) != 0;
  std::FILE *f = RT_StreamOpen(name, "wb");
  if (!f) {
    failure_ = QmxFailure::Open;
    return 0;
  }
  runFile_ = f;
  runName_ = name;

  HostNode *root = ip->GetRootNode();
  if (!root) return Fail(QmxFailure::NoScene);
  nodeCounter = 0;
  instances.clear();
  materials.clear();  // each run collects its own materials
  SE_PreliminaryPass(*this, root);
  uint32_t sceneNodes = nodeCounter;

  if (!image.Reserve(kQmxImageReserve)) {
    Message("Allocation error", "Error", kMbOk, false);
    return Fail(QmxFailure::Memory);
  }
  image.Seek(0);
  image.PutBytes(
      "QMX\0"
      "0100",
      8);
  image.Put32(ip->Get3DSMAXVersion());
  image.Put32(0);  // node count, stored after the walk
  uint8_t *thumb = image.Span(kQmxThumbOffset, kQmxThumbSize);
  if (thumb) SE_MakeThumbnail(*this, thumb);
  image.Seek(kQmxUserOffset);

  progressUp_ = true;
  if (progress_) progress_->Start(sceneNodes, name);

  // User-information chunk.
  std::string user = userText_.substr(0, kQmxUserNameField - 1);
  uint32_t nameLen = user.empty() ? 0 : uint32_t(user.size() + 1);
  uint32_t commentLen = comment_.empty() ? 0 : uint32_t(comment_.size() + 1);
  image.Put32(QMX_USER_INFO);
  image.Put32(uint32_t(kQmxUserFixed) + commentLen);
  image.Put32(nameLen);
  image.Put32(commentLen);
  image.Put32(0);  // face total, stored after the walk
  uint8_t field[kQmxUserNameField] = {};
  std::memcpy(field, user.data(), user.size());
  image.PutBytes(field, sizeof field);
  if (commentLen) image.PutString(comment_);

  // Root node with the material list.
  size_t rootAt = image.Tell();
  const char *rootName = root->GetName() ? root->GetName() : "";
  image.Put32(QMX_NODE);
  image.Put32(0);
  image.Put32(0);
  image.Put32(uint32_t(std::strlen(rootName) + 1));
  image.PutString(rootName);
  if (SE_ExportMaterialList(*this) != 0) return Fail(QmxFailure::Materials);

  Overall(rootName, nullptr, 0);
  progressPosition = 1;
  faceTotal = 0;
  uint32_t children = 0;
  for (int i = 0; i < root->NumberOfChildren() && !aborted; i++)
    if (HostNode *c = root->GetChildNode(i)) children += SE_WalkNode(*this, c);
  image.Put32At(rootAt + 8, children);
  image.Put32At(rootAt + 4, uint32_t(image.Tell() - rootAt));
  image.Put32At(kQmxNodeCountOffset, nodeCounter);
  image.Put32At(kQmxUserOffset + kQmxUserFaceTotal, faceTotal);

  // An abort confirmed in any phase stops the run there; no partial file is left behind.
  if (CheckAbort()) return Fail(QmxFailure::Aborted);
  if (image.Failed()) {
    Message("Allocation error", "Error", kMbOk, false);
    return Fail(QmxFailure::Memory);
  }
  if (settings.smoothScene) SE_SmoothScene(*this);
  if (CheckAbort()) return Fail(QmxFailure::Aborted);

  // A write that fails (a full disk) fails the run instead of passing a short file as done.
  std::vector<uint8_t> file;
  QMX_WriteImage(image.Data(), image.Size(), &file);
  image.Release();
  constexpr size_t kWriteStep = size_t(1) << 20;  // the abort is looked at between steps
  bool written = true;
  for (size_t at = 0; written && at < file.size(); at += kWriteStep) {
    if (CheckAbort()) return Fail(QmxFailure::Aborted);
    size_t n = std::min(kWriteStep, file.size() - at);
    written = std::fwrite(file.data() + at, 1, n, f) == n;
  }
  written = std::fflush(f) == 0 && written;
  written = std::fclose(f) == 0 && written;
  runFile_ = nullptr;
  if (!written) return Fail(QmxFailure::Write);
  if (CheckAbort()) return Fail(QmxFailure::Aborted);
  runName_ = nullptr;
  if (useSettingsFile_) SaveSettings();
  progressUp_ = false;
  if (progress_) progress_->Close();
  return 1;
}
