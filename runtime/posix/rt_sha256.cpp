// rt_sha256.cpp (posix) - SHA-256 through libcrypto's EVP digests.

#include <openssl/evp.h>

#include "rt.h"

// Hashes data in pieces through a libcrypto digest context kept in a heap state. Begin hands out
// the state, Add may follow repeatedly, and End or Abort frees it, so it must not be used after
// either. A failed digest update sticks in the state and makes End fail.
struct RT_Sha256State {
  EVP_MD_CTX *ctx;
  int failed;
};

RT_Sha256State *RT_Sha256Begin() {
  RT_Sha256State *s = (RT_Sha256State *)RT_AllocZero(sizeof(RT_Sha256State), "SHA-256", "RT  ");
  if (!s) return nullptr;
  s->ctx = EVP_MD_CTX_new();
  if (!s->ctx || EVP_DigestInit_ex(s->ctx, EVP_sha256(), nullptr) != 1) {
    // Abort also copes with the null context of a failed EVP_MD_CTX_new, because EVP_MD_CTX_free
    // ignores null.
    RT_Sha256Abort(s);
    return nullptr;
  }
  return s;
}

RT_Result RT_Sha256Add(RT_Sha256State *s, const void *data, size_t bytes) {
  if (!s || (!data && bytes)) return RT_ERR_FAIL;
  if (bytes && !s->failed && EVP_DigestUpdate(s->ctx, data, bytes) != 1) s->failed = 1;
  return s->failed ? RT_ERR_FAIL : RT_OK;
}

RT_Result RT_Sha256End(RT_Sha256State *s, uint8_t digest[RT_SHA256_BYTES]) {
  RT_Zero(digest, RT_SHA256_BYTES);
  if (!s) return RT_ERR_FAIL;
  unsigned int length = 0;
  int ok =
      !s->failed && EVP_DigestFinal_ex(s->ctx, digest, &length) == 1 && length == RT_SHA256_BYTES;
  // A failed final step may have left bytes behind, so the caller gets zeros with the error.
  if (!ok) RT_Zero(digest, RT_SHA256_BYTES);
  RT_Sha256Abort(s);
  return ok ? RT_OK : RT_ERR_FAIL;
}

void RT_Sha256Abort(RT_Sha256State *s) {
  if (!s) return;
  EVP_MD_CTX_free(s->ctx);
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
