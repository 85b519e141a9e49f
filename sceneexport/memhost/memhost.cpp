// In-memory host objects. Where only the real host knows a result (vertex normals from
// smoothing groups, the viewport image layout, the object matrices) this file does the
// usual thing, as docs/scene-format.md describes.
#include "memhost.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// --- parameter blocks ---

MemParamBlock::Param &MemParamBlock::Add(const std::string &name, HostParamType type, int id) {
  Param p;
  p.name = name;
  p.type = type;
  // A negative id means "use the next index", so ids equal positions until a caller gives one.
  // Explicit ids may leave gaps: the texture's crop block holds id 6 at position 4.
  p.id = id >= 0 ? id : int(params.size());
  params.push_back(p);
  // The reference points into the params vector, so it must be filled before the next Add, which
  // may reallocate the vector.
  return params.back();
}

// Linear search by id, not by position. With duplicate ids the first one added wins. The pointer
// lasts only until params changes.
const MemParamBlock::Param *MemParamBlock::Find(int id) const {
  for (const Param &p : params)
    if (p.id == id) return &p;
  return nullptr;
}

int MemParamBlock::NumParams() { return int(params.size()); }

const char *MemParamBlock::GetParamName(int i) {
  return i >= 0 && i < int(params.size()) ? params[i].name.c_str() : "";
}

// Takes a position, whereas GetParamType and the value getters take the id returned here.
int MemParamBlock::GetParamId(int i) {
  return i >= 0 && i < int(params.size()) ? params[i].id : -1;
}

HostParamType MemParamBlock::GetParamType(int id) {
  const Param *p = Find(id);
  return p ? p->type : HostParamType::Int;
}

int MemParamBlock::GetInt(int id, int, int tab) {
  const Param *p = Find(id);
  if (!p) return 0;
  if (p->type == HostParamType::Int) return p->i;
  // As a float the literal 2147483647 rounds up to 2^31, so the test catches the first value the
  // cast could not hold. 2.9 gives 2 and -2.9 gives -2.
  if (p->type == HostParamType::Float)  // truncated, held inside the range of int
    return p->f >= 2147483647.0f ? INT32_MAX : p->f <= -2147483648.0f ? INT32_MIN : int(p->f);
  if (p->type == HostParamType::IntTable)
    return tab >= 0 && tab < int(p->table.size()) ? p->table[tab] : 0;
  return 0;
}

float MemParamBlock::GetFloat(int id, int, int) {
  const Param *p = Find(id);
  if (!p) return 0;
  if (p->type == HostParamType::Float) return p->f;
  if (p->type == HostParamType::Int) return float(p->i);
  return 0;
}

const char *MemParamBlock::GetStr(int id, int, int) {
  const Param *p = Find(id);
  // Null stands for an unknown id, another type or a string without text, which keeps "no text"
  // apart from an empty string.
  return p && p->type == HostParamType::String && p->hasText ? p->s.c_str() : nullptr;
}

// --- textures ---

MemTexmap::MemTexmap() {
  for (int id = 0; id < 4; id++)
    crop.Add(id == 0   ? "clipu"
             : id == 1 ? "clipv"
             : id == 2 ? "clipw"
                       : "cliph",
             HostParamType::Float, id);
  crop.params[2].f = crop.params[3].f = 1;
  // Stored at position 4 although its id is 6, because ids 4 and 5 are left out. SetCrop writes by
  // position and relies on this order of Add calls.
  crop.Add("apply", HostParamType::Int, 6);
}

void MemTexmap::SetCrop(int apply, float u, float v, float w, float h) {
  crop.params[0].f = u, crop.params[1].f = v, crop.params[2].f = w, crop.params[3].f = h;
  crop.params[4].i = apply;
}

const char *MemTexmap::GetMapName() { return cls == kBitmapTexClass ? mapName.c_str() : nullptr; }

// Two conditions must hold: the class is the bitmap class and hasUVGen is set, which GetTheUVGen
// tests. GetTheUVGen alone answers for other classes too.
HostUVGen *MemTexmap::GetUVGen() { return cls == kBitmapTexClass ? GetTheUVGen() : nullptr; }

HostParamBlock *MemTexmap::GetCropBlock() { return cls == kBitmapTexClass ? &crop : nullptr; }

// --- materials ---

HostMtl *MemMtl::GetSubMtl(int i) { return i >= 0 && i < int(subs.size()) ? subs[i] : nullptr; }

HostTexmap *MemMtl::GetSubTexmap(int slot) {
  return slot >= 0 && slot < 20 ? slots[slot].map : nullptr;
}

int MemMtl::MapEnabled(int slot) { return slot >= 0 && slot < 20 ? slots[slot].enabled : 0; }

float MemMtl::GetTexmapAmt(int slot, int) {
  return slot >= 0 && slot < 20 ? slots[slot].amount : 0;
}

HostParamBlock *MemMtl::GetParamBlock(int i) {
  return i >= 0 && i < int(blocks.size()) ? blocks[i] : nullptr;
}

HostMtl *MemMtl::GetReference(int i) { return i == 0 ? ref0 : nullptr; }

// --- meshes ---

Point3 &MemNormals::operator[](int i) {
  size_t at = size_t(i < 0 ? 0 : i);
  // Growing fills the gap with unset entries: setting vertex 5 in an empty table gives six
  // entries, of which only the last counts as set. n_ and has_ keep the same length. Growth may
  // also invalidate references returned earlier.
  if (at >= has_.size()) {
    n_.resize(at + 1);
    has_.resize(at + 1, 0);
  }
  // Mere access marks the vertex as set, even if the caller only reads the zero normal. Use Find
  // to test for presence. The flag check keeps set_ from counting a vertex twice.
  if (!has_[at]) has_[at] = 1, set_++;
  return n_[at];
}

void MemNormals::clear() {
  n_.clear();
  has_.clear();
  set_ = 0;
}

void MemNormals::reserve(size_t n) {
  n_.reserve(n);
  has_.reserve(n);
}

void MemMesh::AddFace(uint32_t a, uint32_t b, uint32_t c, uint32_t smGroup, uint32_t matId) {
  HostFace f;
  f.v[0] = a, f.v[1] = b, f.v[2] = c;
  f.smGroup = smGroup;
  // The material id sits in the upper 16 bits of the flags: id 3 becomes 0x30000. Bits of an id
  // above 65535 are shifted out.
  f.flags = matId << 16;
  faces.push_back(f);
}

HostFace MemMesh::GetFace(int i) { return i >= 0 && i < int(faces.size()) ? faces[i] : HostFace(); }

Point3 MemMesh::getVert(int i) { return i >= 0 && i < int(verts.size()) ? verts[i] : Point3(); }

// Drops the old results and only marks the work as due. The first call of getFaceNormal,
// GetRVertNormalCount or GetRVertNormal runs MakeNormals, so the vertices and faces must be in
// place by then.
void MemMesh::buildNormals() {
  ReleaseNormals();
  pending_ = true;
}

// Face normals are the unit normals of the triangles. Each render vertex keeps one normal
// per group of faces whose smoothing groups connect: a face's unit normal goes into the
// first normal that shares a group bit with it (taking its bits), and normals that come to
// share bits are joined. Faces without smoothing groups add nothing; they use the face normal.
void MemMesh::MakeNormals() {
  // Cleared first, so the getters do not compute again until the next buildNormals.
  pending_ = false;
  size_t nv = verts.size();
  faceNormals_.assign(faces.size(), Point3());
  rverts_.assign(nv, {});
  for (size_t f = 0; f < faces.size(); f++) {
    const HostFace &fc = faces[f];
    // A face with an index outside the vertex list is skipped. It keeps its zero entry in
    // faceNormals_, so later faces still match their indices.
    if (fc.v[0] >= nv || fc.v[1] >= nv || fc.v[2] >= nv) continue;
    Point3 n =
        Normalize(CrossProd(verts[fc.v[1]] - verts[fc.v[0]], verts[fc.v[2]] - verts[fc.v[0]]));
    faceNormals_[f] = n;
    if (fc.smGroup == 0) continue;
    for (uint32_t vi : fc.v) {
      std::vector<HostRNormal> &list = rverts_[vi];
      size_t k = 0;
      // The entries at one vertex never share a group bit with each other. At most one entry is
      // therefore extended here, and the join below restores the rule.
      for (; k < list.size(); k++)
        if (list[k].smGroup & fc.smGroup) break;
      if (k == list.size()) {
        list.push_back({n, fc.smGroup});
        continue;
      }
      list[k].normal = list[k].normal + n;
      list[k].smGroup |= fc.smGroup;
      // The new face can bridge entries that were separate. With groups 1 and 2 at a vertex, a
      // face with group 3 joins the first entry, whose bits become 3, then absorbs the second,
      // leaving one sum of three normals. Running backwards keeps erase from shifting entries
      // still to be visited. Entries before k need no test, as they share no bit with this face.
      for (size_t j = list.size(); j-- > k + 1;)
        if (list[j].smGroup & list[k].smGroup) {
          list[k].normal = list[k].normal + list[j].normal;
          list[k].smGroup |= list[j].smGroup;
          list.erase(list.begin() + long(j));
        }
    }
  }
  // Normalized only at the end, so that while faces are added each one weighs the same, whatever
  // its area or the order of joins.
  for (auto &list : rverts_)
    for (HostRNormal &r : list) r.normal = Normalize(r.normal);
}

void MemMesh::ReleaseNormals() {
  pending_ = false;
  // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
  std::vector<Point3>().swap(faceNormals_);
  std::vector<std::vector<HostRNormal>>().swap(rverts_);
}

Point3 MemMesh::getFaceNormal(int i) {
  if (pending_) MakeNormals();
  return i >= 0 && i < int(faceNormals_.size()) ? faceNormals_[i] : Point3();
}

int MemMesh::GetRVertSpecified(int i, Point3 *normal) {
  const Point3 *n = explicitNormals.Find(i);
  // On 0 the caller's normal is left untouched.
  if (!n) return 0;
  *normal = *n;
  return 1;
}

int MemMesh::GetRVertNormalCount(int i) {
  if (pending_) MakeNormals();
  // Zero is a normal result for a vertex used only by faces without smoothing groups; the caller
  // then takes the face normal.
  return i >= 0 && i < int(rverts_.size()) ? int(rverts_[i].size()) : 0;
}

HostRNormal MemMesh::GetRVertNormal(int i, int k) {
  if (pending_) MakeNormals();
  if (i < 0 || i >= int(rverts_.size()) || k < 0 || k >= int(rverts_[i].size())) return {};
  return rverts_[i][k];
}

const HostTVFace *MemMesh::mapFaces(int ch) {
  // Looked up with find, because operator[] would create an empty channel just by asking. The
  // pointer returned goes into the vector and is valid until that vector changes.
  auto it = channels.find(ch);
  return it == channels.end() || it->second.faces.empty() ? nullptr : it->second.faces.data();
}

const Point3 *MemMesh::mapVerts(int ch) {
  auto it = channels.find(ch);
  return it == channels.end() || it->second.verts.empty() ? nullptr : it->second.verts.data();
}

int MemMesh::getNumMapVerts(int ch) {
  auto it = channels.find(ch);
  return it == channels.end() ? 0 : int(it->second.verts.size());
}

// --- objects and nodes ---

int MemObject::CanConvertToType(ClassId cls) {
  return cls == kTriObjectClass && superClass == kGeomObjectClass && form != Form::NoMesh;
}

// The result may be this object itself or a new one. A caller that got a new one must end it with
// DeleteThis, which does nothing on a scene object, so calling it in both cases works.
HostObject *MemObject::ConvertToType(int, ClassId cls) {
  if (!CanConvertToType(cls)) return nullptr;
  if (form == Form::Tri) return this;
  // The triangle object reads this object's mesh: nothing changes the mesh while the copy
  // lives, so its faces and vertices are not duplicated.
  MemObject *copy = new MemObject();
  copy->host = host;
  copy->name = name;
  copy->superClass = superClass;
  copy->form = Form::Tri;
  copy->box = box;
  copy->fov = fov;
  // Borrowed, not owned: the source object must outlive the copy. The copy's own mesh member stays
  // empty, and GetMesh prefers this pointer.
  copy->meshOf_ = &mesh;
  copy->isCopy = true;
  // Paired with the decrement in DeleteThis, so a count above zero after a run shows copies that
  // were not released.
  if (host) host->liveCopies++;
  return copy;
}

HostMesh *MemObject::GetMesh() {
  if (superClass != kGeomObjectClass || form != Form::Tri) return nullptr;
  return meshOf_ ? meshOf_ : &mesh;
}

void MemObject::DeleteThis() {
  if (!isCopy) return;  // objects of the scene belong to the host
  if (host) host->liveCopies--;
  // The normals are cached in the source mesh, so all copies of one object share them. After this,
  // normals read from that mesh are zero or absent until buildNormals runs again.
  if (meshOf_) meshOf_->ReleaseNormals();  // built for the copy: they go with it
  delete this;
}

int MemObject::EvalCameraState(int, CameraState *cs) {
  if (superClass != kCameraClass) return 0;
  cs->fov = fov;
  return 1;
}

HostNode *MemNode::GetChildNode(int i) {
  return i >= 0 && i < int(children.size()) ? children[i] : nullptr;
}

// Builds the object offset from position, rotation and scale. The calls are order dependent:
// changing their order gives another matrix as soon as the rotation or scale is not neutral.
static Matrix3 OffsetMatrix(MemNode *n) {
  Matrix3 piv;
  piv.PreTranslate(n->offsetPos);
  piv.PreRotateMatrix(QuatToMatrix(n->offsetRot));
  piv.ApplyScaling(n->offsetScale);
  return piv;
}

// An explicit matrix wins over the derived one. The offset is the left factor, and swapping the
// factors would change the result.
Matrix3 MemNode::GetObjectTM(int) { return hasObjectTM ? objectTM : OffsetMatrix(this) * nodeTM; }

// Falls back to GetObjectTM, so an explicit object matrix also applies here unless afterWSM is
// set.
Matrix3 MemNode::GetObjTMAfterWSM(int t) { return hasAfterWSM ? afterWSM : GetObjectTM(t); }

// --- viewport ---

int MemViewport::getDIB(uint8_t *buf, int *size) {
  if (width <= 0 || height <= 0 || (bpp != 16 && bpp != 24 && bpp != 32)) return 0;
  int bytes = bpp / 8;
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  int rowBytes = (width * bytes + 3) & ~3;
  int need = 40 + rowBytes * height;
  // Meant to be called twice: with a null buffer to learn the size, then with a buffer at least
  // that large and its size in *size.
  if (!buf) {
    *size = need;
    return 1;
  }
  if (*size < need) return 0;
  // Zeroes the header fields not written below, the row padding and the fourth byte of 32-bit
  // pixels.
  std::memset(buf, 0, size_t(need));
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) buf[at + i] = uint8_t(v >> (8 * i));
  };
  // Header of 40 bytes, with its numbers stored low byte first: own size, width, height, planes,
  // bits per pixel and, at 20, the image size. The height is written as a positive number for both
  // row orders.
  put32(0, 40);
  put32(4, uint32_t(width));
  put32(8, uint32_t(height));
  buf[12] = 1;  // planes
  buf[14] = uint8_t(bpp);
  put32(20, uint32_t(rowBytes * height));
  // OpenGL and software drivers give the rows bottom up, the others top down.
  bool bottomUp = !driver.empty() && (driver[0] == 'O' || driver[0] == 'S');
  for (int r = 0; r < height; r++) {
    int src = bottomUp ? height - 1 - r : r;
    uint8_t *row = buf + 40 + r * rowBytes;
    for (int x = 0; x < width; x++) {
      size_t i = size_t(src) * size_t(width) + size_t(x);
      // Missing pixels are drawn black, so pixels may be shorter than width * height.
      uint32_t px = i < pixels.size() ? pixels[i] : 0;
      uint8_t b = uint8_t(px), g = uint8_t(px >> 8), rr = uint8_t(px >> 16);
      if (bytes == 2) {
        // Five bits per colour, the top bit unused: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08
        // and stored as the bytes 08 7E.
        uint16_t v = uint16_t((rr >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
      } else {
        row[bytes * x] = b, row[bytes * x + 1] = g, row[bytes * x + 2] = rr;
      }
    }
  }
  return 1;
}

// --- system ---

int MemSystem::ShowMessageBox(uintptr_t owner, const char *text, const char *caption,
                              uint32_t style) {
  Box b{owner, text ? text : "", caption ? caption : "", style};
  // Recorded before any answer is sought, so onBox already finds the box in the list.
  boxes.push_back(b);
  int answer = onBox ? onBox(b) : 0;
  // Zero means "no answer" at each stage: onBox, the queue, defaultAnswer, then the box style. The
  // queue is only used up when onBox gives none, and a queued 0 is removed and falls through to
  // the default.
  if (answer == 0 && !answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  if (answer == 0) answer = defaultAnswer;
  // The low four bits of the style select the buttons; the other bits are ignored here.
  if (answer == 0) answer = (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
  return answer;
}

int MemSystem::ChooseFile(uintptr_t, const char *, const char *, const char *const *, int,
                          const char *, std::string *path) {
  if (chosenFile.empty()) return 0;
  *path = chosenFile;
  return 1;
}

int MemSystem::SetCurrentDir(const char *path) {
  currentDir = path ? path : "";
  return 1;
}

std::string MemSystem::FullPath(const char *path) {
  std::string p = path ? path : "";
  bool drive = p.size() >= 3 && p[1] == ':' && p[2] == '\\';
  bool unc = p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
  // With current directory C:\work, a.txt becomes C:\work\a.txt and \a.txt becomes C:\a.txt. Full
  // drive and network paths come back unchanged, as does everything while no current directory is
  // set. Parts such as ".." are not resolved.
  if (drive || unc || currentDir.empty()) return p;
  if (!p.empty() && p[0] == '\\') return currentDir.substr(0, 2) + p;  // the drive's root
  std::string dir = currentDir;
  if (dir.back() != '\\') dir += '\\';
  return dir + p;
}

int MemSystem::RunCommand(const char *commandLine) {
  std::string line = commandLine ? commandLine : "";
  // The command and its directory are recorded even when the start fails below, and the two lists
  // stay index for index in step.
  commands.push_back(line);
  commandDirs.push_back(currentDir);
  // The program: the first word, or the quoted text at the start.
  std::string program =
      line[0] == '"' ? line.substr(1, line.find('"', 1) - 1) : line.substr(0, line.find(' '));
  for (const std::string &m : missingPrograms)
    if (m == program) return 0;
  return 1;
}

// --- panels ---

void MemPanels::Edit::GetText(char *buf, int size) {
  if (!buf || size <= 0) return;
  // One byte is kept for the terminating zero: "hello" with size 4 gives "hel".
  size_t n = std::min(text.size(), size_t(size - 1));
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
}

uintptr_t MemPanels::AddRollupPage(uintptr_t, int dialogId, uintptr_t, const char *title, uintptr_t,
                                   uint32_t, int) {
  // Window numbers count up and are not reused, so a number kept from a deleted page finds
  // nothing.
  pages.push_back({next_++, dialogId, title ? title : "", {}});
  return pages.back().window;
}

void MemPanels::DeleteRollupPage(uintptr_t window) {
  // Numbers are unique, so at most one page goes, and its edits go with it. An unknown window is
  // ignored.
  for (size_t i = 0; i < pages.size(); i++)
    if (pages[i].window == window) pages.erase(pages.begin() + long(i));
}

MemPanels::Page *MemPanels::FindPage(uintptr_t window) {
  for (Page &p : pages)
    if (p.window == window) return &p;
  return nullptr;
}

HostCustEdit *MemPanels::GetICustEdit(uintptr_t page, int controlId) {
  Page *p = FindPage(page);
  if (!p) return nullptr;
  editsOut++;
  // The first request creates the edit with empty text; later requests for the same id return the
  // same edit with its text kept.
  return &p->edits[controlId];
}

void MemPanels::ReleaseICustEdit(HostCustEdit *edit) {
  if (edit) editsOut--;
}

// --- host ---

MemHost::MemHost() {
  // The root is an ordinary entry of nodes_ without a parent. Holding nodes through unique_ptr
  // keeps their addresses fixed while the vector grows, which the raw parent and child pointers
  // depend on.
  nodes_.push_back(std::make_unique<MemNode>());
  root_ = nodes_.back().get();
  root_->name = "Scene Root";
  dirs[kPlugCfgDir] = std::string(1, '.');
}

MemHost::~MemHost() = default;

MemNode *MemHost::AddNode(const std::string &name, MemNode *parent) {
  if (!parent) parent = root_;
  nodes_.push_back(std::make_unique<MemNode>());
  MemNode *n = nodes_.back().get();
  n->name = name;
  n->parent = parent;
  parent->children.push_back(n);
  return n;
}

MemObject *MemHost::AddObject(uint32_t superClass, const std::string &name) {
  objects_.push_back(std::make_unique<MemObject>());
  MemObject *o = objects_.back().get();
  // Needed so that conversions of this object can be counted in liveCopies.
  o->host = this;
  o->superClass = superClass;
  o->name = name;
  return o;
}

MemMtl *MemHost::AddMtl(const std::string &name, ClassId cls) {
  mtls_.push_back(std::make_unique<MemMtl>());
  MemMtl *m = mtls_.back().get();
  m->name = name;
  m->cls = cls;
  return m;
}

MemTexmap *MemHost::AddTexmap(const std::string &name, const std::string &mapName) {
  maps_.push_back(std::make_unique<MemTexmap>());
  MemTexmap *t = maps_.back().get();
  t->name = name;
  t->mapName = mapName;
  return t;
}

MemParamBlock *MemHost::AddParamBlock() {
  blocks_.push_back(std::make_unique<MemParamBlock>());
  return blocks_.back().get();
}

const char *MemHost::GetDir(int which) {
  auto it = dirs.find(which);
  return it == dirs.end() ? emptyDir_.c_str() : it->second.c_str();
}

HostViewport *MemHost::GetActiveViewport() {
  if (!hasViewport) return nullptr;
  // Each call hands out the same viewport but counts separately, so each needs its own
  // ReleaseViewport.
  viewportsOut++;
  return &viewport;
}

void MemHost::ReleaseViewport(HostViewport *vp) {
  if (vp == &viewport) viewportsOut--;
}
