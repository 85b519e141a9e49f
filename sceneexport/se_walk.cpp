// Scene walk and node records. The preliminary pass sees every node; the export walk
// writes node chunks depth first and withdraws the record of a node whose kind the format
// has no content for, handing its children to the parent so the file stays consistent.
#include "se_walk.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "qmx_format.h"
#include "se_mesh.h"
#include "se_stages.h"

// Visits parents before children. The first node that refers to an object adds an entry with
// number 0, and only a second one gives it a number, the highest so far plus one. For nodes
// referring to A, B, A, B, A the entries start at 0, then A becomes 1 and B becomes 2, and the
// last A changes nothing. So 0 means the object has one user.
void SE_PreliminaryPass(QmxExporter &exp, HostNode *node) {
  if (!node) return;
  exp.nodeCounter++;
  uint32_t next = 1;
  for (const QmxInstance &e : exp.instances)
    if (e.number >= next) next = e.number + 1;
  uintptr_t ref = node->GetObjectRef();
  bool found = false;
  for (QmxInstance &e : exp.instances)
    if (e.ref == ref) {
      if (e.number == 0) e.number = next;
      found = true;
      break;
    }
  if (!found) exp.instances.push_back({ref, 0, false});
  // Materials are collected per node without looking for duplicates: two geometry nodes with the
  // same material give two entries.
  HostObject *obj = node->EvalWorldState(0);
  if (obj && obj->SuperClassID() == kGeomObjectClass)
    if (HostMtl *m = node->GetMtl()) exp.materials.push_back({node, m});
  for (int i = 0; i < node->NumberOfChildren(); i++) SE_PreliminaryPass(exp, node->GetChildNode(i));
}

// These matrix steps do not commute, so their order is part of the result.
Matrix3 SE_PivotMatrix(HostNode *node) {
  Matrix3 piv;
  piv.IdentityMatrix();
  piv.PreTranslate(node->GetObjOffsetPos());
  piv.PreRotateMatrix(QuatToMatrix(node->GetObjOffsetRot()));
  piv.ApplyScaling(node->GetObjOffsetScale());
  return piv;
}

// Translation and Euler angles (order XYZ) of a world matrix.
static void Decompose(const Matrix3 &tm, AffineParts *parts, float ang[3]) {
  // The quaternion is normalized in place before the angles are taken, so the caller's parts hold
  // the normalized one too.
  decomp_affine(tm, parts);
  parts->q.Normalize();
  QuatToEuler(parts->q, ang);
}

uint32_t SE_WriteTransform(QmxExporter &exp, HostNode *node, size_t at) {
  Matrix3 tm = node->GetNodeTM(0);
  AffineParts ap;
  float ang[3];
  Decompose(tm, &ap, ang);
  uint8_t *p = exp.image.Span(at, kQmxTransformSize);
  // Without a span nothing is written, yet the size returned is the same. Callers step over the
  // chunk themselves, so the offsets after it do not shift.
  if (!p) return kQmxTransformSize;
  RT_PutLE32(p, QMX_TRANSFORM);
  RT_PutLE32(p + 4, kQmxTransformSize);
  float v[9] = {ap.t.x, ap.t.y, ap.t.z, ang[0], ang[1], ang[2], ap.k.x, ap.k.y, ap.k.z};
  for (int i = 0; i < 9; i++) QMX_PutF32(p + 8 + 4 * i, v[i]);
  // The matrix follows 8 header bytes and nine floats, 8 + 36 = 44. Its three-component rows are
  // filled up to four with 0, 0, 0, 1, and the 64 bytes end the chunk at 108.
  for (int r = 0; r < 4; r++) {
    Point3 row = tm.GetRow(r);
    float w = r == 3 ? 1.0f : 0.0f;
    float m4[4] = {row.x, row.y, row.z, w};
    for (int c = 0; c < 4; c++) QMX_PutF32(p + 44 + 16 * r + 4 * c, m4[c]);
  }
  return kQmxTransformSize;
}

uint32_t SE_WriteProperties(QmxExporter &exp, HostNode *node) {
  const char *text = node->GetUserPropBuffer();
  if (!text) text = "";
  // The length counts the terminating zero, so a node with no property text has length 1 and a
  // chunk size of 13.
  uint32_t len = uint32_t(std::strlen(text) + 1);
  exp.image.Put32(QMX_PROPERTIES);
  exp.image.Put32(12 + len);
  exp.image.Put32(len);
  exp.image.PutString(text);
  return 12 + len;
}

// Relies on the numbers given by SE_PreliminaryPass. The first node to get here with a shared
// object marks it written and carries the geometry; later ones find the mark and are repeated. An
// object with number 0 gets no instance chunk.
size_t SE_BeginMeshObject(QmxExporter &exp, HostNode *node, bool *repeated) {
  uint32_t number = 0;
  *repeated = false;
  uintptr_t ref = node->GetObjectRef();
  for (QmxInstance &e : exp.instances)
    if (e.ref == ref) {
      if (e.number > 0) {
        number = e.number;
        if (e.written)
          *repeated = true;
        else
          e.written = true;
      }
      break;
    }
  size_t start = exp.image.Tell();
  exp.image.Put32(QMX_MESH_OBJECT);
  // Size and mesh count stay zero until SE_EndMeshObject stores them at start + 4 and start + 8.
  exp.image.Put32(0);
  exp.image.Put32(0);
  SE_WriteTransform(exp, node, exp.image.Tell());
  exp.image.Seek(exp.image.Tell() + kQmxTransformSize);
  SE_WriteProperties(exp, node);
  if (number > 0) {
    exp.image.Put32(QMX_INSTANCE);
    exp.image.Put32(kQmxInstanceSize);
    exp.image.Put32(number);
  }
  return start;
}

void SE_EndMeshObject(QmxExporter &exp, size_t start, uint32_t meshCount) {
  // The size runs from start to the current write offset, so call this only when the offset stands
  // at the end of the chunk.
  exp.image.Put32At(start + 4, uint32_t(exp.image.Tell() - start));
  exp.image.Put32At(start + 8, meshCount);
}

static void WriteCamera(QmxExporter &exp, HostNode *node, HostObject *obj) {
  AffineParts ap;
  float ang[3];
  // Position and angles come from the node's world matrix at time 0; the camera state supplies
  // only the field of view.
  Decompose(node->GetNodeTM(0), &ap, ang);
  CameraState cs;
  cs.size = 40;
  obj->EvalCameraState(0, &cs);
  exp.image.Put32(QMX_CAMERA);
  exp.image.Put32(kQmxCameraSize);
  exp.image.PutF32(cs.fov);
  exp.image.PutF32(ap.t.x), exp.image.PutF32(ap.t.y), exp.image.PutF32(ap.t.z);
  for (float a : ang) exp.image.PutF32(a);
}

static void WriteHelper(QmxExporter &exp, HostNode *node, HostObject *obj) {
  SE_WriteTransform(exp, node, exp.image.Tell());
  exp.image.Seek(exp.image.Tell() + kQmxTransformSize);
  SE_WriteProperties(exp, node);
  Box3 box;
  obj->GetDeformBBox(0, &box);
  // Only the extent is kept, not where the box lies: corners (-1, 0, 2) and (3, 5, 2) give 4, 5,
  // 0.
  Point3 ext = box.pmax - box.pmin;
  exp.image.Put32(QMX_BOX);
  exp.image.Put32(kQmxBoxSize);
  exp.image.PutF32(ext.x), exp.image.PutF32(ext.y), exp.image.PutF32(ext.z);
}

// Releases a triangle object that the conversion made for the export.
static void ReleaseTri(HostObject *obj, HostObject *tri) {
  // The conversion may hand back the object itself, which must not be deleted here.
  if (tri && tri != obj) tri->DeleteThis();
}

uint32_t SE_WalkNode(QmxExporter &exp, HostNode *node) {
  if (!node) return 0;
  // An unselected node takes its whole subtree with it, even selected children.
  if (exp.selectedOnly && !node->Selected()) return 0;
  // After an abort the remaining calls return 0, while the callers still store their sizes and
  // counts, so records already begun are closed properly.
  if (exp.CheckAbort()) return 0;
  const char *name = node->GetName() ? node->GetName() : "";
  HostObject *obj = node->EvalWorldState(0);
  uint32_t kind = obj ? obj->SuperClassID() : 0;
  HostObject *tri = nullptr;
  if (obj && kind == kGeomObjectClass) {
    if (obj->CanConvertToType(kTriObjectClass)) tri = obj->ConvertToType(0, kTriObjectClass);
    HostMesh *mesh = tri ? tri->GetMesh() : nullptr;
    // Tested before the node header is written, so there is nothing to take back on this path.
    if (!mesh || mesh->getNumFaces() <= 0 || mesh->getNumVerts() <= 0) {
      if (node->GetMtl()) {
        std::string msg = "The object ";
        msg += name;
        msg += " doesn't have a mesh, but does have a material!";
        exp.Message(msg.c_str(), "Max || Graphic error", kMbOk);
      }
      ReleaseTri(obj, tri);
      return 0;
    }
  }

  exp.nodeCounter++;
  size_t start = exp.image.Tell();
  uint32_t len = uint32_t(std::strlen(name) + 1);
  exp.image.Put32(QMX_NODE);
  exp.image.Put32(0);
  exp.image.Put32(0);
  exp.image.Put32(len);
  exp.image.PutString(name);
  exp.Overall(name, "Header", exp.progressPosition);
  exp.progressPosition++;

  bool withdrawn = false;
  if (!obj) {
    // No object: the node keeps its header and name.
  } else if (kind == kGeomObjectClass) {
    uint32_t rc = SE_ConvertGeometryNode(exp, node, tri, SE_PivotMatrix(node));
    ReleaseTri(obj, tri);
    if (rc == kSE_NoWorkMesh) {
      // No working buffer (the message is shown): the node and its subtree are left out.
      exp.image.Seek(start);
      return 0;
    }
  } else if (kind == kCameraClass) {
    WriteCamera(exp, node, obj);
  } else if (kind == kHelperClass) {
    WriteHelper(exp, node, obj);
  } else {
    withdrawn = true;
    // Going back to the start lets the children's records overwrite this node's header.
    exp.image.Seek(start);
    if (kind == kShapeClass && !exp.shapeWarned) {
      exp.shapeWarned = true;
      exp.Message("You have some Shape(s) in the scene. Please delete or convert it.", "User Error",
                  kMbIconError | kMbTopmost | kMbForeground, false);
    }
  }

  uint32_t children = 0;
  for (int i = 0; i < node->NumberOfChildren(); i++)
    if (HostNode *c = node->GetChildNode(i)) children += SE_WalkNode(exp, c);
  // A withdrawn node with two exported children returns 2, which its parent adds to its own count.
  if (withdrawn) return children;  // the children now stand in the parent's place
  exp.image.Put32At(start + 8, children);
  // Stored after the children are written, because the size covers the whole subtree.
  exp.image.Put32At(start + 4, uint32_t(exp.image.Tell() - start));
  return 1;
}
