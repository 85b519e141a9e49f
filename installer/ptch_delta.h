// ptch_delta.h - files a patch ships as binary deltas against the installed game.
//
// A delta lives outside "patch" and "Distributions" (the file list does not find it); the
// manifest names it as the source of a destination together with the size and SHA-256 of
// the installed file it applies to (a file may have one delta per accepted old content).
// Before the copy, PTCH_DeltaPrepare hashes every installed file that a delta applies to:
// a file with an accepted old content gets the matching delta appended to the file list
// (with the new content's size, so the bars move through it as through a copy); a file
// that already has the new content is left as it is; a file with any other content, or a
// missing one, stops the run before anything changes and the error page names it and says
// to repair or reinstall the game. The copy worker then calls PTCH_DeltaApplyMember
// instead of copying for the items this added: the new content goes into NAME.~new and is
// verified like every other file.
//
// Called from the copy worker only, between the start of the copy and its end.
#pragma once

#include <cstdint>

#include "bf.h"
#include "ptch_engine.h"
#include "ptch_patchdef.h"
#include "rt.h"

// Entry of the patch definition with the text for an installed file that no delta applies
// to: a format with one "%s", the file. When it is not set the English text below is used.
constexpr uint32_t PTCH_E_CHANGED = 196;
#define PTCH_CHANGED_FALLBACK                                                                \
  u"The game file %s is not the one this patch updates (it was changed or damaged). Repair " \
  u"or reinstall the game, then run the patch again."

// Checks the installed files that deltas apply to and appends the deltas to use to the
// file list, adding their sizes to the total. 1 when the copy may go on (also when the
// patch has no manifest or no deltas; a manifest that cannot be read is left to the
// verification); 0 with the error text set when an installed file has neither an accepted
// old content nor the new one, or memory runs out.
int PTCH_DeltaPrepare(const PTCH_CopyParams *p);

// 1 when the item was added by PTCH_DeltaPrepare.
int PTCH_DeltaIsDelta(const FileItem *item);

// Applies the delta item (its member open as source) to the installed file oldPath and
// writes the new content to dest, handing every chunk to the verification and moving the
// progress. 1 on success; 0 with *stopped when a stop was asked for, or with the error
// text set (a damaged delta names the file as damaged); a failed write leaves the text
// to the caller.
int PTCH_DeltaApplyMember(const PTCH_CopyParams *p, const FileItem *item, BF_Handle source,
                          RT_Handle dest, const char *oldPath, uint64_t *running, int *stopped,
                          int *writeFailed);
