// ptch_verify.cpp - the manifest of the mounted patch, checked against the file list and
// against every member as the copy worker writes it.

#include "ptch_verify.h"

#include "bf.h"
#include "ml.h"
#include "pd_manifest.h"
#include "ptch_app.h"
#include "ptch_delta.h"
#include "ptch_engine.h"
#include "ptch_log.h"

// Reads the patch's manifest and tests files against it in two stages. PTCH_VerifyOpen compares it
// with the whole file list before copying; then each member goes through begin, its chunks in file
// order, and end, where size and SHA-256 must match. The state lives in statics for one member at
// a time, with s_manifest as the switch: while it is null, begin and end report success and chunks
// are ignored. A mismatch in the list leaves the manifest loaded until PTCH_VerifyClose or the
// next open.
#define PTCH_TAG "PTCH"

static PD_Manifest *s_manifest;  // null: the patch has none
static RT_Sha256State *s_hash;   // of the member in hand
static const PD_Entry *s_entry;  // its manifest entry
static uint64_t s_hashed;        // bytes of it hashed so far
static uint32_t s_verified;      // members that matched

void PTCH_SetDamaged(const char *file) {
  char16_t name[PTCH_PATH_BYTES];
  char cut[PTCH_PATH_BYTES];
  RT_StrLCpy(cut, sizeof cut, file ? file : "");
  RT_AnsiToWide(name, cut);
  const char16_t *format = ML_GetTextW(PTCH_E_DAMAGED);
  // The entry's text is used only if it is set and its format suits a single argument, since an
  // extra conversion would read an argument that was not passed.
  if (PTCH_IsSet(PTCH_E_DAMAGED) && PTCH_FormatFits(format, 1))
    PTCH_FormatEntry(g_ptch.errorText, PTCH_ERROR_CHARS, PTCH_E_DAMAGED, 1, (const char16_t *)name);
  else
    PTCH_SetErrorText(PTCH_DAMAGED_FALLBACK, name);
  PTCH_Log(u"verify: %s", g_ptch.errorText);
}

// The manifest's bytes from the mounted patch: 1 with *text (RT_Free it) and *bytes; 0
// when the patch has none (*text null); -1 when it is there but cannot be read whole or
// is larger than the parser takes.
static int ReadManifest(uint8_t **text, size_t *bytes) {
  *text = nullptr;
  *bytes = 0;
  BF_Handle file = BF_OpenEx(PD_MANIFEST_NAME, 0, 0);
  if (!file) return 0;
  uint64_t size = BF_GetSize(file);
  int result = -1;
  // An empty manifest still gets a one-byte buffer, so a null *text after this means a failed
  // allocation and nothing else; the empty text then goes to the parser.
  if (size != BF_BAD_SIZE && size <= PD_MANIFEST_MAX_BYTES) {
    *text = (uint8_t *)RT_Alloc(size ? (size_t)size : 1, "Manifest text", PTCH_TAG);
    size_t done = 0;
    while (*text && done < size) {
      uint64_t left = size - done;
      uint32_t chunk = left < PTCH_COPY_BLOCK ? (uint32_t)left : PTCH_COPY_BLOCK;
      uint32_t got = BF_Read(file, *text + done, chunk);
      // A short read leaves done below size, which keeps the result at -1.
      if (got != chunk) break;
      done += got;
    }
    if (*text && done == size) {
      *bytes = done;
      result = 1;
    }
  }
  BF_Close(file);
  if (result != 1) {
    RT_Free(*text);
    *text = nullptr;
  }
  return result;
}

int PTCH_VerifyOpen(RT_List *list, uint32_t count) {
  // Drops what an earlier run left; the 0 keeps it from logging a count of verified files.
  PTCH_VerifyClose(0);
  s_verified = 0;
  uint8_t *text;
  size_t bytes;
  int found = ReadManifest(&text, &bytes);
  if (found == 0) {
    PTCH_Log(u"verify: the patch has no manifest (%hs): its files are not verified",
             PD_MANIFEST_NAME);
    return 1;
  }
  if (found < 0) {
    PTCH_Log(u"verify: the manifest %hs cannot be read", PD_MANIFEST_NAME);
    PTCH_SetDamaged(PD_MANIFEST_NAME);
    return 0;
  }
  char why[160];
  uint32_t parsed = PD_ManifestParse(text, bytes, &s_manifest, why, sizeof why);
  RT_Free(text);
  if (parsed != PD_OK) {
    PTCH_Log(u"verify: the manifest %hs is damaged: %hs", PD_MANIFEST_NAME,
             parsed == PD_ERR_NOMEM ? "out of memory" : why);
    PTCH_SetDamaged(PD_MANIFEST_NAME);
    return 0;
  }
  // Runs from the list to the manifest only: an entry that no list item uses goes unnoticed. The
  // first mismatch ends it.
  for (uint32_t i = 0; i < count; i++) {
    uint32_t key;
    uintptr_t data;
    if (RT_ListGetAt(list, (int32_t)i, &key, &data) != RT_OK) {
      PTCH_SetDamaged(PD_MANIFEST_NAME);
      return 0;
    }
    const FileItem *item = (const FileItem *)data;
    const PD_Entry *e = PD_ManifestFind(s_manifest, item->source);
    const char *problem = !e ? "is not in the manifest"
                          : e->kind != (PTCH_DeltaIsDelta(item) ? PD_KIND_DELTA : PD_KIND_WHOLE)
                              ? "is not a whole file there"
                          : !PTCH_SamePath(e->destination, item->destination)
                              ? "has another destination there"
                          : e->size != item->size ? "has another size there"
                                                  : nullptr;
    if (problem) {
      PTCH_Log(u"verify: %hs %hs", item->source, problem);
      PTCH_SetDamaged(item->destination);
    }
    // Pairs with the RT_ListGetAt above, so it comes before the return on a problem and after the
    // last use of item.
    RT_ListRelease(list, key);
    if (problem) return 0;
  }
  PTCH_Log(
      u"verify: manifest %hs read, %u entries; every file is checked against its size "
      u"and SHA-256 before any is put in place",
      PD_MANIFEST_NAME, PD_ManifestCount(s_manifest));
  return 1;
}

int PTCH_VerifyFileBegin(const FileItem *item) {
  if (!s_manifest) return 1;
  // Discards a hash whose member was begun but not ended.
  RT_Sha256Abort(s_hash);
  s_entry = PD_ManifestFind(s_manifest, item->source);
  s_hash = RT_Sha256Begin();
  s_hashed = 0;
  if (!s_hash || !s_entry) {
    PTCH_SetErrorText(u"SHA-256 is not available: %hs cannot be verified.", item->destination);
    PTCH_Log(u"verify: %s", g_ptch.errorText);
    return 0;
  }
  return 1;
}

void PTCH_VerifyChunk(const void *data, uint32_t bytes) {
  if (!s_hash) return;
  if (RT_Sha256Add(s_hash, data, bytes) != RT_OK) {
    RT_Sha256Abort(s_hash);  // the end then fails
    s_hash = nullptr;
  }
  s_hashed += bytes;
}

int PTCH_VerifyFileEnd(const FileItem *item) {
  if (!s_manifest) return 1;
  uint8_t digest[RT_SHA256_BYTES];
  RT_Result hashed = s_hash ? RT_Sha256End(s_hash, digest) : RT_ERR_FAIL;
  // The state is spent after RT_Sha256End; clearing the pointer keeps PTCH_VerifyClose or the next
  // begin from aborting it again.
  s_hash = nullptr;
  // A hash that failed in mid-file has set s_hash to null and so arrives here as RT_ERR_FAIL. The
  // byte loop runs on only while ok holds, so it ends at the first difference.
  int ok = hashed == RT_OK && s_entry && s_hashed == s_entry->size;
  for (uint32_t i = 0; ok && i < RT_SHA256_BYTES; i++) ok = digest[i] == s_entry->sha256[i];
  if (ok) {
    s_verified++;
    return 1;
  }
  char got[2 * RT_SHA256_BYTES + 1], want[2 * RT_SHA256_BYTES + 1] = "";
  PD_HashToHex(digest, got);
  if (s_entry) PD_HashToHex(s_entry->sha256, want);
  PTCH_Log(u"verify: %hs: %llu bytes with SHA-256 %hs, the manifest has %llu bytes with %hs",
           item->source, (unsigned long long)s_hashed, hashed == RT_OK ? got : "(none)",
           (unsigned long long)(s_entry ? s_entry->size : 0), want);
  PTCH_SetDamaged(item->destination);
  return 0;
}

int PTCH_Verifying() { return s_manifest != nullptr; }

void PTCH_VerifyClose(int succeeded) {
  if (s_manifest && succeeded) PTCH_Log(u"verify: %u files verified", s_verified);
  RT_Sha256Abort(s_hash);
  s_hash = nullptr;
  // Points into the manifest freed next, so it must not outlive it.
  s_entry = nullptr;
  PD_ManifestFree(s_manifest);
  s_manifest = nullptr;
}
