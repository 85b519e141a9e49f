// Mesh conversion of geometry nodes. For now a geometry node gets its mesh object chunk
// with the transform, properties and instance chunks and no mesh chunks; the conversion
// of the triangle mesh into mesh chunks fills the object between begin and end.
#include "se_stages.h"
#include "se_walk.h"

uint32_t SE_ConvertGeometryNode(QmxExporter &exp, HostNode *node, HostObject *tri,
                                const Matrix3 &pivot) {
  (void)tri;
  (void)pivot;
  exp.Overall(nullptr, "Converting", -1);
  bool repeated = false;
  size_t start = SE_BeginMeshObject(exp, node, &repeated);
  SE_EndMeshObject(exp, start, 0);
  return 0;
}
