// pk_check.cpp - reads a patch as the patcher will and reports what a patch author wants
// to know before shipping (mltool check and mkpatch).
#include "pk_check.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "ml.h"
#include "pk_texts.h"
#include "ptch_patchdef.h"
#include "ptch_version.h"
#include "rt.h"

namespace {

// The stream for the report lines. PK_CheckPatch points it at the caller's stream for one check
// and back to stdout afterwards, so Check and CheckPatchContent can print without being handed a
// stream. It is shared by the whole process, so checks must not overlap in one process.
FILE *g_out = stdout;

// Message boxes: the file prompt is answered Cancel, every box is remembered.
std::vector<std::string> g_boxes;
uint32_t BoxHook(void *, const char16_t *text, const char16_t *caption, uint32_t flags) {
  g_boxes.push_back(PK_Utf8(caption) + ": " + PK_Utf8(text));
  return PK_AnswerBoxes(nullptr, text, caption, flags);
}

bool IsDir(const std::string &path) {
  // RT_ATTR_INVALID marks a path that cannot be read and is no set of flags, so it is ruled out
  // before the directory bit is looked at.
  uint32_t a = RT_GetAttributes(path.c_str());
  return a != RT_ATTR_INVALID && (a & RT_ATTR_DIRECTORY);
}

bool IsFile(const std::string &path) {
  uint32_t a = RT_GetAttributes(path.c_str());
  return a != RT_ATTR_INVALID && !(a & RT_ATTR_DIRECTORY);
}

// Joins with the separator the path already uses ('\\' unless it has only '/').
std::string Join(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '\\' || last == '/') return dir + name;
  // "C:/game" is continued with '/', while "C:\game", a mixed path and a bare "patch" get '\'.
  bool slash = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  return dir + (slash ? "/" : "\\") + name;
}

// The separator stays on the result: "C:\patcher.cbf" gives "C:\", since "C:" alone would mean the
// current folder of that drive. A bare file name gives ".".
std::string DirOf(const std::string &path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "." : path.substr(0, cut + 1);
}

// Each successful start needs its own BF_Done. Check starts and stops twice, so the patch content
// is examined on a file system that holds no mounts from the first pass.
bool StartFs(const std::string &baseDir) {
  BF_Settings s = {"*.cbf", baseDir.c_str(), nullptr, 0, 0, 0, 0};
  return BF_Init(&s) == 1;
}

// ---------------------------------------------------------------------------
// check
// ---------------------------------------------------------------------------

struct Archives {
  std::string patcherCbf;  // always
  std::string patchCbf;    // empty when there is none
  std::string tempDir;     // set when sources were packed
  std::string description;
};

// Packs every file below root into a new archive; names are relative with '\'.
bool PackTree(CBF_Writer *w, const std::string &dir, const std::string &prefix,
              std::string &error) {
  RT_FindData fd;
  RT_Handle find = RT_FindOpen(dir.c_str(), &fd);
  if (!find) return true;  // empty folder
  bool ok = true;
  do {
    std::string name = fd.name;
    std::string path = Join(dir, name);
    if (fd.attributes & RT_ATTR_DIRECTORY) {
      // The prefix grows with the depth, so a file in Languages is stored as "Languages\" plus its
      // name, whatever folder the sources came from.
      ok = PackTree(w, path, prefix + name + "\\", error);
    } else if (CBF_WriterAddFile(w, (prefix + name).c_str(), path.c_str(), CBF_WRITE_LZW) != 0) {
      error = "cannot pack " + path;
      ok = false;
    }
  } while (ok && RT_FindNext(find, &fd));
  // Reached after a failure too: the loop ends at the first member that cannot be packed, and the
  // search handle is closed either way.
  RT_FindClose(find);
  return ok;
}

bool Pack(const std::string &root, const std::string &out, std::string &error) {
  CBF_Writer *w = CBF_WriterCreate(out.c_str(), 1, 0);
  if (!w) {
    error = "cannot create " + out;
    return false;
  }
  if (!PackTree(w, root, "", error)) {
    // A writer that was created ends either here or in CBF_WriterFinish; after a failed member
    // there is no archive worth finishing.
    CBF_WriterAbort(w);
    return false;
  }
  if (CBF_WriterFinish(w) != 0) {
    error = "cannot write " + out;
    return false;
  }
  return true;
}

void RemoveTemp(const Archives &a) {
  // An empty tempDir means the archives are the author's own files, so this return has to stand
  // before the deletions.
  if (a.tempDir.empty()) return;
  RT_FileDelete(a.patcherCbf.c_str(), 0);
  if (!a.patchCbf.empty()) RT_FileDelete(a.patchCbf.c_str(), 0);
  RT_DirRemove(a.tempDir.c_str());
}

// Finds the archives (or packs the sources) named by the argument.
bool Locate(const std::string &arg, Archives &a, std::string &error) {
  std::string patcherSrc, patchSrc;
  // A file is taken as the patcher archive whatever its name; if it is no archive, the mount in
  // CheckPatcherData reports it. When there is no patch.cbf beside it, patchCbf stays empty, and
  // Check then skips the content pass.
  if (IsFile(arg)) {
    a.patcherCbf = arg;
    std::string beside = Join(DirOf(arg), "patch.cbf");
    if (IsFile(beside)) a.patchCbf = beside;
    a.description = arg;
    return true;
  }
  if (!IsDir(arg)) {
    error = arg + " does not exist";
    return false;
  }
  // Packed archives win over sources: a folder that holds both patcher.cbf and patcher.txt is
  // checked by its archive, and nothing is packed.
  if (IsFile(Join(arg, "patcher.cbf"))) {
    a.patcherCbf = Join(arg, "patcher.cbf");
    if (IsFile(Join(arg, "patch.cbf"))) a.patchCbf = Join(arg, "patch.cbf");
    a.description = a.patcherCbf;
    return true;
  }
  if (IsFile(Join(arg, "patcher.txt"))) {
    patcherSrc = arg;
    // Here the argument is the patcher folder itself, so "patch" is looked for one level up:
    // "work\patcher" leads to "work\patcher\..\patch".
    std::string up = Join(arg, "..");
    if (IsDir(Join(up, "patch"))) patchSrc = Join(up, "patch");
  } else if (IsFile(Join(Join(arg, "patcher"), "patcher.txt"))) {
    patcherSrc = Join(arg, "patcher");
    if (IsDir(Join(arg, "patch"))) patchSrc = Join(arg, "patch");
  } else {
    error = arg + " holds no patcher.cbf, patcher.txt or patcher\\patcher.txt";
    return false;
  }
  char tmp[260];
  if (!RT_GetTempDir(tmp, sizeof tmp)) {
    error = "no folder for temporary files";
    return false;
  }
  // A folder of its own (RT_DirCreate also succeeds on an existing one, whose archives
  // the clean-up would then delete): two checks may run at the same time.
  std::random_device random;
  do {
    a.tempDir = std::string(tmp) + "mltool_" + std::to_string(RT_GetTicks()) + "_" +
                std::to_string(random());
  } while (RT_GetAttributes(a.tempDir.c_str()) != RT_ATTR_INVALID);
  if (RT_DirCreate(a.tempDir.c_str()) != RT_OK) {
    error = "cannot create " + a.tempDir;
    return false;
  }
  a.patcherCbf = Join(a.tempDir, "patcher.cbf");
  a.description = "sources " + patcherSrc + (patchSrc.empty() ? "" : " and " + patchSrc);
  if (!Pack(patcherSrc, a.patcherCbf, error)) {
    // Check returns at once when Locate fails, so the temporary folder has to be cleared here.
    // patchCbf is still empty at this point and RemoveTemp leaves it alone.
    RemoveTemp(a);
    return false;
  }
  if (!patchSrc.empty()) {
    // The name is set before packing so that RemoveTemp also deletes whatever a failed Pack left
    // under it.
    a.patchCbf = Join(a.tempDir, "patch.cbf");
    if (!Pack(patchSrc, a.patchCbf, error)) {
      RemoveTemp(a);
      return false;
    }
  }
  return true;
}

std::string Quote(const char *text) { return std::string("\"") + text + "\""; }

std::string Entry(uint32_t id, const char *role) {
  return "entry " + std::to_string(id) + " (" + role + ")";
}

// Checks of the definition table as loaded (patcher.txt and one language over it).
std::vector<std::string> CheckEntries() {
  // CheckPatcherData merges equal texts from different languages, so a message must read the same
  // whenever the problem is the same. Naming the language in it would split one problem into one
  // for each language.
  std::vector<std::string> p;
  struct {
    uint32_t id;
    const char *role;
  } required[] = {{400, "game program"}, {413, "install folder value"}, {420, "new version name"},
                  {421, "new version"},  {422, "new version date"},     {423, "product index"}};
  for (auto &r : required)
    if (!PTCH_IsSet(r.id)) p.push_back(Entry(r.id, r.role) + " is not set");

  struct {
    uint32_t id;
    const char *role;
  } numbers[] = {{421, "new version"}, {423, "product index"}, {424, "minimum version"}};
  // Entries that are not set are passed over: 421 and 423 were reported above, and 424 may be left
  // out.
  for (auto &n : numbers) {
    int32_t v = 0;
    if (PTCH_IsSet(n.id) && !ML_GetNumber(n.id, &v))
      p.push_back(Entry(n.id, n.role) + " " + Quote(ML_GetText(n.id)) + " is not a decimal number");
  }
  int32_t product = 0;
  // A text that is no number was already reported by the loop above, so only numbers outside 0 to
  // 4 are reported here. For 7 the message also shows the key PTCH_ProductKey returns for it.
  if (PTCH_IsSet(423) && ML_GetNumber(423, &product) && (product < 0 || product > 4))
    p.push_back(Entry(423, "product index") + " " + std::to_string(product) +
                " selects no known product (the key \"" + PTCH_ProductKey((uint32_t)product) +
                "\" is used)");
  if (PTCH_IsSet(422)) {
    uint32_t packed = 0;
    const char *date = ML_GetText(422);
    if (!PTCH_ParseDate(date, &packed)) {
      p.push_back(Entry(422, "new version date") + " " + Quote(date) +
                  " is not three numbers year.month.day");
    } else {
      int32_t y = 0, m = 0, d = 0;
      char tokens[300] = {};
      // RT_StrTok leaves the parts one after another, each with its own terminator, so the loop
      // steps by length plus one: "2003.7.15" is read at offsets 0, 5 and 7. A text of 290
      // characters or more is not split, to stay within the buffer; year, month and day then
      // remain 0 and the range test below reports it.
      if (RT_StrLen(date) < 290) {
        RT_StrTok(tokens, date, ".");
        const char *t = tokens;
        int32_t *parts[3] = {&y, &m, &d};
        for (int i = 0; i < 3; i++, t += RT_StrLen(t) + 1) RT_StrToInt(parts[i], t);
      }
      if (y < 1950 || y > 2205 || m < 1 || m > 12 || d < 1 || d > 31)
        p.push_back(Entry(422, "new version date") + " " + Quote(date) +
                    " is not a date from 1950.1.1 to 2205.12.31");
    }
  }

  // File names and paths with a line break: "\n" in a path such as Data\new.txt is
  // the line-feed escape; such a path has to be written Data\\new.txt.
  std::vector<uint32_t> paths = {200, 201, 203, 204, 205, 206, 207, 208, 209, 219, 400, 413, 414};
  // A slot covers five entries, and those at offsets 1, 2 and 4 are tested as paths. Slot 3 thus
  // adds the entries 16, 17 and 19 above PTCH_E_SHORTCUTS.
  for (uint32_t slot = 0; slot < 10; slot++)
    for (uint32_t k : {1u, 2u, 4u}) paths.push_back(PTCH_E_SHORTCUTS + 5 * slot + k);
  for (uint32_t id : paths) {
    std::string text = ML_GetText(id);
    if (ML_HasText(id) && text.find('\n') != std::string::npos)
      p.push_back("entry " + std::to_string(id) +
                  " holds a line break (a path written with \"\\n\" needs \"\\\\n\")");
  }

  // Pictures, each name reported once with the entries that name it.
  const uint32_t pictures[] = {200, 201, 203, 204, 205, 206, 207, 208, 209, 219};
  std::map<std::string, std::string> missing;  // name -> entries
  for (uint32_t id : pictures) {
    if (PTCH_IsSet(id) && !BF_Exists(ML_GetText(id))) {
      std::string &ids = missing[ML_GetText(id)];
      ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    }
  }
  // The numbers are joined with ", ", so a comma is there exactly when several entries name the
  // picture: "200" gives "entry 200", and "200, 203" gives "entries 200, 203".
  for (auto &[name, ids] : missing)
    p.push_back("the picture " + Quote(name.c_str()) + " (entr" +
                (ids.find(',') == std::string::npos ? "y " : "ies ") + ids +
                ") is not in the archive");

  for (uint32_t slot = 0; slot < 10; slot++) {
    uint32_t base = PTCH_E_SHORTCUTS + 5 * slot;
    // A slot whose first entry is not set is unused, and a target in entry base + 1 is enough by
    // itself. Only what remains needs an absolute path in base + 2.
    if (!PTCH_IsSet(base) || PTCH_IsSet(base + 1)) continue;
    const char *target = ML_GetText(base + 2);
    // "D:\Game\a.exe" and "\\server\share\a.exe" count as absolute, "Game\a.exe" and "\Game\a.exe"
    // do not. Testing target[0] first keeps an empty text from being read past its end.
    bool absolute = PTCH_IsSet(base + 2) &&
                    ((target[0] && target[1] == ':') || (target[0] == '\\' && target[1] == '\\'));
    if (!absolute)
      p.push_back("shortcut slot " + std::to_string(slot) + " (entries " + std::to_string(base) +
                  "-" + std::to_string(base + 4) + "): its target is neither set (entry " +
                  std::to_string(base + 1) + ") nor absolute (entry " + std::to_string(base + 2) +
                  " " + Quote(target) + ")");
  }
  return p;
}

// Collects problems instead of printing them, so both passes run to their end before Check lists
// them; the number collected also decides its return value.
struct Report {
  std::vector<std::string> problems;
  void Add(const std::string &s) { problems.push_back(s); }
};

// The patcher's data archive: the definition, the languages and their files, pictures.
void CheckPatcherData(const Archives &a, Report &r) {
  // Needs a started file system. If the mount fails the pass stops here, since every later test
  // would only report files as missing.
  uint32_t code = BF_AddArchive(a.patcherCbf.c_str(), BF_MOUNT_APPEND);
  if (code != 0) {
    char hex[16];
    RT_Snprintf(hex, sizeof hex, "0x%08X", code);
    r.Add("patcher.cbf cannot be mounted (code " + std::string(hex) + ")");
    return;
  }
  // Languages: every code that has any of its four files.
  std::map<std::string, std::vector<std::string>> files;  // code -> extensions present
  BF_FindState st = {};
  for (const char *n = BF_FindFirst("Languages\\*.*", 0, &st); n; n = BF_FindNext(&st)) {
    char name[260];
    if (BF_GetFileName(name, n) >= sizeof name - 1) continue;
    std::string s = name;
    // The name is cut at its first dot, so "ENG.TXT" gives "ENG" and "TXT". The test for "TXT"
    // below is case-sensitive and relies on the file system listing names in capitals, as
    // CheckPatchContent does.
    size_t dot = s.find('.');
    files[s.substr(0, dot)].push_back(dot == std::string::npos ? "" : s.substr(dot + 1));
  }
  std::vector<std::string> languages;
  bool anyTxt = false;
  for (auto &[code, exts] : files) {
    bool txt = false;
    for (auto &e : exts) txt |= e == "TXT";
    anyTxt |= txt;
    // An unsupported code is reported only when it has a .txt file; its other files are passed
    // over. A supported code with any file at all must have all four.
    if (PTCH_FindLanguageCode(code.c_str()) < 0) {
      if (txt) r.Add("Languages\\" + code + ".txt names no supported language (ignored)");
      continue;
    }
    for (const char *ext : {"txt", "fnt", "la", "nws"}) {
      std::string path = "Languages\\" + code + "." + ext;
      if (!BF_Exists(path.c_str())) r.Add("language " + code + ": " + path + " is missing");
    }
    if (txt) languages.push_back(code);
  }
  if (!anyTxt)
    r.Add("No language definition file found. (no Languages\\*.txt)");
  else if (languages.empty())
    r.Add("No supported language definition file found.");

  // The definition, alone and with each language over it.
  std::map<std::string, std::vector<std::string>> found;  // problem -> languages
  size_t runs = 0;
  std::vector<std::string> overlays = languages;
  // Without a usable language the definition is still checked once, alone. That single run finds
  // each problem in every run, so the empty code never gets into a prefix below.
  if (overlays.empty()) overlays.push_back("");
  for (auto &lang : overlays) {
    g_boxes.clear();
    // patcher.txt is loaded anew for each language, so that each is checked over the plain
    // definition.
    if (!ML_Init("ENG", "patcher.txt")) {
      r.Add("patcher.txt cannot be loaded" +
            (ML_GetError()[0] ? ": " + PK_Utf8(ML_GetError()) : std::string(" (missing)")));
      ML_FreeAll();
      return;
    }
    if (!lang.empty()) {
      std::string path = "Languages\\" + lang + ".txt";
      if (!ML_Load(lang.c_str(), path.c_str())) {
        r.Add(path + " cannot be loaded" +
              (ML_GetError()[0] ? ": " + PK_Utf8(ML_GetError()) : std::string()));
        continue;
      }
    }
    // Counts only the runs that got as far as CheckEntries. A language that failed to load must
    // not count, or a problem shared by all the others would look as if it depended on the
    // language.
    runs++;
    for (auto &p : CheckEntries()) found[p].push_back(lang);
  }
  for (auto &[problem, langs] : found) {
    std::string prefix;
    // With three runs, a problem found in all three is printed plainly, while one found in two is
    // preceded by the two language files that show it.
    if (langs.size() < runs) {
      prefix = "with";
      for (auto &l : langs) prefix += " Languages\\" + l + ".txt";
      prefix += ": ";
    }
    r.Add(prefix + problem);
  }
  ML_FreeAll();
}

// rfind with position 0 can match only at the start, so the rest of the string is not searched.
bool StartsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// Digits only: an empty name, "-1" and "1a" are refused. The size of the number is not limited.
bool IsNumber(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The patch archive: what would be installed, and what never would.
void CheckPatchContent(const Archives &a, Report &r) {
  // Check has restarted the file system since the first pass, so patcher.cbf has to be mounted
  // again.
  if (BF_AddArchive(a.patcherCbf.c_str(), BF_MOUNT_APPEND) != 0) return;  // reported
  uint32_t code = BF_AddArchive(a.patchCbf.c_str(), BF_MOUNT_APPEND);
  if (code != 0) {
    char hex[16];
    RT_Snprintf(hex, sizeof hex, "0x%08X", code);
    r.Add("patch.cbf cannot be mounted (code " + std::string(hex) + ")");
    return;
  }
  std::map<std::string, std::pair<uint32_t, uint64_t>> folders;  // folder -> files, bytes
  uint32_t inPatch = 0;  // names below "patch", installed or not
  BF_FindState st = {};
  for (const char *n = BF_FindFirst("*.*", 1, &st); n; n = BF_FindNext(&st)) {
    std::string name = n;
    std::string folder, rest;
    if (StartsWith(name, "PATCH\\")) {
      folder = "patch";
      rest = name.substr(6);
      // Counted before the tests below, so that the end of the method can tell an empty "patch"
      // folder from one whose names were all refused.
      inPatch++;
    } else if (StartsWith(name, "DISTRIBUTIONS\\")) {
      std::string sub = name.substr(14);
      size_t cut = sub.find('\\');
      if (cut == std::string::npos) {
        r.Add(name + " lies directly in \"Distributions\" and is never installed");
        continue;
      }
      // "DISTRIBUTIONS\3\DATA\A.TXT" gives the distribution "3" and the rest "DATA\A.TXT".
      std::string dist = sub.substr(0, cut);
      if (!IsNumber(dist) && dist != "OTHER") {
        r.Add(name + ": \"Distributions\\" + dist +
              "\" is neither a distribution number nor \"Other\"; never installed");
        continue;
      }
      folder = "Distributions\\" + (dist == "OTHER" ? std::string("Other") : dist);
      rest = sub.substr(cut + 1);
    } else {
      continue;  // the patcher's own data
    }
    // Without a '\' the search returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string file = rest.substr(rest.find_last_of('\\') + 1);
    if (!BF_MatchName(file.c_str(), "*.*")) {
      r.Add(name + " is never installed: the patcher copies only names with exactly one '.'");
      continue;
    }
    std::string lower = rest;
    RT_StrLwr(lower.data());
    if (!PTCH_IsSafeDestination(lower.c_str())) {
      r.Add(name + " would be written outside the game folder; the patcher leaves it out");
      continue;
    }
    // The folder's record is created only here, after every test has passed, so a missing "patch"
    // record later means that nothing in it would be installed.
    auto &f = folders[folder];
    f.first++;
    uint64_t size = BF_GetFileSize(name.c_str());
    // A file whose size cannot be read still counts as a file, but adds no bytes.
    f.second += size == BF_BAD_SIZE ? 0 : size;
  }
  if (!inPatch)
    r.Add("the \"patch\" folder is empty");
  else if (!folders.count("patch"))
    r.Add("the \"patch\" folder installs no file");
  for (auto &[folder, f] : folders)
    fprintf(g_out, "%s: %u files, %llu bytes\n", folder.c_str(), f.first,
            (unsigned long long)f.second);
}

// Locate finds or packs the archives, then each pass runs between its own StartFs and BF_Done.
// Temporary archives are removed only after BF_Done, as a mounted archive may still be open.
// Failures before the passes go to stderr, problems of the patch to g_out.
int Check(const std::string &arg) {  // see PK_CheckPatch
  Archives a;
  std::string error;
  if (!Locate(arg, a, error)) {
    fprintf(stderr, "check: %s\n", error.c_str());
    return 1;
  }
  fprintf(g_out, "checking %s\n", a.description.c_str());
  Report r;
  std::string base = DirOf(a.patcherCbf);
  if (!StartFs(base)) {
    fprintf(stderr, "check: cannot start the file system in %s\n", base.c_str());
    RemoveTemp(a);
    return 1;
  }
  CheckPatcherData(a, r);
  BF_Done();
  if (a.patchCbf.empty()) {
    fprintf(g_out, "no patch.cbf beside patcher.cbf: the patch content is not checked\n");
  } else if (StartFs(base)) {
    CheckPatchContent(a, r);
    BF_Done();
  }
  RemoveTemp(a);
  for (auto &p : r.problems) fprintf(g_out, "problem: %s\n", p.c_str());
  if (r.problems.empty()) {
    fprintf(g_out, "no problems found\n");
    return 0;
  }
  fprintf(g_out, "%zu problem%s found\n", r.problems.size(), r.problems.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace

int PK_CheckPatch(const std::string &patch, FILE *out) {
  g_out = out ? out : stdout;
  // The hook has to be in place before Check mounts or loads anything. Check has no other caller
  // here, so all its returns lead to the lines that take the hook out and restore g_out.
  RT_SetMessageBoxHook(BoxHook, nullptr);
  int rc = Check(patch);
  RT_SetMessageBoxHook(nullptr, nullptr);
  g_out = stdout;
  return rc;
}
