// pk_tree.cpp - tree walk, content comparison and the patch layout.
#include "pk_tree.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "bf.h"
#include "ptch_engine.h"
#include "ptch_patchdef.h"
#include "rt.h"

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Folders on the way down, by identity, with their names: a link back to one is a loop.
struct Ancestor {
  // An id is compared only together with its device, since ids may repeat between volumes. The
  // path serves the error message alone.
  uint64_t device, id;
  std::string path;
};

// Walks depth first and appends files and folders to the tree unsorted, so PK_ReadTree has to sort
// them afterwards. The prefix is empty at the root and ends in '\' below it. On false, *error
// holds the message of the deepest call that failed.
bool Walk(const std::string &dir, const std::string &prefix, PK_Tree *tree,
          std::vector<Ancestor> *above, std::string *error) {
  RT_FindData fd;
  RT_Handle find = RT_FindOpen(dir.c_str(), &fd);
  if (!find) return true;  // empty folder (its readability was checked before)
  bool ok = true;
  do {
    std::string name = fd.name;
    if (name == "." || name == "..") continue;
    std::string path = dir + kSep + name;  // as found: a '\' inside stays in the name
    // Relative names use '\' as their separator on every host. A file "a\b" on a host that allows
    // the name would get the same key as the file b in folder a.
    if (name.find('\\') != std::string::npos) {
      *error = path + ": a backslash inside a name (Windows reads it as a folder separator)";
      ok = false;
      break;
    }
    RT_EntryInfo info;
    if (RT_GetEntryInfo(path.c_str(), &info) != RT_OK) {
      *error = path + ": vanished while the tree was read";
      ok = false;
      break;
    }
    const std::string rel = prefix + name;
    if (info.target == RT_ENTRY_NONE) {
      *error = path + ": a symbolic link whose target does not exist (or links that loop)";
      ok = false;
    } else if (info.target == RT_ENTRY_OTHER) {
      *error = path + ": neither a file nor a folder (a FIFO, device or socket); it is not read";
      ok = false;
    } else if (!info.readable) {
      *error = path +
               (info.target == RT_ENTRY_FOLDER ? ": the folder cannot be read"
                                               : ": the file cannot be read") +
               " (permission denied)";
      ok = false;
    } else if (info.target == RT_ENTRY_FOLDER) {
      // Only the chain of folders above is searched, not every folder seen so far. Two links side
      // by side to one folder are therefore both walked and their files listed twice, under
      // different names, while a link to a parent would never end.
      for (auto &a : *above)
        if (a.device == info.device && a.id == info.id) {
          *error = path + ": a link back to " + a.path + " above it (a loop)";
          ok = false;
        }
      if (ok) {
        tree->folders.push_back({rel, PK_NameKey(rel), 0});
        above->push_back({info.device, info.id, path});
        ok = Walk(path, rel + "\\", tree, above, error);
        // The stack is popped whether or not the deeper call succeeded, so it holds just the
        // folders above when the next entry is looked at.
        above->pop_back();
      }
    } else {
      tree->files.push_back({rel, PK_NameKey(rel), fd.size});
    }
  } while (ok && RT_FindNext(find, &fd));
  RT_FindClose(find);
  return ok;
}

// Carries one running count through many file pairs, so progress covers the whole layout and not a
// single pair. The total must be complete before the first call to Same.
struct Compare {
  PK_ProgressFn progress;
  void *context;
  uint64_t done = 0, total = 0;
  std::string *error;
  int Same(const std::string &a, const std::string &b, uint64_t size) {
    return PK_SameContent(a, b, size, error, progress, context, &done, total);
  }
};

// Binary search, so the tree must already be sorted by key. The pointer leads into the tree's own
// vector and holds only while that vector is left alone.
const PK_File *Find(const PK_Tree &t, const std::string &key) {
  auto it = std::lower_bound(t.files.begin(), t.files.end(), key,
                             [](const PK_File &f, const std::string &k) { return f.key < k; });
  return it != t.files.end() && it->key == key ? &*it : nullptr;
}

// Names break ties between equal keys. That makes the order repeatable, and entries with one key
// stand next to each other, which the duplicate check in PK_MakeLayout relies on.
bool ByKey(const PK_File &x, const PK_File &y) {
  return x.key < y.key || (x.key == y.key && x.name < y.name);
}

// Converts to UTF-16 and back: valid text returns unchanged, while bytes that had to be replaced
// or dropped make the result differ. The converters' count leaves out the terminator, hence the +
// 1 for each buffer and the final resize. A zero byte inside the name ends the conversion early
// and so fails too.
bool IsValidUtf8(const std::string &s) {
  std::u16string wide(RT_Utf8ToUtf16(nullptr, 0, s.c_str()) + 1, u'\0');
  RT_Utf8ToUtf16(wide.data(), wide.size(), s.c_str());
  std::string back(RT_Utf16ToUtf8(nullptr, 0, wide.c_str()) + 1, '\0');
  RT_Utf16ToUtf8(back.data(), back.size(), wide.c_str());
  back.resize(back.size() - 1);
  return back == s;
}

// The stem before the first '.', trailing blanks dropped, is a device name.
bool IsDeviceName(const std::string &component) {
  // Cutting at the first dot and not the last makes "con.tar.gz" give "con". Without a dot the
  // whole component is the stem.
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  RT_StrUpr(stem.data());
  for (const char *d : {"CON", "PRN", "AUX", "NUL"})
    if (stem == d) return true;
  // "COM" and "LPT" without a port are ordinary names; the length test lets them through.
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
    return false;
  std::string port = stem.substr(3);
  // Exactly one digit from 1 to 9 counts, so COM0 and COM10 are not devices. The superscripts take
  // two bytes each in UTF-8 and need comparisons of their own.
  return (port.size() == 1 && port[0] >= '1' && port[0] <= '9') || port == "\xC2\xB9" ||
         port == "\xC2\xB2" || port == "\xC2\xB3";  // also the superscripts 1, 2 and 3
}

std::vector<std::string> Components(const std::string &name) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Running to i == size pushes the last part as well. There is always at least one part, and a
  // leading, doubled or trailing '\' shows up as an empty one.
  for (size_t i = 0; i <= name.size(); i++)
    if (i == name.size() || name[i] == '\\') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

}  // namespace

const char *const PK_INSTALL_FOLDER =
    "C:\\Program Files (x86)\\Korvane Studios\\Ranmoor Gold Edition";

// Example: "Data\Readme.TXT. " is split, stripped to "Data\Readme.TXT", upper-cased to
// "DATA\README.TXT" and then lowered to "data\readme.txt".
std::string PK_NameKey(const std::string &name) {
  std::string stripped;
  for (auto &c : Components(name)) {
    std::string part = c;
    while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
    stripped += part + "\\";
  }
  // Each part was followed by a '\' and there is at least one part, so the last character is
  // always a separator to drop.
  stripped.pop_back();
  std::u16string wide(RT_Utf8ToUtf16(nullptr, 0, stripped.c_str()) + 1, u'\0');
  RT_Utf8ToUtf16(wide.data(), wide.size(), stripped.c_str());
  // Upper-casing comes first because it decides which names are equal; the lower-casing after it
  // only sets the form of the key.
  RT_WStrUprName(wide.data());
  std::string key(RT_Utf16ToUtf8(nullptr, 0, wide.c_str()) + 1, '\0');
  RT_Utf16ToUtf8(key.data(), key.size(), wide.c_str());
  key.resize(key.size() - 1);
  RT_StrLwr(key.data());
  return key;
}

std::string PK_Join(const std::string &dir, const std::string &name) {
  std::string n = name;
  // Only the relative name is converted; dir keeps the separators it was given.
  for (char &c : n)
    if (c == '\\' || c == '/') c = kSep;
  if (dir.empty()) return n;
  char last = dir.back();
  if (last == '\\' || last == '/') return dir + n;
  return dir + kSep + n;
}

bool PK_ReadTree(const std::string &root, PK_Tree *tree, std::string *error) {
  tree->root = root;
  tree->files.clear();
  uint32_t a = RT_GetAttributes(root.c_str());
  if (a == RT_ATTR_INVALID || !(a & RT_ATTR_DIRECTORY)) {
    *error = root + " is not a folder";
    return false;
  }
  RT_EntryInfo info;
  if (RT_GetEntryInfo(root.c_str(), &info) != RT_OK || !info.readable) {
    *error = root + ": the folder cannot be read (permission denied)";
    return false;
  }
  // The root is the first ancestor, so a link leading back to it is caught like one to any deeper
  // folder.
  std::vector<Ancestor> above = {{info.device, info.id, root}};
  // Walk adds a separator itself, so trailing ones are dropped here. The size test keeps a root of
  // "/" from becoming empty.
  std::string base = root;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (!Walk(base, "", tree, &above, error)) return false;
  // Find, the lookups and the neighbour checks in PK_MakeLayout all depend on this order.
  std::sort(tree->files.begin(), tree->files.end(), ByKey);
  std::sort(tree->folders.begin(), tree->folders.end(), ByKey);
  return true;
}

int PK_SameContent(const std::string &a, const std::string &b, uint64_t size, std::string *error,
                   PK_ProgressFn progress, void *context, uint64_t *done, uint64_t total) {
  const uint32_t kBuf = 1 << 20;
  RT_Handle fa = RT_FileOpen(a.c_str(), RT_FILE_READ | RT_FILE_SEQUENTIAL);
  // The second file is opened only if the first one was, so a null fa blames a in the message and
  // otherwise b is the one that failed.
  RT_Handle fb = fa ? RT_FileOpen(b.c_str(), RT_FILE_READ | RT_FILE_SEQUENTIAL) : nullptr;
  if (!fa || !fb) {
    if (fa) RT_FileClose(fa);
    *error = "cannot read " + (fa ? b : a);
    return -1;
  }
  std::unique_ptr<uint8_t[]> x(new uint8_t[kBuf]), y(new uint8_t[kBuf]);
  int same = 1;
  for (uint64_t left = size; left > 0 && same == 1;) {
    // A size of 2,500,000 is read as 1,048,576, then 1,048,576, then 402,848 bytes.
    uint32_t n = left < kBuf ? (uint32_t)left : kBuf;
    uint32_t ga = RT_FileRead(fa, x.get(), n, nullptr);
    uint32_t gb = RT_FileRead(fb, y.get(), n, nullptr);
    // A short read counts as unreadable, not as different, so a file that shrank since the tree
    // was read stops the build.
    if (ga != n || gb != n) {
      *error = "cannot read " + (ga != n ? a : b);
      same = -1;
    } else if (memcmp(x.get(), y.get(), n) != 0) {
      same = 0;
    }
    left -= n;
    // Both files count, hence 2 * n. The loop ends at the first differing block and the rest of
    // the pair is never added, so done may finish below total.
    if (done) {
      *done += 2ull * n;
      if (progress) progress(context, "comparing", *done, total);
    }
  }
  // A file that grew while it was read is not the same.
  if (same == 1) {
    uint8_t c;
    if (RT_FileRead(fa, &c, 1, nullptr) != 0 || RT_FileRead(fb, &c, 1, nullptr) != 0) same = 0;
  }
  RT_FileClose(fa);
  RT_FileClose(fb);
  return same;
}

std::string PK_NameProblem(const std::string &name, const std::string &installFolder) {
  if (!IsValidUtf8(name))
    return "the name is not UTF-8 text (each player would see it in the code page of his own "
           "Windows)";
  for (const std::string &c : Components(name)) {
    // This must come before the next test, because back() needs a component that is not empty.
    if (c.empty()) return "an empty folder name";
    if (c.back() == ' ' || c.back() == '.')
      return "\"" + c + "\" ends in a blank or a dot, which Windows drops";
    // The bytes are unsigned so that those of UTF-8 letters, 128 and up, are not taken for control
    // characters. A zero byte falls under the first test, before strchr could match it as its
    // terminator.
    for (unsigned char ch : c) {
      if (ch < 32) return "\"" + c + "\" holds a control character, which Windows does not allow";
      if (strchr("<>:\"|?*", ch))
        return "\"" + c + "\" holds the character " + std::string(1, (char)ch) +
               ", which Windows does not allow in a name";
    }
    if (IsDeviceName(c))
      return "\"" + c +
             "\" is a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, "
             "with any extension)";
  }
  // Without a '\' the search gives npos, and npos + 1 wraps to 0, so the whole name is used.
  std::string file = name.substr(name.find_last_of('\\') + 1);
  if (!BF_MatchName(file.c_str(), "*.*"))
    return "the patcher copies only file names with exactly one '.'";
  std::string lower = name;
  RT_StrLwr(lower.data());
  if (!PTCH_CheckDestination(installFolder.c_str(), lower.c_str())) {
    // The longest name that fits below the install folder.
    size_t room = 0;
    // Finds the room by trial: the probe grows by one 'a' until the patcher's own check refuses
    // it. If "aaa" passes and "aaaa" does not, the room is 3. The limit of 400 ends the loop in
    // any case.
    std::string probe = "a";
    while (probe.size() < 400 && PTCH_CheckDestination(installFolder.c_str(), probe.c_str())) {
      room = probe.size();
      probe += 'a';
    }
    if (lower.size() > room)
      return "the path is " + std::to_string(lower.size()) + " bytes long; below the install " +
             "folder " + installFolder + " (--install-folder) the patcher has room for " +
             std::to_string(room);
    return "the patcher cannot write this name";
  }
  return "";
}

bool PK_MakeLayout(const std::string &oldRoot, const std::string &newRoot,
                   const std::vector<PK_Distribution> &distributions, PK_Layout *layout,
                   std::string *error, PK_ProgressFn progress, void *context,
                   const std::string &installFolder) {
  *layout = PK_Layout();
  PK_Tree old;
  // Index 0 is the main new tree and i + 1 is distribution i. The vectors folder, summaries, own
  // and in all use this numbering.
  std::vector<PK_Tree> trees(1 + distributions.size());
  if (!PK_ReadTree(oldRoot, &old, error) || !PK_ReadTree(newRoot, &trees[0], error)) return false;
  for (size_t i = 0; i < distributions.size(); i++)
    if (!PK_ReadTree(distributions[i].root, &trees[i + 1], error)) return false;
  const bool split = !distributions.empty();
  std::vector<std::string> folder(trees.size());
  folder[0] = split ? "Distributions\\Other\\" : "patch\\";
  for (size_t i = 0; i < distributions.size(); i++)
    folder[i + 1] = "Distributions\\" + std::to_string(distributions[i].number) + "\\";

  // Names the patcher cannot install, names that are one file on Windows, new empty
  // folders, and files and folders that stand where the other was.
  auto has = [](const std::vector<PK_File> &list, const std::string &key) {
    // Does the same search as Find, but on a bare list, so it serves folders as well as files.
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const PK_File &f, const std::string &k) { return f.key < k; });
    return it != list.end() && it->key == key ? &*it : nullptr;
  };
  for (auto &t : trees) {
    for (size_t i = 0; i < t.files.size(); i++) {
      const PK_File &f = t.files[i];
      std::string why = PK_NameProblem(f.name, "");  // lengths: below, for what is installed
      if (!why.empty()) layout->problems.push_back(PK_Join(t.root, f.name) + ": " + why);
      if (i > 0 && t.files[i - 1].key == f.key)
        layout->problems.push_back(PK_Join(t.root, t.files[i - 1].name) + " and " + f.name +
                                   " are one file on Windows (names differ only in case, or "
                                   "in trailing blanks and dots)");
      if (const PK_File *d = has(t.folders, f.key))
        layout->problems.push_back(PK_Join(t.root, f.name) + " and the folder " + d->name +
                                   " are one name on Windows");
      if (const PK_File *d = has(old.folders, f.key))
        layout->problems.push_back(PK_Join(t.root, f.name) +
                                   " is a file where the old game has "
                                   "the folder " +
                                   PK_Join(old.root, d->name) +
                                   ": the patcher deletes no folder of the player's, so it "
                                   "cannot install it");
    }
    for (size_t i = 0; i < t.folders.size(); i++) {
      const PK_File &d = t.folders[i];
      if (const PK_File *o = has(old.files, d.key))
        layout->problems.push_back(PK_Join(t.root, d.name) +
                                   " is a folder where the old game "
                                   "has the file " +
                                   PK_Join(old.root, o->name) +
                                   ": the patcher deletes no file of the player's, so it cannot "
                                   "make the folder");
      // All keys below a folder begin with its key and a '\', and sorting keeps them together.
      // Looking at the first key not less than that prefix is therefore enough: for "data" it
      // finds "data\a.txt" but is not misled by "data2".
      auto nothingBelow = [&](const std::vector<PK_File> &list) {
        auto it =
            std::lower_bound(list.begin(), list.end(), d.key + "\\",
                             [](const PK_File &f, const std::string &k) { return f.key < k; });
        return it == list.end() || it->key.rfind(d.key + "\\", 0) != 0;
      };
      // Of nested empty folders only the innermost is reported. One that stands on an old file has
      // been reported just above and is left out here.
      bool leaf = nothingBelow(t.folders), empty = nothingBelow(t.files);
      if (leaf && empty && !has(old.folders, d.key) && !has(old.files, d.key))
        layout->problems.push_back(PK_Join(t.root, d.name) +
                                   " is a new empty folder: a patch "
                                   "carries files only, so players would not get it (put a "
                                   "file in it, or leave it out)");
    }
  }
  if (!layout->problems.empty()) {
    *error = "names the patcher cannot install";
    return false;
  }

  // What has to be read: every file of equal size in the old tree, and across trees.
  Compare cmp{progress, context, 0, 0, error};
  // The union of the keys of the new trees. The set is walked in key order, which also fixes the
  // order of the members within each group.
  std::set<std::string> keys;
  for (auto &t : trees)
    for (auto &f : t.files) {
      keys.insert(f.key);
      const PK_File *o = Find(old, f.key);
      if (o && o->size == f.size) cmp.total += 2 * f.size;
    }
  for (size_t i = 1; i < trees.size(); i++)
    for (auto &f : trees[i].files) {
      const PK_File *m = Find(trees[0], f.key);
      if (m && m->size == f.size) cmp.total += 2 * f.size;
    }

  layout->summaries.resize(trees.size());
  layout->summaries[0].label = split ? "Other" : "all";
  for (size_t i = 0; i < distributions.size(); i++)
    layout->summaries[i + 1].label = std::to_string(distributions[i].number);

  std::vector<PK_Member> common;
  std::vector<std::vector<PK_Member>> own(trees.size());
  for (const std::string &key : keys) {
    std::vector<const PK_File *> in(trees.size());
    bool everywhere = true;
    for (size_t t = 0; t < trees.size(); t++) {
      in[t] = Find(trees[t], key);
      everywhere &= in[t] != nullptr;
    }
    // With a single tree every key is present everywhere, so all files take the common path and
    // own stays empty.
    bool same = everywhere;
    // Comparing each distribution with the main tree alone suffices: what equals the main file is
    // also equal among the distributions. Different sizes settle it without reading.
    for (size_t t = 1; same && t < trees.size(); t++) {
      if (in[t]->size != in[0]->size) {
        same = false;
        break;
      }
      int s = cmp.Same(PK_Join(trees[0].root, in[0]->name), PK_Join(trees[t].root, in[t]->name),
                       in[0]->size);
      if (s < 0) return false;
      same = s == 1;
    }
    const PK_File *o = Find(old, key);
    // Against the old tree: 0 unchanged, 1 changed, 2 new (the same for every tree when
    // the file is common).
    auto state = [&](size_t t) -> int {
      if (!o) return 2;
      if (o->size != in[t]->size) return 1;
      int s = cmp.Same(PK_Join(old.root, o->name), PK_Join(trees[t].root, in[t]->name), o->size);
      return s < 0 ? -1 : s == 1 ? 0 : 1;
    };
    if (same) {
      // The contents agree in all trees, so one comparison with the old file answers for every
      // summary.
      int s = state(0);
      if (s < 0) return false;
      for (auto &sum : layout->summaries)
        (s == 0 ? sum.unchanged : s == 1 ? sum.changed : sum.added)++;
      if (s != 0)
        common.push_back(
            {"patch\\" + in[0]->name, PK_Join(trees[0].root, in[0]->name), in[0]->size});
      continue;
    }
    // Reached when contents differ or some tree lacks the file. The state only feeds the counts: a
    // tree whose copy equals the old file still gets its member, as another tree has something
    // else under that name.
    for (size_t t = 0; t < trees.size(); t++) {
      if (!in[t]) continue;
      int s = state(t);
      if (s < 0) return false;
      auto &sum = layout->summaries[t];
      (s == 0 ? sum.unchanged : s == 1 ? sum.changed : sum.added)++;
      own[t].push_back({folder[t] + in[t]->name, PK_Join(trees[t].root, in[t]->name), in[t]->size});
    }
  }
  // A distribution without a folder of its own would get the files of "Other".
  if (split && !own[0].empty()) {
    for (size_t t = 1; t < trees.size(); t++) {
      if (!own[t].empty()) continue;
      if (trees[t].files.empty()) {
        layout->problems.push_back(trees[t].root + " is empty: distribution " +
                                   layout->summaries[t].label +
                                   " would be given the files of \"Distributions\\Other\"");
        continue;
      }
      // An empty own list means that all files of this tree are common to every tree, so any of
      // them can be installed again without changing the result. The smallest adds least to the
      // archive.
      const PK_File *pick = &trees[t].files[0];
      for (auto &f : trees[t].files)
        if (f.size < pick->size) pick = &f;
      own[t].push_back({folder[t] + pick->name, PK_Join(trees[t].root, pick->name), pick->size});
    }
  }
  for (size_t t = 0; t < trees.size(); t++) {
    auto &sum = layout->summaries[t];
    // The search goes by key, so a file renamed only in case does not count as removed.
    for (auto &f : old.files)
      if (!Find(trees[t], f.key)) {
        sum.removed++;
        sum.removedNames.push_back(f.name);
      }
  }
  layout->members = common;
  for (auto &m : own) layout->members.insert(layout->members.end(), m.begin(), m.end());
  for (auto &m : layout->members) {
    layout->patchBytes += m.size;
    if (m.name.size() > 259)
      layout->problems.push_back(m.name + ": the archive name is longer than 259 characters");
    // Cuts the archive folder off to get the installed name. "patch\" has 6 characters.
    // "Distributions\" has 14, so the search from there finds the '\' after the number:
    // "Distributions\12\data\a.txt" is cut at 17, leaving "data\a.txt".
    size_t cut = m.name.rfind("patch\\", 0) == 0 ? 6 : m.name.find('\\', 14) + 1;
    std::string why = PK_NameProblem(m.name.substr(cut), installFolder);
    if (!why.empty()) layout->problems.push_back(m.source + ": " + why);
  }
  for (size_t t = 0; t < trees.size(); t++) {
    auto &sum = layout->summaries[t];
    // Follows the patcher's rule that an empty distribution folder means "Other". After the
    // filling above, own[0] can only hold files here if the distribution's tree is empty, and that
    // is already listed as a problem.
    const auto &mine = own[t].empty() && split && t > 0 ? own[0] : own[t];
    const std::vector<PK_Member> *lists[] = {&common, &mine};
    for (const std::vector<PK_Member> *list : lists)
      for (auto &m : *list) {
        sum.installFiles++;
        sum.installBytes += m.size;
      }
  }
  // On this failure the members and summaries stay filled in beside the problems, unlike after the
  // name check, which returns before any member is chosen.
  if (!layout->problems.empty()) {
    *error = "the patch cannot be laid out";
    return false;
  }
  return true;
}
