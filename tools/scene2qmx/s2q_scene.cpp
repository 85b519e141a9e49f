// assimp scene -> in-memory host. Each assimp node becomes a host node with its world
// matrix; its meshes (assimp splits a mesh by material) are joined into one object whose
// faces carry material ids into a multi/sub-object material, and nodes that list the same
// meshes share that object. Cameras and lights take the node of their name; nodes without
// content become helpers. Axis and unit mapping in s2q_scene.h.
#include "s2q_scene.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "s2q_join.h"
#include "s2q_normals.h"

namespace {

constexpr int kMaxChannels = 8;     // assimp's texture coordinate sets
constexpr int kThumbSource = 128;   // viewport picture size (the thumbnail is 64 x 64)
constexpr float kSmoothAngle = 80;  // degrees, for files without normals

std::string NameOr(const char *name, const char *fallback) {
  return name && *name ? name : fallback;
}

bool Finite(const Point3 &p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Row-vector matrix of an assimp (column-vector) matrix.
Matrix3 FromAi(const aiMatrix4x4 &m) {
  return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
                 Point3(m.a4, m.b4, m.c4));
}

// Smoothing groups for the smooth faces (group 1 so far) of a mesh whose vertices all have
// explicit normals: faces joined by corners at one position with one normal form a smooth
// region; regions that meet at a position with different normals (a hard edge) get
// different group bits, chosen greedily from the 32 there are. The corners are grouped by
// position with a hash table, each position's corners in face order; the regions and bits
// do not depend on the order in which positions are visited.
void AssignSmoothingGroups(MemMesh *mesh, const std::vector<Point3> &normals) {
  const size_t nf = mesh->faces.size();
  std::vector<uint32_t> parent(nf);
  for (size_t f = 0; f < nf; f++) parent[f] = uint32_t(f);
  auto root = [&](uint32_t f) {
    while (parent[f] != f) f = parent[f] = parent[parent[f]];
    return f;
  };
  // Position of each corner of a smooth face: its bucket, numbered by first appearance.
  auto bitsOf = [](float v) {
    uint32_t b;
    v = v == 0 ? 0.0f : v;  // -0 and 0 are one position
    std::memcpy(&b, &v, 4);
    return b;
  };
  std::vector<uint32_t> cornerBucket;  // per corner of smooth faces, in face order
  std::vector<uint32_t> cornerVertex;
  std::vector<uint32_t> cornerFace;
  std::vector<uint32_t> bucketVertex;  // a vertex at the bucket's position
  size_t tableSize = 16;
  while (tableSize < 2 * 3 * nf) tableSize *= 2;
  std::vector<uint32_t> table(tableSize, 0xFFFFFFFFu);
  for (size_t f = 0; f < nf; f++) {
    const HostFace &fc = mesh->faces[f];
    if (fc.smGroup == 0) continue;
    for (uint32_t v : fc.v) {
      const Point3 &p = mesh->verts[v];
      uint64_t h = bitsOf(p.x) * 0x9E3779B97F4A7C15ull ^ bitsOf(p.y) * 0xC2B2AE3D27D4EB4Full ^
                   bitsOf(p.z) * 0x165667B19E3779F9ull;
      size_t slot = size_t(h ^ (h >> 29)) & (tableSize - 1);
      for (;; slot = (slot + 1) & (tableSize - 1)) {
        uint32_t b = table[slot];
        if (b == 0xFFFFFFFFu) {
          table[slot] = b = uint32_t(bucketVertex.size());
          bucketVertex.push_back(v);
        }
        const Point3 &q = mesh->verts[bucketVertex[b]];
        if (q.x == p.x && q.y == p.y && q.z == p.z) {
          cornerBucket.push_back(b);
          break;
        }
      }
      cornerVertex.push_back(v);
      cornerFace.push_back(uint32_t(f));
    }
  }
  std::vector<uint32_t>().swap(table);
  // Corners sorted by bucket, face order kept within each (a counting sort).
  const size_t nb = bucketVertex.size(), nc = cornerBucket.size();
  std::vector<uint32_t> start(nb + 1, 0), order(nc);
  for (uint32_t b : cornerBucket) start[b + 1]++;
  for (size_t b = 0; b < nb; b++) start[b + 1] += start[b];
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t c = 0; c < nc; c++) order[fill[cornerBucket[c]]++] = uint32_t(c);
  }
  auto same = [](const Point3 &a, const Point3 &b) { return DotProd(a, b) > 0.9999f; };
  for (size_t b = 0; b < nb; b++)
    for (uint32_t i = start[b] + 1; i < start[b + 1]; i++)
      for (uint32_t j = start[b]; j < i; j++)
        if (same(normals[cornerVertex[order[i]]], normals[cornerVertex[order[j]]])) {
          uint32_t x = root(cornerFace[order[i]]), y = root(cornerFace[order[j]]);
          if (x != y) parent[x] = y;
          break;
        }
  // Regions meeting at a hard edge, as (region, neighbour) pairs.
  std::vector<std::pair<uint32_t, uint32_t>> touch;
  for (size_t b = 0; b < nb; b++)
    for (uint32_t i = start[b] + 1; i < start[b + 1]; i++)
      for (uint32_t j = start[b]; j < i; j++) {
        uint32_t x = root(cornerFace[order[i]]), y = root(cornerFace[order[j]]);
        if (x != y) touch.emplace_back(x, y), touch.emplace_back(y, x);
      }
  std::sort(touch.begin(), touch.end());
  touch.erase(std::unique(touch.begin(), touch.end()), touch.end());
  std::vector<uint32_t> bits(nf, 0);  // region -> its group bit (0: none yet)
  for (size_t f = 0; f < nf; f++) {
    HostFace &fc = mesh->faces[f];
    if (fc.smGroup == 0) continue;
    uint32_t r = root(uint32_t(f));
    if (!bits[r]) {
      uint32_t used = 0;
      auto it = std::lower_bound(touch.begin(), touch.end(), std::make_pair(r, 0u));
      for (; it != touch.end() && it->first == r; ++it) used |= bits[it->second];
      uint32_t bit = 1;
      while (bit && (used & bit)) bit <<= 1;
      bits[r] = bit ? bit : 1u;  // more than 32 neighbours: share bit 0
    }
    fc.smGroup = bits[r];
  }
}

class Mapper {
 public:
  Mapper(const aiScene *s, const S2Q_Options &o, MemHost *h, S2Q_Summary *sum)
      : sc_(s), opt_(o), host_(h), sum_(sum) {}

  int Run(std::string *error);

 private:
  Point3 Pos(const aiVector3D &v) const { return Point3(v.x, v.y, v.z) * conv_ * opt_.scale; }
  Point3 Dir(const aiVector3D &v) const {
    return Normalize(VectorTransform(conv_, Point3(v.x, v.y, v.z)));
  }
  void Walk(const aiNode *n, const Matrix3 &parentWorld, MemNode *parent);
  void Fill(const aiNode *n, const Matrix3 &world, MemNode *node);
  MemObject *Geometry(const aiNode *n);
  MemMtl *Material(unsigned index);
  MemMtl *NodeMaterial(const aiNode *n, std::vector<unsigned> *order);
  MemTexmap *Texture(const aiMaterial *m, aiTextureType type);
  Matrix3 NodeTM(const Matrix3 &world) const;

  const aiScene *sc_;
  S2Q_Options opt_;
  MemHost *host_;
  S2Q_Summary *sum_;
  Matrix3 conv_, convInv_;
  std::map<std::vector<unsigned>, MemObject *> objects_;
  std::map<std::vector<unsigned>, MemMtl *> multis_;
  std::map<unsigned, MemMtl *> mtls_;
  std::map<std::string, MemTexmap *> maps_;
  int unnamed_ = 0;
  std::set<std::string> mtlNames_;
  // name, or name with " #2", " #3" ... when a material already has it.
  std::string UniqueMtlName(const std::string &name);
};

std::string Mapper::UniqueMtlName(const std::string &name) {
  std::string u = name;
  for (int k = 2; mtlNames_.count(u); k++) u = name + " #" + std::to_string(k);
  mtlNames_.insert(u);
  return u;
}

int Mapper::Run(std::string *error) {
  if (!sc_ || !sc_->mRootNode) {
    *error = "the file holds no scene";
    return 0;
  }
  int32_t up = 1, sign = 1;
  if (sc_->mMetaData) {
    sc_->mMetaData->Get("UpAxis", up);
    sc_->mMetaData->Get("UpAxisSign", sign);
  }
  sum_->zUp = up == 2 && sign == 1;
  if (!sum_->zUp) {  // (x, y, z) -> (x, -z, y)
    conv_ = Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0));
    convInv_ = conv_.Inverse();
  }
  const aiNode *root = sc_->mRootNode;
  Matrix3 rootWorld = FromAi(root->mTransformation);
  // Readers of Z-up formats (3DS, Collada with Z_UP) turn the scene to Y-up by the root's
  // matrix alone: that turn is dropped instead of turned back.
  if (!sum_->zUp && root->mNumMeshes == 0) {
    bool turned = true;
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 3; c++)
        turned = turned && std::fabs(rootWorld.m[r][c] - convInv_.m[r][c]) < 1e-6f;
    if (turned) {
      sum_->zUp = true;
      conv_ = convInv_ = rootWorld = Matrix3();
    }
  }
  if (root->mNumMeshes > 0) {
    MemNode *node = host_->AddNode(root->mName.length ? root->mName.C_Str() : "Root");
    Fill(root, rootWorld, node);
    for (unsigned i = 0; i < root->mNumChildren; i++) Walk(root->mChildren[i], rootWorld, node);
  } else {
    for (unsigned i = 0; i < root->mNumChildren; i++)
      Walk(root->mChildren[i], rootWorld, host_->Root());
  }
  if (sum_->nodes == 0) {
    *error = "the file holds no nodes to convert";
    return 0;
  }
  S2Q_RenderViewport(host_, kThumbSource);
  return 1;
}

// A node's world matrix in host axes: the conversion turn taken off before and put on
// after, translation scaled.
Matrix3 Mapper::NodeTM(const Matrix3 &world) const {
  Matrix3 m = convInv_ * world * conv_;
  m.SetTrans(m.GetTrans() * opt_.scale);
  return m;
}

void Mapper::Walk(const aiNode *n, const Matrix3 &parentWorld, MemNode *parent) {
  Matrix3 world = FromAi(n->mTransformation) * parentWorld;
  std::string name = n->mName.C_Str();
  if (name.empty()) name = "Node" + std::to_string(++unnamed_);
  MemNode *node = host_->AddNode(name, parent);
  Fill(n, world, node);
  for (unsigned i = 0; i < n->mNumChildren; i++) Walk(n->mChildren[i], world, node);
}

void Mapper::Fill(const aiNode *n, const Matrix3 &world, MemNode *node) {
  sum_->nodes++;
  node->nodeTM = NodeTM(world);
  if (n->mNumMeshes > 0) {
    if (MemObject *o = Geometry(n)) {
      node->object = o;
      std::vector<unsigned> order;
      node->mtl = NodeMaterial(n, &order);
      return;
    }
  }
  for (unsigned i = 0; i < sc_->mNumCameras; i++) {
    const aiCamera *c = sc_->mCameras[i];
    if (c->mName != n->mName) continue;
    // The host's camera looks along its local -Z with Y up; assimp's along mLookAt.
    Point3 look = Normalize(Point3(c->mLookAt.x, c->mLookAt.y, c->mLookAt.z));
    Point3 up = Normalize(Point3(c->mUp.x, c->mUp.y, c->mUp.z));
    Point3 right = Normalize(CrossProd(look, up));
    if (Length(right) == 0 || Length(look) == 0) {
      look = Point3(0, 0, -1), right = Point3(1, 0, 0);
    }
    Point3 trueUp = CrossProd(right, look);
    Matrix3 local(right, trueUp, look * -1.0f,
                  Point3(c->mPosition.x, c->mPosition.y, c->mPosition.z));
    Matrix3 m = local * world * conv_;
    m.SetTrans(m.GetTrans() * opt_.scale);
    node->nodeTM = m;
    MemObject *o = host_->AddObject(kCameraClass, NameOr(c->mName.C_Str(), "Camera"));
    // assimp's readers (Collada, FBX, glTF, 3DS) store the whole horizontal angle there,
    // whatever its header says of half the angle.
    if (c->mHorizontalFOV > 0 && std::isfinite(c->mHorizontalFOV)) o->fov = c->mHorizontalFOV;
    node->object = o;
    sum_->cameras++;
    return;
  }
  for (unsigned i = 0; i < sc_->mNumLights; i++) {
    if (sc_->mLights[i]->mName != n->mName) continue;
    node->object = host_->AddObject(kLightClass, n->mName.C_Str());
    sum_->lights++;
    return;
  }
  // A node with nothing of its own: a helper that keeps its transform (empty box).
  node->object = host_->AddObject(kHelperClass, node->name);
  sum_->helpers++;
}

// The joined object of the node's meshes (shared with every node that lists the same
// meshes), or null when none of them holds a triangle.
MemObject *Mapper::Geometry(const aiNode *n) {
  std::vector<unsigned> key(n->mMeshes, n->mMeshes + n->mNumMeshes);
  auto found = objects_.find(key);
  if (found != objects_.end()) return found->second;
  std::vector<unsigned> order;  // distinct material indexes in mesh order
  for (unsigned mi : key)
    if (mi < sc_->mNumMeshes) {
      unsigned m = sc_->mMeshes[mi]->mMaterialIndex;
      bool seen = false;
      for (unsigned o : order) seen = seen || o == m;
      if (!seen) order.push_back(m);
    }
  MemObject *obj = host_->AddObject(kGeomObjectClass, n->mName.C_Str());
  obj->form = MemObject::Form::Convertible;
  MemMesh &mesh = obj->mesh;
  std::vector<Point3> normals;  // the explicit normals by vertex, (0, 0, 0) for none
  int sets = 0;
  size_t totalVerts = 0, totalFaces = 0;
  for (unsigned mi : key)
    if (mi < sc_->mNumMeshes) {
      totalVerts += sc_->mMeshes[mi]->mNumVertices;
      totalFaces += sc_->mMeshes[mi]->mNumFaces;
      for (int s = 0; s < kMaxChannels; s++)
        if (sc_->mMeshes[mi]->HasTextureCoords(unsigned(s)) && s + 1 > sets) sets = s + 1;
    }
  // Room for all of it at once: nothing is copied as it grows.
  mesh.verts.reserve(totalVerts);
  mesh.faces.reserve(totalFaces);
  mesh.explicitNormals.reserve(totalVerts);
  normals.reserve(totalVerts);
  for (int s = 0; s < sets; s++) {
    mesh.channels[s + 1].verts.reserve(totalVerts);
    mesh.channels[s + 1].faces.reserve(totalFaces);
  }
  for (unsigned mi : key) {
    if (mi >= sc_->mNumMeshes) continue;
    const aiMesh *am = sc_->mMeshes[mi];
    uint32_t base = uint32_t(mesh.verts.size());
    uint32_t matId = 0;
    for (size_t k = 0; k < order.size(); k++)
      if (order[k] == am->mMaterialIndex) matId = uint32_t(k);
    for (unsigned v = 0; v < am->mNumVertices; v++) {
      Point3 p = Pos(am->mVertices[v]);
      mesh.verts.push_back(Finite(p) ? p : Point3());
      if (am->HasNormals()) {
        Point3 nn = Dir(am->mNormals[v]);
        if (Finite(nn) && Length(nn) > 0) {
          mesh.explicitNormals[int(base + v)] = nn;
          normals.resize(base + v + 1);
          normals[base + v] = nn;
        }
      }
    }
    for (int s = 0; s < sets; s++) {
      MemMesh::Channel &ch = mesh.channels[s + 1];
      ch.verts.resize(base, Point3());
      for (unsigned v = 0; v < am->mNumVertices; v++) {
        Point3 t;
        if (am->HasTextureCoords(unsigned(s)))
          t = Point3(am->mTextureCoords[s][v].x, am->mTextureCoords[s][v].y,
                     am->mTextureCoords[s][v].z);
        ch.verts.push_back(Finite(t) ? t : Point3());
      }
    }
    for (unsigned f = 0; f < am->mNumFaces; f++) {
      const aiFace &af = am->mFaces[f];
      if (af.mNumIndices != 3) continue;  // points and lines
      const unsigned *ix = af.mIndices;
      if (ix[0] >= am->mNumVertices || ix[1] >= am->mNumVertices || ix[2] >= am->mNumVertices)
        continue;
      // Flat faces (every corner normal is the face normal) need no smoothing group;
      // the others are smooth-shaded (their groups are set by AssignSmoothingGroups).
      uint32_t group = 1;
      if (am->HasNormals()) {
        const Point3 &a = mesh.verts[base + ix[0]], &b = mesh.verts[base + ix[1]],
                     &c = mesh.verts[base + ix[2]];
        Point3 fn = Normalize(CrossProd(b - a, c - a));
        bool flat = Length(fn) > 0;
        for (int k = 0; k < 3 && flat; k++) {
          uint32_t v = base + ix[k];  // a vertex without a normal has (0, 0, 0) here
          flat = v < normals.size() && DotProd(normals[v], fn) > 0.9999f;
        }
        if (flat) group = 0;
      }
      mesh.AddFace(base + ix[0], base + ix[1], base + ix[2], group, matId);
      for (int s = 0; s < sets; s++) {
        HostTVFace tf;
        for (int k = 0; k < 3; k++) tf.t[k] = base + ix[k];
        mesh.channels[s + 1].faces.push_back(tf);
      }
    }
  }
  if (mesh.faces.empty()) return nullptr;
  const bool allExplicit = mesh.explicitNormals.size() == mesh.verts.size();
  normals.resize(mesh.verts.size());
  if (opt_.smoothingGroups || !allExplicit) AssignSmoothingGroups(&mesh, normals);
  sum_->meshes++;
  sum_->faces += long(mesh.faces.size());
  objects_[key] = obj;
  return obj;
}

// The node's material: the standard material of its meshes' one material, or a
// multi/sub-object material whose slots follow the meshes' materials (the material ids of
// Geometry). Null when the only material is assimp's default one.
MemMtl *Mapper::NodeMaterial(const aiNode *n, std::vector<unsigned> *order) {
  for (unsigned k = 0; k < n->mNumMeshes; k++) {
    unsigned mi = n->mMeshes[k];
    if (mi >= sc_->mNumMeshes) continue;
    unsigned m = sc_->mMeshes[mi]->mMaterialIndex;
    bool seen = false;
    for (unsigned o : *order) seen = seen || o == m;
    if (!seen) order->push_back(m);
  }
  if (order->empty()) return nullptr;
  if (order->size() == 1) {
    unsigned m = (*order)[0];
    if (m < sc_->mNumMaterials) {
      aiString name;
      const aiMaterial *am = sc_->mMaterials[m];
      if (am->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
          std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME &&
          am->GetTextureCount(aiTextureType_DIFFUSE) == 0)
        return nullptr;
    }
    return Material(m);
  }
  auto found = multis_.find(*order);
  if (found != multis_.end()) return found->second;
  MemMtl *multi =
      host_->AddMtl(UniqueMtlName("Multi " + std::to_string(multis_.size() + 1)), kMultiMtlClass);
  for (unsigned m : *order) multi->subs.push_back(Material(m));
  multis_[*order] = multi;
  return multi;
}

// Host map slots for assimp's texture kinds, with a fallback kind where the first is absent.
struct SlotMap {
  int slot;
  aiTextureType type, fallback;
};
const SlotMap kSlots[] = {
    {0, aiTextureType_AMBIENT, aiTextureType_LIGHTMAP},
    {1, aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR},
    {2, aiTextureType_SPECULAR, aiTextureType_NONE},
    {3, aiTextureType_SHININESS, aiTextureType_NONE},
    {5, aiTextureType_EMISSIVE, aiTextureType_EMISSION_COLOR},
    {6, aiTextureType_OPACITY, aiTextureType_NONE},
    {8, aiTextureType_HEIGHT, aiTextureType_NORMALS},
    {9, aiTextureType_REFLECTION, aiTextureType_NONE},
    {11, aiTextureType_DISPLACEMENT, aiTextureType_NONE},
};

MemMtl *Mapper::Material(unsigned index) {
  auto found = mtls_.find(index);
  if (found != mtls_.end()) return found->second;
  std::string name = "Material" + std::to_string(index + 1);
  MemMtl *mtl = nullptr;
  if (index < sc_->mNumMaterials) {
    const aiMaterial *am = sc_->mMaterials[index];
    aiString aname;
    if (am->Get(AI_MATKEY_NAME, aname) == AI_SUCCESS && aname.length) name = aname.C_Str();
    mtl = host_->AddMtl(UniqueMtlName(name), kStandardMtlClass);
    int flag = 0;
    if (am->Get(AI_MATKEY_TWOSIDED, flag) == AI_SUCCESS) mtl->twoSided = flag ? 1 : 0;
    flag = 0;
    if (am->Get(AI_MATKEY_ENABLE_WIREFRAME, flag) == AI_SUCCESS) mtl->wire = flag ? 1 : 0;
    for (const SlotMap &s : kSlots) {
      aiTextureType type = am->GetTextureCount(s.type) ? s.type : s.fallback;
      if (type == aiTextureType_NONE || !am->GetTextureCount(type)) continue;
      MemTexmap *t = Texture(am, type);
      if (!t) continue;
      mtl->slots[s.slot].map = t;
      float blend = 1;
      if (am->Get(AI_MATKEY_TEXBLEND(type, 0), blend) == AI_SUCCESS && std::isfinite(blend) &&
          blend >= 0)
        mtl->slots[s.slot].amount = blend;
    }
  } else {
    mtl = host_->AddMtl(UniqueMtlName(name), kStandardMtlClass);
  }
  sum_->materials++;
  mtls_[index] = mtl;
  return mtl;
}

// The bitmap texture of the material's first texture of the kind. Embedded textures
// ("*0") are named by their own file name or by their index and format.
MemTexmap *Mapper::Texture(const aiMaterial *m, aiTextureType type) {
  aiString path;
  unsigned uv = 0;
  aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
  if (m->GetTexture(type, 0, &path, nullptr, &uv, nullptr, nullptr, modes) != AI_SUCCESS)
    return nullptr;
  std::string file = path.C_Str();
  if (!file.empty() && file[0] == '*') {
    unsigned i = unsigned(std::strtoul(file.c_str() + 1, nullptr, 10));
    if (i < sc_->mNumTextures && sc_->mTextures[i]->mFilename.length)
      file = sc_->mTextures[i]->mFilename.C_Str();
    else if (i < sc_->mNumTextures && sc_->mTextures[i]->achFormatHint[0])
      file = "texture" + std::to_string(i) + "." + sc_->mTextures[i]->achFormatHint;
    else
      file = "texture" + std::to_string(i);
  }
  for (char &c : file)
    if (c == '/') c = '\\';
  uint32_t tiling = 0;
  for (int k = 0; k < 2; k++) {
    if (modes[k] == aiTextureMapMode_Wrap) tiling |= k ? kTileVWrap : kTileUWrap;
    if (modes[k] == aiTextureMapMode_Mirror) tiling |= k ? kTileVMirror : kTileUMirror;
  }
  int channel = int(uv < unsigned(kMaxChannels) ? uv : 0u) + 1;
  std::string key = file + "|" + std::to_string(channel) + "|" + std::to_string(tiling);
  auto found = maps_.find(key);
  if (found != maps_.end()) return found->second;
  size_t cut = file.find_last_of('\\');
  std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  if (name.empty()) name = "Map";
  // Texture names are unique in the JSON scene.
  std::string unique = name;
  for (int k = 2;; k++) {
    bool used = false;
    for (auto &e : maps_) used = used || e.second->name == unique;
    if (!used) break;
    unique = name + " #" + std::to_string(k);
  }
  MemTexmap *t = host_->AddTexmap(unique, file);
  t->tiling = tiling;
  t->channel = channel;
  maps_[key] = t;
  sum_->textures++;
  return t;
}

// 1 when no triangle of the scene is near what assimp's degenerate search takes out (two
// corners at one position or an area below 1e-6): every face a triangle of three distinct
// corners whose sides and area are well above those limits.
bool PlainlySound(const aiScene *sc) {
  for (unsigned i = 0; i < sc->mNumMeshes; i++) {
    const aiMesh *m = sc->mMeshes[i];
    for (unsigned f = 0; f < m->mNumFaces; f++) {
      const aiFace &face = m->mFaces[f];
      if (face.mNumIndices != 3) return false;
      const unsigned *ix = face.mIndices;
      if (ix[0] >= m->mNumVertices || ix[1] >= m->mNumVertices || ix[2] >= m->mNumVertices)
        return false;
      const aiVector3D &a = m->mVertices[ix[0]], &b = m->mVertices[ix[1]], &c = m->mVertices[ix[2]];
      const double ab[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
      const double ac[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
      const double bc[3] = {ac[0] - ab[0], ac[1] - ab[1], ac[2] - ab[2]};
      const double x = ab[1] * ac[2] - ab[2] * ac[1], y = ab[2] * ac[0] - ab[0] * ac[2],
                   z = ab[0] * ac[1] - ab[1] * ac[0];
      if (!(0.25 * (x * x + y * y + z * z) >= 1e-10)) return false;  // area 1e-5 and more
      double size = 1;
      for (const aiVector3D *p : {&a, &b, &c})
        size = std::max(
            {size, std::fabs(double(p->x)), std::fabs(double(p->y)), std::fabs(double(p->z))});
      const double side = 1e-8 * size * size;  // squared: sides of 1e-4 of the size
      for (const double *e : {ab, ac, bc})
        if (!(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] >= side)) return false;
    }
  }
  return true;
}

}  // namespace

int S2Q_FillHost(const aiScene *scene, const S2Q_Options &opt, MemHost *host, S2Q_Summary *summary,
                 std::string *error) {
  S2Q_Summary local;
  Mapper m(scene, opt, host, summary ? summary : &local);
  return m.Run(error);
}

int S2Q_ImportFile(const std::string &path, const S2Q_Options &opt, MemHost *host,
                   S2Q_Summary *summary, std::string *error) {
  // A reader is not run twice on one importer (some keep state from the first run).
  std::unique_ptr<Assimp::Importer> importer;
  auto read = [&](unsigned flags) {
    importer = std::make_unique<Assimp::Importer>();
    importer->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                 aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    return importer->ReadFile(path, flags);
  };
  // The reader's steps up to the normals; smooth normals (80 degrees, only where the file
  // has none) are made here in linear time with assimp's result, then the identical
  // vertices are joined (here, or by assimp's step where only it knows the result), as
  // assimp's own pipeline orders these steps.
  const unsigned flags = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_FindDegenerates |
                         aiProcess_FindInvalidData | aiProcess_GenUVCoords |
                         aiProcess_TransformUVCoords | aiProcess_ValidateDataStructure;
  // The search for degenerate triangles is most of the steps' time and changes nothing in
  // a scene whose triangles are all plainly sound: it runs (by reading again) only when
  // some triangle is not.
  const aiScene *scene = read(flags & ~aiProcess_FindDegenerates);
  if (scene && !PlainlySound(scene)) scene = read(flags);
  if (scene) {
    aiScene *own = const_cast<aiScene *>(scene);
    S2Q_GenSmoothNormals(own, kSmoothAngle);
    if (!S2Q_JoinIdenticalVertices(own))
      scene = importer->ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
  }
  if (!scene) {
    std::string why = importer->GetErrorString();
    for (char &c : why)
      if (c == '\n' || c == '\r') c = ' ';
    while (!why.empty() && why.back() == ' ') why.pop_back();
    *error = why.empty() ? "not a readable scene" : why;
    return 0;
  }
  return S2Q_FillHost(scene, opt, host, summary, error);
}
