// JSON scene loader for the in-memory host (format in docs/scene-format.md). Every value
// is type- and range-checked; references name entries defined earlier (materials) or in
// their own table (textures, objects), so a scene cannot form a cycle. A fault ends the
// load with a message that names where in the scene it is.
#include <cfloat>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "memhost.h"

using nlohmann::json;

namespace {

// Builds a host's content from one JSON document by walking it with a set of checking readers.
// Readers that can fail take the value together with a path text such as materials[2].maps[0], and
// Fail throws that path with the reason, which ends the walk at once. MEM_LoadScene takes the
// sections in a fixed order (host, viewport, textures, materials, objects, node tree), because
// later ones look up names that earlier ones stored in the Loader's maps. The host creates the
// scene items; the maps hold plain pointers to them.
constexpr int kMaxDepth = 256;
// Limits each side of the viewport picture, and so its memory: 4096 x 4096 is 16,777,216 pixels,
// which are allocated before any pixel list is looked at.
constexpr int kMaxViewport = 4096;

// Not derived from std::exception, so MEM_LoadScene needs a separate catch for it and can pass the
// message on unchanged.
struct LoadError {
  std::string msg;
};

[[noreturn]] void Fail(const std::string &where, const std::string &what) {
  throw LoadError{where + ": " + what};
}

// Null counts as absent, so callers fall back to their default. A value that is not an object also
// answers nullptr; a caller that wants an error for that must test is_object itself. Where null
// has its own meaning, as for uvgen and viewport, the caller has to check for it before calling
// this.
const json *Field(const json &o, const char *key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

double Number(const json &v, const std::string &where) {
  if (!v.is_number()) Fail(where, "expected a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) Fail(where, "number out of range");
  return d;
}

// The limit is tested on the double, because converting a value beyond the float range is
// undefined: 3e38 passes, 1e39 fails.
float Float(const json &v, const std::string &where) {
  double d = Number(v, where);
  if (std::fabs(d) > FLT_MAX) Fail(where, "number out of range");
  return float(d);
}

// Whole numbers written as reals are accepted, so 3.0 reads as 3 while 3.5 fails. The comparison
// runs in double, which is exact for the limits used here, the largest being 0xFFFFFFFF.
int64_t Integer(const json &v, const std::string &where, int64_t lo, int64_t hi) {
  double d = Number(v, where);
  if (d != std::floor(d) || d < double(lo) || d > double(hi))
    Fail(where, "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return int64_t(d);
}

// The default is returned without a range check, so a caller can pass one outside lo to hi to
// recognise a missing field, as the map slot does with -1.
int64_t IntField(const json &o, const char *key, const std::string &where, int64_t def, int64_t lo,
                 int64_t hi) {
  const json *v = Field(o, key);
  return v ? Integer(*v, where + "." + key, lo, hi) : def;
}

float FloatField(const json &o, const char *key, const std::string &where, float def) {
  const json *v = Field(o, key);
  return v ? Float(*v, where + "." + key) : def;
}

// Takes true and false or the numbers 0 and 1; a 2 fails rather than counting as true.
int BoolField(const json &o, const char *key, const std::string &where, int def) {
  const json *v = Field(o, key);
  if (!v) return def;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return int(Integer(*v, where + "." + key, 0, 1));
}

std::string Text(const json &v, const std::string &where) {
  if (!v.is_string()) Fail(where, "expected a text");
  std::string s = v.get<std::string>();
  if (s.find('\0') != std::string::npos) Fail(where, "text holds a zero character");
  return s;
}

std::string TextField(const json &o, const char *key, const std::string &where,
                      const std::string &def = "") {
  const json *v = Field(o, key);
  return v ? Text(*v, where + "." + key) : def;
}

const json &Array(const json &v, const std::string &where) {
  if (!v.is_array()) Fail(where, "expected an array");
  return v;
}

Point3 Vec3(const json &v, const std::string &where) {
  if (!v.is_array() || v.size() != 3) Fail(where, "expected three numbers");
  return {Float(v[0], where + "[0]"), Float(v[1], where + "[1]"), Float(v[2], where + "[2]")};
}

// The four numbers need not have unit length, since they are normalised after reading: 0, 0, 0, 2
// stands for the same rotation as 0, 0, 0, 1.
Quat QuatValue(const json &v, const std::string &where) {
  if (!v.is_array() || v.size() != 4) Fail(where, "expected four numbers x, y, z, w");
  Quat q{Float(v[0], where), Float(v[1], where), Float(v[2], where), Float(v[3], where)};
  q.Normalize();
  return q;
}

// A matrix: twelve numbers (rows X, Y, Z axis, translation) or {pos, rot, scale} with the
// rotation as Euler angles XYZ in radians, composed scale first, then rotation, then
// translation.
Matrix3 MatrixValue(const json &v, const std::string &where) {
  Matrix3 m;
  if (v.is_array()) {
    if (v.size() != 12) Fail(where, "expected twelve numbers");
    // Row r takes the numbers 3r to 3r + 2, so the last row, the translation, comes from numbers
    // 9, 10 and 11.
    for (int r = 0; r < 4; r++)
      m.m[r] = {Float(v[3 * r], where), Float(v[3 * r + 1], where), Float(v[3 * r + 2], where)};
    return m;
  }
  if (!v.is_object()) Fail(where, "expected a matrix");
  // Scale starts at one, not zero, so that a matrix given without a scale keeps its size instead
  // of collapsing to a point.
  Point3 s{1, 1, 1}, rot, pos;
  if (const json *p = Field(v, "scale")) s = Vec3(*p, where + ".scale");
  if (const json *p = Field(v, "rot")) rot = Vec3(*p, where + ".rot");
  if (const json *p = Field(v, "pos")) pos = Vec3(*p, where + ".pos");
  Matrix3 sm;
  sm.m[0] = {s.x, 0, 0}, sm.m[1] = {0, s.y, 0}, sm.m[2] = {0, 0, s.z};
  float ang[3] = {rot.x, rot.y, rot.z};
  // Points are row vectors, so the left factor acts first. The translation is set after the
  // product and is therefore neither scaled nor rotated: with scale 2, 1, 1, no rotation and pos
  // 5, 0, 0, the point 1, 0, 0 lands at 7, 0, 0.
  m = sm * QuatToMatrix(EulerToQuat(ang));
  m.m[3] = pos;
  return m;
}

// A name must be in the caller's table, while a pair of numbers is taken as it is, which lets a
// scene use class ids that have no name here.
ClassId ClassValue(const json &v, const std::string &where,
                   const std::map<std::string, ClassId> &names) {
  if (v.is_string()) {
    auto it = names.find(v.get<std::string>());
    if (it == names.end()) Fail(where, "unknown class \"" + v.get<std::string>() + "\"");
    return it->second;
  }
  if (!v.is_array() || v.size() != 2) Fail(where, "expected a class name or [a, b]");
  return {uint32_t(Integer(v[0], where, 0, 0xFFFFFFFF)),
          uint32_t(Integer(v[1], where, 0, 0xFFFFFFFF))};
}

// Holds the name tables for one load. An entry is added after its item has been read without a
// fault, so a lookup finds finished items and an item cannot find itself.
struct Loader {
  MemHost *host;
  MemSystem *sys;
  std::map<std::string, MemTexmap *> textures;
  std::map<std::string, MemMtl *> materials;
  std::map<std::string, MemObject *> objects;

  void Host(const json &h);
  void Viewport(const json &v);
  void Texture(const json &t, const std::string &where);
  void Material(const json &m, const std::string &where);
  void Mesh(const json &m, MemMesh *mesh, const std::string &where);
  MemObject *Object(const json &o, const std::string &where);
  void Node(const json &n, MemNode *node, const std::string &where, int depth);
  void Children(const json &list, MemNode *parent, const std::string &where, int depth);
};

// Current values serve as the defaults, so a field left out keeps what the host and system already
// had.
void Loader::Host(const json &h) {
  const std::string w = "host";
  if (!h.is_object()) Fail(w, "expected an object");
  host->version = uint32_t(IntField(h, "version", w, host->version, 0, 0xFFFFFFFF));
  host->mainWindow =
      uintptr_t(IntField(h, "mainWindow", w, int64_t(host->mainWindow), 0, 0x7FFFFFFF));
  sys->user = TextField(h, "user", w, sys->user);
  sys->computer = TextField(h, "computer", w, sys->computer);
  // Assigned only when the field is present; otherwise an absent field would overwrite the
  // directory already set with an empty text.
  if (Field(h, "plugcfgDir")) host->dirs[kPlugCfgDir] = TextField(h, "plugcfgDir", w);
}

void Loader::Viewport(const json &v) {
  const std::string w = "viewport";
  if (!v.is_object()) Fail(w, "expected an object");
  MemViewport &vp = host->viewport;
  vp.driver = TextField(v, "driver", w, vp.driver);
  // Unlike the driver name, the size does not fall back to the current one: without width or
  // height the picture has no pixels.
  vp.width = int(IntField(v, "width", w, 0, 0, kMaxViewport));
  vp.height = int(IntField(v, "height", w, 0, 0, kMaxViewport));
  vp.bpp = int(IntField(v, "bpp", w, 32, 0, 64));
  // The 0 to 64 range above is just a first filter; this test leaves the three accepted depths.
  if (vp.bpp != 16 && vp.bpp != 24 && vp.bpp != 32) Fail(w + ".bpp", "expected 16, 24 or 32");
  size_t count = size_t(vp.width) * size_t(vp.height);
  // The fill colour goes in first and covers the whole picture, so a scene can describe a plain
  // viewport without listing pixels. A pixels list then replaces every value and must match the
  // size exactly: 2 x 2 needs four.
  vp.pixels.assign(count, uint32_t(IntField(v, "fill", w, 0, 0, 0xFFFFFF)));
  if (const json *p = Field(v, "pixels")) {
    Array(*p, w + ".pixels");
    if (p->size() != count) Fail(w + ".pixels", "expected width x height values");
    for (size_t i = 0; i < count; i++)
      vp.pixels[i] =
          uint32_t(Integer((*p)[i], w + ".pixels[" + std::to_string(i) + "]", 0, 0xFFFFFF));
  }
}

// The name is checked for being empty or already taken before the host is asked for a texture, so
// a refused name adds nothing to the host.
void Loader::Texture(const json &t, const std::string &w) {
  if (!t.is_object()) Fail(w, "expected an object");
  std::string name = TextField(t, "name", w);
  if (name.empty()) Fail(w + ".name", "a texture needs a name");
  if (textures.count(name)) Fail(w + ".name", "second texture named \"" + name + "\"");
  MemTexmap *tx = host->AddTexmap(name, TextField(t, "file", w));
  static const std::map<std::string, ClassId> classes = {{"bitmap", kBitmapTexClass},
                                                         {"other", {0x1000, 0}}};
  if (const json *c = Field(t, "class")) tx->cls = ClassValue(*c, w + ".class", classes);
  tx->tiling = uint32_t(IntField(t, "tiling", w, tx->tiling, 0, 15));
  tx->channel = int(IntField(t, "channel", w, 1, 0, 99));
  // An explicit null removes the UV generator, whereas a missing key leaves it as created. Field
  // answers nullptr for both, so null is tested first, and contains must come before the []
  // access, which needs an existing key on a constant object.
  if (t.contains("uvgen") && t["uvgen"].is_null()) {
    tx->hasUVGen = false;
  } else if (const json *u = Field(t, "uvgen")) {
    tx->uvgen.axis = int(IntField(*u, "axis", w + ".uvgen", 0, 0, 2));
    tx->uvgen.blurOffset = FloatField(*u, "blurOffset", w + ".uvgen", 0);
  }
  if (const json *c = Field(t, "crop")) {
    std::string cw = w + ".crop";
    // Omitted values give the full picture: origin 0, 0 and size 1 x 1, with apply off.
    tx->SetCrop(int(IntField(*c, "apply", cw, 0, 0, 1)), FloatField(*c, "u", cw, 0),
                FloatField(*c, "v", cw, 0), FloatField(*c, "w", cw, 1), FloatField(*c, "h", cw, 1));
  }
  textures[name] = tx;
}

// Textures must be loaded by now, since maps refer to them by name. The material enters the table
// in the last step, so subs and inner can name only materials completed before it, and that is
// what rules out cycles.
void Loader::Material(const json &m, const std::string &w) {
  if (!m.is_object()) Fail(w, "expected an object");
  std::string name = TextField(m, "name", w);
  if (materials.count(name)) Fail(w + ".name", "second material named \"" + name + "\"");
  static const std::map<std::string, ClassId> classes = {{"standard", kStandardMtlClass},
                                                         {"multi", kMultiMtlClass},
                                                         {"korvamat", kKorvaMatClass},
                                                         {"other", {0x1000, 0}}};
  ClassId cls = kStandardMtlClass;
  if (const json *c = Field(m, "class")) cls = ClassValue(*c, w + ".class", classes);
  MemMtl *mt = host->AddMtl(name, cls);
  mt->twoSided = BoolField(m, "twoSided", w, 0);
  mt->wire = BoolField(m, "wire", w, 0);
  // Null gives nullptr instead of a fault, so a list of subs can leave a position empty. With subs
  // "a", null, "b" the material b stays at index 2.
  auto earlier = [&](const json &ref, const std::string &rw) -> MemMtl * {
    if (ref.is_null()) return nullptr;
    std::string rn = Text(ref, rw);
    auto it = materials.find(rn);
    if (it == materials.end()) Fail(rw, "no material \"" + rn + "\" defined before this one");
    return it->second;
  };
  if (const json *maps = Field(m, "maps")) {
    Array(*maps, w + ".maps");
    for (size_t i = 0; i < maps->size(); i++) {
      const json &e = (*maps)[i];
      std::string ew = w + ".maps[" + std::to_string(i) + "]";
      if (!e.is_object()) Fail(ew, "expected an object");
      int slot = int(IntField(e, "slot", ew, -1, 0, 19));
      // Catches the -1 default of a missing slot before it can index the slots array. A slot
      // written in the scene has already been held to 0 to 19.
      if (slot < 0) Fail(ew + ".slot", "a map needs a slot from 0 to 19");
      std::string tn = TextField(e, "texture", ew);
      auto it = textures.find(tn);
      if (it == textures.end()) Fail(ew + ".texture", "no texture \"" + tn + "\"");
      // Two entries with the same slot do not fail: the later one replaces map, enabled and amount
      // of the earlier.
      mt->slots[slot].map = it->second;
      mt->slots[slot].enabled = BoolField(e, "enabled", ew, 1);
      mt->slots[slot].amount = FloatField(e, "amount", ew, 1);
    }
  }
  if (const json *subs = Field(m, "subs")) {
    Array(*subs, w + ".subs");
    for (size_t i = 0; i < subs->size(); i++)
      mt->subs.push_back(earlier((*subs)[i], w + ".subs[" + std::to_string(i) + "]"));
  }
  if (const json *inner = Field(m, "inner")) mt->ref0 = earlier(*inner, w + ".inner");
  if (const json *blocks = Field(m, "paramBlocks")) {
    Array(*blocks, w + ".paramBlocks");
    for (size_t b = 0; b < blocks->size(); b++) {
      const json &blk = (*blocks)[b];
      std::string bw = w + ".paramBlocks[" + std::to_string(b) + "]";
      if (!blk.is_object()) Fail(bw, "expected an object of parameters");
      MemParamBlock *pb = host->AddParamBlock();
      // The JSON library keeps object keys sorted, so parameters are added in key order and not in
      // the order written in the scene.
      for (auto it = blk.begin(); it != blk.end(); ++it) {
        std::string pw = bw + "." + it.key();
        const json &v = it.value();
        if (v.is_string()) {
          pb->Add(it.key(), HostParamType::String).s = Text(v, pw);
        } else if (v.is_null()) {
          // Null makes a text parameter without a text, which differs from an empty text.
          pb->Add(it.key(), HostParamType::String).hasText = false;
        } else if (v.is_array()) {
          auto &p = pb->Add(it.key(), HostParamType::IntTable);
          for (size_t k = 0; k < v.size(); k++)
            p.table.push_back(int(Integer(v[k], pw, INT32_MIN, INT32_MAX)));
        } else if (v.is_number_float()) {
          // The spelling of the number picks the type: 2.0 becomes a Float parameter and 2 an Int.
          // Inside an array both are read as the integer 2.
          pb->Add(it.key(), HostParamType::Float).f = Float(v, pw);
        } else {
          // Also reached by true, false and nested objects, which Integer refuses as not being
          // numbers.
          pb->Add(it.key(), HostParamType::Int).i = int(Integer(v, pw, INT32_MIN, INT32_MAX));
        }
      }
      mt->blocks.push_back(pb);
    }
  }
  materials[name] = mt;
}

// Vertices are read before faces and normals, whose indexes are checked against the vertex count,
// and faces before channels, which must match the face count. Keep this order when adding parts.
void Loader::Mesh(const json &m, MemMesh *mesh, const std::string &w) {
  if (!m.is_object()) Fail(w, "expected an object");
  if (const json *vs = Field(m, "verts")) {
    Array(*vs, w + ".verts");
    for (size_t i = 0; i < vs->size(); i++)
      mesh->verts.push_back(Vec3((*vs)[i], w + ".verts[" + std::to_string(i) + "]"));
  }
  const int64_t nv = int64_t(mesh->verts.size());
  if (const json *fs = Field(m, "faces")) {
    Array(*fs, w + ".faces");
    for (size_t i = 0; i < fs->size(); i++) {
      const json &f = (*fs)[i];
      std::string fw = w + ".faces[" + std::to_string(i) + "]";
      if (!f.is_array() || f.size() < 3 || f.size() > 5)
        Fail(fw, "expected [a, b, c] or [a, b, c, smoothing groups, material id]");
      // Without vertices the index range would be 0 to -1, so this case gets its own message.
      if (nv == 0) Fail(fw, "a face needs vertices");
      uint32_t v[3];
      for (int k = 0; k < 3; k++) v[k] = uint32_t(Integer(f[k], fw, 0, nv - 1));
      // A face of three numbers gets smoothing groups 1 and material id 0; a fourth number sets
      // the groups and a fifth the id.
      uint32_t sg = f.size() > 3 ? uint32_t(Integer(f[3], fw, 0, 0xFFFFFFFF)) : 1;
      uint32_t mat = f.size() > 4 ? uint32_t(Integer(f[4], fw, 0, 0xFFFF)) : 0;
      mesh->AddFace(v[0], v[1], v[2], sg, mat);
    }
  }
  if (const json *ns = Field(m, "normals")) {
    Array(*ns, w + ".normals");
    for (size_t i = 0; i < ns->size(); i++) {
      const json &e = (*ns)[i];
      std::string nw = w + ".normals[" + std::to_string(i) + "]";
      if (!e.is_array() || e.size() != 4) Fail(nw, "expected [vertex, x, y, z]");
      if (nv == 0) Fail(nw, "no vertices");
      int vi = int(Integer(e[0], nw, 0, nv - 1));
      // A vertex listed twice keeps its last normal, and the length is stored as given.
      mesh->explicitNormals[vi] = {Float(e[1], nw), Float(e[2], nw), Float(e[3], nw)};
    }
  }
  if (const json *chs = Field(m, "channels")) {
    if (!chs->is_object()) Fail(w + ".channels", "expected an object of channels");
    for (auto it = chs->begin(); it != chs->end(); ++it) {
      std::string cw = w + ".channels." + it.key();
      char *end = nullptr;
      long ch = std::strtol(it.key().c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so 3x leaves end on the x and fails. An
      // empty key leaves end on the closing zero and would read as 0, hence the separate test.
      if (it.key().empty() || *end || ch < 0 || ch > 99) Fail(cw, "channel numbers are 0 to 99");
      MemMesh::Channel &c = mesh->channels[int(ch)];
      if (const json *vs = Field(it.value(), "verts")) {
        Array(*vs, cw + ".verts");
        for (size_t i = 0; i < vs->size(); i++) {
          const json &t = (*vs)[i];
          std::string tw = cw + ".verts[" + std::to_string(i) + "]";
          // Two numbers are taken as u and v with a third coordinate of 0; anything else must be
          // three numbers.
          if (t.is_array() && t.size() == 2)
            c.verts.push_back({Float(t[0], tw), Float(t[1], tw), 0});
          else
            c.verts.push_back(Vec3(t, tw));
        }
      }
      const int64_t nt = int64_t(c.verts.size());
      if (const json *fs = Field(it.value(), "faces")) {
        Array(*fs, cw + ".faces");
        // Texture face i belongs to mesh face i, so the lists must be equally long. The test also
        // refuses a faces list when the mesh has more faces than it.
        if (fs->size() != mesh->faces.size())
          Fail(cw + ".faces", "expected one texture face per face");
        for (size_t i = 0; i < fs->size(); i++) {
          const json &f = (*fs)[i];
          std::string fw = cw + ".faces[" + std::to_string(i) + "]";
          if (!f.is_array() || f.size() != 3) Fail(fw, "expected three texture vertex indexes");
          if (nt == 0) Fail(fw, "the channel has no texture vertices");
          HostTVFace tf;
          for (int k = 0; k < 3; k++) tf.t[k] = uint32_t(Integer(f[k], fw, 0, nt - 1));
          c.faces.push_back(tf);
        }
      }
    }
  }
}

// Used for the shared objects table and for objects written inside a node. It does not enter the
// name anywhere; MEM_LoadScene does that for shared ones, so an inline object cannot be referenced
// by another node.
MemObject *Loader::Object(const json &o, const std::string &w) {
  if (!o.is_object()) Fail(w, "expected an object");
  static const std::map<std::string, uint32_t> kinds = {{"geometry", kGeomObjectClass},
                                                        {"camera", kCameraClass},
                                                        {"light", kLightClass},
                                                        {"shape", kShapeClass},
                                                        {"helper", kHelperClass}};
  uint32_t sc = kGeomObjectClass;
  if (const json *k = Field(o, "kind")) {
    if (k->is_string()) {
      auto it = kinds.find(k->get<std::string>());
      if (it == kinds.end()) Fail(w + ".kind", "unknown kind \"" + k->get<std::string>() + "\"");
      sc = it->second;
    } else {
      // A kind given as a number is used directly as the superclass id, which allows kinds that
      // have no name in the table.
      sc = uint32_t(Integer(*k, w + ".kind", 0, 0xFFFFFFFF));
    }
  }
  MemObject *ob = host->AddObject(sc, TextField(o, "name", w));
  std::string form = TextField(o, "form", w, "convertible");
  if (form == "tri")
    ob->form = MemObject::Form::Tri;
  else if (form == "convertible")
    ob->form = MemObject::Form::Convertible;
  else if (form == "nomesh")
    ob->form = MemObject::Form::NoMesh;
  else
    Fail(w + ".form", "expected tri, convertible or nomesh");
  if (const json *m = Field(o, "mesh")) Mesh(*m, &ob->mesh, w + ".mesh");
  ob->fov = FloatField(o, "fov", w, ob->fov);
  if (const json *b = Field(o, "box")) {
    if (const json *p = Field(*b, "min")) ob->box.pmin = Vec3(*p, w + ".box.min");
    if (const json *p = Field(*b, "max")) ob->box.pmax = Vec3(*p, w + ".box.max");
  }
  return ob;
}

// Fills a node that already exists, either the host's root or one that Children has just added.
// The name falls back to the one the node has, and transforms are written only when present.
void Loader::Node(const json &n, MemNode *node, const std::string &w, int depth) {
  if (!n.is_object()) Fail(w, "expected an object");
  node->name = TextField(n, "name", w, node->name);
  node->selected = BoolField(n, "selected", w, 0);
  if (const json *o = Field(n, "object")) {
    // A text refers to a shared object, so several nodes can point to the same one; an object
    // value creates a new one for this node.
    if (o->is_string()) {
      auto it = objects.find(o->get<std::string>());
      if (it == objects.end()) Fail(w + ".object", "no object \"" + o->get<std::string>() + "\"");
      node->object = it->second;
    } else {
      node->object = Object(*o, w + ".object");
    }
  }
  if (const json *m = Field(n, "material")) {
    std::string mn = Text(*m, w + ".material");
    auto it = materials.find(mn);
    if (it == materials.end()) Fail(w + ".material", "no material \"" + mn + "\"");
    node->mtl = it->second;
  }
  if (const json *t = Field(n, "tm")) node->nodeTM = MatrixValue(*t, w + ".tm");
  if (const json *t = Field(n, "objectTM")) {
    node->objectTM = MatrixValue(*t, w + ".objectTM");
    // The flag records that the scene gave this matrix, which the matrix value alone could not
    // show.
    node->hasObjectTM = true;
  }
  if (const json *t = Field(n, "objTMAfterWSM")) {
    node->afterWSM = MatrixValue(*t, w + ".objTMAfterWSM");
    node->hasAfterWSM = true;
  }
  if (const json *off = Field(n, "offset")) {
    std::string ow = w + ".offset";
    if (const json *p = Field(*off, "pos")) node->offsetPos = Vec3(*p, ow + ".pos");
    if (const json *p = Field(*off, "rot")) node->offsetRot = QuatValue(*p, ow + ".rot");
    if (const json *p = Field(*off, "scale")) node->offsetScale.s = Vec3(*p, ow + ".scale");
    if (const json *p = Field(*off, "scaleAxis"))
      node->offsetScale.q = QuatValue(*p, ow + ".scaleAxis");
  }
  node->props = TextField(n, "props", w);
  if (const json *c = Field(n, "children")) Children(*c, node, w, depth + 1);
}

void Loader::Children(const json &list, MemNode *parent, const std::string &w, int depth) {
  Array(list, w + ".children");
  // Bounds the recursion between Node and Children. The root has depth 0 and its children 1, so
  // nodes at depth 256 load, but a children list on one of them, even an empty one, arrives here
  // with 257 and fails.
  if (depth > kMaxDepth) Fail(w, "nodes nested deeper than " + std::to_string(kMaxDepth));
  for (size_t i = 0; i < list.size(); i++) {
    // The child is attached to its parent before it is read, so siblings keep the order of the
    // list.
    MemNode *child = host->AddNode("", parent);
    Node(list[i], child, w + ".children[" + std::to_string(i) + "]", depth);
  }
}

}  // namespace

// Answers 1 on success and 0 on a fault, with the reason in *error if error is given. Nothing is
// rolled back: what was added before the fault stays in the host, so after a 0 the host holds a
// partial scene.
int MEM_LoadScene(const std::string &text, MemHost *host, MemSystem *sys, std::string *error) {
  // The last argument turns parser exceptions off; a syntax error gives a discarded value instead.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    if (error) *error = "not a JSON text";
    return 0;
  }
  if (!doc.is_object()) {
    if (error) *error = "scene: expected an object";
    return 0;
  }
  Loader l{host, sys, {}, {}, {}};
  try {
    if (const json *h = Field(doc, "host")) l.Host(*h);
    // An explicit null means a host without a viewport, while a missing key leaves the viewport as
    // it was.
    if (doc.contains("viewport") && doc["viewport"].is_null())
      host->hasViewport = false;
    else if (const json *v = Field(doc, "viewport"))
      l.Viewport(*v);
    if (const json *ts = Field(doc, "textures")) {
      Array(*ts, "textures");
      for (size_t i = 0; i < ts->size(); i++)
        l.Texture((*ts)[i], "textures[" + std::to_string(i) + "]");
    }
    if (const json *ms = Field(doc, "materials")) {
      Array(*ms, "materials");
      for (size_t i = 0; i < ms->size(); i++)
        l.Material((*ms)[i], "materials[" + std::to_string(i) + "]");
    }
    if (const json *os = Field(doc, "objects")) {
      Array(*os, "objects");
      for (size_t i = 0; i < os->size(); i++) {
        std::string w = "objects[" + std::to_string(i) + "]";
        MemObject *o = l.Object((*os)[i], w);
        // Checked after the object is built, because its name is read there. Inline objects may
        // stay nameless, since nobody looks them up.
        if (o->name.empty()) Fail(w + ".name", "a shared object needs a name");
        if (l.objects.count(o->name)) Fail(w + ".name", "second object named \"" + o->name + "\"");
        l.objects[o->name] = o;
      }
    }
    if (const json *r = Field(doc, "root")) l.Node(*r, host->Root(), "root", 0);
  } catch (const LoadError &e) {
    if (error) *error = e.msg;
    return 0;
  } catch (const std::exception &e) {
    if (error) *error = std::string("scene: ") + e.what();
    return 0;
  }
  return 1;
}
