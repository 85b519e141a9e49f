// JSON scene text of a filled in-memory host, in the format the host's loader reads
// (docs/scene-format.md). Objects used by several nodes go into the shared object table;
// materials are listed with every sub-material before the material that holds it.
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "s2q_scene.h"

using nlohmann::json;

namespace {

// Turns the host's node tree into one JSON document in two passes. Count walks the tree first,
// counting the uses of each object and collecting materials and textures. Scene then names the
// objects with several uses, and Node walks the tree again, writing a name for those and the full
// object for the others. The passes share the Writer's tables, so their order is fixed.
json P3(const Point3 &p) { return json::array({p.x, p.y, p.z}); }

// Twelve numbers, row by row: m[3][0] lands at position 9.
json Matrix(const Matrix3 &m) {
  json a = json::array();
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) a.push_back(m.m[r][c]);
  return a;
}

// Serves a single Scene call: a second would add to the use counts and list the shared objects
// again.
class Writer {
 public:
  explicit Writer(MemHost &h) : host_(h) {}
  json Scene(const MemSystem &sys);

 private:
  void Count(MemNode *n);
  void AddMtl(MemMtl *m);
  json Object(MemObject *o);
  json Node(MemNode *n);

  MemHost &host_;
  std::map<MemObject *, int> uses_;
  std::vector<MemObject *> order_;  // objects in order of first use
  // Names given to objects with more than one use; an object missing here is written inside its
  // node.
  std::map<MemObject *, std::string> shared_;
  std::set<MemMtl *> mtlsDone_;
  std::set<MemTexmap *> mapsDone_;
  json materials_ = json::array(), textures_ = json::array(), objects_ = json::array();
};

void Writer::Count(MemNode *n) {
  // The old count is 0 just at the first use, so each object enters order_ once. Numbering by that
  // list, not by the pointer-ordered map, keeps the names the same from run to run.
  if (n->object && uses_[n->object]++ == 0) order_.push_back(n->object);
  if (n->mtl) AddMtl(n->mtl);
  for (MemNode *c : n->children) Count(c);
}

void Writer::AddMtl(MemMtl *m) {
  if (!m || mtlsDone_.count(m)) return;
  // Going into the subs before writing this material puts them ahead of it in the list. The null
  // check above lets empty sub slots pass.
  for (MemMtl *s : m->subs) AddMtl(s);
  mtlsDone_.insert(m);
  json j;
  j["name"] = m->name;
  j["class"] = m->cls == kMultiMtlClass      ? "multi"
               : m->cls == kStandardMtlClass ? "standard"
                                             : "other";
  if (m->twoSided) j["twoSided"] = true;
  if (m->wire) j["wire"] = true;
  if (!m->subs.empty()) {
    json subs = json::array();
    // An empty slot is written as null so that the later subs keep their positions.
    for (MemMtl *s : m->subs) subs.push_back(s ? json(s->name) : json());
    j["subs"] = subs;
  }
  json maps = json::array();
  for (int slot = 0; slot < 20; slot++) {
    MemTexmap *t = m->slots[slot].map;
    if (!t) continue;
    // A texture used in several slots or materials is described once; each use refers to it by
    // name with its own slot, enabled flag and amount.
    if (!mapsDone_.count(t)) {
      mapsDone_.insert(t);
      json tj;
      tj["name"] = t->name;
      tj["class"] = t->cls == kBitmapTexClass ? "bitmap" : "other";
      tj["file"] = t->mapName;
      tj["tiling"] = t->tiling;
      tj["channel"] = t->channel;
      textures_.push_back(tj);
    }
    maps.push_back({{"slot", slot},
                    {"texture", t->name},
                    {"enabled", m->slots[slot].enabled != 0},
                    {"amount", m->slots[slot].amount}});
  }
  if (!maps.empty()) j["maps"] = maps;
  materials_.push_back(j);
}

json Writer::Object(MemObject *o) {
  json j;
  switch (o->superClass) {
    case kGeomObjectClass:
      j["kind"] = "geometry";
      break;
    case kCameraClass:
      j["kind"] = "camera";
      break;
    case kLightClass:
      j["kind"] = "light";
      break;
    case kShapeClass:
      j["kind"] = "shape";
      break;
    case kHelperClass:
      j["kind"] = "helper";
      break;
    default:
      // A class without a word here is written as its number.
      j["kind"] = o->superClass;
  }
  if (o->superClass == kCameraClass) j["fov"] = o->fov;
  if (o->superClass == kHelperClass)
    j["box"] = {{"min", P3(o->box.pmin)}, {"max", P3(o->box.pmax)}};
  // Everything below describes a mesh, which other kinds do not get.
  if (o->superClass != kGeomObjectClass) return j;
  j["form"] = o->form == MemObject::Form::Tri           ? "tri"
              : o->form == MemObject::Form::Convertible ? "convertible"
                                                        : "nomesh";
  const MemMesh &m = o->mesh;
  json verts = json::array(), faces = json::array(), normals = json::array();
  for (const Point3 &p : m.verts) verts.push_back(P3(p));
  // Five numbers per face: three vertex indices, the smoothing group and the material id.
  for (const HostFace &f : m.faces)
    faces.push_back({f.v[0], f.v[1], f.v[2], f.smGroup, f.getMatID()});
  // Four numbers per entry: the key, then the normal's x, y and z.
  for (const auto &e : m.explicitNormals)
    normals.push_back({e.first, e.second.x, e.second.y, e.second.z});
  json mesh = {{"verts", verts}, {"faces", faces}};
  if (!normals.empty()) mesh["normals"] = normals;
  if (!m.channels.empty()) {
    json chans = json::object();
    for (const auto &c : m.channels) {
      json cv = json::array(), cf = json::array();
      for (const Point3 &t : c.second.verts) cv.push_back(P3(t));
      for (const HostTVFace &tf : c.second.faces) cf.push_back({tf.t[0], tf.t[1], tf.t[2]});
      // JSON object keys are strings, so channel 1 is stored under "1".
      chans[std::to_string(c.first)] = {{"verts", cv}, {"faces", cf}};
    }
    mesh["channels"] = chans;
  }
  j["mesh"] = mesh;
  return j;
}

json Writer::Node(MemNode *n) {
  json j;
  j["name"] = n->name;
  if (n->selected) j["selected"] = true;
  if (n->object) {
    // Relies on Scene having filled shared_ before the first call.
    auto s = shared_.find(n->object);
    j["object"] = s != shared_.end() ? json(s->second) : Object(n->object);
  }
  if (n->mtl) j["material"] = n->mtl->name;
  j["tm"] = Matrix(n->nodeTM);
  if (!n->props.empty()) j["props"] = n->props;
  if (!n->children.empty()) {
    json kids = json::array();
    for (MemNode *c : n->children) kids.push_back(Node(c));
    j["children"] = kids;
  }
  return j;
}

json Writer::Scene(const MemSystem &sys) {
  MemNode *root = host_.Root();
  Count(root);
  int next = 1;
  // If the first object has one use and the next two have several, those two become shared1 and
  // shared2; the first gets no name.
  for (MemObject *o : order_)
    if (uses_[o] > 1) {
      std::string name = "shared" + std::to_string(next++);
      json oj = Object(o);
      oj["name"] = name;
      objects_.push_back(oj);
      shared_[o] = name;
    }
  json doc;
  doc["host"] = {{"version", host_.version}, {"user", sys.user}, {"computer", sys.computer}};
  if (!host_.hasViewport) {
    // An explicit null records that the host has no viewport.
    doc["viewport"] = nullptr;
  } else {
    const MemViewport &vp = host_.viewport;
    doc["viewport"] = {{"driver", vp.driver},
                       {"width", vp.width},
                       {"height", vp.height},
                       {"bpp", vp.bpp},
                       {"pixels", vp.pixels}};
  }
  doc["textures"] = textures_;
  doc["materials"] = materials_;
  doc["objects"] = objects_;
  // Has to come after the naming loop, or shared objects would be written out in full at each use.
  json r = Node(root);
  // Node writes a matrix for every node; the root's is taken out again.
  r.erase("tm");
  doc["root"] = r;
  return doc;
}

}  // namespace

// Indents by one space and ends the text with a newline; characters outside ASCII stay as UTF-8,
// not as escapes.
std::string S2Q_SceneJson(MemHost &host, const MemSystem &sys) {
  Writer w(host);
  // Names come from the source file as bytes: a byte that is not UTF-8 becomes U+FFFD in
  // the JSON text instead of stopping the program.
  return w.Scene(sys).dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}
