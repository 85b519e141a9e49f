// scene2qmx: converts a scene in any format assimp reads (OBJ, 3DS, FBX, glTF, Collada,
// PLY, STL ...) into a QMX file: the scene fills the in-memory host (s2q_scene.cpp) and the
// same export run as the plug-ins and qmxexport writes it. Optionally the host's scene is
// also written as a JSON scene that qmxexport reads. Progress goes to a bar on standard
// error when that is a terminal; message boxes of the export are printed there.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memhost/memhost.h"
#include "memhost/memhost_cli.h"
#include "rt.h"
#include "s2q_env.h"
#include "s2q_scene.h"
#include "se_export.h"

namespace {

void Usage(std::FILE *to) {
  std::fprintf(to,
               "usage: scene2qmx INPUT OUT.qmx [--options WORD] [--comment TEXT] [--scale S]\n"
               "                 [--json OUT.json]\n"
               "  INPUT           a scene file assimp reads (obj, 3ds, fbx, gltf/glb, dae, ply,\n"
               "                  stl, ...)\n"
               "  --options WORD  export options word (default 0x300: whole-scene smoothing,\n"
               "                  settings given here, no dialog); 0x001 selected nodes only\n"
               "                  (the converter selects none), 0x400 per-object resmoothing,\n"
               "                  0x800 distinguish LODs\n"
               "  --comment TEXT  comment stored in the file (at most 1023 characters)\n"
               "  --scale S       factor on every length (default 1)\n"
               "  --json OUT.json also write the converted scene as a JSON scene for qmxexport\n"
               "Y-up scenes are turned to Z-up: (x, y, z) becomes (x, -z, y).\n");
}

bool WriteText(const char *path, const std::string &text) {
  std::FILE *f = RT_StreamOpen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const char *input = nullptr, *out = nullptr, *jsonOut = nullptr;
  uint32_t options = 0x300;
  std::string comment;
  S2Q_Options opt;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      return 0;
    } else if ((a == "--options" || a == "--comment" || a == "--scale" || a == "--json") &&
               !hasValue) {
      std::fprintf(stderr, "scene2qmx: %s needs a value\n", a.c_str());
      return 2;
    } else if (a == "--options") {
      char *end = nullptr;
      errno = 0;
      unsigned long v = std::strtoul(argv[++i], &end, 0);
      if (!*argv[i] || *end || errno || v > 0xFFFFFFFFul || argv[i][0] == '-') {
        std::fprintf(stderr, "scene2qmx: bad options word \"%s\"\n", argv[i]);
        return 2;
      }
      options = uint32_t(v);
    } else if (a == "--comment") {
      comment = argv[++i];
    } else if (a == "--scale") {
      char *end = nullptr;
      errno = 0;
      double s = std::strtod(argv[++i], &end);
      if (!*argv[i] || *end || errno || !std::isfinite(s) || s <= 0 || s > 1e6) {
        std::fprintf(stderr, "scene2qmx: bad scale \"%s\" (a number above 0)\n", argv[i]);
        return 2;
      }
      opt.scale = float(s);
    } else if (a == "--json") {
      jsonOut = argv[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "scene2qmx: unknown option \"%s\"\n", a.c_str());
      Usage(stderr);
      return 2;
    } else if (!input) {
      input = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (!input || !out) {
    Usage(stderr);
    return 2;
  }
  if (RT_SameFile(input, out) || (jsonOut && RT_SameFile(input, jsonOut))) {
    std::fprintf(stderr, "scene2qmx: %s is the input file; give another output name\n",
                 RT_SameFile(input, out) ? out : jsonOut);
    return 2;
  }
  if (!RT_FileExists(input)) {
    std::fprintf(stderr, "scene2qmx: %s: no such file\n", input);
    return 1;
  }

  // Per-object resmoothing reads the groups; so may the settings file's options (without
  // 0x200), and the JSON scene keeps them.
  opt.smoothingGroups = jsonOut || (options & 0x400) || !(options & 0x200);
  MemHost host;
  MemSystem sys;
  S2Q_Summary summary;
  std::string error;
  if (!S2Q_ImportFile(input, opt, &host, &summary, &error)) {
    std::fprintf(stderr, "scene2qmx: %s: %s\n", input, error.c_str());
    return 1;
  }
  host.dirs[kPlugCfgDir] = S2Q_SettingsDir();
  char name[256];
  if (RT_GetComputerName(name, sizeof name)) sys.computer = name;
  if (RT_GetUserName(name, sizeof name)) sys.user = name;

  if (jsonOut && !WriteText(jsonOut, S2Q_SceneJson(host, sys))) {
    std::fprintf(stderr, "scene2qmx: cannot write %s: %s\n", jsonOut, std::strerror(errno));
    return 1;
  }

  MEM_CliRun run{out, options, comment};
  if (!MEM_RunToolExport("scene2qmx", host, sys, &run)) return 1;
  if (run.stderrIsTty)
    std::fprintf(stderr, "%s: %d nodes, %d meshes, %ld faces, %d materials, %d textures%s\n", out,
                 summary.nodes, summary.meshes, summary.faces, summary.materials, summary.textures,
                 summary.zUp ? " (source Z-up, not turned)" : "");
  return 0;
}
