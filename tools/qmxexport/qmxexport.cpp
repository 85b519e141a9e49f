// qmxexport: exports a JSON scene (docs/scene-format.md) to a QMX file with the same
// export run the plug-ins use, over the in-memory host. Progress goes to a bar on
// standard error when that is a terminal; message boxes are printed there, and questions
// are asked on the terminal (answered No without one).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memhost/memhost.h"
#include "memhost/memhost_cli.h"
#include "rt.h"
#include "se_export.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: qmxexport SCENE.json OUT.qmx [--options WORD] [--comment TEXT]\n"
               "  --options WORD  export options word (default 0x300: whole-scene smoothing,\n"
               "                  settings given here, no dialog); 0x001 selected nodes only\n"
               "  --comment TEXT  comment stored in the file (at most 1023 characters)\n"
               "Without 0x200 in the word the settings file Meshward.cfg in the scene's\n"
               "host.plugcfgDir (default: the current directory) is read and saved.\n");
}

bool ReadFile(const char *path, std::string *out) {
  std::FILE *f = RT_StreamOpen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const char *scene = nullptr, *out = nullptr;
  uint32_t options = 0x300;
  std::string comment;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--options" && i + 1 < argc) {
      char *end = nullptr;
      errno = 0;
      unsigned long v = std::strtoul(argv[++i], &end, 0);
      if (!*argv[i] || *end || errno || v > 0xFFFFFFFFul) {
        std::fprintf(stderr, "qmxexport: bad options word \"%s\"\n", argv[i]);
        return 2;
      }
      options = uint32_t(v);
    } else if (a == "--comment" && i + 1 < argc) {
      comment = argv[++i];
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "qmxexport: unknown option \"%s\"\n", a.c_str());
      Usage();
      return 2;
    } else if (!scene) {
      scene = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      Usage();
      return 2;
    }
  }
  if (!scene || !out) {
    Usage();
    return 2;
  }
  std::string text;
  if (!ReadFile(scene, &text)) {
    std::fprintf(stderr, "qmxexport: cannot read %s: %s\n", scene, std::strerror(errno));
    return 1;
  }
  MemHost host;
  MemSystem sys;
  std::string error;
  if (!MEM_LoadScene(text, &host, &sys, &error)) {
    std::fprintf(stderr, "qmxexport: %s: %s\n", scene, error.c_str());
    return 1;
  }
  MEM_CliRun run{out, options, comment};
  if (!MEM_RunToolExport("qmxexport", host, sys, &run)) return 1;
  return 0;
}
