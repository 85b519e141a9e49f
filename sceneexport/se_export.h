// The export run: QmxExporter writes the scene open in the host into one QMX file. Both
// plug-ins use it (the exporter from the host's export command, the utility with an options
// word that gives the settings); the studio tools drive it over the in-memory host.
//
// The run asks two interfaces for what it cannot do itself: QmxProgress shows the progress
// (a progress window in the plug-ins, a terminal bar in the tools) and QmxOptionsDialog the
// options dialog. Both are optional; without a dialog the dialog counts as failed (which the
// run treats like Cancel).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_scene.h"
#include "host/host_system.h"
#include "qmx_image.h"
#include "se_mtltypes.h"

// Options word bits.
enum : uint32_t {
  kQmxOptSelected = 0x001,
  kQmxOptRunEngine = 0x080,
  kQmxOptSmoothScene = 0x100,
  kQmxOptCallerSettings = 0x200,
  kQmxOptResmooth = 0x400,
  kQmxOptLods = 0x800,
};

inline constexpr size_t kQmxImageReserve = 0x2000000;  // 32 MiB, grown when needed
inline constexpr const char *kQmxSettingsName = "Meshward.cfg";

// The three export settings, as "Meshward.cfg" keeps them.
struct QmxSettings {
  int smoothScene = 1;
  int resmooth = 0;
  int lods = 0;
};

// Parses the bytes of a settings file into *s. Returns 1; 0 when the file is shorter than
// its version field or the version is 2 or more. Setting bytes missing at the end of a short
// file leave those settings unchanged.
int QMX_ParseSettings(const uint8_t *data, size_t size, QmxSettings *s);
// The 7 bytes of a settings file for s.
std::vector<uint8_t> QMX_FormatSettings(const QmxSettings &s);

class QmxExporter;

// Why the last run of an exporter failed.
enum class QmxFailure {
  None,       // success, also a cancelled options dialog
  Declined,   // read-only file, overwriting declined
  Settings,   // "Meshward.cfg" unreadable or of a newer version
  Open,       // the output file could not be created
  NoScene,    // the host gave no root node
  Memory,     // memory ran out ("Allocation error" was shown)
  Materials,  // the material list failed (its message was shown)
  Aborted,    // the user confirmed Abort
  Write,      // writing the file failed (a full disk)
};

class QmxProgress {
 public:
  virtual ~QmxProgress() = default;
  // The run starts: overall range 0 to nodeCount, title the export file name.
  virtual void Start(uint32_t nodeCount, const char *title) = 0;
  // Overall progress: node text and operation text (null leaves them), position (-1 leaves it).
  virtual void SetOverall(const char *node, const char *operation, int position) = 0;
  // Phase progress: range low to high (low -1 leaves the range), position.
  virtual void SetPhase(int low, int high, int position) = 0;
  // The run ends (also after a failure).
  virtual void Close() = 0;
  // True once the user has confirmed an abort. The run looks at it before each node, during
  // whole-scene smoothing and the file write, and once more before it reports success.
  virtual bool AbortRequested() { return false; }
};

class QmxOptionsDialog {
 public:
  virtual ~QmxOptionsDialog() = default;
  // Shows the options dialog for the exporter (its settings and comment may be changed
  // through the exporter). Returns 1 for OK, 0 for Cancel, -1 when it cannot be shown.
  virtual int Show(QmxExporter &exporter, uintptr_t owner) = 0;
};

// One entry of the instance table.
struct QmxInstance {
  uintptr_t ref = 0;
  uint32_t number = 0;  // 0 while the object has been met once
  bool written = false;
};

// One entry of the material collection: a geometry node and its material.
struct QmxCollectedMtl {
  HostNode *node = nullptr;
  HostMtl *mtl = nullptr;
};

class QmxExporter {
 public:
  // Makes the user text from the system's computer and user names.
  explicit QmxExporter(HostSystem &system);
  ~QmxExporter();
  QmxExporter(const QmxExporter &) = delete;
  QmxExporter &operator=(const QmxExporter &) = delete;

  void SetProgress(QmxProgress *p) { progress_ = p; }
  void SetOptionsDialog(QmxOptionsDialog *d) { dialog_ = d; }

  // The export run: writes the scene of ip into the file. Returns 1 on success, also when
  // the options dialog is cancelled (nothing written then); 0 on failure, with the reason in
  // LastFailure(). Once the output file was opened, a failed run removes it.
  int DoExport(const char *name, void *exportInterface, HostInterface *ip, int suppressPrompts,
               uint32_t options);
  QmxFailure LastFailure() const { return failure_; }

  // Settings file in the host's plug-in configuration folder. Load: 1 and the settings
  // read (a missing file is first written with the current settings); 0 when the file
  // cannot be opened or is of a newer version. Save: writes it; nothing on failure.
  int LoadSettings();
  void SaveSettings();
  std::string SettingsPath() const;
  // Off: the run neither reads nor writes the settings file; the settings are those of the
  // object (1, 0, 0 after construction) changed by the options word. For callers whose
  // word gives every setting (0x200), such as the command-line tools, so that runs side
  // by side share no file. On after construction.
  void UseSettingsFile(bool use) { useSettingsFile_ = use; }
  bool UsesSettingsFile() const { return useSettingsFile_; }

  // Comment of the user-information chunk: none when empty; cut to 1023 characters.
  void SetComment(const std::string &c);
  const std::string &Comment() const { return comment_; }
  const std::string &UserText() const { return userText_; }

  // --- Run state, used by the scene walk and the stages that fill the scene image. ---
  QmxSettings settings;
  HostSystem &sys;
  HostInterface *ip = nullptr;
  QmxImage image;
  uint32_t nodeCounter = 0;
  int progressPosition = 0;
  uint32_t faceTotal = 0;
  bool shapeWarned = false;
  bool selectedOnly = false;
  bool aborted = false;
  std::vector<QmxInstance> instances;
  std::vector<QmxCollectedMtl> materials;
  std::vector<SE_MtlTable> mtlTables;  // one per materials entry, made by the material list
  std::vector<SE_Crop> crops;          // crop list, one entry per record

  // Progress calls that do nothing without a progress interface.
  void Overall(const char *node, const char *op, int pos) {
    if (progress_) progress_->SetOverall(node, op, pos);
  }
  void Phase(int low, int high, int pos) {
    if (progress_) progress_->SetPhase(low, high, pos);
  }
  bool AbortRequested() { return progress_ && progress_->AbortRequested(); }
  // Sets aborted once the user has confirmed an abort; returns aborted.
  bool CheckAbort() {
    if (AbortRequested()) aborted = true;
    return aborted;
  }
  // Message box owned by the host's main window (owned = false: no owner).
  int Message(const char *text, const char *caption, uint32_t style, bool owned = true);

 private:
  // The run behind DoExport, which turns an allocation failure thrown inside it into a
  // failed run with nothing left open.
  int Run(const char *name, int suppressPrompts, uint32_t options);
  std::FILE *runFile_ = nullptr;   // the output file while it is open
  const char *runName_ = nullptr;  // its name, once this run has opened it
  bool progressUp_ = false;        // progress_->Start was called and Close not yet
  QmxFailure failure_ = QmxFailure::None;
  // Ends a failed run: closes and removes the output file when this run opened it, releases
  // the scene image, closes the progress window when it is up. Returns 0.
  int Fail(QmxFailure why);
  std::string userText_;
  std::string comment_;
  QmxProgress *progress_ = nullptr;
  QmxOptionsDialog *dialog_ = nullptr;
  bool useSettingsFile_ = true;
};
