// pk_proof.cpp - the proof run and the folder helpers it needs.
#include "pk_proof.h"

#include <map>
#include <memory>

#include "bf.h"
#include "pk_build.h"
#include "pk_delta.h"
#include "pk_texts.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_patchdef.h"
#include "rt.h"

// Tries a patch out on a scratch folder and compares the outcome with the new tree. PK_Proof reads
// both trees, copies the old files and folders that stand on the patch's paths into the scratch
// folder, runs the patcher's copy routine there and then walks the result. The map of destinations
// links the two halves: preparation fills it, and the comparison marks what it finds. The file
// system, the message box hook and the current folder belong to the whole process, so they are put
// back before the comparison starts. The folder helpers build, fill and clear the scratch folder.
bool PK_MakeDirs(const std::string &path) {
  if (path.empty()) return false;
  uint32_t a = RT_GetAttributes(path.c_str());
  // An existing path counts as success only when it is a folder; a file of that name makes the
  // call fail.
  if (a != RT_ATTR_INVALID) return (a & RT_ATTR_DIRECTORY) != 0;
  size_t cut = path.find_last_of("\\/");
  // The recursion stops at a root: for "C:\Game" cut is 2 and the character before it is ':', so
  // "C:" is not taken for a folder to create.
  if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':') {
    if (!PK_MakeDirs(path.substr(0, cut))) return false;
  }
  return RT_DirCreate(path.c_str()) == RT_OK;
}

bool PK_CopyFile(const std::string &from, const std::string &to) {
  size_t cut = to.find_last_of("\\/");
  if (cut != std::string::npos && !PK_MakeDirs(to.substr(0, cut))) return false;
  RT_Handle in = RT_FileOpen(from.c_str(), RT_FILE_READ | RT_FILE_SEQUENTIAL);
  if (!in) return false;
  RT_Handle out = RT_FileCreate(to.c_str());
  if (!out) {
    RT_FileClose(in);
    return false;
  }
  const uint32_t kBuf = 1 << 20;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBuf]);
  bool ok = true;
  for (;;) {
    int failed = 0;
    uint32_t n = RT_FileRead(in, buf.get(), kBuf, &failed);
    if (failed) ok = false;
    if (!n || failed) break;
    if (RT_FileWrite(out, buf.get(), n) != RT_OK) {
      ok = false;
      break;
    }
  }
  RT_FileClose(in);
  // The close comes before "&& ok", so the handle is closed after a failed write too, and a
  // failing close fails the copy. A target written in part stays on disk.
  ok = RT_FileClose(out) == RT_OK && ok;
  return ok;
}

bool PK_RemoveTree(const std::string &path) {
  uint32_t a = RT_GetAttributes(path.c_str());
  // A path that does not exist counts as removed, so PK_Proof can clear the scratch folder before
  // it was ever created.
  if (a == RT_ATTR_INVALID) return true;
  if (!(a & RT_ATTR_DIRECTORY)) {
    // Windows refuses to delete a read-only file, so that attribute goes first.
    if (a & RT_ATTR_READONLY) RT_SetAttributes(path.c_str(), a & ~RT_ATTR_READONLY);
    return RT_FileDelete(path.c_str(), 0) == RT_OK;
  }
  // The names are collected before anything is deleted, so the search does not run over a folder
  // that is changing.
  std::vector<std::string> names;
  RT_FindData fd;
  if (RT_Handle find = RT_FindOpen(path.c_str(), &fd)) {
    do {
      std::string n = fd.name;
      if (n != "." && n != "..") names.push_back(n);
    } while (RT_FindNext(find, &fd));
    RT_FindClose(find);
  }
  bool ok = true;
  // &= does not short-circuit: after one failure the remaining entries are still removed.
  for (auto &n : names) ok &= PK_RemoveTree(PK_Join(path, n));
  return RT_DirRemove(path.c_str()) == RT_OK && ok;
}

bool PK_Proof(const std::string &patchCbf, const std::string &oldRoot, const std::string &newRoot,
              uint32_t distribution, const std::string &scratch,
              std::vector<std::string> *differences, std::string *error, PK_ProgressFn progress,
              void *context, const std::string &installFolder) {
  PK_Tree old, now;
  if (!PK_ReadTree(oldRoot, &old, error) || !PK_ReadTree(newRoot, &now, error)) return false;
  // The maps point into old.files, old.folders and now.files, so those lists must not change while
  // the maps are in use.
  std::map<std::string, const PK_File *> oldByKey, newByKey, oldFolders;
  for (auto &f : old.files) oldByKey[f.key] = &f;
  for (auto &f : old.folders) oldFolders[f.key] = &f;
  for (auto &f : now.files) newByKey[f.key] = &f;
  // Made absolute while the caller's current folder still holds, since that folder changes for the
  // engine run.
  const std::string scratchDir = PK_Absolute(scratch);

  BF_Settings s = {"*.cbf", nullptr, nullptr, 0, 0, 0, 0};
  if (BF_Init(&s) != 1) {
    *error = "cannot start the file system";
    return false;
  }
  // Nobody sits in front of this run, so message boxes get their answer from PK_AnswerBoxes
  // instead of waiting for a click.
  RT_SetMessageBoxHook(PK_AnswerBoxes, nullptr);
  bool ran = false;
  RT_List *list = nullptr;
  uint64_t total = 0;
  CopyState cs = {};
  std::map<std::string, bool> written;  // destination -> seen in the scratch tree
  // The loop runs once. Each break leads to the shared clean-up below, with ran still false.
  do {
    uint32_t code = BF_AddArchive(patchCbf.c_str(), BF_MOUNT_APPEND);
    if (code != 0) {
      *error = patchCbf + " cannot be mounted (code " + std::to_string(code) + ")";
      break;
    }
    if (!PTCH_BuildFileList("patch", distribution, &list, &total)) {
      *error = "the file list cannot be built";
      break;
    }
    if (!PK_RemoveTree(scratchDir) || !PK_MakeDirs(scratchDir)) {
      *error = "cannot create " + scratchDir;
      break;
    }
    // The old files the patch overwrites, under the names the patcher writes.
    uint32_t count = 0;
    RT_ListCount(list, &count);
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; i++) {
      uint32_t key;
      uintptr_t data;
      if (RT_ListGetAt(list, (int32_t)i, &key, &data) != RT_OK) break;
      // The destination is copied into a string because the item is not used again once it is
      // released.
      std::string dest = ((const FileItem *)data)->destination;
      RT_ListRelease(list, key);
      if (!PTCH_CheckDestination(installFolder.c_str(), dest.c_str())) {
        differences->push_back(dest + ": the patcher would refuse this destination below " +
                               installFolder);
        // This ends the proof with an entry in *differences and leaves *error untouched, so a
        // caller has to look at both after false.
        ok = false;
        break;
      }
      const std::string destKey = PK_NameKey(dest);
      // Stays false until the comparison finds the file in the scratch tree.
      written[destKey] = false;
      // What stands on the path: an old file where a folder of dest is needed, the old
      // file itself, or an old folder of its name (with what it holds).
      auto copy = [&](const PK_File *f, const std::string &as) {
        if (PK_CopyFile(PK_Join(old.root, f->name), PK_Join(scratchDir, as))) return true;
        *error = "cannot copy " + f->name + " to " + scratchDir;
        return false;
      };
      // Visits each parent folder: "Data\Maps\a.txt" tests "Data", then "Data\Maps". An old file
      // of such a name is copied, so the engine meets the same obstacle as in a real game folder.
      for (size_t cut = dest.find('\\'); ok && cut != std::string::npos;
           cut = dest.find('\\', cut + 1)) {
        auto o = oldByKey.find(PK_NameKey(dest.substr(0, cut)));
        if (o != oldByKey.end()) ok = copy(o->second, dest.substr(0, cut));
      }
      auto o = oldByKey.find(destKey);
      if (ok && o != oldByKey.end()) ok = copy(o->second, dest);
      if (ok && oldFolders.count(destKey)) {
        ok = PK_MakeDirs(PK_Join(scratchDir, dest));
        if (!ok) *error = "cannot create " + PK_Join(scratchDir, dest);
        // The added backslash keeps the match inside the folder: "data\a" takes in "data\a\x.txt"
        // but not "data\ab.txt". The folder part of each name is replaced by dest, so the
        // patcher's spelling is used.
        for (auto &f : old.files)
          if (ok && f.key.rfind(destKey + "\\", 0) == 0)
            ok = copy(&f, dest + f.name.substr(oldFolders[destKey]->name.size()));
      }
    }
    // The old files the deltas apply to.
    for (auto &dest : PK_DeltaDestinations()) {
      const std::string destKey = PK_NameKey(dest);
      // A destination the file list already covered has its old file in place and is not copied
      // again.
      if (!ok || written.count(destKey)) continue;
      written[destKey] = false;
      auto o = oldByKey.find(destKey);
      if (o != oldByKey.end() &&
          !PK_CopyFile(PK_Join(old.root, o->second->name), PK_Join(scratchDir, dest))) {
        *error = "cannot copy " + o->second->name + " to " + scratchDir;
        ok = false;
      }
    }
    if (!ok) break;
    if (!PTCH_CopyStateInit(&cs)) {
      *error = "cannot create the copy state";
      break;
    }
    // Cleared so that the text in the failure message below comes from this run.
    g_ptch.errorText[0] = 0;
    cs.fileList = list;
    // The copy state holds the list from here on. Without the null, the clean-up would destroy it
    // a second time.
    list = nullptr;
    // The engine writes below "." with the scratch copy as the current folder.
    char cwd[1024];
    if (!RT_GetCurrentDir(cwd, sizeof cwd) || RT_SetCurrentDir(scratchDir.c_str()) != RT_OK) {
      *error = "cannot enter " + scratchDir;
      break;
    }
    PTCH_CopyParams params = {
        cs.startEvent, cs.lock,      ".",           cs.fileList,   cs.currentFile,    &cs.state,
        &cs.fileSize,  &cs.fileDone, &cs.totalSize, &cs.totalDone, &cs.stopRequested, 0};
    if (progress) progress(context, "proving", 0, total);
    PTCH_CopyThread(&params);  // in this thread: the proof has nothing else to do
    // Comes before any clean-up: Windows does not remove a folder that is a process's current one,
    // and relative paths such as scratch would lead elsewhere.
    RT_SetCurrentDir(cwd);
    // After any other end state the pointer stays, and PTCH_CopyStateDone still gets the list.
    if (cs.state == PTCH_COPY_FINISHED) cs.fileList = nullptr;  // the worker destroyed it
    if (progress) progress(context, "proving", total, total);
    if (cs.state != PTCH_COPY_FINISHED) {
      *error = "the patch engine failed: " + PK_Utf8(g_ptch.errorText);
      break;
    }
    ran = true;
  } while (false);
  if (list) RT_ListDestroy(list, 1, 0);
  // cs starts zeroed, so a null lock shows that the run broke off before the copy state was set
  // up.
  if (cs.lock) PTCH_CopyStateDone(&cs);
  BF_Done();
  RT_SetMessageBoxHook(nullptr, nullptr);
  if (!ran) {
    PK_RemoveTree(scratch);
    return false;
  }

  // The result against the new tree.
  PK_Tree result;
  if (!PK_ReadTree(scratch, &result, error)) {
    PK_RemoveTree(scratch);
    return false;
  }
  for (auto &f : result.files) {
    auto n = newByKey.find(f.key);
    // Catches files the engine created on the side, since the scratch folder otherwise holds only
    // what was copied for a listed path.
    if (!written.count(f.key)) {
      differences->push_back(f.key + ": left in the game folder but not listed by the patch");
      continue;
    }
    if (n == newByKey.end()) {
      differences->push_back(f.key + ": written by the patch but not in the new tree");
      continue;
    }
    written[f.key] = true;
    std::string why;
    // Three outcomes: above 0 is equal, 0 is different, below 0 means a file could not be read,
    // which ends the proof with *error. Different sizes settle it without reading.
    int same =
        n->second->size != f.size
            ? 0
            : PK_SameContent(PK_Join(result.root, f.name), PK_Join(now.root, n->second->name),
                             f.size, &why, nullptr, nullptr, nullptr, 0);
    if (same < 0) {
      *error = why;
      PK_RemoveTree(scratch);
      return false;
    }
    if (!same)
      differences->push_back(n->second->name + ": differs from the new tree after patching");
  }
  for (auto &[key, seen] : written)
    if (!seen && !newByKey.count(key))
      differences->push_back(key + ": listed by the patch but not written");
  for (auto &f : now.files) {
    if (written.count(f.key)) continue;
    // The patch does not list this file, so it can only come from the old game.
    auto o = oldByKey.find(f.key);
    if (o == oldByKey.end())
      differences->push_back(f.name + ": missing after patching");
    else if (o->second->size != f.size)
      differences->push_back(f.name + ": still the old file after patching");
  }
  PK_RemoveTree(scratch);
  // The whole list decides, so it must be empty on entry: an earlier entry of the caller would
  // also give false.
  return differences->empty();
}
