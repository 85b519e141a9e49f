// rt_registry.cpp (win32) - HKEY_LOCAL_MACHINE through advapi32's wide functions. Keys are
// opened for reading and writing when allowed, else for reading only (a user without
// write rights can still read the version record). Every key lies in the 32-bit view
// (KEY_WOW64_32KEY), where the game's 32-bit installer wrote its record; in a 32-bit
// program the flag changes nothing, in a 64-bit one it keeps the 64-bit view untouched.
// Key paths, value names and string values are UTF-8 texts of the program
// (RT_TextToWide); strings read come back as UTF-8.
#include <windows.h>

#include "rt_internal.h"

static const REGSAM kView = KEY_WOW64_32KEY;

static HKEY Key(RT_Handle k) { return (k && k != RT_NO_HANDLE) ? (HKEY)k : nullptr; }

static const wchar_t *W(const RT_WideArg &a) { return (const wchar_t *)a.get(); }

const char *RT_RegViewName() { return "32-bit view (KEY_WOW64_32KEY)"; }

RT_Handle RT_RegCreateKey(const char *path) {
  RT_WideArg p(path);
  if (!W(p)) return nullptr;
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(p), 0, nullptr, 0, KEY_READ | KEY_WRITE | kView,
                      nullptr, &k, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return (RT_Handle)k;
}

RT_Handle RT_RegOpenKey(const char *path) {
  RT_WideArg p(path);
  if (!W(p)) return nullptr;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(p), 0, KEY_READ | KEY_WRITE | kView, &k) == ERROR_SUCCESS)
    return (RT_Handle)k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(p), 0, KEY_READ | kView, &k) == ERROR_SUCCESS)
    return (RT_Handle)k;
  return nullptr;
}

RT_Result RT_RegCloseKey(RT_Handle key) {
  HKEY k = Key(key);
  return (k && RegCloseKey(k) == ERROR_SUCCESS) ? RT_OK : RT_ERR_REGISTRY;
}

static bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A value as the program sees it: strings as UTF-8 (with the terminator when the stored
// string has one), everything else as stored. The caller frees *data (RT_Free).
static bool ReadValue(HKEY k, const char *name, DWORD *type, uint8_t **data, uint32_t *size) {
  RT_WideArg n(name);
  if (!k || !n.ok()) return false;
  DWORD t = 0, bytes = 0;
  if (RegQueryValueExW(k, W(n), nullptr, &t, nullptr, &bytes) != ERROR_SUCCESS) return false;
  // A value may change between the calls: read again while it grows.
  for (int attempt = 0; attempt < 4; attempt++) {
    uint8_t *raw = (uint8_t *)RT_Alloc((size_t)bytes + sizeof(wchar_t), "Registry value", "RT  ");
    if (!raw) return false;
    DWORD got = bytes;
    LONG r = RegQueryValueExW(k, W(n), nullptr, &t, raw, &got);
    if (r == ERROR_MORE_DATA) {
      RT_Free(raw);
      bytes = got;
      continue;
    }
    if (r != ERROR_SUCCESS) {
      RT_Free(raw);
      return false;
    }
    *type = t;
    if (!IsText(t)) {
      *data = raw;
      *size = got;
      return true;
    }
    // UTF-16 units; the stored terminator (if any) is kept as one byte of the UTF-8 form.
    uint32_t units = got / sizeof(wchar_t);
    bool terminated = units > 0 && ((wchar_t *)raw)[units - 1] == 0;
    ((wchar_t *)raw)[units] = 0;
    char *text = RT_WideToTextAlloc((const char16_t *)raw);
    RT_Free(raw);
    if (!text) return false;
    *data = (uint8_t *)text;
    *size = RT_StrLen(text) + (terminated ? 1 : 0);
    return true;
  }
  return false;
}

RT_Result RT_RegQuerySize(RT_Handle key, const char *name, uint32_t *size) {
  DWORD t;
  uint8_t *data = nullptr;
  uint32_t n = 0;
  if (!size || !ReadValue(Key(key), name, &t, &data, &n)) return RT_ERR_REGISTRY;
  RT_Free(data);
  *size = n;
  return RT_OK;
}

RT_Result RT_RegQuery(RT_Handle key, const char *name, void *buffer, uint32_t size) {
  DWORD t;
  uint8_t *data = nullptr;
  uint32_t n = 0;
  if (!buffer || !ReadValue(Key(key), name, &t, &data, &n)) return RT_ERR_REGISTRY;
  RT_Result r = RT_ERR_REGISTRY;
  if (n <= size) {
    RT_Copy(buffer, data, n);
    r = RT_OK;
  }
  RT_Free(data);
  return r;
}

RT_Result RT_RegQueryType(RT_Handle key, const char *name, uint32_t *type) {
  HKEY k = Key(key);
  RT_WideArg n(name);
  DWORD t = 0;
  if (!k || !type || !n.ok() ||
      RegQueryValueExW(k, W(n), nullptr, &t, nullptr, nullptr) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  *type = t;
  return RT_OK;
}

RT_Result RT_RegSetString(RT_Handle key, const char *name, const char *text) {
  if (!name) return RT_ERR_ARG;
  HKEY k = Key(key);
  RT_WideArg n(name), v(text ? text : "");
  if (!k || !W(n) || !W(v)) return RT_ERR_REGISTRY;
  DWORD bytes = (DWORD)((RT_WStrLen(v.get()) + 1) * sizeof(wchar_t));
  if (RegSetValueExW(k, W(n), 0, REG_SZ, (const BYTE *)W(v), bytes) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  return RT_OK;
}

RT_Result RT_RegSetDword(RT_Handle key, const char *name, uint32_t value) {
  if (!name) return RT_ERR_ARG;
  HKEY k = Key(key);
  RT_WideArg n(name);
  BYTE b[4] = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)};
  if (!k || !W(n) || RegSetValueExW(k, W(n), 0, REG_DWORD, b, 4) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  return RT_OK;
}

RT_Result RT_RegDeleteKey(const char *path) {
  if (!path || !*path) return RT_ERR_REGISTRY;
  RT_WideArg p(path);
  if (!W(p)) return RT_ERR_REGISTRY;
  // RegDeleteKeyExW (the delete that takes a view) exists from Vista on; before that the
  // plain delete removes the key of the program's own view.
  typedef LONG(WINAPI * DeleteKeyEx)(HKEY, const wchar_t *, REGSAM, DWORD);
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  DeleteKeyEx deleteEx =
      advapi ? (DeleteKeyEx)(void *)GetProcAddress(advapi, "RegDeleteKeyExW") : nullptr;
  LONG r = deleteEx ? deleteEx(HKEY_LOCAL_MACHINE, W(p), kView, 0)
                    : RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(p));
  return r == ERROR_SUCCESS ? RT_OK : RT_ERR_REGISTRY;
}
