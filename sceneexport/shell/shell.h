// What both plug-in shells share: the module handle and its resource strings, the
// operating-system services the export core takes as its HostSystem (Win32 message boxes,
// names, the file chooser, program start), the progress window on a thread of its own,
// and the hooks through which a test host replaces the services and drives the dialogs.
//
// Built into each plug-in DLL (the win32 build only), so every DLL has its own module
// handle, string buffer and hooks.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host_plugin.h"
#include "host/host_system.h"
#include "se_export.h"

// Called when a shell dialog is up, with its window and resource id: the modal dialogs
// from their initialisation (messages posted there reach their modal loop), the progress
// window on its own thread right after it was made (a message sent there is handled at
// once). A test host answers the dialogs from here.
typedef void (*ShellDialogHook)(uintptr_t window, int dialogId, void *context);

struct ShellHooks {
  HostSystem *system = nullptr;  // null: the shell's own Win32 services
  // 1: system answers only what a user would (message boxes, the file chooser); names,
  // folders and program start stay the shell's own Win32 services.
  int userOnly = 0;
  ShellDialogHook dialog = nullptr;
  void *context = nullptr;
};

// The extra export "ShellSetHooks" of both DLLs: replaces the hooks (null clears them).
typedef void (*ShellSetHooksFn)(const ShellHooks *hooks);

// Given by each plug-in for the shared entry points (shell_entry.cpp): its one class
// descriptor, and the resource string id of the library's description.
HostClassDesc *SHELL_PluginClass();
int SHELL_PluginDescriptionId();

// Keeps the module handle; on the first call also starts the common controls. Called by
// the DLL entry point for every reason.
void SHELL_Attach(uintptr_t module);
uintptr_t SHELL_Module();

// Resource string id of the module, fetched into one shared 256-byte buffer (each fetch
// replaces the text of the previous one). "" when there is no such string or no module.
const char *SHELL_String(int id);

// The class descriptor of a plug-in's one class: its texts are resource strings of the
// module (categoryId 0: no category), its object comes from create.
class ShellClassDesc : public HostClassDesc {
 public:
  ShellClassDesc(void *(*create)(), int classNameId, uint32_t superClass, ClassId id,
                 int categoryId, const char *internalName);
  int IsPublic() override;
  void *Create(int loading) override;
  const char *ClassName() override;
  uint32_t SuperClassID() override;
  ClassId ClassID() override;
  const char *Category() override;
  const char *InternalName() override;
  uintptr_t HInstance() override;

 private:
  void *(*create_)();
  int classNameId_;
  uint32_t superClass_;
  ClassId id_;
  int categoryId_;
  const char *internalName_;
};

// The services in force: the hooked system or the Win32 one.
HostSystem &SHELL_System();
// Tells the dialog hook (if any) that a dialog is up.
void SHELL_DialogUp(uintptr_t window, int dialogId);

// The progress window: dialog resource dialogId of the module, made and run on a thread of
// its own with its own message loop; the run updates it with synchronous window messages.
// Its Abort button asks for confirmation; a Yes makes AbortRequested true.
class ShellProgress : public QmxProgress {
 public:
  ShellProgress(uintptr_t module, int dialogId) : module_(module), dialogId_(dialogId) {}
  ~ShellProgress() override { Close(); }
  void Start(uint32_t nodeCount, const char *title) override;
  void SetOverall(const char *node, const char *operation, int position) override;
  void SetPhase(int low, int high, int position) override;
  void Close() override;
  bool AbortRequested() override { return abort_.load(); }

  uintptr_t Window() const { return window_.load(); }
  // For the window's thread and procedure.
  uint32_t nodeCount = 0;
  void RequestAbort() { abort_.store(true); }
  void RunWindow();

 private:
  uintptr_t module_;
  int dialogId_;
  std::atomic<uintptr_t> window_{0};
  std::atomic<bool> abort_{false};
  uintptr_t thread_ = 0;
  uintptr_t ready_ = 0;
};
