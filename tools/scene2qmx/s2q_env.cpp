// The settings folder of scene2qmx, found and made through the runtime layer.
#include "s2q_env.h"

#include "rt.h"

// Picks the settings folder from the environment, making its last levels through RT_DirCreate and
// falling back to the current directory.
static std::string Env(const char *name) {
  char buf[4096];
  uint32_t n = RT_GetEnv(name, buf, sizeof buf);
  // A value too long for the buffer becomes empty, which the caller treats like an unset variable.
  return n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string S2Q_SettingsDir() {
  std::string base;
  if (std::string x = Env("XDG_CONFIG_HOME"); !x.empty() && x[0] == '/') {
    base = x;
  } else if (std::string h = Env("HOME"); !h.empty() && h[0] == '/') {
    base = h + "/.config";
    if (RT_DirCreate(base.c_str()) != RT_OK) return ".";
  } else {
    return ".";
  }
  std::string dir = base + "/scene2qmx";
  return RT_DirCreate(dir.c_str()) == RT_OK ? dir : ".";
}
