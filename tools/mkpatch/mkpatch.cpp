// mkpatch - makes a patch a studio can ship from the released game and the new build.
//
//   mkpatch OLD_GAME NEW_GAME OUT_FOLDER --name NAME --version N --date YYYY.MM.DD
//           [--min-version N] [--distribution N=NEW_GAME_OF_N ...] [--texts FOLDER]
//           [--patcher patcher.exe] [--game NAME] [--program FILE]
//           [--install-folder FOLDER] [--no-delta] [--old VERSION=DIR ...]
//
// OUT_FOLDER receives patcher.cbf, patch.cbf and patcher.exe, or nothing when a step
// fails or the run is interrupted: the work runs guarded (RT_RunGuarded), and whatever
// ends it early, its work folder and a half-made OUT_FOLDER are removed. The work is done by the
// patchkit library (pk_build.h); this is its front end: options, a progress bar on a terminal and
// the summary. Exit codes: 0 ok, 1 a check failed, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pd_manifest.h"
#include "pk_build.h"
#include "pk_proof.h"
#include "rt.h"

namespace {

int Usage(const char *why) {
  if (why) fprintf(stderr, "mkpatch: %s\n", why);
  fprintf(stderr,
          "usage: mkpatch OLD_GAME NEW_GAME OUT_FOLDER --name NAME --version N --date YYYY.MM.DD\n"
          "               [--min-version N] [--distribution N=NEW_GAME_OF_N ...] [--texts FOLDER]\n"
          "               [--patcher patcher.exe] [--game NAME] [--program FILE]\n"
          "               [--install-folder FOLDER] [--no-delta] [--old VERSION=DIR ...]\n");
  return PK_USAGE;
}

bool Number(const char *s, long *out) {
  char *end;
  long v = strtol(s, &end, 10);
  if (!*s || *end || v < 0) return false;
  *out = v;
  return true;
}

struct Bar {
  bool on;
  int last = -1;
  std::string stage;
};

void Draw(void *context, const char *stage, uint64_t done, uint64_t total) {
  Bar *b = (Bar *)context;
  if (!b->on) return;
  int percent = total ? (int)(done * 100 / total) : 100;
  if (percent > 100) percent = 100;
  if (percent == b->last && b->stage == stage) return;
  b->last = percent;
  b->stage = stage;
  char bar[41];
  for (int i = 0; i < 40; i++) bar[i] = i < percent * 40 / 100 ? '#' : '.';
  bar[40] = 0;
  fprintf(stderr, "\r%-10s [%s] %3d%%", stage, bar, percent);
  fflush(stderr);
}

std::string DirOf(const char *path) {
  std::string p = path;
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? "." : p.substr(0, cut);
}

std::string Bytes(uint64_t n) {
  char s[64];
  if (n >= (1u << 20))
    RT_Snprintf(s, sizeof s, "%llu bytes (%.1f MiB)", (unsigned long long)n, n / 1048576.0);
  else
    RT_Snprintf(s, sizeof s, "%llu bytes", (unsigned long long)n);
  return s;
}

// What the guarded run needs, and what OUT_FOLDER was before it.
struct Run {
  PK_Options o;
  bool outWasEmptyFolder = false, outWasAbsent = false;
};

int Work(void *context) {
  const PK_Options &o = ((Run *)context)->o;
  Bar bar;
  bar.on = RT_IsTerminal(2) != 0;
  PK_Result r;
  int rc = PK_Build(o, &r, Draw, &bar, stdout);
  if (bar.on && bar.last >= 0) fprintf(stderr, "\n");
  for (auto &w : r.warnings) printf("warning: %s\n", w.c_str());
  if (rc != PK_OK) {
    fflush(stdout);
    for (auto &p : r.problems) fprintf(stderr, "mkpatch: %s\n", p.c_str());
    if (r.problems.size() > 1)  // one refusal is one line
      fprintf(stderr, "mkpatch: failed; %s was not written\n", o.out.c_str());
    RT_Stop();
    return rc;
  }
  for (auto &m : r.made) printf("made %s\n", m.c_str());
  printf("summary of %s (%u):\n", o.version.name.c_str(), o.version.version);
  for (auto &s : r.layout.summaries) {
    printf("  %s%s: %u new, %u changed, %u unchanged, %u removed; installs %u files, %s\n",
           s.label == "all" ? "" : "distribution ", s.label.c_str(), s.added, s.changed,
           s.unchanged, s.removed, s.installFiles, Bytes(s.installBytes).c_str());
  }
  uint64_t saved = 0;
  for (auto &f : r.files) {
    if (f.delta) {
      saved += f.size - f.deltaBytes;
      printf("  delta %s: %s as %u delta%s of %s, saves %.1f %%\n", f.destination.c_str(),
             Bytes(f.size).c_str(), f.deltas, f.deltas == 1 ? "" : "s", Bytes(f.deltaBytes).c_str(),
             100.0 * (double)(f.size - f.deltaBytes) / (double)f.size);
    } else {
      printf("  whole %s: %s (%s)\n", f.destination.c_str(), Bytes(f.size).c_str(), f.why.c_str());
    }
  }
  if (!r.files.empty()) printf("  deltas save %s before packing\n", Bytes(saved).c_str());
  printf("  patch.cbf: %zu members, %s before packing, %s after\n", r.layout.members.size(),
         Bytes(r.layout.patchBytes).c_str(), Bytes(r.patchPacked).c_str());
  printf("  %s: %u files with size and SHA-256, verified by the patcher before it replaces any\n",
         PD_MANIFEST_NAME, r.manifestFiles);
  printf("  patcher.cbf: %s before packing, %s after\n", Bytes(r.patcherBytes).c_str(),
         Bytes(r.patcherPacked).c_str());
  printf("  time: difference %.1f s, assets and packing %.1f s, check %.1f s, proof %.1f s\n",
         r.msDifference / 1000.0, r.msPacking / 1000.0, r.msCheck / 1000.0, r.msProof / 1000.0);
  printf("  patcher.exe: %s\n", r.patcherExe.empty() ? "not copied" : r.patcherExe.c_str());
  printf("mkpatch: %s is ready (checked, and proved on a copy of %s)\n", o.out.c_str(),
         o.oldRoot.c_str());
  RT_Stop();
  return PK_OK;
}

// After a run that did not succeed: the work folder goes, and OUT_FOLDER is put back as
// it was (absent, or an empty folder).
void Cleanup(void *context) {
  Run *run = (Run *)context;
  if (!run->o.work.empty()) PK_RemoveTree(run->o.work);
  if (run->outWasAbsent) {
    PK_RemoveTree(run->o.out);
  } else if (run->outWasEmptyFolder) {
    RT_FindData fd;
    if (RT_Handle f = RT_FindOpen(run->o.out.c_str(), &fd)) {
      RT_FindClose(f);
      PK_RemoveTree(run->o.out);
      RT_DirCreate(run->o.out.c_str());
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  RT_Settings settings = {0, nullptr, nullptr};
  RT_Start(&settings);
  Run run;
  PK_Options &o = run.o;
  std::string positional[3];
  int npos = 0;
  bool haveVersion = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    long n = 0;
    if (a == "--name" && more) {
      o.version.name = argv[++i];
    } else if (a == "--version" && more) {
      if (!Number(argv[++i], &n) || n < 1 || n > 0x7FFFFFFF)
        return Usage("--version wants a whole number, version x 100 + revision");
      o.version.version = (uint32_t)n;
      haveVersion = true;
    } else if (a == "--date" && more) {
      o.version.date = argv[++i];
    } else if (a == "--min-version" && more) {
      if (!Number(argv[++i], &n) || n > 0x7FFFFFFF)
        return Usage("--min-version wants a whole number");
      o.version.minVersion = (int32_t)n;
    } else if (a == "--distribution" && more) {
      std::string d = argv[++i];
      size_t eq = d.find('=');
      if (eq == std::string::npos || !Number(d.substr(0, eq).c_str(), &n) || eq + 1 == d.size())
        return Usage("--distribution wants N=NEW_GAME_OF_N");
      o.distributions.push_back({(uint32_t)n, d.substr(eq + 1)});
    } else if (a == "--no-delta") {
      o.deltas = false;
    } else if (a == "--old" && more) {
      std::string d = argv[++i];
      size_t eq = d.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == d.size())
        return Usage("--old wants VERSION=DIR");
      o.olds.push_back({d.substr(0, eq), d.substr(eq + 1)});
    } else if (a == "--texts" && more) {
      o.texts = argv[++i];
    } else if (a == "--patcher" && more) {
      o.patcher = argv[++i];
    } else if (a == "--game" && more) {
      o.version.game = argv[++i];
    } else if (a == "--program" && more) {
      o.version.program = argv[++i];
    } else if (a == "--install-folder" && more) {
      o.installFolder = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else if (npos < 3) {
      positional[npos++] = a;
    } else {
      return Usage("too many folders");
    }
  }
  if (npos != 3) return Usage("OLD_GAME, NEW_GAME and OUT_FOLDER are needed");
  if (!haveVersion) return Usage("--version is missing");
  o.oldRoot = positional[0];
  o.newRoot = positional[1];
  o.out = positional[2];
  // patcher.exe of the build: beside this program, or in the win32 build's installer folder.
  std::string here = DirOf(argv[0]);
  for (const char *rel :
       {"patcher.exe", "../../installer/patcher.exe", "../../../win32/installer/patcher.exe"})
    o.patcherCandidates.push_back(PK_Absolute(here + "/" + rel));

  // The work folder is named here so that the guard can remove it whatever ends the run.
  if (!o.out.empty()) {
    o.work = PK_WorkFolder(o.out);
    uint32_t a = RT_GetAttributes(o.out.c_str());
    run.outWasAbsent = a == RT_ATTR_INVALID;
    RT_FindData fd;
    bool folder = a != RT_ATTR_INVALID && (a & RT_ATTR_DIRECTORY);
    RT_Handle f = folder ? RT_FindOpen(o.out.c_str(), &fd) : nullptr;
    run.outWasEmptyFolder = folder && !f;
    if (f) RT_FindClose(f);
  }
  return RT_RunGuarded(Work, Cleanup, &run);
}
