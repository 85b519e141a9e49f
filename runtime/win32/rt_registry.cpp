// rt_registry.cpp (win32) - HKEY_LOCAL_MACHINE through advapi32. Keys are opened for
// reading and writing when allowed, else for reading only (a user without write rights
// can still read the version record).
#include <windows.h>

#include "rt_internal.h"

static HKEY Key(RT_Handle k) { return (k && k != RT_NO_HANDLE) ? (HKEY)k : nullptr; }

RT_Handle RT_RegCreateKey(const char *path) {
  if (!path) return nullptr;
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return (RT_Handle)k;
}

RT_Handle RT_RegOpenKey(const char *path) {
  if (!path) return nullptr;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, &k) == ERROR_SUCCESS)
    return (RT_Handle)k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) == ERROR_SUCCESS)
    return (RT_Handle)k;
  return nullptr;
}

RT_Result RT_RegCloseKey(RT_Handle key) {
  HKEY k = Key(key);
  return (k && RegCloseKey(k) == ERROR_SUCCESS) ? RT_OK : RT_ERR_REGISTRY;
}

RT_Result RT_RegQuerySize(RT_Handle key, const char *name, uint32_t *size) {
  HKEY k = Key(key);
  DWORD s = 0;
  if (!k || !size || RegQueryValueExA(k, name, nullptr, nullptr, nullptr, &s) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  *size = s;
  return RT_OK;
}

RT_Result RT_RegQuery(RT_Handle key, const char *name, void *buffer, uint32_t size) {
  HKEY k = Key(key);
  DWORD s = size;
  if (!k || !buffer ||
      RegQueryValueExA(k, name, nullptr, nullptr, (BYTE *)buffer, &s) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  return RT_OK;
}

RT_Result RT_RegQueryType(RT_Handle key, const char *name, uint32_t *type) {
  HKEY k = Key(key);
  DWORD t = 0;
  if (!k || !type || RegQueryValueExA(k, name, nullptr, &t, nullptr, nullptr) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  *type = t;
  return RT_OK;
}

RT_Result RT_RegSetString(RT_Handle key, const char *name, const char *text) {
  if (!name) return RT_ERR_ARG;
  HKEY k = Key(key);
  if (!text) text = "";
  if (!k ||
      RegSetValueExA(k, name, 0, REG_SZ, (const BYTE *)text, RT_StrLen(text) + 1) != ERROR_SUCCESS)
    return RT_ERR_REGISTRY;
  return RT_OK;
}

RT_Result RT_RegSetDword(RT_Handle key, const char *name, uint32_t value) {
  if (!name) return RT_ERR_ARG;
  HKEY k = Key(key);
  BYTE b[4] = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)};
  if (!k || RegSetValueExA(k, name, 0, REG_DWORD, b, 4) != ERROR_SUCCESS) return RT_ERR_REGISTRY;
  return RT_OK;
}

RT_Result RT_RegDeleteKey(const char *path) {
  if (!path || !*path) return RT_ERR_REGISTRY;
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, path) == ERROR_SUCCESS ? RT_OK : RT_ERR_REGISTRY;
}
