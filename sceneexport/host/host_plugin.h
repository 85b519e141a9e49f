// The plug-in side of the host: what the host asks of a plug-in (its entry points, class
// descriptors, the scene exporter and utility object interfaces) and the host services
// the utility's rollup panel uses (rollup pages, custom edit controls, closing the
// utility). The plug-in shells implement the first group and call the second; the
// in-memory host offers the second so that panel logic can be tested without the host.
#pragma once

#include <cstdint>

#include "host_mtl.h"

class HostInterface;

// Super class ids of plug-in classes.
enum : uint32_t { kSceneExportClass = 0x0A20, kUtilityClass = 0x1020 };
// The SDK version constant a plug-in reports (LibVersion).
inline constexpr uint32_t kHostSdkVersion = 0x13880800;
// Standard rollup category of a utility panel page.
inline constexpr int kRollupCategory = 4000;

// A scene exporter as the host's File Export command sees it.
class HostSceneExport {
 public:
  virtual ~HostSceneExport() = default;
  virtual int ExtCount() = 0;
  virtual const char *Ext(int n) = 0;
  virtual const char *LongDesc() = 0;
  virtual const char *ShortDesc() = 0;
  virtual const char *AuthorName() = 0;
  virtual const char *CopyrightMessage() = 0;
  virtual const char *OtherMessage1() = 0;
  virtual const char *OtherMessage2() = 0;
  virtual unsigned int Version() = 0;
  virtual void ShowAbout(uintptr_t window) = 0;
  // 1 on success, 0 on failure (the host shows its own message).
  virtual int DoExport(const char *name, void *exportInterface, HostInterface *ip,
                       int suppressPrompts, uint32_t options) = 0;
  // Whether the exporter supports the option (bit 0x001: export selected) for extension ext.
  virtual int SupportsOptions(int ext, uint32_t options) = 0;
};

class HostUtil;

// A utility object of the Utilities panel.
class HostUtilityObj {
 public:
  virtual ~HostUtilityObj() = default;
  virtual void BeginEditParams(HostInterface *ip, HostUtil *iu) = 0;
  virtual void EndEditParams(HostInterface *ip, HostUtil *iu) = 0;
  virtual void SelectionSetChanged(HostInterface *ip, HostUtil *iu) = 0;
  virtual void DeleteThis() = 0;
};

// A class descriptor: how the host lists and creates a plug-in class.
class HostClassDesc {
 public:
  virtual ~HostClassDesc() = default;
  virtual int IsPublic() = 0;
  // A new object of the class (an exporter) or the static utility object.
  virtual void *Create(int loading) = 0;
  virtual const char *ClassName() = 0;
  virtual uint32_t SuperClassID() = 0;
  virtual ClassId ClassID() = 0;
  virtual const char *Category() = 0;
  virtual const char *InternalName() = 0;
  virtual uintptr_t HInstance() = 0;
};

// The utility interface the host passes to BeginEditParams.
class HostUtil {
 public:
  virtual ~HostUtil() = default;
  // Closes the utility (its panel goes away; EndEditParams follows).
  virtual void CloseUtility() = 0;
};

// A custom edit control of a rollup page.
class HostCustEdit {
 public:
  virtual ~HostCustEdit() = default;
  // Copies the text, cut to size - 1 characters and zero-terminated, into buf.
  virtual void GetText(char *buf, int size) = 0;
  virtual void SetText(const char *text) = 0;
  // Whether Enter ends a line in the control (1) or is passed on (0).
  virtual void WantReturn(int yes) = 0;
};

// Rollup pages and custom controls of the command panel.
class HostPanels {
 public:
  virtual ~HostPanels() = default;
  // Adds a rollup page made from dialog resource dialogId of the module, run by the
  // dialog procedure proc with param; returns the page's window, 0 on failure.
  virtual uintptr_t AddRollupPage(uintptr_t module, int dialogId, uintptr_t proc, const char *title,
                                  uintptr_t param, uint32_t flags, int category) = 0;
  virtual void DeleteRollupPage(uintptr_t window) = 0;
  // The custom edit control with the id in the page, or null; released with ReleaseICustEdit.
  virtual HostCustEdit *GetICustEdit(uintptr_t page, int controlId) = 0;
  virtual void ReleaseICustEdit(HostCustEdit *edit) = 0;
};
