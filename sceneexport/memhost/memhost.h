// The in-memory host: a complete implementation of the host layer over a scene held in
// memory. Tests build scenes in code (MemHost::AddNode and friends); the tools fill one
// from a JSON scene file (MEM_LoadScene, format in docs/scene-format.md).
//
// The host owns every node, object, material and texture it makes; pointers stay valid
// for the host's life. Message boxes are recorded in MemSystem::boxes and answered from
// MemSystem::answers (then the default answer).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_plugin.h"
#include "host/host_scene.h"
#include "host/host_system.h"

class MemParamBlock : public HostParamBlock {
 public:
  struct Param {
    std::string name;
    int id = 0;
    HostParamType type = HostParamType::Int;
    int i = 0;
    float f = 0;
    std::string s;
    bool hasText = true;
    std::vector<int> table;
  };
  // Adds a parameter with the next id (or the id given); returns it for filling.
  Param &Add(const std::string &name, HostParamType type, int id = -1);
  std::vector<Param> params;

  int NumParams() override;
  const char *GetParamName(int i) override;
  int GetParamId(int i) override;
  HostParamType GetParamType(int id) override;
  int GetInt(int id, int t, int tab) override;
  float GetFloat(int id, int t, int tab) override;
  const char *GetStr(int id, int t, int tab) override;

 private:
  const Param *Find(int id) const;
};

class MemUVGen : public HostUVGen {
 public:
  int axis = 0;
  float blurOffset = 0;
  int GetAxis() override { return axis; }
  float GetBlurOffset(int) override { return blurOffset; }
};

class MemTexmap : public HostTexmap {
 public:
  ClassId cls = kBitmapTexClass;
  std::string name;
  uint32_t tiling = kTileUWrap | kTileVWrap;
  int channel = 1;
  bool hasUVGen = true;
  MemUVGen uvgen;
  std::string mapName;  // bitmap path
  MemParamBlock crop;   // ids 0..3 U, V, W, H (reals), 6 apply (integer)
  MemTexmap();
  // Sets the cropping values.
  void SetCrop(int apply, float u, float v, float w, float h);

  ClassId ClassID() override { return cls; }
  const char *GetName() override { return name.c_str(); }
  uint32_t GetTextureTiling() override { return tiling; }
  int GetMapChannel() override { return channel; }
  HostUVGen *GetTheUVGen() override { return hasUVGen ? &uvgen : nullptr; }
  const char *GetMapName() override;
  HostUVGen *GetUVGen() override;
  HostParamBlock *GetCropBlock() override;
};

class MemMtl : public HostMtl {
 public:
  struct Slot {
    MemTexmap *map = nullptr;
    int enabled = 1;
    float amount = 1;
  };
  ClassId cls = kStandardMtlClass;
  std::string name;
  std::vector<MemMtl *> subs;  // null entries are empty slots
  Slot slots[20];
  int twoSided = 0, wire = 0;
  std::vector<MemParamBlock *> blocks;
  MemMtl *ref0 = nullptr;

  ClassId ClassID() override { return cls; }
  const char *GetName() override { return name.c_str(); }
  int NumSubMtls() override { return int(subs.size()); }
  HostMtl *GetSubMtl(int i) override;
  HostTexmap *GetSubTexmap(int slot) override;
  int MapEnabled(int slot) override;
  float GetTexmapAmt(int slot, int t) override;
  int GetTwoSided() override { return twoSided; }
  int GetWire() override { return wire; }
  int NumParamBlocks() override { return int(blocks.size()); }
  HostParamBlock *GetParamBlock(int i) override;
  HostMtl *GetReference(int i) override;
};

// Specified vertex normals by vertex index, held densely (a flag and a normal per vertex
// up to the highest index set); read like a map from index to normal.
class MemNormals {
 public:
  // The normal of vertex i (i >= 0), made (zero) when not set.
  Point3 &operator[](int i);
  // The normal of vertex i, or null when not set.
  const Point3 *Find(int i) const {
    return i >= 0 && size_t(i) < has_.size() && has_[size_t(i)] ? &n_[size_t(i)] : nullptr;
  }
  size_t count(int i) const { return Find(i) ? 1 : 0; }
  size_t size() const { return set_; }
  bool empty() const { return set_ == 0; }
  void clear();
  // Reserves room for vertices 0 to n - 1.
  void reserve(size_t n);

  // The set entries in index order, as (index, normal) pairs.
  class const_iterator {
   public:
    const_iterator(const MemNormals *m, size_t i) : m_(m), i_(i) { Skip(); }
    std::pair<int, Point3> operator*() const { return {int(i_), m_->n_[i_]}; }
    const_iterator &operator++() {
      i_++;
      Skip();
      return *this;
    }
    bool operator!=(const const_iterator &o) const { return i_ != o.i_; }
    bool operator==(const const_iterator &o) const { return i_ == o.i_; }

   private:
    void Skip() {
      while (i_ < m_->has_.size() && !m_->has_[i_]) i_++;
    }
    const MemNormals *m_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, has_.size()}; }

 private:
  std::vector<Point3> n_;
  std::vector<uint8_t> has_;
  size_t set_ = 0;
};

class MemMesh : public HostMesh {
 public:
  struct Channel {
    std::vector<Point3> verts;
    std::vector<HostTVFace> faces;
  };
  std::vector<Point3> verts;
  std::vector<HostFace> faces;
  MemNormals explicitNormals;  // vertex index -> specified normal
  std::map<int, Channel> channels;

  // Adds a face with smoothing groups and material id.
  void AddFace(uint32_t a, uint32_t b, uint32_t c, uint32_t smGroup = 1, uint32_t matId = 0);

  int getNumFaces() override { return int(faces.size()); }
  int getNumVerts() override { return int(verts.size()); }
  HostFace GetFace(int i) override;
  Point3 getVert(int i) override;
  // The face and render vertex normals are worked out when first asked for, from the
  // mesh as it is then (nothing changes a mesh between the build and the reads).
  void buildNormals() override;
  // Frees what buildNormals made (the face and render vertex normals).
  void ReleaseNormals();
  Point3 getFaceNormal(int i) override;
  int GetRVertSpecified(int i, Point3 *normal) override;
  int GetRVertNormalCount(int i) override;
  HostRNormal GetRVertNormal(int i, int k) override;
  const HostTVFace *mapFaces(int ch) override;
  const Point3 *mapVerts(int ch) override;
  int getNumMapVerts(int ch) override;

 private:
  void MakeNormals();
  bool pending_ = false;  // built but not yet worked out
  std::vector<Point3> faceNormals_;
  std::vector<std::vector<HostRNormal>> rverts_;
};

class MemHost;

// Object kinds: a geometry object is a triangle object itself (form Tri), converts to a
// new triangle object (Convertible) or cannot be converted (NoMesh).
class MemObject : public HostObject {
 public:
  enum class Form { Tri, Convertible, NoMesh };
  MemHost *host = nullptr;
  std::string name;
  uint32_t superClass = kGeomObjectClass;
  Form form = Form::Convertible;
  MemMesh mesh;
  Box3 box;
  float fov = 0.785398f;
  bool isCopy = false;

  uint32_t SuperClassID() override { return superClass; }
  int CanConvertToType(ClassId cls) override;
  HostObject *ConvertToType(int t, ClassId cls) override;
  HostMesh *GetMesh() override;
  void DeleteThis() override;
  void GetDeformBBox(int t, Box3 *b) override { *b = box; }
  int EvalCameraState(int t, CameraState *cs) override;

 private:
  MemMesh *meshOf_ = nullptr;  // a triangle object made by conversion: the source's mesh
};

class MemNode : public HostNode {
 public:
  std::string name;
  MemNode *parent = nullptr;
  std::vector<MemNode *> children;
  int selected = 0;
  MemObject *object = nullptr;
  MemMtl *mtl = nullptr;
  Matrix3 nodeTM;
  bool hasObjectTM = false, hasAfterWSM = false;
  Matrix3 objectTM, afterWSM;  // used when set; else derived (docs/scene-format.md)
  Point3 offsetPos;
  Quat offsetRot;
  ScaleValue offsetScale;
  std::string props;

  int NumberOfChildren() override { return int(children.size()); }
  HostNode *GetChildNode(int i) override;
  const char *GetName() override { return name.c_str(); }
  int Selected() override { return selected; }
  HostObject *EvalWorldState(int t) override { return object; }
  HostMtl *GetMtl() override { return mtl; }
  uintptr_t GetObjectRef() override { return reinterpret_cast<uintptr_t>(object); }
  Matrix3 GetNodeTM(int t) override { return nodeTM; }
  Matrix3 GetObjectTM(int t) override;
  Matrix3 GetObjTMAfterWSM(int t) override;
  Point3 GetObjOffsetPos() override { return offsetPos; }
  Quat GetObjOffsetRot() override { return offsetRot; }
  ScaleValue GetObjOffsetScale() override { return offsetScale; }
  const char *GetUserPropBuffer() override { return props.c_str(); }
};

// The active viewport's image: pixels top row first, 0xRRGGBB each.
class MemViewport : public HostViewport, public HostGraphicsWindow {
 public:
  std::string driver = "Direct3D";
  int width = 0, height = 0, bpp = 32;
  std::vector<uint32_t> pixels;

  HostGraphicsWindow *getGW() override { return this; }
  const char *getDriverString() override { return driver.c_str(); }
  int getDIB(uint8_t *buf, int *size) override;
};

class MemSystem : public HostSystem {
 public:
  struct Box {
    uintptr_t owner;
    std::string text, caption;
    uint32_t style;
  };
  std::string computer = "STUDIO", user = "artist";
  std::vector<Box> boxes;
  std::deque<int> answers;
  // Answer when answers is empty (0: Yes for a Yes/No box, OK otherwise).
  int defaultAnswer = 0;
  // Called for every box (the tools print it); may give the answer (0 for none).
  std::function<int(const Box &)> onBox;

  // ChooseFile answers with chosenFile (cancelled when empty); directories and commands
  // are recorded. FullPath puts a relative path below currentDir the way Windows does; a
  // command whose program is in missingPrograms cannot be started.
  std::string chosenFile;
  std::string currentDir;
  std::vector<std::string> commands;
  std::vector<std::string> commandDirs;  // currentDir at each command
  std::vector<std::string> missingPrograms;

  int ShowMessageBox(uintptr_t owner, const char *text, const char *caption,
                     uint32_t style) override;
  std::string ComputerName() override { return computer; }
  std::string UserName() override { return user; }
  int ChooseFile(uintptr_t owner, const char *title, const char *initialDir,
                 const char *const *filters, int filterPairs, const char *defExt,
                 std::string *path) override;
  std::string CurrentDir() override { return currentDir; }
  int SetCurrentDir(const char *path) override;
  std::string FullPath(const char *path) override;
  int RunCommand(const char *commandLine) override;
};

// Rollup pages and custom edit controls in memory: each page has its edits by id.
class MemPanels : public HostPanels, public HostUtil {
 public:
  class Edit : public HostCustEdit {
   public:
    std::string text;
    int wantReturn = 0;
    void GetText(char *buf, int size) override;
    void SetText(const char *t) override { text = t ? t : ""; }
    void WantReturn(int yes) override { wantReturn = yes; }
  };
  struct Page {
    uintptr_t window;
    int dialogId;
    std::string title;
    std::map<int, Edit> edits;
  };
  std::vector<Page> pages;
  int editsOut = 0;
  int closed = 0;

  uintptr_t AddRollupPage(uintptr_t module, int dialogId, uintptr_t proc, const char *title,
                          uintptr_t param, uint32_t flags, int category) override;
  void DeleteRollupPage(uintptr_t window) override;
  HostCustEdit *GetICustEdit(uintptr_t page, int controlId) override;
  void ReleaseICustEdit(HostCustEdit *edit) override;
  void CloseUtility() override { closed++; }
  Page *FindPage(uintptr_t window);

 private:
  uintptr_t next_ = 0x20000;
};

class MemHost : public HostInterface {
 public:
  MemHost();
  ~MemHost() override;

  // Makes a node below parent (the root when null) and returns it.
  MemNode *AddNode(const std::string &name, MemNode *parent = nullptr);
  MemObject *AddObject(uint32_t superClass, const std::string &name = "");
  MemMtl *AddMtl(const std::string &name, ClassId cls = kStandardMtlClass);
  MemTexmap *AddTexmap(const std::string &name, const std::string &mapName = "");
  MemParamBlock *AddParamBlock();
  MemNode *Root() { return root_; }

  uintptr_t mainWindow = 0x10001;
  std::map<int, std::string> dirs;
  uint32_t version = 3100;
  bool hasViewport = true;
  MemViewport viewport;
  int viewportsOut = 0;  // viewports handed out and not yet released
  int liveCopies = 0;    // triangle objects made by conversion and not yet released
  MemPanels panels;      // what GetPanels answers

  uintptr_t GetMAXHWnd() override { return mainWindow; }
  HostNode *GetRootNode() override { return root_; }
  const char *GetDir(int which) override;
  uint32_t Get3DSMAXVersion() override { return version; }
  HostViewport *GetActiveViewport() override;
  void ReleaseViewport(HostViewport *vp) override;
  HostPanels *GetPanels() override { return &panels; }

 private:
  friend class MemObject;
  MemNode *root_;
  std::vector<std::unique_ptr<MemNode>> nodes_;
  std::vector<std::unique_ptr<MemObject>> objects_;
  std::vector<std::unique_ptr<MemMtl>> mtls_;
  std::vector<std::unique_ptr<MemTexmap>> maps_;
  std::vector<std::unique_ptr<MemParamBlock>> blocks_;
  std::string emptyDir_;
};

// Fills host (a fresh MemHost) and sys from a JSON scene text. Returns 1; 0 with a
// message in *error (naming the place in the scene) when the text is not a valid scene.
int MEM_LoadScene(const std::string &text, MemHost *host, MemSystem *sys, std::string *error);
