// The maker, product and version that every program and DLL of the Windows build carries
// in its version resource: version.rc for the programs, the plug-ins' own resource files
// for the maker's entries. Read by the resource compiler and by scripts/check-win32-files.
#ifndef PT_VERSION_H
#define PT_VERSION_H

#define PT_COMPANY "Korvane Studios"
#define PT_PRODUCT "Ranmoor"
#define PT_COPYRIGHT "Copyright (C) Korvane Studios"

#define PT_VERSION_MAJOR 1
#define PT_VERSION_MINOR 0
#define PT_VERSION_PATCH 0
#define PT_VERSION_BUILD 0

#define PT_STR_(x) #x
#define PT_STR(x) PT_STR_(x)
#define PT_VERSION_TEXT    \
  PT_STR(PT_VERSION_MAJOR) \
  "." PT_STR(PT_VERSION_MINOR) "." PT_STR(PT_VERSION_PATCH) "." PT_STR(PT_VERSION_BUILD)

#endif
