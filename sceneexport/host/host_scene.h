// The modelling host's scene as the export core sees it: the main interface, nodes,
// objects with their super class, the triangle object and its mesh, and the active
// viewport's image. Every operation the export needs is declared here in our words; the
// plug-in shells implement them over the real host, memhost/ over an in-memory scene.
//
// Ownership: nodes, objects, meshes, materials and viewports belong to the host. The one
// exception is a triangle object that ConvertToType made for the caller (a result other
// than the object converted): the caller releases it with DeleteThis.
#pragma once

#include <cstdint>

#include "host_math.h"
#include "host_mtl.h"

// Super class ids of objects.
enum : uint32_t {
  kGeomObjectClass = 0x10,
  kCameraClass = 0x20,
  kLightClass = 0x30,
  kShapeClass = 0x40,
  kHelperClass = 0x50,
};

// Host directory numbers (GetDir).
enum : int { kPlugCfgDir = 9 };

// Axis-aligned box: minimum and maximum corner.
struct Box3 {
  Point3 pmin, pmax;
};

// State of a camera at a time. size holds the record's own size (40 bytes in the host).
struct CameraState {
  uint32_t size = 40;
  float fov = 0;  // field of view in radians
};

// One triangle: three vertex indexes, smoothing group bits, flags (material id in the
// upper 16 bits).
struct HostFace {
  uint32_t v[3] = {0, 0, 0};
  uint32_t smGroup = 0;
  uint32_t flags = 0;
  uint32_t getMatID() const { return flags >> 16; }
};

// Three texture vertex indexes of a face in a map channel.
struct HostTVFace {
  uint32_t t[3] = {0, 0, 0};
};

// One normal of a render vertex with the smoothing groups it was built for.
struct HostRNormal {
  Point3 normal;
  uint32_t smGroup = 0;
};

class HostMesh {
 public:
  virtual ~HostMesh() = default;
  virtual int getNumFaces() = 0;
  virtual int getNumVerts() = 0;
  // Face i and vertex i; out of range gives an empty face or (0, 0, 0).
  virtual HostFace GetFace(int i) = 0;
  virtual Point3 getVert(int i) = 0;
  // Builds face normals and the render vertices' normals from the smoothing groups.
  virtual void buildNormals() = 0;
  // Unit normal of face i (after buildNormals).
  virtual Point3 getFaceNormal(int i) = 0;
  // Render vertex i: 1 and the normal when it has an explicitly specified normal.
  virtual int GetRVertSpecified(int i, Point3 *normal) = 0;
  // Render vertex i: number of normals and normal k with its smoothing groups.
  virtual int GetRVertNormalCount(int i) = 0;
  virtual HostRNormal GetRVertNormal(int i, int k) = 0;
  // Map channel ch: texture faces (one per face) and texture vertices, or null when the
  // channel is missing; NumMapVerts gives the number of texture vertices.
  virtual const HostTVFace *mapFaces(int ch) = 0;
  virtual const Point3 *mapVerts(int ch) = 0;
  virtual int getNumMapVerts(int ch) = 0;
};

class HostObject {
 public:
  virtual ~HostObject() = default;
  // Super class id: 0x10 geometry, 0x20 camera, 0x30 light, 0x40 shape, 0x50 helper.
  virtual uint32_t SuperClassID() = 0;
  // 1 when the object can be converted to the class (the triangle object, kTriObjectClass).
  virtual int CanConvertToType(ClassId cls) = 0;
  // The object converted at time t, or null. The result is this object when it already is
  // of the class; otherwise a new object that the caller releases with DeleteThis.
  virtual HostObject *ConvertToType(int t, ClassId cls) = 0;
  // Triangle objects: their mesh; null for every other object.
  virtual HostMesh *GetMesh() = 0;
  // Releases an object that ConvertToType made for the caller.
  virtual void DeleteThis() = 0;
  // Bounding box of the deformed object at time t, no matrix, whole object.
  virtual void GetDeformBBox(int t, Box3 *box) = 0;
  // Cameras: fills the state at time t and returns 1; other objects return 0.
  virtual int EvalCameraState(int t, CameraState *cs) = 0;
};

class HostNode {
 public:
  virtual ~HostNode() = default;
  virtual int NumberOfChildren() = 0;
  // Child i in the host's order, or null when out of range.
  virtual HostNode *GetChildNode(int i) = 0;
  // Zero-terminated name (never null).
  virtual const char *GetName() = 0;
  // Non-zero when the node is selected.
  virtual int Selected() = 0;
  // Object of the node evaluated at time t (hidden nodes included), or null.
  virtual HostObject *EvalWorldState(int t) = 0;
  // Material of the node, or null.
  virtual HostMtl *GetMtl() = 0;
  // The object the node instances: the same value for every node that shares it.
  virtual uintptr_t GetObjectRef() = 0;
  // World matrix of the node at time t.
  virtual Matrix3 GetNodeTM(int t) = 0;
  // Matrix of the node's object at time t (object offset and node matrix).
  virtual Matrix3 GetObjectTM(int t) = 0;
  // Matrix that takes the object's vertices to world space after space warps.
  virtual Matrix3 GetObjTMAfterWSM(int t) = 0;
  // The object offset: position, rotation and scale of the object against the node.
  virtual Point3 GetObjOffsetPos() = 0;
  virtual Quat GetObjOffsetRot() = 0;
  virtual ScaleValue GetObjOffsetScale() = 0;
  // User-defined properties text, lines separated by CR LF (never null).
  virtual const char *GetUserPropBuffer() = 0;
};

// The graphics window of a viewport.
class HostGraphicsWindow {
 public:
  virtual ~HostGraphicsWindow() = default;
  // Name of the display driver (never null).
  virtual const char *getDriverString() = 0;
  // With buf null: sets *size to the image size in bytes (40-byte bitmap info header and
  // pixels). With buf: copies the image into buf when *size is large enough. 1 on success.
  virtual int getDIB(uint8_t *buf, int *size) = 0;
};

class HostViewport {
 public:
  virtual ~HostViewport() = default;
  virtual HostGraphicsWindow *getGW() = 0;
};

class HostPanels;

// The host's main interface for one export.
class HostInterface {
 public:
  virtual ~HostInterface() = default;
  // The host's main window (owner of messages and dialogs).
  virtual uintptr_t GetMAXHWnd() = 0;
  virtual HostNode *GetRootNode() = 0;
  // Directory by number (kPlugCfgDir ...), never null.
  virtual const char *GetDir(int which) = 0;
  // Version number of the host program.
  virtual uint32_t Get3DSMAXVersion() = 0;
  // The active viewport, released with ReleaseViewport; null when there is none.
  virtual HostViewport *GetActiveViewport() = 0;
  virtual void ReleaseViewport(HostViewport *vp) = 0;
  // Rollup pages and custom controls of the command panel (the utility's panel); null when
  // the host offers none.
  virtual HostPanels *GetPanels() { return nullptr; }
};
