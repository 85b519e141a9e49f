// Meshward.dle: the class descriptor (for the shell's DLL entry point and exports) and
// the exporter object that the host's File Export command drives. The object is the
// scene-export face of a QmxExporter: it answers the host's queries from the resource
// strings, shows the options dialog when the run asks for it and the progress window
// while the run works.
#include <windows.h>

#include "host/host_plugin.h"
#include "mw_resource.h"
#include "se_export.h"
#include "shell/shell.h"

INT_PTR MW_OptionsDialog(QmxExporter &exporter, uintptr_t owner);
void MW_AboutDialog(uintptr_t owner);

namespace {

class QmxSceneExport : public HostSceneExport, public QmxOptionsDialog {
 public:
  QmxSceneExport() : core_(SHELL_System()), progress_(SHELL_Module(), IDD_PROGRESS) {
    core_.SetProgress(&progress_);
    core_.SetOptionsDialog(this);
  }
  int ExtCount() override { return 1; }
  const char *Ext(int n) override { return n == 0 ? SHELL_String(IDS_EXT) : ""; }
  const char *LongDesc() override { return SHELL_String(IDS_LONG_DESC); }
  const char *ShortDesc() override { return SHELL_String(IDS_SHORT_DESC); }
  const char *AuthorName() override { return SHELL_String(IDS_AUTHOR); }
  const char *CopyrightMessage() override { return SHELL_String(IDS_COPYRIGHT); }
  const char *OtherMessage1() override { return ""; }
  const char *OtherMessage2() override { return ""; }
  unsigned int Version() override { return 100; }
  void ShowAbout(uintptr_t window) override { MW_AboutDialog(window); }
  int DoExport(const char *name, void *exportInterface, HostInterface *ip, int suppressPrompts,
               uint32_t options) override {
    return core_.DoExport(name, exportInterface, ip, suppressPrompts, options);
  }
  int SupportsOptions(int ext, uint32_t options) override {
    return ext == 0 ? int(options & kQmxOptSelected) : 0;
  }
  int Show(QmxExporter &exporter, uintptr_t owner) override {
    // OK ends the dialog with IDOK, Cancel with IDCANCEL; anything else means it could not
    // be shown (an invalid owner gives 0), which the run treats like Cancel.
    INT_PTR r = MW_OptionsDialog(exporter, owner);
    return r == IDOK ? 1 : r == IDCANCEL ? 0 : -1;
  }

 private:
  QmxExporter core_;
  ShellProgress progress_;
};

void *CreateExporter() { return static_cast<HostSceneExport *>(new QmxSceneExport); }

// The exporter's class descriptor; its one static instance is what LibClassDesc gives.
class QmxExporterClassDesc : public ShellClassDesc {
 public:
  QmxExporterClassDesc()
      : ShellClassDesc(CreateExporter, IDS_CLASS_NAME, kSceneExportClass,
                       ClassId{0x7c2360f6, 0x473c5399}, 0, "Meshwarder") {}
};

QmxExporterClassDesc g_desc;

}  // namespace

HostClassDesc *SHELL_PluginClass() { return &g_desc; }
int SHELL_PluginDescriptionId() { return IDS_LIBDESCRIPTION; }
