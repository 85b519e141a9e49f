// pk_manifest.cpp - hashing the members, writing the manifest and reading it back out of
// the built archive.
#include "pk_manifest.h"

#include <algorithm>
#include <map>
#include <memory>

#include "bf.h"
#include "pd_manifest.h"
#include "rt.h"

// Turns the members of a patch archive into a manifest of sizes and SHA-256 hashes, and compares
// the manifest read back from the built archive with that list. PK_WriteManifest hashes each whole
// file with PK_HashFile, names its target with PK_MemberDestination, and then appends the delta
// entries, which arrive complete. The entries it returns in *files are what PK_CheckManifest
// expects, so both must get the same list. The check mounts the archive through the file system,
// which it starts and stops itself.
static bool StartsWithI(const std::string &s, const char *prefix) {
  size_t n = RT_StrLen(prefix);
  if (s.size() < n) return false;
  std::string head = s.substr(0, n), want = prefix;
  RT_StrUpr(head.data());
  RT_StrUpr(want.data());
  return head == want;
}

// "Distributions\Other\Data\A.txt" gives "data\a.txt": the search for the next backslash starts at
// 14, the length of "Distributions\", and finds the one after "Other".
std::string PK_MemberDestination(const std::string &member) {
  std::string rest;
  if (StartsWithI(member, "patch\\")) {
    rest = member.substr(6);
  } else if (StartsWithI(member, "Distributions\\")) {
    size_t cut = member.find('\\', 14);
    // A file directly in "Distributions" has no folder to cut off and gets "", which
    // PK_WriteManifest refuses.
    if (cut == std::string::npos) return "";
    rest = member.substr(cut + 1);
  }
  RT_StrLwr(rest.data());
  return rest;
}

// With done given, progress counts across several files against total; without it, it counts the
// bytes of this file alone.
bool PK_HashFile(const std::string &path, uint8_t sha256[32], uint64_t *size, std::string *error,
                 PK_ProgressFn progress, void *context, uint64_t *done, uint64_t total) {
  RT_Handle in = RT_FileOpen(path.c_str(), RT_FILE_READ | RT_FILE_SEQUENTIAL);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  RT_Sha256State *h = RT_Sha256Begin();
  const uint32_t kBuf = 1 << 20;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBuf]);
  bool ok = h != nullptr;
  *size = 0;
  while (ok) {
    int failed = 0;
    uint32_t n = RT_FileRead(in, buf.get(), kBuf, &failed);
    // The end of the file and a failed read both end the loop; only the failed flag tells them
    // apart.
    if (failed) ok = false;
    if (!n || failed) break;
    ok = RT_Sha256Add(h, buf.get(), n) == RT_OK;
    *size += n;
    if (done) *done += n;
    if (progress) progress(context, "hashing", done ? *done : *size, total);
  }
  RT_FileClose(in);
  // RT_Sha256End stands left of the &&, so a hash that was begun is also ended after a failed
  // read.
  if (h) ok = RT_Sha256End(h, sha256) == RT_OK && ok;
  if (!ok) *error = "cannot read " + path + " to hash it";
  return ok;
}

bool PK_WriteManifest(const std::vector<PK_Member> &members, const std::string &path,
                      std::vector<PK_ManifestFile> *files, std::string *error,
                      PK_ProgressFn progress, void *context,
                      const std::vector<PK_ManifestFile> *deltas) {
  uint64_t total = 0, done = 0;
  // The listed sizes only scale the progress; the size that goes into an entry is the number of
  // bytes PK_HashFile read.
  for (auto &m : members) total += m.size;
  files->clear();
  PD_Manifest *manifest = PD_ManifestCreate();
  bool ok = manifest != nullptr;
  if (!ok) *error = "out of memory";
  for (size_t i = 0; ok && i < members.size(); i++) {
    PK_ManifestFile f;
    f.source = members[i].name;
    f.destination = PK_MemberDestination(f.source);
    ok = PK_HashFile(members[i].source, f.sha256, &f.size, error, progress, context, &done, total);
    if (!ok) break;
    PD_Entry e = {};
    e.kind = PD_KIND_WHOLE;
    e.size = f.size;
    RT_Copy(e.sha256, f.sha256, sizeof e.sha256);
    e.source = (char *)f.source.c_str();
    e.destination = (char *)f.destination.c_str();
    // An empty destination means the member lies outside "patch\" and the distribution folders,
    // where no target can be derived.
    if (f.destination.empty() || PD_ManifestAdd(manifest, &e) != PD_OK) {
      *error = "the manifest cannot take " + f.source;
      ok = false;
    }
    files->push_back(f);
  }
  // Nothing is hashed here. The destination has to come with the entry, because
  // PK_MemberDestination returns "" for a name in "Deltas\".
  for (size_t i = 0; ok && deltas && i < deltas->size(); i++) {
    const PK_ManifestFile &f = (*deltas)[i];
    PD_Entry e = {};
    e.kind = PD_KIND_DELTA;
    e.size = f.size;
    RT_Copy(e.sha256, f.sha256, sizeof e.sha256);
    e.oldSize = f.oldSize;
    RT_Copy(e.oldSha256, f.oldSha256, sizeof e.oldSha256);
    e.source = (char *)f.source.c_str();
    e.destination = (char *)f.destination.c_str();
    if (PD_ManifestAdd(manifest, &e) != PD_OK) {
      *error = "the manifest cannot take " + f.source;
      ok = false;
    }
    files->push_back(f);
  }
  uint8_t *text = nullptr;
  size_t bytes = 0;
  if (ok && PD_ManifestWrite(manifest, &text, &bytes) != PD_OK) {
    *error = "out of memory";
    ok = false;
  }
  if (ok && RT_FileReplace(path.c_str(), text, bytes) != RT_OK) {
    *error = "cannot write " + path;
    ok = false;
  }
  RT_Free(text);
  PD_ManifestFree(manifest);
  return ok;
}

bool PK_CheckManifest(const std::string &patchCbf, const std::vector<PK_ManifestFile> &files,
                      std::vector<std::string> *problems) {
  // The caller's list may already hold problems, so success means that it did not grow.
  size_t before = problems->size();
  BF_Settings s = {"*.cbf", nullptr, nullptr, 0, 0, 0, 0};
  if (BF_Init(&s) != 1) {
    problems->push_back("manifest: cannot start the file system");
    return false;
  }
  std::string text;
  BF_Handle h = 0;
  if (BF_AddArchive(patchCbf.c_str(), BF_MOUNT_APPEND) != 0)
    problems->push_back("manifest: " + patchCbf + " cannot be mounted");
  else if (!(h = BF_OpenEx(PD_MANIFEST_NAME, 0, 0)))
    problems->push_back(std::string("manifest: patch.cbf holds no ") + PD_MANIFEST_NAME);
  if (h) {
    uint64_t size = BF_GetSize(h);
    // The limit is tested before memory is taken for the text. A larger manifest leaves text
    // empty, and the size comparison below then reports it, as it does a short read.
    if (size <= PD_MANIFEST_MAX_BYTES) {
      text.resize((size_t)size);
      if (size && BF_Read(h, text.data(), (uint32_t)size) != size) text.clear();
    }
    if (text.size() != size) problems->push_back("manifest: it cannot be read");
    BF_Close(h);
  }
  // The text is in memory by now, so the file system can stop before parsing, and the returns
  // below need no clean-up for it.
  BF_Done();
  if (problems->size() != before) return false;

  PD_Manifest *m = nullptr;
  char why[160];
  if (PD_ManifestParse((const uint8_t *)text.data(), text.size(), &m, why, sizeof why) != PD_OK) {
    problems->push_back(std::string("manifest: damaged: ") + why);
    return false;
  }
  if (PD_ManifestCount(m) != files.size())
    problems->push_back("manifest: " + std::to_string(PD_ManifestCount(m)) + " entries for " +
                        std::to_string(files.size()) + " members");
  // The count above notices surplus entries; this loop notices missing or different ones.
  for (auto &f : files) {
    const PD_Entry *e = PD_ManifestFind(m, f.source.c_str());
    if (!e)
      problems->push_back("manifest: " + f.source + " is missing");
    else if (e->kind != f.kind || e->size != f.size || e->oldSize != f.oldSize ||
             !std::equal(f.oldSha256, f.oldSha256 + 32, e->oldSha256) ||
             RT_StrCmp(e->destination, f.destination.c_str()) != 0 ||
             !std::equal(f.sha256, f.sha256 + 32, e->sha256))
      problems->push_back("manifest: " + f.source + " has another size, hash or destination");
  }
  PD_ManifestFree(m);
  return problems->size() == before;
}
