// ptch_inuse.h - files held by another program: the Retry/Cancel box and the check that
// the game is not running before the copy starts.
//
// When a destination cannot be created, moved aside or replaced because another program
// holds it (RT_FileLastFailure answers RT_FAILURE_IN_USE, or the fault hook answers
// PTCH_FAULT_IN_USE), the player gets a box that names the file and the cause with Retry
// and Cancel. Retry runs the same operation again, as often as it is pressed; Cancel fails
// it, and the copy then ends as any failed copy does (everything undone, the error page).
// Every box, its answer and the outcome are written to patch.log.
//
// Texts (entries of the patch definition; old definitions without them get the English
// text):
//   185  the box text, a format with two "%s": the file's path and the game's name
//        ("%s is in use by another program. Close %s and press Retry.")
//   186  the box caption ("File in use")
//   187  the error page's text after Cancel, a format with one "%s", the path
//        ("%s is in use by another program. The game was not changed.")
//   301  the game's name; when it is not set, the name of the game's program file
//        (entry 400) without its folder and extension, else "the game".
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  PTCH_E_INUSE_TEXT = 185,
  PTCH_E_INUSE_CAPTION = 186,
  PTCH_E_INUSE_ERROR = 187,
  PTCH_E_GAME_NAME = 301
};

// What a fault hook (PTCH_SetFaultHook) answers to make a step fail: as a plain failure,
// or as if another program held the file.
enum : int { PTCH_FAULT_FAIL = 1, PTCH_FAULT_IN_USE = 2 };

// The game's name as the texts use it (entry 301, or the program's file name); always
// terminated.
void PTCH_GameName(char16_t *dst, size_t cap);

// The box text for path (entry 185 or the English text); always terminated.
void PTCH_InUseText(char16_t *dst, size_t cap, const char *path);

// Shows the box for path: 1 when the player pressed Retry, 0 for Cancel (or any other
// answer). The box and the answer are logged.
int PTCH_AskInUse(const char *path);

// One attempt of a file operation: 1 when it succeeded, 0 when it failed; on failure the
// runtime's RT_FileLastFailure tells why.
typedef int (*PTCH_FileOp)(void *context);

// Runs op on path until it succeeds, fails for another reason than the file being in
// use, or the player cancels the box. Before each attempt the fault hook is asked at
// (step, index): PTCH_FAULT_FAIL fails the attempt plainly, PTCH_FAULT_IN_USE as in use.
// 1 when op succeeded; 0 otherwise, with *cancelled (when given) 1 when the player
// pressed Cancel and the error text set to entry 187 with the path, else 0.
int PTCH_RetryInUse(const char *path, uint32_t step, uint32_t index, PTCH_FileOp op, void *context,
                    int *cancelled);

// RT_FileRename (from, to, no replace) through PTCH_RetryInUse; the box names from.
int PTCH_RenameInUse(const char *from, const char *to, uint32_t step, uint32_t index,
                     int *cancelled);

// Before the copy: while the game's program file (programPath) exists and cannot be
// opened for writing because another program holds it (the game runs), asks the player
// to close it (fault step PTCH_STEP_GAME_RUNNING, index 0). 1 when the copy may start
// (the program is free, missing, or cannot be opened for another reason), 0 when the
// player cancelled (the error text is then set).
int PTCH_CheckGameNotRunning(const char *programPath);
