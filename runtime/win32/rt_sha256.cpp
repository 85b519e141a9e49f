// rt_sha256.cpp (win32) - SHA-256 through CNG (bcrypt). The algorithm provider is opened
// once per hash: the state stays self-contained and a run hashes only a few thousand files.

#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include "rt.h"

struct RT_Sha256State {
  BCRYPT_ALG_HANDLE alg;
  BCRYPT_HASH_HANDLE hash;
  int failed;
};

static bool Ok(NTSTATUS status) { return status >= 0; }

RT_Sha256State *RT_Sha256Begin() {
  RT_Sha256State *s = (RT_Sha256State *)RT_AllocZero(sizeof(RT_Sha256State), "SHA-256", "RT  ");
  if (!s) return nullptr;
  // The hash object's memory is managed by CNG (pbHashObject null, Windows 7 and later).
  if (!Ok(BCryptOpenAlgorithmProvider(&s->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Ok(BCryptCreateHash(s->alg, &s->hash, nullptr, 0, nullptr, 0, 0))) {
    RT_Sha256Abort(s);
    return nullptr;
  }
  return s;
}

RT_Result RT_Sha256Add(RT_Sha256State *s, const void *data, size_t bytes) {
  if (!s || (!data && bytes)) return RT_ERR_FAIL;
  const UCHAR *p = (const UCHAR *)data;
  // BCryptHashData takes a ULONG count: feed large buffers in pieces.
  while (bytes && !s->failed) {
    ULONG piece = bytes > 0x40000000u ? 0x40000000u : (ULONG)bytes;
    if (!Ok(BCryptHashData(s->hash, (PUCHAR)p, piece, 0))) s->failed = 1;
    p += piece;
    bytes -= piece;
  }
  return s->failed ? RT_ERR_FAIL : RT_OK;
}

RT_Result RT_Sha256End(RT_Sha256State *s, uint8_t digest[RT_SHA256_BYTES]) {
  RT_Zero(digest, RT_SHA256_BYTES);
  if (!s) return RT_ERR_FAIL;
  bool ok = !s->failed && Ok(BCryptFinishHash(s->hash, digest, RT_SHA256_BYTES, 0));
  if (!ok) RT_Zero(digest, RT_SHA256_BYTES);
  RT_Sha256Abort(s);
  return ok ? RT_OK : RT_ERR_FAIL;
}

void RT_Sha256Abort(RT_Sha256State *s) {
  if (!s) return;
  if (s->hash) BCryptDestroyHash(s->hash);
  if (s->alg) BCryptCloseAlgorithmProvider(s->alg, 0);
  RT_Free(s);
}

RT_Result RT_Sha256(const void *data, size_t bytes, uint8_t digest[RT_SHA256_BYTES]) {
  RT_Sha256State *s = RT_Sha256Begin();
  if (!s) {
    RT_Zero(digest, RT_SHA256_BYTES);
    return RT_ERR_FAIL;
  }
  RT_Sha256Add(s, data, bytes);
  return RT_Sha256End(s, digest);
}
