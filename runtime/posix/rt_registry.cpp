// rt_registry.cpp (posix) - HKEY_LOCAL_MACHINE as a file-backed hive.
//
// The hive file is named by the environment variable RT_REGISTRY_FILE (default
// "registry.hive" in the current directory). Every operation first reloads the file
// when it has changed since it was last read (another process, or a test, wrote it);
// every change is saved at once by writing a temporary file beside it and renaming it
// over the old one, so a reader sees either the old hive or the new one.
//
// Key and value names compare without regard to the case of A-Z; names keep the case
// they were created with. Text format, one item per line; names and texts are bytes:
//
//   RTHIVE 1
//   key "SOFTWARE" "Ranmoor" "Version Info"     (the path from the root, one word each)
//   sz "Install Dir" "C:\\Games\\Ranmoor"        (a string value of the key above)
//   dword "Version" 258                          (a 32-bit number, decimal)
//
// Quoted words escape '\' and '"' with a backslash and every byte below 0x20 or above
// 0x7E as \xHH, so any name or text round-trips. Lines that cannot be read are skipped;
// a hive file that cannot be read at all (or is larger than 64 MiB) makes every
// registry call fail instead of being overwritten. Keys lie at most 512 levels deep, as
// on Windows; a deeper key line is left out with its values.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "rt_posix.h"

namespace {

struct Value {
  std::string name;
  uint32_t type;
  std::string data;
};

struct Key {
  std::string name;
  std::vector<std::unique_ptr<Key>> subkeys;
  std::vector<Value> values;
};

struct PKey {
  uint32_t kind;
  std::vector<std::string> path;
};

constexpr size_t kMaxHive = 64u << 20;
constexpr size_t kMaxDepth = 512;  // levels of keys below the root, as Windows allows

std::mutex g_lock;
std::unique_ptr<Key> g_root;
bool g_usable = false;
std::string g_path;
struct stat g_stat;
bool g_exists = false;
std::atomic<unsigned> g_tmpCounter{0};

bool Same(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (RT_FoldA(a[i]) != RT_FoldA(b[i])) return false;
  return true;
}

Key *Child(Key *k, const std::string &name) {
  for (auto &c : k->subkeys)
    if (Same(c->name, name)) return c.get();
  return nullptr;
}

Value *FindValue(Key *k, const std::string &name) {
  for (auto &v : k->values)
    if (Same(v.name, name)) return &v;
  return nullptr;
}

// --- text form -------------------------------------------------------------
void Quote(std::string &out, const std::string &s) {
  static const char hex[] = "0123456789ABCDEF";
  out += '"';
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c > 0x7E) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += (char)c;
    }
  }
  out += '"';
}

void Write(std::string &out, const Key *k, std::vector<const std::string *> &path) {
  if (!path.empty() || !k->values.empty()) {
    out += "key";
    for (auto *p : path) {
      out += ' ';
      Quote(out, *p);
    }
    out += '\n';
  }
  for (auto &v : k->values) {
    if (v.type == RT_REG_DWORD && v.data.size() == 4) {
      uint32_t d = RT_GetLE32((const uint8_t *)v.data.data());
      out += "dword ";
      Quote(out, v.name);
      out += ' ' + std::to_string(d) + '\n';
    } else if (v.type == RT_REG_SZ && !v.data.empty() && v.data.back() == '\0') {
      out += "sz ";
      Quote(out, v.name);
      out += ' ';
      Quote(out, v.data.substr(0, v.data.size() - 1));
      out += '\n';
    } else {  // any other type or shape: type number and the bytes as a quoted word
      out += "raw ";
      Quote(out, v.name);
      out += ' ' + std::to_string(v.type) + ' ';
      Quote(out, v.data);
      out += '\n';
    }
  }
  for (auto &c : k->subkeys) {
    path.push_back(&c->name);
    Write(out, c.get(), path);
    path.pop_back();
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = RT_FoldA(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits one line into words (bare or quoted); false when a quoted word is malformed.
bool Words(const std::string &line, std::vector<std::string> &w) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      i++;
      continue;
    }
    std::string s;
    if (line[i] == '"') {
      i++;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= line.size()) return false;
          char e = line[i++];
          if (e == 'x') {
            if (i + 2 > line.size()) return false;
            int h = HexDigit(line[i]), l = HexDigit(line[i + 1]);
            if (h < 0 || l < 0) return false;
            s += (char)(h * 16 + l);
            i += 2;
          } else {
            s += e;
          }
        } else {
          s += c;
        }
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        s += line[i++];
    }
    w.push_back(s);
  }
  return true;
}

bool ParseNumber(const std::string &s, uint32_t &v) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t x = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    x = x * 10 + (uint64_t)(c - '0');
  }
  if (x > 0xFFFFFFFFu) return false;
  v = (uint32_t)x;
  return true;
}

void SetValue(Key *k, const std::string &name, uint32_t type, const std::string &data) {
  if (Value *v = FindValue(k, name)) {
    v->type = type;
    v->data = data;
  } else {
    k->values.push_back(Value{name, type, data});
  }
}

std::string Dword(uint32_t d) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = (char)(d >> (8 * i));
  return s;
}

void Parse(const std::string &text, Key *root) {
  Key *cur = root;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    i = j + 1;
    std::vector<std::string> w;
    if (!Words(line, w) || w.empty()) continue;
    if (w[0] == "key") {
      cur = root;
      if (w.size() - 1 > kMaxDepth) {
        cur = nullptr;  // too deep: the key and its values are left out
        continue;
      }
      for (size_t n = 1; n < w.size(); n++) {
        Key *c = Child(cur, w[n]);
        if (!c) {
          cur->subkeys.push_back(std::make_unique<Key>());
          c = cur->subkeys.back().get();
          c->name = w[n];
        }
        cur = c;
      }
    } else if (!cur) {
      continue;
    } else if (w[0] == "sz" && w.size() == 3) {
      SetValue(cur, w[1], RT_REG_SZ, w[2] + '\0');
    } else if (w[0] == "dword" && w.size() == 3) {
      uint32_t d;
      if (ParseNumber(w[2], d)) SetValue(cur, w[1], RT_REG_DWORD, Dword(d));
    } else if (w[0] == "raw" && w.size() == 4) {
      uint32_t t;
      if (ParseNumber(w[2], t)) SetValue(cur, w[1], t, w[3]);
    }
  }
}

std::string HivePath() {
  const char *p = getenv("RT_REGISTRY_FILE");
  return (p && *p) ? std::string(p) : std::string("registry.hive");
}

bool SameStat(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void Load(const std::string &path) {
  g_root = std::make_unique<Key>();
  g_path = path;
  g_usable = false;
  struct stat st;
  g_exists = stat(path.c_str(), &st) == 0;
  if (!g_exists) {
    g_usable = true;  // no file yet: an empty hive
    return;
  }
  g_stat = st;
  if (!S_ISREG(st.st_mode) || (size_t)st.st_size > kMaxHive) return;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  char buf[65536];
  ssize_t n;
  bool ok = true;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    text.append(buf, (size_t)n);
    if (text.size() > kMaxHive) {
      ok = false;
      break;
    }
  }
  close(fd);
  if (!ok) return;
  Parse(text, g_root.get());
  g_usable = true;
}

// Brings the hive in memory up to date with its file; false when it cannot be used.
bool Refresh() {
  std::string path = HivePath();
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (!g_root || path != g_path || exists != g_exists || (exists && !SameStat(st, g_stat)))
    Load(path);
  return g_usable;
}

bool Save() {
  std::string text = "RTHIVE 1\n";
  std::vector<const std::string *> path;
  Write(text, g_root.get(), path);
  std::string tmp =
      g_path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(g_tmpCounter++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += (size_t)n;
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), g_path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  struct stat st;
  g_exists = stat(g_path.c_str(), &st) == 0;
  if (g_exists) g_stat = st;
  return true;
}

// After a failed save the memory copy is ahead of the file: read the file again.
RT_Result Commit() {
  if (Save()) return RT_OK;
  Load(g_path);
  return RT_ERR_REGISTRY;
}

bool SplitPath(const char *path, std::vector<std::string> &out) {
  if (!path) return false;
  std::string cur;
  for (const char *p = path;; p++) {
    if (*p == '\\' || !*p) {
      if (!cur.empty()) out.push_back(cur);
      if (cur.size() > 255) return false;
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return out.size() <= kMaxDepth;
}

Key *Resolve(const std::vector<std::string> &path) {
  Key *k = g_root.get();
  for (auto &p : path)
    if (!(k = Child(k, p))) return nullptr;
  return k;
}

PKey *AsKey(RT_Handle h) { return RT_KindOf(h) == RT_KIND_REGKEY ? (PKey *)h : nullptr; }

RT_Handle NewKey(std::vector<std::string> path) {
  PKey *k = new (std::nothrow) PKey;
  if (!k) return nullptr;
  k->kind = RT_KIND_REGKEY;
  k->path = std::move(path);
  return k;
}

// The key of an open handle, or null (bad handle, hive unusable, key deleted).
Key *Open(RT_Handle key) {
  PKey *h = AsKey(key);
  if (!h || !Refresh()) return nullptr;
  return Resolve(h->path);
}

}  // namespace

RT_Handle RT_RegCreateKey(const char *path) {
  std::vector<std::string> parts;
  if (!SplitPath(path, parts)) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  if (!Refresh()) return nullptr;
  Key *k = g_root.get();
  bool created = false;
  std::vector<std::string> stored;
  for (auto &p : parts) {
    Key *c = Child(k, p);
    if (!c) {
      k->subkeys.push_back(std::make_unique<Key>());
      c = k->subkeys.back().get();
      c->name = p;
      created = true;
    }
    stored.push_back(c->name);
    k = c;
  }
  if (created && Commit() != RT_OK) return nullptr;
  return NewKey(std::move(stored));
}

RT_Handle RT_RegOpenKey(const char *path) {
  std::vector<std::string> parts;
  if (!SplitPath(path, parts)) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  if (!Refresh() || !Resolve(parts)) return nullptr;
  return NewKey(std::move(parts));
}

RT_Result RT_RegCloseKey(RT_Handle key) {
  PKey *k = AsKey(key);
  if (!k) return RT_ERR_REGISTRY;
  k->kind = RT_KIND_DEAD;
  delete k;
  return RT_OK;
}

RT_Result RT_RegQuerySize(RT_Handle key, const char *name, uint32_t *size) {
  std::lock_guard<std::mutex> g(g_lock);
  Key *k = Open(key);
  Value *v = k ? FindValue(k, name ? name : "") : nullptr;
  if (!v || !size) return RT_ERR_REGISTRY;
  *size = (uint32_t)v->data.size();
  return RT_OK;
}

RT_Result RT_RegQuery(RT_Handle key, const char *name, void *buffer, uint32_t size) {
  std::lock_guard<std::mutex> g(g_lock);
  Key *k = Open(key);
  Value *v = k ? FindValue(k, name ? name : "") : nullptr;
  if (!v) return RT_ERR_REGISTRY;
  if (v->data.size() > size || !buffer) return RT_ERR_REGISTRY;
  RT_Copy(buffer, v->data.data(), v->data.size());
  return RT_OK;
}

RT_Result RT_RegQueryType(RT_Handle key, const char *name, uint32_t *type) {
  std::lock_guard<std::mutex> g(g_lock);
  Key *k = Open(key);
  Value *v = k ? FindValue(k, name ? name : "") : nullptr;
  if (!v || !type) return RT_ERR_REGISTRY;
  *type = v->type;
  return RT_OK;
}

RT_Result RT_RegSetString(RT_Handle key, const char *name, const char *text) {
  if (!name) return RT_ERR_ARG;
  std::lock_guard<std::mutex> g(g_lock);
  Key *k = Open(key);
  if (!k) return RT_ERR_REGISTRY;
  SetValue(k, name, RT_REG_SZ, std::string(text ? text : "") + '\0');
  return Commit();
}

RT_Result RT_RegSetDword(RT_Handle key, const char *name, uint32_t value) {
  if (!name) return RT_ERR_ARG;
  std::lock_guard<std::mutex> g(g_lock);
  Key *k = Open(key);
  if (!k) return RT_ERR_REGISTRY;
  SetValue(k, name, RT_REG_DWORD, Dword(value));
  return Commit();
}

RT_Result RT_RegDeleteKey(const char *path) {
  std::vector<std::string> parts;
  if (!SplitPath(path, parts) || parts.empty()) return RT_ERR_REGISTRY;
  std::lock_guard<std::mutex> g(g_lock);
  if (!Refresh()) return RT_ERR_REGISTRY;
  std::string last = parts.back();
  parts.pop_back();
  Key *parent = Resolve(parts);
  if (!parent) return RT_ERR_REGISTRY;
  for (size_t i = 0; i < parent->subkeys.size(); i++) {
    if (!Same(parent->subkeys[i]->name, last)) continue;
    if (!parent->subkeys[i]->subkeys.empty()) return RT_ERR_REGISTRY;
    parent->subkeys.erase(parent->subkeys.begin() + (long)i);
    return Commit();
  }
  return RT_ERR_REGISTRY;
}

// The hive file has one view; the name says so in the diagnostic log.
const char *RT_RegViewName() { return "hive file (one view)"; }
