// Fuzz target: the JSON scene loader of the in-memory host, then an export-free walk of
// what it loaded (every node, object and mesh query).
#include <cstdint>
#include <string>

#include "memhost/memhost.h"

static void Visit(HostNode *n, int depth) {
  if (!n || depth > 300) return;
  if (HostObject *o = n->EvalWorldState(0)) {
    if (o->CanConvertToType(kTriObjectClass)) {
      HostObject *t = o->ConvertToType(0, kTriObjectClass);
      if (HostMesh *m = t ? t->GetMesh() : nullptr) m->buildNormals();
      if (t && t != o) t->DeleteThis();
    }
  }
  n->GetObjectTM(0);
  for (int i = 0; i < n->NumberOfChildren(); i++) Visit(n->GetChildNode(i), depth + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemHost host;
  MemSystem sys;
  std::string error;
  if (MEM_LoadScene(std::string(reinterpret_cast<const char *>(data), size), &host, &sys, &error)) {
    Visit(host.GetRootNode(), 0);
    int dib = 0;
    if (host.viewport.getDIB(nullptr, &dib) && dib > 0) {
      std::string buf(size_t(dib), '\0');
      host.viewport.getDIB(reinterpret_cast<uint8_t *>(buf.data()), &dib);
    }
  }
  return 0;
}
