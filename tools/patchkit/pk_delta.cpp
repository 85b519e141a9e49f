// pk_delta.cpp - making the deltas of a patch (see pk_delta.h).
#include "pk_delta.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "bf.h"
#include "pd_delta.h"
#include "pk_proof.h"
#include "rt.h"

namespace {

// Ignores case by lowering a copy of the first six characters: "Patch\a.txt" passes,
// "patches\a.txt" does not, because the separator is part of the comparison.
bool StartsWithPatch(const std::string &name) {
  if (name.size() < 6) return false;
  std::string head = name.substr(0, 6);
  RT_StrLwr(head.data());
  return head == "patch\\";
}

// One distinct old content of a destination, with the file it is read from.
struct Old {
  std::string path;
  uint64_t size;
  uint8_t sha256[32];
};

}  // namespace

// Sorts each member of content into "ships whole" or "ships as deltas", one delta for each
// different old content. The results gather in kept and added, and content is replaced only at the
// end, so a false return leaves it as it was.
bool PK_MakeDeltas(const std::vector<PK_OldTree> &olds, bool enabled, const std::string &work,
                   std::vector<PK_Member> *content, std::vector<PK_Member> *deltas,
                   std::vector<PK_ManifestFile> *entries, std::vector<PK_FileReport> *report,
                   std::string *error, PK_ProgressFn progress, void *context) {
  entries->clear();
  deltas->clear();
  report->clear();
  // Every tree's files by the patcher's destination name.
  std::vector<std::map<std::string, std::string>> trees;
  for (auto &o : olds) {
    PK_Tree t;
    if (!PK_ReadTree(o.root, &t, error)) return false;
    std::map<std::string, std::string> byKey;
    for (auto &f : t.files) byKey[f.key] = PK_Join(o.root, f.name);
    trees.push_back(std::move(byKey));
  }
  // Destinations a distribution folder also installs: its copy wins, so the main tree's
  // file ships whole.
  std::set<std::string> shadowed;
  for (auto &m : *content)
    if (!StartsWithPatch(m.name)) shadowed.insert(PK_MemberDestination(m.name));

  std::string dir = PK_Join(work, "deltas");
  if (enabled && !PK_MakeDirs(dir)) {
    *error = "cannot create " + dir;
    return false;
  }
  uint64_t total = 0, done = 0;
  for (auto &m : *content)
    if (StartsWithPatch(m.name)) total += m.size;
  std::vector<PK_Member> kept, added;
  uint32_t next = 0;
  for (auto &m : *content) {
    std::string dest = PK_MemberDestination(m.name);
    // The first old tree decides what is a changed file. A file it lacks ships whole and gets no
    // report line, even if another old version has it. The test for empty trees protects trees[0].
    if (!StartsWithPatch(m.name) || trees.empty() || !trees[0].count(dest)) {
      kept.push_back(m);  // a new file, or one of a distribution folder
      continue;
    }
    PK_FileReport r;
    r.destination = dest;
    r.size = m.size;
    std::vector<Old> contents;  // different old contents
    for (size_t i = 0; i < trees.size() && r.why.empty(); i++) {
      auto it = trees[i].find(dest);
      // One old version without the file is enough to ship it whole, since a delta needs an old
      // file to start from.
      if (it == trees[i].end()) {
        r.why = "not in the old tree " + olds[i].label;
        break;
      }
      Old o{it->second, 0, {}};
      if (!PK_HashFile(o.path, o.sha256, &o.size, error)) return false;
      bool same = false;
      // Versions that share a content share its delta: three old trees with two different contents
      // need two deltas.
      for (auto &c : contents) same = same || std::equal(c.sha256, c.sha256 + 32, o.sha256);
      if (!same) contents.push_back(o);
    }
    if (!enabled) r.why = "deltas are off (--no-delta)";
    if (r.why.empty() && shadowed.count(dest)) r.why = "a distribution folder installs it too";
    std::vector<PK_Member> made;
    std::vector<PK_ManifestFile> madeEntries;
    if (r.why.empty()) {
      PK_ManifestFile nf;
      if (!PK_HashFile(m.source, nf.sha256, &nf.size, error)) return false;
      for (auto &c : contents) {
        // next moves on only when a file's deltas are kept. With next at 5, two deltas become
        // Deltas\5 and Deltas\6; if they are rejected, the following file starts at 5 again.
        std::string name = "Deltas\\" + std::to_string(next + made.size());
        std::string path = PK_Join(dir, std::to_string(next + made.size()));
        char why[160] = "";
        PD_DeltaStats stats{};
        if (PD_DeltaMake(c.path.c_str(), m.source.c_str(), path.c_str(), nullptr, &stats, why,
                         sizeof why) != PD_OK) {
          *error = "cannot make the delta of " + m.source + ": " + why;
          return false;
        }
        made.push_back({name, path, stats.deltaSize});
        // Each entry starts from the new file's size and hash, the same for all its deltas, and
        // adds the old content that its delta applies to.
        PK_ManifestFile e = nf;
        e.source = name;
        e.destination = dest;
        e.kind = PD_KIND_DELTA;
        e.oldSize = c.size;
        std::memcpy(e.oldSha256, c.sha256, 32);
        madeEntries.push_back(e);
        r.deltaBytes += stats.deltaSize;
      }
      r.deltas = (uint32_t)made.size();
      // Worth it only when all its deltas together take at most half the file.
      if (r.deltaBytes * 2 > m.size) r.why = "its deltas would not save enough";
    }
    // No reason against it means deltas. For a file of 1000 bytes, deltas of 300 and 200 are kept,
    // as twice 500 is not above 1000; one byte more and the file ships whole.
    if (r.why.empty()) {
      r.delta = true;
      next += (uint32_t)made.size();
      added.insert(added.end(), made.begin(), made.end());
      entries->insert(entries->end(), madeEntries.begin(), madeEntries.end());
    } else {
      // The rejected files are deleted because their numbers will be used again.
      for (auto &x : made) RT_FileDelete(x.source.c_str(), 0);
      kept.push_back(m);
    }
    report->push_back(r);
    done += m.size;
    if (progress) progress(context, "deltas", done, total);
  }
  *content = std::move(kept);
  *deltas = std::move(added);
  return true;
}

// Needs the archive with the manifest mounted. A manifest that is absent, too large, cut short or
// malformed gives an empty list, not an error.
std::vector<std::string> PK_DeltaDestinations() {
  std::vector<std::string> out;
  BF_Handle h = BF_OpenEx(PD_MANIFEST_NAME, 0, 0);
  if (!h) return out;
  uint64_t size = BF_GetSize(h);
  std::string text;
  // An oversized manifest leaves text empty, as does a short read, and the comparison of sizes
  // below then returns before parsing.
  if (size <= PD_MANIFEST_MAX_BYTES) {
    text.resize((size_t)size);
    if (size && BF_Read(h, text.data(), (uint32_t)size) != size) text.clear();
  }
  BF_Close(h);
  PD_Manifest *m = nullptr;
  if (text.size() != size ||
      PD_ManifestParse((const uint8_t *)text.data(), text.size(), &m, nullptr, 0) != PD_OK)
    return out;
  std::set<std::string> seen;
  for (uint32_t i = 0; i < PD_ManifestCount(m); i++) {
    const PD_Entry *e = PD_ManifestAt(m, i);
    // A destination has one entry for each old content, so seen lets only the first through and
    // the manifest's order is kept.
    if (e->kind == PD_KIND_DELTA && seen.insert(e->destination).second)
      out.push_back(e->destination);
  }
  PD_ManifestFree(m);
  return out;
}
