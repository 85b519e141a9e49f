// qmx: the QMX inspector. "check" verifies a file's consistency, "dump" prints its chunk
// tree with every field, "obj" writes its geometry in world space as Wavefront OBJ (one
// group per mesh chunk; repeated instances take the geometry of their first node).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qmx_format.h"
#include "qmx_read.h"
#include "rt.h"

namespace {

// Reads a whole QMX file into memory, has QMX_Read turn it into a QmxFile tree, and then prints
// that tree or converts it. main owns the bytes and the tree and passes the tree on by reference,
// so both outlive the output code. Dump prints the file-level records and then walks the nodes
// depth first through DumpNode, with a depth argument that sets the indentation. ObjWriter makes
// the same walk, parents before children, and keeps a running vertex number and a table of
// instances between nodes. Exit codes are 0 for success, 1 for a file that fails and 2 for wrong
// arguments.
int Usage() {
  std::fprintf(stderr,
               "usage: qmx check FILE       exit 0 for a consistent file, 1 otherwise\n"
               "       qmx dump FILE        print the chunk tree\n"
               "       qmx obj FILE OUT.obj write the geometry as Wavefront OBJ\n");
  return 2;
}

// Appends to out without clearing it. fread returns 0 both at the end and on an error, so ferror
// decides the result; after a failure out may hold the part read so far.
bool ReadFile(const char *path, std::vector<uint8_t> *out) {
  std::FILE *f = RT_StreamOpen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Text with control characters shown as escapes.
std::string Quote(const std::string &s) {
  std::string r = "\"";
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, pass the
  // test for less than 32 and be escaped. Here such bytes go through unchanged, while a tab (9)
  // becomes \x09.
  for (unsigned char c : s) {
    if (c == '\r')
      r += "\\r";
    else if (c == '\n')
      r += "\\n";
    else if (c == '"' || c == '\\')
      r += '\\', r += char(c);
    else if (c < 32) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      r += b;
    } else
      r += char(c);
  }
  return r + "\"";
}

// Pads an empty string to 2 * d columns; depth 0 prints nothing.
void Indent(int d) { std::printf("%*s", 2 * d, ""); }

void DumpTransform(const QmxTransform &t, int d) {
  Indent(d);
  std::printf(
      "transform (0x0035) translation (%g, %g, %g) rotation (%g, %g, %g) scale (%g, %g, %g)\n",
      t.t[0], t.t[1], t.t[2], t.r[0], t.r[1], t.r[2], t.s[0], t.s[1], t.s[2]);
  // The 16 floats are stored row by row, so row 3 is m[12] to m[15], the row ObjWriter adds as
  // translation.
  for (int r = 0; r < 4; r++) {
    Indent(d + 1);
    std::printf("matrix row %d: %g %g %g %g\n", r, t.m[4 * r], t.m[4 * r + 1], t.m[4 * r + 2],
                t.m[4 * r + 3]);
  }
}

// Vertices are stride bytes apart: position at byte 0, normal at 12, then 8 bytes for each texture
// set from 24. Set 1 is therefore read at 32 and 36. A face is three little-endian 32-bit indices,
// 12 bytes, counted from 0 within this mesh.
void DumpMesh(const QmxMeshChunk &m, int d) {
  Indent(d);
  std::printf("mesh (0x0031) at 0x%zX material %d\n", m.offset, m.material);
  Indent(d + 1);
  std::printf("vertices (0x0032) count %u stride %u format 0x%03X (%u texture sets)\n",
              m.vertexCount, m.stride, m.format, m.TexSets());
  for (uint32_t i = 0; i < m.vertexCount; i++) {
    // Widening i first keeps the product from wrapping at 32 bits where size_t is wider.
    const uint8_t *v = m.vertices + size_t(i) * m.stride;
    Indent(d + 2);
    std::printf("%u: p (%g, %g, %g) n (%g, %g, %g)", i, QMX_GetF32(v), QMX_GetF32(v + 4),
                QMX_GetF32(v + 8), QMX_GetF32(v + 12), QMX_GetF32(v + 16), QMX_GetF32(v + 20));
    for (uint32_t k = 0; k < m.TexSets(); k++)
      std::printf(" uv%u (%g, %g)", k, QMX_GetF32(v + 24 + 8 * k), QMX_GetF32(v + 28 + 8 * k));
    std::printf("\n");
  }
  Indent(d + 1);
  std::printf("faces (0x0033) count %u\n", m.faceCount);
  for (uint32_t i = 0; i < m.faceCount; i++) {
    Indent(d + 2);
    const uint8_t *f = m.faces + 12 * size_t(i);
    std::printf("%u: %u %u %u\n", i, RT_GetLE32(f), RT_GetLE32(f + 4), RT_GetLE32(f + 8));
  }
}

// Instance numbers already printed by DumpNode. It is never cleared, which suits one dump per run;
// a second dump would mark every instance as repeated.
std::map<uint32_t, bool> g_seenInstance;

void DumpNode(const QmxNode &n, int d) {
  Indent(d);
  std::printf("node (0x0001) at 0x%zX size %u name %s children %zu\n", n.offset, n.size,
              Quote(n.name).c_str(), n.children.size());
  switch (n.kind) {
    case QmxNodeKind::Mesh: {
      const QmxMeshObject &o = n.mesh;
      Indent(d + 1);
      // The lookup must come before the number is recorded, or the first node would be reported as
      // repeated too. Number 0 means the object has no instance chunk and is kept out of the map.
      bool repeated = o.instance && g_seenInstance[o.instance];
      if (o.instance) g_seenInstance[o.instance] = true;
      std::printf("mesh object (0x0030) at 0x%zX meshes %zu%s\n", o.offset, o.meshes.size(),
                  repeated ? " (repeated instance)" : "");
      DumpTransform(o.transform, d + 2);
      Indent(d + 2);
      std::printf("properties (0x0034) %s\n", Quote(o.properties).c_str());
      if (o.instance) {
        Indent(d + 2);
        std::printf("instance (0x0036) number %u\n", o.instance);
      }
      for (const QmxMeshChunk &m : o.meshes) DumpMesh(m, d + 2);
      break;
    }
    case QmxNodeKind::Camera:
      Indent(d + 1);
      std::printf("camera (0x0040) fov %g position (%g, %g, %g) rotation (%g, %g, %g)\n", n.fov,
                  n.camPos[0], n.camPos[1], n.camPos[2], n.camRot[0], n.camRot[1], n.camRot[2]);
      break;
    case QmxNodeKind::Helper:
      DumpTransform(n.transform, d + 1);
      Indent(d + 1);
      std::printf("properties (0x0034) %s\n", Quote(n.properties).c_str());
      Indent(d + 1);
      std::printf("box (0x0038) extents (%g, %g, %g)\n", n.box[0], n.box[1], n.box[2]);
      break;
    case QmxNodeKind::Empty:
      break;
  }
  // Unknown chunks are listed after the node's own data and before its children, one level deeper
  // than the node.
  for (const QmxUnknownChunk &u : n.unknown) {
    Indent(d + 1);
    std::printf("unknown chunk 0x%04X at 0x%zX size %u\n", u.id, u.offset, u.size);
  }
  for (const QmxNode &c : n.children) DumpNode(c, d + 1);
}

void Dump(const QmxFile &f) {
  std::printf("header: magic \"QMX\" version \"0100\" host version %u node count %u\n",
              f.hostVersion, f.nodeCount);
  bool blank = true;
  // Stops at the first byte that is not zero, so blank stays true just when the whole thumbnail is
  // zero.
  for (size_t i = 0; i < kQmxThumbSize && blank; i++) blank = f.thumbnail[i] == 0;
  std::printf("thumbnail: 64 x 64 BGR%s\n", blank ? " (empty)" : "");
  if (f.hasUserInfo)
    std::printf(
        "user information (0x0070): name length %u %s, comment length %u %s, face total %u\n",
        f.userNameLength, Quote(f.userName).c_str(), f.commentLength, Quote(f.comment).c_str(),
        f.faceTotal);
  std::printf("material list (0x1000): %zu records\n", f.materials.size());
  for (size_t i = 0; i < f.materials.size(); i++) {
    const QmxMaterial &m = f.materials[i];
    // The record id decides how the shared fields are read: mapMask is printed as a map mask for a
    // standard material and as kinds for the other one.
    if (m.id == QMX_STANDARD_MATERIAL)
      std::printf("  %zu: standard (0x1001) at 0x%zX shading 0x%X name %s map mask 0x%03X\n", i,
                  m.offset, m.shading, Quote(m.name).c_str(), m.mapMask);
    else
      std::printf(
          "  %zu: KorvaMat (0x1002) at 0x%zX shading 0x%X kinds 0x%06X collision %s "
          "transparency %s grow %s grass %s name %s\n",
          i, m.offset, m.shading, m.mapMask, Quote(m.collision).c_str(),
          Quote(m.transparency).c_str(), Quote(std::string(1, m.grow)).c_str(),
          Quote(std::string(1, m.grass)).c_str(), Quote(m.name).c_str());
    for (const QmxMapEntry &e : m.maps)
      std::printf("    map flags 0x%06X file %s\n", e.flags, Quote(e.file).c_str());
  }
  DumpNode(f.root, 0);
}

// OBJ output: vertices through the object's world matrix, normals through its rotation.
struct ObjWriter {
  std::FILE *out;
  // Number of the next vertex in the OBJ file. OBJ counts from 1 across the whole file, so it
  // carries over from mesh to mesh.
  size_t base = 1;
  // First object seen for each instance number. The pointers lead into the QmxFile tree, which
  // must stay alive and unchanged during the walk.
  std::map<uint32_t, const QmxMeshObject *> firstInstance;

  // Writes one group; w is a 4 by 4 matrix in row order, applied to row vectors.
  void Mesh(const std::string &group, const QmxMeshChunk &m, const float *w) {
    std::fprintf(out, "g %s\n", group.c_str());
    for (uint32_t i = 0; i < m.vertexCount; i++) {
      const uint8_t *v = m.vertices + size_t(i) * m.stride;
      float p[3] = {QMX_GetF32(v), QMX_GetF32(v + 4), QMX_GetF32(v + 8)};
      float n[3] = {QMX_GetF32(v + 12), QMX_GetF32(v + 16), QMX_GetF32(v + 20)};
      float wp[3], wn[3];
      for (int c = 0; c < 3; c++) {
        // Elements 12 to 14 hold the translation. With an identity upper part and a translation of
        // (10, 0, 0), the point (1, 0, 0) becomes (11, 0, 0). Normals leave that row out, since a
        // direction does not move.
        wp[c] = p[0] * w[c] + p[1] * w[4 + c] + p[2] * w[8 + c] + w[12 + c];
        wn[c] = n[0] * w[c] + n[1] * w[4 + c] + n[2] * w[8 + c];
      }
      // Nine significant digits are enough to read a 32-bit float back exactly.
      std::fprintf(out, "v %.9g %.9g %.9g\nvn %.9g %.9g %.9g\n", wp[0], wp[1], wp[2], wn[0], wn[1],
                   wn[2]);
      if (m.TexSets() > 0)
        std::fprintf(out, "vt %.9g %.9g\n", QMX_GetF32(v + 24), QMX_GetF32(v + 28));
    }
    for (uint32_t i = 0; i < m.faceCount; i++) {
      const uint8_t *f = m.faces + 12 * size_t(i);
      std::fprintf(out, "f");
      for (int k = 0; k < 3; k++) {
        // Turns the mesh's own index into a file-wide one: with 8 vertices written before, base is
        // 9 and index 0 becomes 9.
        size_t ix = base + RT_GetLE32(f + 4 * k);
        if (m.TexSets() > 0)
          std::fprintf(out, " %zu/%zu/%zu", ix, ix, ix);
        else
          std::fprintf(out, " %zu//%zu", ix, ix);
      }
      std::fprintf(out, "\n");
    }
    // Must follow the faces, which still need the number of this mesh's first vertex.
    base += m.vertexCount;
  }

  void Node(const QmxNode &n) {
    if (n.kind == QmxNodeKind::Mesh) {
      const QmxMeshObject &o = n.mesh;
      const QmxMeshObject *geo = &o;
      // The first object with a number is remembered. A later one without meshes borrows that
      // geometry, and a later one with meshes of its own keeps them. Either way the node's own
      // transform places it.
      if (o.instance) {
        auto it = firstInstance.find(o.instance);
        if (it == firstInstance.end())
          firstInstance[o.instance] = &o;
        else if (o.meshes.empty())
          geo = it->second;
      }
      std::string name;
      // Spaces separate group names in OBJ, so "Left Arm" with its second mesh becomes the single
      // name Left_Arm_1.
      for (char c : n.name) name += c == ' ' ? '_' : c;
      for (size_t i = 0; i < geo->meshes.size(); i++)
        Mesh(name + "_" + std::to_string(i), geo->meshes[i], o.transform.m);
    }
    for (const QmxNode &c : n.children) Node(c);
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  if (!(cmd == "check" && argc == 3) && !(cmd == "dump" && argc == 3) &&
      !(cmd == "obj" && argc == 4))
    return Usage();
  std::vector<uint8_t> data;
  if (!ReadFile(argv[2], &data)) {
    std::fprintf(stderr, "qmx: cannot read %s\n", argv[2]);
    return 1;
  }
  QmxFile file;
  std::string error;
  // An inconsistent file ends here for every command, so "check" has nothing left to test
  // afterwards.
  if (!QMX_Read(data.data(), data.size(), &file, &error)) {
    std::fprintf(stderr, "qmx: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if (cmd == "check") {
    std::printf("%s: consistent (%zu bytes, %u nodes counted, %zu materials)\n", argv[2],
                data.size(), file.nodeCount, file.materials.size());
    return 0;
  }
  if (cmd == "dump") {
    Dump(file);
    return 0;
  }
  // Opened after the input has been accepted, so a rejected input leaves an existing output file
  // alone.
  std::FILE *out = RT_StreamOpen(argv[3], "wb");
  if (!out) {
    std::fprintf(stderr, "qmx: cannot create %s\n", argv[3]);
    return 1;
  }
  std::fprintf(out, "# %s\n", argv[2]);
  ObjWriter w{out, 1, {}};
  w.Node(file.root);
  // Output is buffered, so an error such as a full disk may first show at the flush. The stream's
  // error flag has to be read before fclose.
  bool ok = std::fflush(out) == 0 && !std::ferror(out);
  std::fclose(out);
  if (!ok) {
    std::fprintf(stderr, "qmx: write error on %s\n", argv[3]);
    return 1;
  }
  return 0;
}
