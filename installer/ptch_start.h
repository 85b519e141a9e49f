// ptch_start.h - the five application steps and the program's run: start-up (runtime,
// file system, installer data, patch definition, toolkit, version record, language),
// the GUI start-up (desktop, icons, theme, font), the main flow that decides the first
// page, and the shutdown in the reverse order.
//
// The entry point (installer/main) calls PTCH_RunMain, which runs the steps in this order:
// PTCH_Init, PTCH_InitGUI, PTCH_Start, the main loop, PTCH_ReleaseLists, PTCH_Done.
#pragma once

#include <cstdint>

// Starts every layer below the GUI and chooses the language. 1 on success; 0 after the
// failure's message (if any) with everything it started stopped again.
int PTCH_Init(void *instance);

// Creates the 437 × 320 desktop with its host window, registers the icon pictures, sets
// the theme and loads Languages\CODE.fnt as the context's font. 1 (the running flag is
// then 1), or 0.
int PTCH_InitGUI();

// The main flow: builds the main window, detects the game, mounts the patch archive,
// runs the version checks and shows the first page.
void PTCH_Start();

// Stops a copy worker that still runs (PTCH_StopWorker), then destroys the shortcut list
// with its records.
void PTCH_ReleaseLists();

// Stops a copy worker that still runs (orderly), uninitialises COM, writes a changed
// version record, frees the text table, releases the desktop and stops the toolkit, the
// file system and the runtime layer.
void PTCH_Done();

// One main-loop iteration's pump: the main desktop's Update (0 once its window closed).
uint32_t PTCH_Pump();

// The program: platform flag, program folder from the command line, the five steps and
// the main loop (each iteration waits briefly for input, then pumps once). 0 after a
// normal run, -1 when the program folder cannot be used (after a message), or when
// PTCH_Init or PTCH_InitGUI fails.
int PTCH_RunMain(void *instance, const char *commandLine);

// Test hook: called at the start of every main-loop iteration of PTCH_RunMain, before its
// wait (null in the program). A hook may pump the desktop itself and clear the running
// flag to end the loop.
typedef void (*PTCH_LoopHook)(void *context);
void PTCH_SetMainLoopHook(PTCH_LoopHook hook, void *context);
