// ptch_verify.h - the copy worker's proof of every file it writes.
//
// A patch that carries a manifest (PD_MANIFEST_NAME in patch.cbf) lists every file it
// installs with its size and SHA-256. Before the first byte is written, PTCH_VerifyOpen
// reads the manifest and checks that it covers every file of the list with the size the
// archive reports; while a member is written into its NAME.~new the worker hands each
// chunk to PTCH_VerifyChunk, and PTCH_VerifyFileEnd compares the hash with the manifest.
// Every check runs before the first original is replaced, so a damaged patch ends the
// copy with the game as it was and the error page naming the file ("The patch is damaged:
// FILE Download it again.", entry 195 when the patch definition sets it). A patch
// without a manifest installs as before and patch.log says that its files were not
// verified.
//
// The state belongs to the one copy worker: these functions are called from it only,
// between PTCH_VerifyOpen and PTCH_VerifyClose.
#pragma once

#include <cstdint>

#include "ptch_patchdef.h"
#include "rt.h"

// Entry of the patch definition with the damaged-patch text: a format with one "%s", the
// file. When it is not set (or has another conversion) the English text below is used.
constexpr uint32_t PTCH_E_DAMAGED = 195;
#define PTCH_DAMAGED_FALLBACK u"The patch is damaged: %s Download it again."

// Reads the manifest of the mounted patch and checks it against the file list (count
// items). 1 when the copy may go on: the manifest is well formed and has an entry for
// every file (same destination, the size the file list holds), or the patch has none
// (nothing is verified then). 0 with the damaged text set when the manifest cannot be
// read or parsed, lacks a file, or disagrees with one. Logs what it found.
int PTCH_VerifyOpen(RT_List *list, uint32_t count);

// Starts the hash of a member. 1, or 0 with an error text when no hash can be had.
int PTCH_VerifyFileBegin(const FileItem *item);
// Adds the next chunk of the member in hand (nothing without a manifest).
void PTCH_VerifyChunk(const void *data, uint32_t bytes);
// Ends the member in hand: 1 when its bytes have the manifest's size and hash (or there is
// no manifest), 0 with the damaged text set naming the file.
int PTCH_VerifyFileEnd(const FileItem *item);

// 1 while the patch in hand has a manifest.
int PTCH_Verifying();

// Frees the manifest and any hash in hand; logs how many files were verified.
void PTCH_VerifyClose(int succeeded);

// Sets the error text to the damaged-patch text for a file (a destination name, or the
// manifest's name).
void PTCH_SetDamaged(const char *file);
