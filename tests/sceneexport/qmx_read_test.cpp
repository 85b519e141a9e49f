// Reader and checker: accepts written files, rejects damaged ones with the offset and
// chunk named, never reads outside the buffer (truncations and corruptions run under the
// sanitizers, each in a buffer of its own size).
#include "qmx_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "image_builder.h"
#include "qmx_write.h"

namespace {

// A file with a material list of one standard and one KorvaMat record, a mesh node with a
// child, a camera and a helper.
std::vector<uint8_t> SampleFile() {
  // The fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(3);
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  size_t ml = b.img.Tell();
  // The size is not known yet; the 0 is patched at ml + 4 once both records are in.
  b.img.Put32(QMX_MATERIALS), b.img.Put32(0), b.img.Put32(2);
  // standard: name "ab", diffuse map "wall.tga"
  b.img.Put32(QMX_STANDARD_MATERIAL), b.img.Put32(20 + 8 + 9), b.img.Put32(1);
  b.img.PutBytes("ab\0\0", 4);
  b.img.Put32(0x001);
  // A standard map entry stores the name length first and the flags second; the KorvaMat entry
  // below has them the other way round. Lengths count the terminating zero, so "wall.tga" gives 9.
  b.img.Put32(9), b.img.Put32(3);
  b.img.PutString("wall.tga");
  // KorvaMat: name "rock", one texture entry of kind 0x010000
  b.img.Put32(QMX_KORVA_MATERIAL), b.img.Put32(32 + 5 + 8 + 6), b.img.Put32(0);
  // The kind mask has to match the kind bits of the entries that follow, here the single entry
  // with flags 0x010013.
  b.img.Put32(0x010000);
  b.img.PutBytes("ROCK", 4), b.img.PutBytes("NONE", 4);
  b.img.PutBytes("g\0\0\0", 4);
  b.img.Put32(5);
  b.img.PutString("rock");
  b.img.Put32(0x010013), b.img.Put32(6);
  b.img.PutString("r.tga");
  b.img.Put32At(ml + 4, uint32_t(b.img.Tell() - ml));
  size_t a = b.BeginNode("mesh");
  size_t o = b.BeginObject(2);
  b.Mesh(RandomCorners(rng, 8, 1, 5), 0);
  b.Mesh(RandomCorners(rng, 4, 0, 3), 1);
  b.EndObject(o);
  // Begun before "mesh" is ended, so the camera node becomes its child; EndNode(a, 1) states that
  // count.
  size_t c = b.BeginNode("cam");
  // 8 header bytes plus seven floats make 36.
  b.img.Put32(QMX_CAMERA), b.img.Put32(36);
  for (int i = 0; i < 7; i++) b.img.PutF32(0.5f);
  b.EndNode(c, 0);
  b.EndNode(a, 1);
  size_t h = b.BeginNode("helper");
  b.Transform();
  b.Properties("a=1");
  // The box comes last because the reader refuses a chunk that follows it in the node.
  b.img.Put32(QMX_BOX), b.img.Put32(20);
  for (int i = 0; i < 3; i++) b.img.PutF32(2);
  b.EndNode(h, 0);
  b.EndNode(root, 2);
  // The face total is 4, the count given for the object's second mesh, not 8 + 4. The reader
  // refuses the file with any changed total.
  b.Finish(4);
  std::vector<uint8_t> out;
  QMX_WriteImage(b.img.Data(), b.img.Size(), &out);
  return out;
}

// Returns the reader's message for a file that must fail. EXPECT is used because a gtest ASSERT
// cannot stand in a function that returns a value.
std::string ReadError(const std::vector<uint8_t> &bytes) {
  QmxFile f;
  std::string err;
  std::vector<uint8_t> copy(bytes);  // exact size, so a sanitizer sees any overrun
  EXPECT_EQ(QMX_Read(copy.data(), copy.size(), &f, &err), 0);
  return err;
}

TEST(QmxRead, ReadsTheSampleTree) {
  std::vector<uint8_t> file = SampleFile();
  QmxFile f;
  std::string err;
  ASSERT_EQ(QMX_Read(file.data(), file.size(), &f, &err), 1) << err;
  ASSERT_EQ(f.materials.size(), 2u);
  EXPECT_EQ(f.materials[0].name, "ab");
  EXPECT_EQ(f.materials[0].maps.at(0).file, "wall.tga");
  EXPECT_EQ(f.materials[1].name, "rock");
  EXPECT_EQ(std::string(f.materials[1].collision), "ROCK");
  // at() throws when a child is missing, so the plain [0] and [1] below are reached only when
  // those children exist.
  EXPECT_EQ(f.root.children.at(0).mesh.meshes.size(), 2u);
  EXPECT_EQ(f.root.children[0].children.at(0).kind, QmxNodeKind::Camera);
  EXPECT_EQ(f.root.children.at(1).kind, QmxNodeKind::Helper);
  EXPECT_EQ(f.root.children[1].properties, "a=1");
  EXPECT_EQ(f.root.children[1].box[1], 2.0f);
}

TEST(QmxRead, RejectsEveryTruncation) {
  std::vector<uint8_t> file = SampleFile();
  // Runs from the empty file to one byte short; the full length is left out because that file is
  // valid.
  for (size_t n = 0; n < file.size(); n++) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + long(n));
    QmxFile f;
    std::string err;
    ASSERT_EQ(QMX_Read(prefix.data(), prefix.size(), &f, &err), 0) << n;
    ASSERT_FALSE(err.empty());
  }
}

// Every field of SampleFile after the thumbnail, with the values a reader must accept in
// it; any other value must make the whole file fail.
struct Field {
  // Position in the file and length in bytes. For a longer field accepts sees just the first four
  // bytes, so such fields need a rule that ignores the value.
  size_t at, len;
  std::string what;
  std::function<bool(uint32_t)> accepts;  // the field's value (len <= 4), little-endian
};

// Walks the file in layout order, taking chunk positions from the parsed tree and the rest from
// fixed header sizes. The fields must join without gap or overlap, which the corruption test
// checks before using them. A change of the sample or the format has to be repeated here.
std::vector<Field> SampleFields(const std::vector<uint8_t> &file) {
  QmxFile f;
  EXPECT_EQ(QMX_Read(file.data(), file.size(), &f, nullptr), 1);
  std::vector<Field> v;
  // The corruption test always changes the byte it touches, so this means that only the original
  // value may be read.
  auto never = [](uint32_t) { return false; };
  auto always = [](uint32_t) { return true; };
  auto add = [&](size_t at, size_t len, const std::string &what, auto accepts) {
    v.push_back({at, len, what, accepts});
  };
  auto strict = [&](size_t at, const std::string &what) { add(at, 4, what, never); };
  auto data = [&](size_t at, size_t len, const std::string &what) { add(at, len, what, always); };
  // Zero-terminated text: any character but zero, then the zero itself.
  auto text = [&](size_t at, size_t len, const std::string &what) {
    // One field per character, since each is judged alone. The last byte is left for the
    // terminator; with len 1, an empty text, the loop adds nothing.
    for (size_t i = 0; i + 1 < len; i++) add(at + i, 1, what, [](uint32_t c) { return c != 0; });
    add(at + len - 1, 1, what + " terminator", never);
  };
  // Returns the offset just behind the name's zero. For "Scene Root" that is at + 16 + 10 + 1,
  // where the material list starts.
  auto node = [&](size_t at, const QmxNode &n, const std::string &what) {
    strict(at, what + " id");
    strict(at + 4, what + " size");
    strict(at + 8, what + " child count");
    strict(at + 12, what + " name length");
    text(at + 16, n.name.size() + 1, what + " name");
    return at + 16 + n.name.size() + 1;
  };
  auto transform = [&](size_t at, const std::string &what) {
    strict(at, what + " id");
    strict(at + 4, what + " size");
    data(at + 8, 100, what + " values");
    return at + 108;
  };
  // Returns the end of the chunk: 13 bytes on for an empty text, 16 for "a=1".
  auto properties = [&](size_t at, const std::string &t, const std::string &what) {
    strict(at, what + " id");
    strict(at + 4, what + " size");
    strict(at + 8, what + " length");
    text(at + 12, t.size() + 1, what + " text");
    return at + 12 + t.size() + 1;
  };
  const size_t u = kQmxUserOffset;
  strict(u, "user-information id");  // without it the root node is expected there
  strict(u + 4, "user-information size");
  add(u + 8, 4, "user name length", [](uint32_t n) { return n <= 1; });  // 1: the zero alone
  strict(u + 12, "comment length");
  strict(u + 16, "face total");
  // Five words and these 64 bytes make the 84 of the chunk, so the root node starts at u + 84.
  add(u + 20, 64, "user name field (zeros)", never);
  size_t q = node(f.root.offset, f.root, "root node");
  strict(q, "material list id");
  strict(q + 4, "material list size");
  strict(q + 8, "material count");
  const size_t sm = f.materials.at(0).offset, km = f.materials.at(1).offset;
  strict(sm, "standard id");
  strict(sm + 4, "standard size");
  // The sample holds 1: ^ 0x01 gives 0, which is read, while ^ 0x80 gives 0x81 and is refused. A
  // change in a higher byte exceeds 3 as well.
  add(sm + 8, 4, "standard shading", [](uint32_t s) { return s <= 3; });
  // Any four bytes pass, as a name that fills the field has no terminator.
  data(sm + 12, 4, "standard name field");
  strict(sm + 16, "standard map mask");
  strict(sm + 20, "map name length");
  add(sm + 24, 4, "map flags", [](uint32_t fl) { return fl <= 0x1F; });
  text(sm + 28, 9, "map file name");
  strict(km, "KorvaMat id");
  strict(km + 4, "KorvaMat size");
  add(km + 8, 4, "KorvaMat shading", [](uint32_t s) { return s <= 3; });
  strict(km + 12, "KorvaMat kind mask");
  data(km + 16, 12, "collision, transparency, grow, grass");
  strict(km + 28, "KorvaMat name length");
  text(km + 32, 5, "KorvaMat name");
  // From 0x010013, ^ 0x01 in the low byte gives 0x12 and passes; ^ 0x80 gives 0x93, which has a
  // bit outside 0x1F. Changing the third byte breaks the match with the mask.
  add(km + 37, 4, "texture flags",  // exactly the one kind of the mask
      [](uint32_t fl) { return (fl & ~0xFF001Fu) == 0 && (fl & 0xFF0000u) == 0x010000u; });
  strict(km + 41, "texture name length");
  text(km + 45, 6, "texture file name");
  const QmxNode &a = f.root.children.at(0);
  node(a.offset, a, "mesh node");
  const size_t o = a.mesh.offset;
  strict(o, "mesh object id");  // unknown then, and the face total no longer matches
  strict(o + 4, "mesh object size");
  strict(o + 8, "mesh count");
  // The object's 12-byte header, the 108-byte transform and 13 bytes of empty properties put the
  // first mesh at o + 133.
  properties(transform(o + 12, "object transform"), "", "object properties");
  for (const QmxMeshChunk &m : a.mesh.meshes) {
    const std::string w = "mesh " + std::to_string(&m - a.mesh.meshes.data());
    strict(m.offset, w + " id");
    strict(m.offset + 4, w + " size");
    // Compared as signed, because -1 is a valid index too. With two materials, 0 ^ 0x01 = 1 passes
    // and 0 ^ 0xFF = 255 is refused.
    add(m.offset + 8, 4, w + " material", [n = int32_t(f.materials.size())](uint32_t i) {
      return int32_t(i) >= -1 && int32_t(i) < n;
    });
    const size_t vx = m.offset + 12;
    size_t k = vx;
    // Five 4-byte words, which is why the vertex data starts at vx + 20.
    for (const char *n : {" vertex id", " vertex size", " vertex count", " stride", " format"}) {
      strict(k, w + n);
      k += 4;
    }
    data(vx + 20, size_t(m.vertexCount) * m.stride, w + " vertices");
    const size_t fc = vx + 20 + size_t(m.vertexCount) * m.stride;
    strict(fc, w + " face id");
    strict(fc + 4, w + " face size");
    strict(fc + 8, w + " face count");
    // Only the range is checked, so an index changed to another existing vertex is still read,
    // even if the triangle then uses one vertex twice.
    for (uint32_t i = 0; i < m.faceCount * 3; i++)
      add(fc + 12 + 4 * i, 4, w + " face index",
          [n = m.vertexCount](uint32_t ix) { return ix < n; });
  }
  const QmxNode &c = a.children.at(0);
  q = node(c.offset, c, "camera node");
  // A camera id made unknown is an unknown chunk, which a node may hold.
  add(q, 4, "camera id", [](uint32_t id) {
    // A known id does not fit in this place, and 0 is refused too because it would end the node
    // for the writer.
    for (uint32_t known : {QMX_NODE, QMX_MESH_OBJECT, QMX_MESH, QMX_VERTICES, QMX_FACES,
                           QMX_PROPERTIES, QMX_TRANSFORM, QMX_INSTANCE, QMX_BOX, QMX_CAMERA,
                           QMX_USER_INFO, QMX_MATERIALS, QMX_STANDARD_MATERIAL, QMX_KORVA_MATERIAL})
      if (id == known) return false;
    return id != 0;
  });
  strict(q + 4, "camera size");
  data(q + 8, 28, "camera values");
  const QmxNode &h = f.root.children.at(1);
  // The calls run from the inside out, each handing the end of its chunk to the next: node,
  // transform, properties. q is then the start of the box.
  q = properties(transform(node(h.offset, h, "helper node"), "helper transform"), "a=1",
                 "helper properties");
  strict(q, "box id");
  strict(q + 4, "box size");
  data(q + 8, 12, "box values");
  return v;
}

TEST(QmxRead, SingleByteCorruptionsAreRejectedExactlyInTheCheckedFields) {
  std::vector<uint8_t> file = SampleFile();
  std::vector<Field> fields = SampleFields(file);
  // The check below goes front to back, so it needs ascending offsets whatever order the fields
  // were added in.
  std::sort(fields.begin(), fields.end(),
            [](const Field &x, const Field &y) { return x.at < y.at; });
  // The map covers every byte after the thumbnail once.
  size_t next = kQmxUserOffset;
  for (const Field &fl : fields) {
    // A gap makes fl.at larger than next, an overlap makes it smaller. Either would leave bytes
    // untested or judged by two rules.
    ASSERT_EQ(fl.at, next) << fl.what;
    next += fl.len;
  }
  ASSERT_EQ(next, file.size());
  std::vector<std::string> wrong;
  for (const Field &fl : fields) {
    for (size_t at = fl.at; at < fl.at + fl.len; at++) {
      // Flips the lowest bit, the highest bit or all eight; no mask is 0, so the byte always
      // differs from the original.
      for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> bad(file);  // exact size: the sanitizer sees an overrun
        bad[at] ^= x;
        uint32_t value = 0;
        // Rebuilds the field from the damaged bytes, lowest first, so accepts judges what the
        // reader will see.
        for (size_t i = 0; i < fl.len && i < 4; i++) value |= uint32_t(bad[fl.at + i]) << (8 * i);
        const bool expected = fl.accepts(value);
        QmxFile f;
        std::string err;
        const bool read = QMX_Read(bad.data(), bad.size(), &f, &err) == 1;
        // Wrong in both directions: a bad value that is read and a permitted value that is
        // refused. They are collected so one run reports the total.
        if (read != expected) {
          char line[200];
          std::snprintf(line, sizeof line, "%s, byte %zu ^ 0x%02X: %s", fl.what.c_str(), at - fl.at,
                        x, read ? "read" : ("refused: " + err).c_str());
          wrong.push_back(line);
        }
      }
    }
  }
  // The streamed text is evaluated only on failure, so wrong[0] is not touched when the list is
  // empty.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong verdicts, first: " << wrong[0];
}

struct Damage {
  const char *what;
  // Edits a copy of the sample; the QmxFile is the parse of the undamaged file and supplies the
  // offsets.
  std::function<void(std::vector<uint8_t> &, const QmxFile &)> apply;
  const char *expect;
};

TEST(QmxRead, NamesOffsetAndChunkOfTheFault) {
  std::vector<uint8_t> file = SampleFile();
  QmxFile f;
  ASSERT_EQ(QMX_Read(file.data(), file.size(), &f, nullptr), 1);
  const QmxMeshChunk &m0 = f.root.children[0].mesh.meshes[0];
  // m0.faces points into file, so it is turned into an offset that also fits the damaged copies.
  // faces0 + 4 is the second corner of face 0.
  size_t faces0 = size_t(m0.faces - file.data());
  size_t root = f.root.offset;
  // Offsets are built from chunk sizes. In the helper node, 16 + 7 skips the header and "helper"
  // with its zero to the transform, and 108 + 16 more skips transform and properties to the box
  // id.
  const Damage cases[] = {
      {"magic", [](auto &b, auto &) { b[1] = 'X'; }, "magic"},
      {"version", [](auto &b, auto &) { b[7] = '1'; }, "version"},
      {"face index", [&](auto &b, auto &) { RT_PutLE32(&b[faces0 + 4], m0.vertexCount); },
       "face chunk (id 0x0033): face 0 uses vertex"},
      {"material index", [&](auto &b, auto &) { RT_PutLE32(&b[m0.offset + 8], 2); },
       "material index 2 outside"},
      {"child count", [&](auto &b, auto &) { RT_PutLE32(&b[root + 8], 3); }, "child count 3 but 2"},
      {"name terminator", [&](auto &b, auto &) { b[root + 16 + 10] = 'x'; }, "not terminated"},
      {"mesh count",
       [&](auto &b, auto &fl) { RT_PutLE32(&b[fl.root.children[0].mesh.offset + 8], 1); },
       "mesh count 1 but 2"},
      {"face total", [](auto &b, auto &) { RT_PutLE32(&b[kQmxUserOffset + 16], 5); },
       "face total 5"},
      {"node count", [](auto &b, auto &) { RT_PutLE32(&b[12], 2); }, "node count 2"},
      {"trailing bytes", [](auto &b, auto &) { b.push_back(0); }, "follow the root node"},
      // Found by fuzzing: the writer ends a node at id 0, so the reader must not skip it.
      {"chunk id 0",
       [](auto &b, auto &fl) { RT_PutLE32(&b[fl.root.children[1].offset + 16 + 7 + 108 + 16], 0); },
       "id 0 is no chunk"},
      // Found by fuzzing: after a box the writer ends the node, so nothing else may follow.
      {"chunk after box",
       [](auto &b, auto &fl) { RT_PutLE32(&b[fl.root.children[1].offset + 16 + 7], 0x0777); },
       "follows the completed content"},
      {"map name", [&](auto &b, auto &fl) { b[fl.materials[0].offset + 28 + 8] = 'x'; },
       "map file name"},
  };
  // Each case starts from a fresh copy, so the message can come only from its own damage.
  for (const Damage &d : cases) {
    std::vector<uint8_t> bad(file);
    d.apply(bad, f);
    std::string err = ReadError(bad);
    EXPECT_NE(err.find(d.expect), std::string::npos) << d.what << ": " << err;
    // rfind with position 0 can match only at the very start, so this demands that the message
    // opens with the offset.
    EXPECT_EQ(err.rfind("offset 0x", 0), 0u) << d.what << ": " << err;
  }
}

TEST(QmxRead, DeepNestingIsRefused) {
  ImageBuilder b;
  std::vector<size_t> open;
  open.push_back(b.BeginNode("r"));
  b.EmptyMaterials();
  for (int i = 0; i < 1100; i++) open.push_back(b.BeginNode("n"));
  // Closes the nodes innermost first. With 1101 open, i = 1100 gets child count 0 and each outer
  // node 1.
  for (size_t i = open.size(); i-- > 0;) b.EndNode(open[i], i + 1 < open.size() ? 1 : 0);
  b.Finish(0);
  // The image goes to the reader directly, without the writer, so the refusal is the reader's own.
  std::vector<uint8_t> bytes(b.img.Data(), b.img.Data() + b.img.Size());
  EXPECT_NE(ReadError(bytes).find("nested deeper"), std::string::npos);
}

}  // namespace
