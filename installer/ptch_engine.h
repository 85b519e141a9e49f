// ptch_engine.h - the patch engine: free-space check, the copy worker, destination files
// and the start of the game's program.
//
// The progress page owns a CopyState. PTCH_StartCopy builds the file list of the patch,
// checks every destination name and the free space, and starts one worker thread that
// copies each archive member into the game folder in 64 KiB chunks through one buffer.
// The GUI thread samples the progress with PTCH_PollCopy on its tick; the poll joins the
// worker once it has ended, updates the version record after a success and reports the
// end exactly once. Shutdown calls PTCH_StopCopy so that the file system is never stopped
// under a running worker.
//
// A destination held by another program asks the player to close it (Retry/Cancel,
// ptch_inuse.h) at the step that meets it; Cancel fails the copy like any failure.
//
// A copy never leaves a half-patched game: every destination is first written to a
// temporary file in its own folder; only when all are written are the originals moved
// aside and replaced, and the originals are deleted only after every replacement has
// succeeded. A failure or a stop at any point undoes what was done, removes the folders
// the copy created and leaves the game folder as it was before.
// A run that ends hard (killed, power cut) leaves a journal in the game folder
// (ptch_journal.h); the next copy first repairs from it, so that no temporary file or
// moved-aside original of the ended run remains.
//
// Threads: the worker and the GUI share only the CopyState fields below `lock`, under it.
// The file list belongs to the worker while it runs; the error text (g_ptch) is written
// by the worker only before it sets state 3 and read by the GUI only after joining it.
#pragma once

#include <cstdint>

#include "rt.h"

// Copy states.
enum : uint32_t {
  PTCH_COPY_IDLE = 0,      // the page exists, no worker was started
  PTCH_COPY_RUNNING = 1,   // the worker copies
  PTCH_COPY_FINISHED = 2,  // every file is in place
  PTCH_COPY_FAILED = 3,    // failed or stopped; the game folder is as before
  PTCH_COPY_REPORTED = 4   // the end has been reported
};

constexpr uint32_t PTCH_COPY_BLOCK = 65536;  // bytes per chunk
constexpr uint32_t PTCH_CURRENT_FILE = 260;  // current-file text, terminator included

// The state shared by the progress page and the copy worker.
struct CopyState {
  RT_List *fileList;     // FileItem list; the worker's while it runs, destroyed on success
  RT_Handle startEvent;  // manual-reset; signalled once the worker has its parameters
  RT_Handle lock;        // guards every field below
  char currentFile[PTCH_CURRENT_FILE];  // destination name of the file in hand
  uint32_t state;                       // PTCH_COPY_...
  uint64_t fileSize;                    // bytes of the file in hand
  uint64_t fileDone;                    // of which copied
  uint64_t totalSize;                   // bytes of every file of the list
  uint64_t totalDone;                   // of which copied
  uint32_t stopRequested;               // set by PTCH_RequestStop
};

// Creates the lock and the start event and sets the state to idle. 1, or 0 when a
// synchronisation object cannot be created (nothing is left open).
int PTCH_CopyStateInit(CopyState *cs);

// Stops a running worker (PTCH_StopCopy), destroys a file list still held and closes
// the lock and the event.
void PTCH_CopyStateDone(CopyState *cs);

// Builds the file list of sourceFolder ("patch") for the installed distribution, checks
// every destination (PTCH_CheckDestination) and the free space of the game folder's
// drive, and that the game's program is not held (PTCH_CheckGameNotRunning, which may ask
// the player), and starts the worker; waits until the worker has taken its parameters. 1
// when the worker runs (state 1; g_ptch.workerThread holds it); 0 when it was not started,
// with g_ptch.errorText telling why: entry 192 and the path for a destination that would
// leave the game folder, entry 194 with drive, free and needed space for too little room,
// entry 187 and the program's path when the player cancelled the box for a running game.
// Nothing is written in the game folder when it answers 0.
int PTCH_StartCopy(CopyState *cs, const char *sourceFolder);

// The free space of the drive that holds path, in MB (bytes >> 20): 1 and *megabytes, or
// 0 when it cannot be determined. The drive root is "X:\" for a path "X:..." (and the
// path itself for a posix path "/..."); anything else (a network path) fails.
int PTCH_GetDiskFreeMB(const char *path, uint64_t *megabytes);

// The worker's parameter block; it lives in the starter's frame until startEvent is set.
struct PTCH_CopyParams {
  RT_Handle startEvent;
  RT_Handle lock;
  const char *gameDir;
  RT_List *fileList;
  char *currentFile;
  uint32_t *state;
  uint64_t *fileSize;
  uint64_t *fileDone;
  uint64_t *totalSize;
  uint64_t *totalDone;
  uint32_t *stopRequested;
  // 1: every new file is flushed to disk before the originals are replaced, so that a power
  // cut after the commit cannot leave it unwritten (the patcher); 0 for a scratch folder.
  uint32_t flushFiles;
};

// The worker's entry (argument: a PTCH_CopyParams). Ends with state 2 (the list is then
// destroyed) or 3 (the list stays with the page). Returns 1.
uint32_t PTCH_CopyThread(void *params);

// Opens a destination for writing: clears the read-only attribute of an existing file,
// creates (or truncates) it and, when that fails, creates the missing folders of its
// path and tries once more. The file handle, or null.
RT_Handle PTCH_OpenDestFile(const char *path);

// Progress as the GUI shows it, sampled under the lock.
struct PTCH_CopyProgress {
  char currentFile[PTCH_CURRENT_FILE];
  uint32_t state;
  uint64_t fileSize, fileDone, totalSize, totalDone;
  uint32_t filePercent, totalPercent;  // done * 100 / size, truncated; 0 for size 0
};

// Results of PTCH_PollCopy and PTCH_StopCopy.
enum : uint32_t {
  PTCH_POLL_NONE = 0,       // nothing to report (idle, running or already reported)
  PTCH_POLL_SUCCEEDED = 1,  // the copy ended well; the version record is updated
  PTCH_POLL_FAILED = 2      // the copy failed or was stopped; see g_ptch.errorText
};

// One tick of the progress page: samples the progress (into progress when given); at
// state 2 or 3 joins the worker, sets state 4 and, after a success, runs
// PTCH_UpdateVersionInfo with g_ptch.newVersion. Answers SUCCEEDED or FAILED exactly once
// per copy, else NONE.
uint32_t PTCH_PollCopy(CopyState *cs, PTCH_CopyProgress *progress);

// Asks a running worker to stop after the chunk in hand; it then undoes its work and
// ends with state 3. Does not wait.
void PTCH_RequestStop(CopyState *cs);

// Orderly stop for shutdown: requests the stop, joins the worker and reports its end as
// PTCH_PollCopy does (a copy that had already finished still updates the version record).
// Answers the poll result; NONE when no worker was running.
uint32_t PTCH_StopCopy(CopyState *cs);

// 1 when a destination name is fit to be written below the game folder: relative (no
// drive, no leading separator), no "." or ".." component (nor one of dots and blanks
// only), no empty component, no character Windows does not allow in a name (< > : " | ?
// * and codes below 32), no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with
// an extension), and short enough that the game folder, the name and a temporary
// suffix fit a 260-byte path.
int PTCH_CheckDestination(const char *gameDir, const char *name);

// A character of a game path as Windows compares names: ASCII letters in upper case, '/'
// as '\\'.
uint32_t PTCH_PathFold(char c);
// 1 when two game paths name one file on Windows (ASCII case and '/' against '\\' aside).
int PTCH_SamePath(const char *a, const char *b);

// Starts the game: the program path is the application name, the working directory its
// folder; the command line is "\"program\" arguments", or none (the program path alone)
// when arguments is empty. The window is shown normally. Does not wait.
// 1 when the process was created, else 0.
int PTCH_RunProgram(const char *programPath, const char *arguments);

// ---------------------------------------------------------------------------
// Test hooks (both null in the program).
// ---------------------------------------------------------------------------

// Steps at which the fault hook is asked, with the index of the file (list order, or
// replacement order for PTCH_STEP_REPLACE).
enum : uint32_t {
  PTCH_STEP_CREATE = 1,        // before the temporary file of a destination is created
  PTCH_STEP_WRITE = 2,         // before each chunk is written
  PTCH_STEP_REPLACE = 3,       // before the temporary file takes the destination's name
  PTCH_STEP_MOVE_ASIDE = 4,    // before an original is moved aside
  PTCH_STEP_GAME_RUNNING = 5,  // before the game's program is opened for writing (index 0)
  PTCH_STEP_RENAME = 6,   // after the original is moved aside, before the new file takes its name
  PTCH_STEP_JOURNAL = 7,  // before the journal is written or (index 4) deleted; index: its phase
  PTCH_STEP_COMMIT = 8,   // before a replaced original is deleted (the answer is not used)
  PTCH_STEP_REPAIR = 9    // before each action of the repair of an ended run (index: its count)
};
// Answers non-zero to make the step fail as if the system had refused it; at the create,
// move-aside, replace and game-running steps PTCH_FAULT_IN_USE (ptch_inuse.h) makes it
// fail as if another program held the file. The hook is asked again on every retry.
typedef int (*PTCH_FaultHook)(void *context, uint32_t step, uint32_t index);
void PTCH_SetFaultHook(PTCH_FaultHook hook, void *context);
// Asks the hook about a step: its answer, 0 without a hook.
int PTCH_AskFaultHook(uint32_t step, uint32_t index);

// Replaces the system's free-space query (bytes on the drive of root): 0 and *bytes, or
// non-zero for a failed query.
typedef uint32_t (*PTCH_DiskFreeHook)(const char *root, uint64_t *bytes);
void PTCH_SetDiskFreeHook(PTCH_DiskFreeHook hook);
