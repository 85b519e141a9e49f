// pk_build.cpp - the mkpatch run.
#include "pk_build.h"

#include <map>
#include <set>

#include "cbf_write.h"
#include "guib_bitmap.h"
#include "guib_font.h"
#include "ml.h"
#include "pd_manifest.h"
#include "pk_assets.h"
#include "pk_check.h"
#include "pk_manifest.h"
#include "pk_proof.h"
#include "ptch_patchdef.h"
#include "rt.h"

namespace {

#ifdef _WIN32
// Runs a complete patch build, from checking the options to moving a finished folder into place.
// PK_Build validates everything first, computes the difference between the game trees, and stages
// the texts with their generated fonts and pictures in a work folder. It packs two archives there,
// then reads them back through the check, the manifest comparison and a proof run per distribution
// and old tree. Only a result that passes is renamed to the output folder. The path helpers keep
// the output and the game trees apart, by spelling and by what links lead to.
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// The invalid value is ruled out first, so that a failed lookup is not read as a set of attribute
// bits.
bool IsDir(const std::string &p) {
  uint32_t a = RT_GetAttributes(p.c_str());
  return a != RT_ATTR_INVALID && (a & RT_ATTR_DIRECTORY);
}
bool Exists(const std::string &p) { return RT_GetAttributes(p.c_str()) != RT_ATTR_INVALID; }

// Refuses files of 64 MiB or more. An empty file succeeds without a read, which leaves *out empty.
bool ReadText(const std::string &path, std::string *out) {
  RT_Handle f = RT_FileOpen(path.c_str(), RT_FILE_READ);
  if (!f) return false;
  uint64_t size = RT_FileSize(f);
  bool ok = size != RT_BAD_POS && size < (64u << 20);
  if (ok) {
    out->resize((size_t)size);
    ok = !size || RT_FileRead(f, out->data(), (uint32_t)size, nullptr) == size;
  }
  RT_FileClose(f);
  return ok;
}

// Creates the missing parent folders first. The file is closed whether or not the write worked,
// and both results must be good.
bool WriteText(const std::string &path, const std::string &text) {
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && !PK_MakeDirs(path.substr(0, cut))) return false;
  RT_Handle f = RT_FileCreate(path.c_str());
  if (!f) return false;
  bool ok = text.empty() || RT_FileWrite(f, text.data(), (uint32_t)text.size()) == RT_OK;
  return RT_FileClose(f) == RT_OK && ok;
}

// Stops at the first file that fails and leaves what was already copied; PK_Build then discards
// the whole work folder.
bool CopyTree(const std::string &from, const std::string &to, std::string *error) {
  PK_Tree t;
  if (!PK_ReadTree(from, &t, error)) return false;
  if (!PK_MakeDirs(to)) {
    *error = "cannot create " + to;
    return false;
  }
  for (auto &f : t.files)
    if (!PK_CopyFile(PK_Join(from, f.name), PK_Join(to, f.name))) {
      *error = "cannot copy " + PK_Join(from, f.name);
      return false;
    }
  return true;
}

// Packs the members into a new archive with the progress of all bytes.
struct PackProgress {
  PK_ProgressFn fn;
  void *context;
  // before is the size of the members already packed, total the size of them all.
  uint64_t before, total;
};
// Turns progress within one member into progress over the archive: with members of 100 and 300
// bytes, 50 bytes into the second one reports 150 of 400.
void OnPack(void *c, uint64_t done, uint64_t) {
  auto *p = (PackProgress *)c;
  if (p->fn) p->fn(p->context, "packing", p->before + done, p->total);
}

// Once the writer exists it must end in an abort or a finish. Member sizes serve only the progress
// figures here; the bytes come from the source files.
bool Pack(const std::string &archive, const std::vector<PK_Member> &members, PK_ProgressFn fn,
          void *context, uint64_t *packed, std::string *error) {
  CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
  if (!w) {
    *error = "cannot create " + archive;
    return false;
  }
  PackProgress p = {fn, context, 0, 0};
  for (auto &m : members) p.total += m.size;
  // The writer keeps a pointer to p, a local, so p has to outlive the packing up to
  // CBF_WriterFinish.
  CBF_WriterSetProgress(w, OnPack, &p);
  for (auto &m : members) {
    uint32_t code = CBF_WriterAddFile(w, m.name.c_str(), m.source.c_str(), CBF_WRITE_SMALLEST);
    if (code) {
      CBF_WriterAbort(w);
      *error = "cannot pack " + m.source + " as " + m.name + " (code " + std::to_string(code) + ")";
      return false;
    }
    p.before += m.size;
  }
  if (CBF_WriterFinish(w) != 0) {
    *error = "cannot write " + archive;
    return false;
  }
  // The packed size is taken from the finished file, and is 0 if that cannot be opened again.
  RT_Handle f = RT_FileOpen(archive.c_str(), RT_FILE_READ);
  *packed = f ? RT_FileSize(f) : 0;
  if (f) RT_FileClose(f);
  return true;
}

// Works on its own copy, so callers keep the original spelling for paths and messages while
// comparing in lower case.
std::string Lower(std::string s) {
  RT_StrLwr(s.data());
  return s;
}

// Makes the font, pictures and icons the staged definition names but the folder lacks.
bool MakeAssets(const std::string &stage, const PK_Version &v, PK_Result *r) {
  PK_Tree t;
  std::string error;
  if (!PK_ReadTree(stage, &t, &error)) {
    r->problems.push_back(error);
    return false;
  }
  std::set<std::string> have;
  std::vector<std::string> languages;
  for (auto &f : t.files) {
    have.insert(f.key);
    // "languages\" is 10 characters and ".txt" 4, so a length above 14 guarantees a language code
    // between them, and the search from 10 rejects deeper folders. "languages\eng.txt" has 17
    // characters and gives the 3 from position 10, cut from f.name to keep its case.
    if (f.key.rfind("languages\\", 0) == 0 && f.key.size() > 14 &&
        f.key.compare(f.key.size() - 4, 4, ".txt") == 0 &&
        f.key.find('\\', 10) == std::string::npos)
      languages.push_back(f.name.substr(10, f.name.size() - 14));
  }
  std::string def;
  if (!ReadText(PK_Join(stage, "patcher.txt"), &def)) {
    r->problems.push_back("the texts hold no patcher.txt");
    return false;
  }
  // The text database is global, so it is emptied before the staged definition is loaded and again
  // once the picture names have been taken from it.
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  std::map<std::string, int> pictures;  // name -> 0 banner, 1 a stop page's banner, 2 background
  if (ML_LoadBuffer(def.data(), def.size(), "ENG")) {
    const uint32_t ids[] = {200, 201, 203, 204, 205, 206, 207, 208, 209, 219};
    // The first id that names a picture settles its kind. If 203 and 207 name the same file, it
    // stays an ordinary banner (kind 0) and is made once.
    for (uint32_t id : ids)
      if (PTCH_IsSet(id) && !pictures.count(ML_GetText(id)))
        pictures[ML_GetText(id)] = id == 200 ? 2 : id == 207 || id == 219 ? 1 : 0;
  }
  ML_FreeAll();

  // A failure clears ok but the work goes on, so that one run reports every font and picture that
  // could not be made.
  bool ok = true;
  auto made = [&](const std::string &name) { r->made.push_back(name); };
  // Fonts: one per language text file.
  for (auto &code : languages) {
    std::string name = "Languages\\" + code + ".fnt";
    std::string path = PK_Join(stage, name);
    // A font that came with the texts is kept as it is. It is only measured, and one that is too
    // tall brings a warning rather than a failure.
    if (have.count(Lower(name))) {
      // Keys match without regard to case, but the file must be opened under the spelling it has
      // on disk.
      for (auto &f : t.files)
        if (f.key == Lower(name)) path = PK_Join(stage, f.name);
      if (c_GUIB_Font *font = PK_ReadFont(path)) {
        if (font->GetLineHeight() > PK_LINE_HEIGHT)
          r->warnings.push_back(
              name + ": the line height " + std::to_string(font->GetLineHeight()) +
              " exceeds the toolkit's line height of " + std::to_string(PK_LINE_HEIGHT) +
              ": two-line labels show one line ending in \"...\"");
        font->Release();
      }
      continue;
    }
    PK_FontInfo info;
    if (PK_MakeFittingFont(PK_DefaultFace(), path, &info, &error)) {
      r->problems.push_back(name + ": " + error);
      ok = false;
      continue;
    }
    made(name + " (line height " + std::to_string(info.lineHeight) + ")");
  }
  // Pictures: background, banners.
  c_GUIB_Font *big = nullptr;
  for (auto &[name, kind] : pictures) {
    const bool stop = kind == 1;
    if (have.count(Lower(name))) continue;
    // Takes the extension from the last dot on, in lower case: "Top.TGA" gives ".tga". A name
    // without a dot gives an empty extension and is refused below.
    std::string ext = Lower(name.substr(
        name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.')));
    if (ext != ".tga" && ext != ".bmp") {
      r->problems.push_back("the picture \"" + name +
                            "\" is not in the texts folder, and only .tga and .bmp pictures are "
                            "made by mkpatch");
      ok = false;
      continue;
    }
    c_GUIB_Bitmap *b;
    if (kind == 2) {
      b = PK_DrawBanner(437, 320, 0xFF1C2A44, 0xFF3B5A86, nullptr, "");
    } else {
      std::string text = stop ? v.game : v.name;
      // The banner font is made when the first banner needs it and shared by the rest. If it
      // cannot be made, big stays null: PK_DrawBanner then leaves the text out, and the next
      // banner tries again.
      if (!big) {
        PK_FontSpec request = PK_DefaultFace();
        request.height = 28;
        request.last = 255;
        big = new c_GUIB_Font();
        GUIB_LogFont lf = {};
        lf.lfHeight = -request.height;
        lf.lfWeight = 700;
        lf.lfQuality = 1;
        RT_StrLCpy(lf.lfFaceName, sizeof lf.lfFaceName, request.face.c_str());
        GUIB_SetFontFile(request.file.empty() ? nullptr : request.file.c_str());
        GUIB_FontOptions opt = {0, 1};
        if (big->CreateFontFromWindows(&lf, 32, 224, &opt)) {
          big->Release();
          big = nullptr;
        }
        GUIB_SetFontFile(nullptr);
      }
      b = stop ? PK_DrawBanner(350, 105, 0xFF6A2424, 0xFFB45A3C, big, text)
               : PK_DrawBanner(350, 105, 0xFF2D4770, 0xFF6F93C4, big, text);
    }
    std::string path = PK_Join(stage, name);
    size_t cut = path.find_last_of("\\/");
    // PK_WriteTga answers true on success while GUIB_SaveBmp answers 0, hence the two different
    // tests.
    bool written = (cut == std::string::npos || PK_MakeDirs(path.substr(0, cut))) &&
                   (ext == ".tga" ? PK_WriteTga(b, path) : GUIB_SaveBmp(b, path.c_str()) == 0);
    b->Release();
    if (!written) {
      r->problems.push_back("cannot write " + path);
      ok = false;
    } else {
      made(name);
    }
  }
  if (big) big->Release();
  bool icons = false;
  for (const char *icon : PK_ICON_FILES) {
    std::string name = std::string("Icons\\") + icon;
    if (have.count(Lower(name))) continue;
    // Remembered so that the run lists the added icons as one entry instead of one per file.
    icons = true;
    c_GUIB_Bitmap *b = PK_DrawIcon(icon);
    std::string path = PK_Join(stage, name);
    bool written = PK_MakeDirs(PK_Join(stage, "Icons")) && PK_WriteTga(b, path);
    b->Release();
    if (!written) {
      r->problems.push_back("cannot write " + path);
      ok = false;
    }
  }
  if (icons) made("Icons\\*.tga (the icons that were missing)");
  return ok;
}

// Reads the check's report back: every "problem: " line is a problem of the run.
void TakeProblems(FILE *report, FILE *log, PK_Result *r) {
  // The check left the position at the end of the report, so reading has to start over from the
  // top.
  rewind(report);
  char line[4096];
  while (fgets(line, sizeof line, report)) {
    if (log) fputs(line, log);
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    // The prefix is 9 characters long and is replaced: "problem: x" is recorded as "check: x".
    if (l.rfind("problem: ", 0) == 0) r->problems.push_back("check: " + l.substr(9));
  }
}

// Every "/*" of the studio's text-database files is closed.
void CheckComments(const std::string &texts, std::vector<std::string> *problems) {
  PK_Tree t;
  std::string error;
  if (!PK_ReadTree(texts, &t, &error)) {
    problems->push_back("--texts " + error);
    return;
  }
  for (auto &f : t.files) {
    // Unlike the language search in MakeAssets, this also takes in .txt files in folders below
    // "languages".
    bool database =
        f.key == "patcher.txt" || (f.key.rfind("languages\\", 0) == 0 && f.key.size() > 14 &&
                                   f.key.compare(f.key.size() - 4, 4, ".txt") == 0);
    if (!database) continue;
    std::string bytes, why;
    if (!ReadText(PK_Join(texts, f.name), &bytes))
      why = "cannot be read";
    else
      why = PK_CommentProblem(bytes);
    if (!why.empty()) problems->push_back("--texts " + PK_Join(texts, f.name) + ": " + why);
  }
}

// The real form of a path that may not exist yet: its nearest existing folder resolved,
// the rest appended.
std::string RealPath(const std::string &path) {
  // Walks up until a folder resolves, moving each name passed into rest. If /a/link leads to /b
  // and nothing below it exists, /a/link/new/out is cut back to /a/link with rest "new/out", which
  // gives /b/new/out.
  std::string head = PK_Absolute(path), rest;
  for (;;) {
    char real[4096];
    if (RT_GetRealPath(head.c_str(), real, sizeof real)) return PK_Join(real, rest);
    size_t cut = head.find_last_of(kSep);
    if (cut == std::string::npos || head.size() <= 1) return PK_Absolute(path);
    rest = rest.empty() ? head.substr(cut + 1) : head.substr(cut + 1) + kSep + rest;
    head = cut == 0 ? std::string(1, kSep) : head.substr(0, cut);
    if (head.size() == 2 && head[1] == ':') head += kSep;
  }
}

// Only picks an unused name; the caller creates the folder. Trailing separators are dropped so
// that the name lies beside out and not inside it: "/p/out/" gives "/p/out.mkpatch-", then the
// tick count and a counter.
std::string Temp(const std::string &out) {
  std::string base = out;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  for (uint32_t i = 0;; i++) {
    std::string p = base + ".mkpatch-" + std::to_string(RT_GetTicks()) + "-" + std::to_string(i);
    if (!Exists(p)) return p;
  }
}

}  // namespace

// Works on the spelling alone, apart from asking for the current folder: links are not followed,
// and ".." simply drops the name before it. From /home/a, "../b/./c/" becomes /home/b/c. The
// result has no trailing separator unless it is a root, which PK_IsInside relies on.
std::string PK_Absolute(const std::string &path) {
  std::string p = path;
  for (char &c : p)
    if (c == '/' || c == '\\') c = kSep;
  bool absolute = (!p.empty() && p[0] == kSep) || (p.size() > 1 && p[1] == ':');
  if (!absolute) {
    char cwd[1024];
    if (RT_GetCurrentDir(cwd, sizeof cwd)) p = PK_Join(cwd, p);
  }
  // Resolve "." and "..".
  std::string prefix;
  size_t start = 0;
  if (p.size() > 1 && p[1] == ':') {
    prefix = p.substr(0, 2);
    start = 2;
  }
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = start; i <= p.size(); i++) {
    // The extra round at i == p.size() stores the last name, which has no separator after it.
    if (i == p.size() || p[i] == kSep) {
      if (part == "..") {
        // A ".." at the root has nothing to drop and is ignored.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += p[i];
    }
  }
  std::string out = prefix;
  for (auto &s : parts) out += kSep + s;
  return out.empty() || out == prefix ? prefix + kSep : out;
}

std::string PK_WorkFolder(const std::string &out) { return Temp(PK_Absolute(out)); }

// Returns an empty string for a usable date, otherwise the complete message for the user.
std::string PK_DateProblem(const std::string &date) {
  const std::string form = "--date " + date + ": ";
  // Starts with one part and adds one at each dot, so "2003.11." yields three parts of which the
  // last is empty and gets refused.
  std::vector<std::string> parts(1);
  for (char c : date) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  int32_t part[3] = {};
  bool ok = parts.size() == 3;
  for (size_t i = 0; ok && i < 3; i++) {
    // Four digits at most keep std::stoi within range, and the digit test below shuts out the
    // signs and spaces it would accept.
    ok = !parts[i].empty() && parts[i].size() <= 4;
    for (char c : parts[i]) ok &= c >= '0' && c <= '9';
    if (ok) part[i] = std::stoi(parts[i]);
  }
  if (!ok) return form + "not a date year.month.day, such as 2003.11.20";
  const int32_t y = part[0], m = part[1], d = part[2];
  if (y < 1950 || y > 2205) return form + "the version record holds the years 1950 to 2205 only";
  if (m < 1 || m > 12) return form + "there is no month " + std::to_string(m);
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years matter because 2100 is in the accepted range: it is no leap year, so 2100.02.29
  // is refused, while 2000.02.29 passes.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d < 1 || d > days)
    return form + "month " + std::to_string(m) + " of " + std::to_string(y) + " has " +
           std::to_string(days) + " days";
  return "";
}

// Compares the resolved paths first. It then climbs from inner to the root and asks of each
// existing folder whether it is the same one as outer, which finds folders that two different real
// paths lead to.
bool PK_IsInsideReally(const std::string &inner, const std::string &outer) {
  std::string a = RealPath(inner), b = RealPath(outer);
  if (PK_IsInside(a, b)) return true;
  // A folder above inner that is outer under another name (a bind mount, a hard link).
  for (std::string up = a;;) {
    if (RT_GetAttributes(up.c_str()) != RT_ATTR_INVALID && RT_SameFile(up.c_str(), b.c_str()))
      return true;
    size_t cut = up.find_last_of(kSep);
    if (cut == std::string::npos || up.size() <= 1) return false;
    std::string next = cut == 0 ? std::string(1, kSep) : up.substr(0, cut);
    // A bare "C:" means the current folder of that drive, so the root gets its separator back.
    // Going up from "C:\" thus gives "C:\" again, and the next test ends the climb.
    if (next.size() == 2 && next[1] == ':') next += kSep;
    if (next == up) return false;
    up = next;
  }
}

// Compares spelling only, and a folder counts as inside itself.
bool PK_IsInside(const std::string &inner, const std::string &outer) {
  std::string a = PK_Absolute(inner), b = PK_Absolute(outer);
#ifdef _WIN32
  a = Lower(a);
  b = Lower(b);
#endif
  if (a == b) return true;
  // The separator keeps a shared beginning from matching: /games/new2 is not inside /games/new. A
  // root already ends with one.
  if (b.back() != kSep) b += kSep;
  return a.rfind(b, 0) == 0;
}

// Returns PK_USAGE for options refused before anything is written, PK_FAILED for a run that did
// not succeed and PK_OK otherwise, with the reasons in r->problems. Warnings do not change the
// result. *r is cleared at the start, so nothing from an earlier run survives.
int PK_Build(const PK_Options &o, PK_Result *r, PK_ProgressFn progress, void *context, FILE *log) {
  *r = PK_Result();
  auto usage = [&](const std::string &why) {
    r->problems.push_back(why);
    return PK_USAGE;
  };
  // Options and folders.
  const PK_Version &v = o.version;
  if (v.name.empty()) return usage("--name is missing");
  if (!PK_TextProblem(v.name).empty()) return usage("--name: " + PK_TextProblem(v.name));
  if (!PK_TextProblem(v.game).empty() || v.game.empty())
    return usage("--game: a game name without '$' or line breaks is needed");
  if (v.version == 0) return usage("--version is missing (version x 100 + revision, 102 for 1.02)");
  // A negative minimum means that none was given, so the sign is tested before the cast to
  // unsigned.
  if (v.minVersion >= 0 && (uint32_t)v.minVersion > v.version)
    return usage("--min-version " + std::to_string(v.minVersion) + " is above --version " +
                 std::to_string(v.version) + ": no installed game could take the patch");
  if (v.date.empty()) return usage("--date is missing (year.month.day, such as 2003.11.20)");
  if (!PK_DateProblem(v.date).empty()) return usage(PK_DateProblem(v.date));
  if (o.installFolder.empty() || !PK_TextProblem(o.installFolder).empty())
    return usage("--install-folder wants a folder such as C:\\Games\\Ranmoor");
  if (!IsDir(o.oldRoot)) return usage("OLD_GAME " + o.oldRoot + " is not a folder");
  for (auto &t : o.olds)
    if (!IsDir(t.root)) return usage("--old " + t.label + "=" + t.root + " is not a folder");
  if (!IsDir(o.newRoot)) return usage("NEW_GAME " + o.newRoot + " is not a folder");
  std::vector<std::string> trees = {o.oldRoot, o.newRoot};
  std::set<uint32_t> numbers;
  for (auto &d : o.distributions) {
    if (!IsDir(d.root))
      return usage("--distribution " + std::to_string(d.number) + ": " + d.root +
                   " is not a folder");
    if (!numbers.insert(d.number).second)
      return usage("--distribution " + std::to_string(d.number) + " is given twice");
    trees.push_back(d.root);
  }
  // Starts at 1 because entry 0 is the old tree itself.
  for (size_t i = 1; i < trees.size(); i++)
    if (PK_Absolute(trees[i]) == PK_Absolute(o.oldRoot))
      return usage(trees[i] + " is the old game folder itself");
  if (o.out.empty()) return usage("OUT_FOLDER is missing");
  // Neither folder may contain the other. The comparison by spelling runs first for the plainer
  // message; the one through links adds the real path, since the names given would not show the
  // overlap.
  for (auto &t : trees) {
    if (PK_IsInside(o.out, t))
      return usage("OUT_FOLDER " + o.out + " lies inside the game tree " + t);
    if (PK_IsInside(t, o.out))
      return usage("the game tree " + t + " lies inside OUT_FOLDER " + o.out);
    if (PK_IsInsideReally(o.out, t))
      return usage("OUT_FOLDER " + o.out + " lies inside the game tree " + t +
                   " through a link (it is " + RealPath(o.out) + ")");
    if (PK_IsInsideReally(t, o.out))
      return usage("the game tree " + t + " lies inside OUT_FOLDER " + o.out +
                   " through a link (it is " + RealPath(t) + ")");
  }
  if (!o.texts.empty() && !IsDir(o.texts)) return usage("--texts " + o.texts + " is not a folder");
  if (!o.texts.empty() && !Exists(PK_Join(o.texts, "patcher.txt")))
    return usage("--texts " + o.texts + " holds no patcher.txt");
  if (!o.texts.empty()) {
    std::vector<std::string> comments;
    CheckComments(o.texts, &comments);
    if (!comments.empty()) return usage(comments[0]);
    // The version entries the studio's texts set must agree with the options.
    std::string def;
    if (!ReadText(PK_Join(o.texts, "patcher.txt"), &def))
      return usage("--texts " + PK_Join(o.texts, "patcher.txt") + " cannot be read");
    // This merge is a trial on a local copy that is thrown away, so a disagreement surfaces before
    // the long work starts. The merge that counts is made later on the staged patcher.txt.
    std::vector<std::string> disagree;
    if (!PK_MergeVersion(&def, v, &disagree) || !disagree.empty())
      return usage("--texts " +
                   (disagree.empty() ? std::string("patcher.txt cannot be loaded") : disagree[0]));
  }
  if (!o.patcher.empty() && (IsDir(o.patcher) || !Exists(o.patcher)))
    return usage("--patcher " + o.patcher + " is not a file");
  // An existing output folder is accepted only when it holds nothing besides "." and "..". The
  // search stops at the first other entry.
  if (Exists(o.out)) {
    if (!IsDir(o.out)) return usage("OUT_FOLDER " + o.out + " is a file");
    RT_FindData fd;
    RT_Handle f = RT_FindOpen(o.out.c_str(), &fd);
    bool empty = true;
    if (f) {
      do {
        std::string n = fd.name;
        if (n != "." && n != "..") empty = false;
      } while (empty && RT_FindNext(f, &fd));
      RT_FindClose(f);
    }
    if (!empty) return usage("OUT_FOLDER " + o.out + " exists and is not empty");
  }

  // The archives are read back through the patcher's file system, whose paths end at
  // 259 characters.
  const std::string work = o.work.empty() ? Temp(PK_Absolute(o.out)) : o.work;
  // Of the two archives this one has the longer name, so if its path fits, that of patch.cbf does
  // too.
  const std::string deepest = PK_Join(PK_Join(work, "result"), "patcher.cbf");
  if (deepest.size() > 259)
    return usage("OUT_FOLDER " + o.out + " lies too deep: its work files such as " + deepest +
                 " must have paths of at most 259 characters to be checked");

  // The difference.
  std::string error;
  uint32_t t0 = RT_GetTicks();
  if (!PK_MakeLayout(o.oldRoot, o.newRoot, o.distributions, &r->layout, &error, progress, context,
                     o.installFolder)) {
    // The layout's own problems are more precise than the single error text, which is used only
    // when there are none.
    r->problems.insert(r->problems.end(), r->layout.problems.begin(), r->layout.problems.end());
    if (r->layout.problems.empty()) r->problems.push_back(error);
    return PK_FAILED;
  }
  r->msDifference = RT_GetTicks() - t0;
  t0 = RT_GetTicks();
  if (r->layout.members.empty()) {
    r->problems.push_back(
        "nothing to patch: the new game tree holds the same files as the old one");
    return PK_FAILED;
  }
  std::map<std::string, std::vector<std::string>> removed;  // name -> trees without it
  for (auto &s : r->layout.summaries)
    for (auto &n : s.removedNames) removed[n].push_back(s.label);
  for (auto &[name, labels] : removed) {
    std::string which;
    // The labels are listed only when some trees still have the file: missing from distributions 1
    // and 3 of several gives " (distribution 1, 3)", missing from all of them gives no list.
    if (labels.size() < r->layout.summaries.size())
      for (auto &l : labels) which += (which.empty() ? " (distribution " : ", ") + l;
    r->warnings.push_back(name + " is in the old game but not in the new one" +
                          (which.empty() ? "" : which + ")") +
                          ": a patch cannot delete it, it stays in the game folder");
  }

  // Work folder beside OUT_FOLDER.
  std::string stage = PK_Join(work, "patcher"), result = PK_Join(work, "result");
  // From here on every failing exit goes through this, so that the work folder does not stay
  // behind. An empty reason means the problems have already been recorded.
  auto failed = [&](const std::string &why) {
    if (!why.empty()) r->problems.push_back(why);
    PK_RemoveTree(work);
    return PK_FAILED;
  };
  // stage collects what goes into patcher.cbf, and result is the folder that becomes OUT_FOLDER.
  if (!PK_MakeDirs(stage) || !PK_MakeDirs(result)) return failed("cannot create " + work);

  // Texts.
  if (!o.texts.empty()) {
    // The texts are copied first because the merge and the generated files change the folder, and
    // the folder given with --texts has to stay as it is.
    if (!CopyTree(o.texts, stage, &error)) return failed(error);
    std::string def;
    if (!ReadText(PK_Join(stage, "patcher.txt"), &def)) return failed("cannot read patcher.txt");
    size_t before = r->problems.size();
    // The merge can succeed and still report disagreements, so the number of problems is compared
    // as well.
    if (!PK_MergeVersion(&def, v, &r->problems) || r->problems.size() != before) return failed("");
    if (!WriteText(PK_Join(stage, "patcher.txt"), def)) return failed("cannot write patcher.txt");
  } else {
    for (auto &f : PK_DefaultTexts(v))
      if (!WriteText(PK_Join(stage, f.name), f.contents)) return failed("cannot write " + f.name);
    r->made.push_back("patcher.txt and Languages\\ENG.txt, .la, .nws (English defaults)");
  }
  // Has to run after the texts are staged, since it takes the languages and picture names from
  // them, and before the folder is listed below, so that the files it makes are packed too.
  if (!MakeAssets(stage, v, r)) return failed("");

  // Archives.
  PK_Tree staged;
  if (!PK_ReadTree(stage, &staged, &error)) return failed(error);
  std::vector<PK_Member> data;
  for (auto &f : staged.files) {
    data.push_back({f.name, PK_Join(stage, f.name), f.size});
    r->patcherBytes += f.size;
  }
  // The manifest: every member with its size and SHA-256, beside the folders the patcher
  // installs from.
  std::vector<PK_ManifestFile> manifest;
  std::vector<PK_Member> content = r->layout.members, deltas;
  std::vector<PK_ManifestFile> deltaEntries;
  // The main old tree comes first, followed by the --old trees in the order given.
  std::vector<PK_OldTree> olds = {{"OLD_GAME", o.oldRoot}};
  olds.insert(olds.end(), o.olds.begin(), o.olds.end());
  if (!PK_MakeDeltas(olds, o.deltas, work, &content, &deltas, &deltaEntries, &r->files, &error,
                     progress, context))
    return failed(error);
  uint32_t asDeltas = 0;
  for (auto &f : r->files) asDeltas += f.delta;
  if (asDeltas) {
    std::string trees = "OLD_GAME";
    for (auto &t : o.olds) trees += ", " + t.label;
    r->warnings.push_back(std::to_string(asDeltas) + " changed file" +
                          (asDeltas == 1 ? " ships" : "s ship") + " as deltas against " + trees +
                          ": a game whose file matches none of these stops before any change "
                          "and is asked to be repaired or reinstalled; give every other "
                          "accepted version's tree with --old VERSION=DIR");
  }
  std::string manifestPath = PK_Join(work, PD_MANIFEST_NAME);
  // Written before the deltas and the manifest itself join content: the deltas are described
  // through deltaEntries, and the manifest cannot hold its own hash.
  if (!PK_WriteManifest(content, manifestPath, &manifest, &error, progress, context, &deltaEntries))
    return failed(error);
  content.insert(content.end(), deltas.begin(), deltas.end());
  // The size of 0 only leaves the manifest out of the progress total; the file is still packed
  // whole.
  content.push_back({PD_MANIFEST_NAME, manifestPath, 0});
  r->manifestFiles = (uint32_t)manifest.size();
  if (!Pack(PK_Join(result, "patcher.cbf"), data, progress, context, &r->patcherPacked, &error) ||
      !Pack(PK_Join(result, "patch.cbf"), content, progress, context, &r->patchPacked, &error))
    return failed(error);

  r->msPacking = RT_GetTicks() - t0;
  t0 = RT_GetTicks();
  // The check, as mltool check; its problems become the run's.
  FILE *report = tmpfile();
  if (!report) return failed("no temporary file for the check's report");
  int checked = PK_CheckPatch(result, report);
  // The report must be read before it is closed, because closing a tmpfile deletes it.
  TakeProblems(report, log, r);
  fclose(report);
  if (checked != 0) {
    // Gives the failed run a reason when the check wrote no problem line of its own.
    if (r->problems.empty()) r->problems.push_back("check: the archives cannot be read");
    return failed("");
  }

  if (!PK_CheckManifest(PK_Join(result, "patch.cbf"), manifest, &r->problems)) return failed("");
  r->msCheck = RT_GetTicks() - t0;
  t0 = RT_GetTicks();
  // The proof, for every distribution.
  std::vector<std::pair<uint32_t, std::string>> runs;
  // Finds the smallest number that no distribution uses, to stand for a game of none of them: with
  // 0, 1 and 3 taken it is 2. That run is proved against the main new tree.
  uint32_t other = 0;
  while (numbers.count(other)) other++;
  runs.push_back({other, o.newRoot});
  for (auto &d : o.distributions) runs.push_back({d.number, d.root});
  // Every other accepted old tree too (the main new tree).
  size_t firstOther = runs.size();
  // firstOther marks where these runs begin. With two distributions and one --old tree, run 0 is
  // the unlisted distribution, runs 1 and 2 are the distributions, and run 3 uses o.olds[0].
  for (size_t i = 0; i < o.olds.size(); i++) runs.push_back({other, o.newRoot});
  for (size_t run = 0; run < runs.size(); run++) {
    auto &[number, root] = runs[run];
    const std::string &oldTree = run < firstOther ? o.oldRoot : o.olds[run - firstOther].root;
    std::vector<std::string> differences;
    if (!PK_Proof(PK_Join(result, "patch.cbf"), oldTree, root, number, PK_Join(work, "scratch"),
                  &differences, &error, progress, context, o.installFolder)) {
      std::string who = run >= firstOther ? " (old tree " + o.olds[run - firstOther].label + ")"
                        : o.distributions.empty() ? ""
                        : number == other         ? " (distribution Other)"
                                          : " (distribution " + std::to_string(number) + ")";
      for (auto &d : differences) r->problems.push_back("proof" + who + ": " + d);
      // The error text is used only if the proof failed without listing differences, for instance
      // because it could not be carried out.
      if (differences.empty()) r->problems.push_back("proof" + who + ": " + error);
      return failed("");
    }
  }

  r->msProof = RT_GetTicks() - t0;
  // patcher.exe.
  std::string exe = o.patcher;
  // The candidates count only when no patcher was named, and the first one that is an existing
  // file wins because a filled exe ends the loop.
  for (size_t i = 0; exe.empty() && i < o.patcherCandidates.size(); i++)
    if (Exists(o.patcherCandidates[i]) && !IsDir(o.patcherCandidates[i]))
      exe = o.patcherCandidates[i];
  if (!exe.empty()) {
    if (!PK_CopyFile(exe, PK_Join(result, "patcher.exe"))) return failed("cannot copy " + exe);
    r->patcherExe = exe;
  } else {
    // Only a warning: the archives have passed every check by now and are delivered without the
    // program.
    r->warnings.push_back(
        "no patcher.exe was given or found in the build: copy it beside the archives");
  }

  // Done: the result becomes OUT_FOLDER.
  if (Exists(o.out) && RT_DirRemove(o.out.c_str()) != RT_OK)
    return failed("cannot replace the empty " + o.out);
  // The finished folder is moved in one step, so OUT_FOLDER does not show up half written. An
  // empty folder of that name was removed just before to make room.
  if (RT_FileRename(result.c_str(), o.out.c_str(), 0) != RT_OK)
    return failed("cannot move the result to " + o.out);
  // Comes after the move, so it removes only the staging and scratch files and not the result.
  PK_RemoveTree(work);
  return PK_OK;
}
