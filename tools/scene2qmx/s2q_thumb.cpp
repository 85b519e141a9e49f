// A viewport picture for the thumbnail: the scene's meshes drawn into the in-memory
// viewport as MAX's perspective view would show them roughly (from the front right,
// above), flat-shaded clay on the viewport grey, with a depth buffer. The export reduces
// it to 64 x 64 like any viewport image.
#include <algorithm>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "s2q_scene.h"

namespace {

struct Tri {
  const Point3 *p[3];
};

// The view frame: looking from the front right, above.
struct View {
  Point3 fwd = Normalize(Point3(-1, 1, -0.8f));
  Point3 right = Normalize(CrossProd(fwd, Point3(0, 0, 1)));
  Point3 up = CrossProd(right, fwd);
};

bool ValidFace(const HostFace &f, size_t nv) { return f.v[0] < nv && f.v[1] < nv && f.v[2] < nv; }

// Screen position of a point in view space: pixels from the top left, depth kept.
struct Screen {
  int size;
  float scale, cx, cy;
  Point3 operator()(const Point3 &p) const {
    return Point3((p.x - cx) * scale + size * 0.5f, size * 0.5f - (p.y - cy) * scale, p.z);
  }
};

// Draws one triangle (view space t, screen s) into the depth and pixel buffers of
// size x size.
void DrawFace(const Tri &t, const Point3 *s, int size, const Point3 &light, float *depth,
              uint32_t *pixels) {
  // The shade is worked out at the first pixel the face wins (small faces win none).
  uint32_t c = 0;
  bool shaded = false;
  auto colour = [&]() {
    if (!shaded) {
      Point3 n = Normalize(CrossProd(*t.p[1] - *t.p[0], *t.p[2] - *t.p[0]));
      float shade = 0.25f + 0.75f * std::fabs(DotProd(n, light));
      c = uint32_t(std::min(255.0f, 225 * shade)) << 16 |
          uint32_t(std::min(255.0f, 205 * shade)) << 8 | uint32_t(std::min(255.0f, 180 * shade));
      shaded = true;
    }
    return c;
  };
  // The pixels whose centres (x + 0.5, y + 0.5) lie within the face's bounds, clamped as
  // reals before they become integers; most faces of a large scene hold none.
  auto clampPx = [size](float v) { return int(std::clamp(v, 0.0f, float(size - 1))); };
  const float xlo = std::min({s[0].x, s[1].x, s[2].x}), xhi = std::max({s[0].x, s[1].x, s[2].x});
  const float ylo = std::min({s[0].y, s[1].y, s[2].y}), yhi = std::max({s[0].y, s[1].y, s[2].y});
  if (!(std::ceil(xlo - 0.5f) <= std::floor(xhi - 0.5f)) ||
      !(std::ceil(ylo - 0.5f) <= std::floor(yhi - 0.5f)))
    return;
  float area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
  if (!std::isfinite(area) || std::fabs(area) < 1e-12f) return;
  int x0 = clampPx(std::ceil(xlo - 0.5f)), x1 = clampPx(std::floor(xhi - 0.5f));
  int y0 = clampPx(std::ceil(ylo - 0.5f)), y1 = clampPx(std::floor(yhi - 0.5f));
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      float px = x + 0.5f, py = y + 0.5f;
      float w0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
      float w1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
      float w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      float z = w0 * s[0].z + w1 * s[1].z + w2 * s[2].z;
      size_t i = size_t(y) * size_t(size) + size_t(x);
      if (z < depth[i]) depth[i] = z, pixels[i] = colour();
    }
}

// A geometry node to draw: its mesh and the matrix that places it.
struct Item {
  const MemMesh *mesh;
  Matrix3 tm;
  size_t firstFace;  // index of its first face among all faces drawn
};

// The geometry nodes, depth first, as the faces are drawn.
void Collect(MemNode *n, std::vector<Item> *items, size_t *faces) {
  if (n->object && n->object->superClass == kGeomObjectClass) {
    items->push_back({&n->object->mesh, n->GetObjTMAfterWSM(0), *faces});
    *faces += n->object->mesh.faces.size();
  }
  for (MemNode *c : n->children) Collect(c, items, faces);
}

// A node's matrix followed by the view, as plain values: p * tm, then the three view axes,
// term by term in the order of the point-by-matrix product and DotProd.
struct Turn {
  float m[12], a[9];
  Turn(const Matrix3 &tm, const View &v) {
    for (int r = 0; r < 4; r++)
      m[3 * r] = tm.m[r].x, m[3 * r + 1] = tm.m[r].y, m[3 * r + 2] = tm.m[r].z;
    const Point3 axes[3] = {v.right, v.up, v.fwd};
    for (int k = 0; k < 3; k++)
      a[3 * k] = axes[k].x, a[3 * k + 1] = axes[k].y, a[3 * k + 2] = axes[k].z;
  }
  // out[i] for in[i], i < n; a point that is not finite becomes the origin. Written so that
  // the compiler can turn several points at once (each value is still the same product).
  void All(const Point3 *__restrict in, size_t n, Point3 *__restrict out) const {
    const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6],
                m7 = m[7], m8 = m[8], m9 = m[9], m10 = m[10], m11 = m[11];
    const float a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6],
                a7 = a[7], a8 = a[8];
    for (size_t i = 0; i < n; i++) {
      const float qx = in[i].x, qy = in[i].y, qz = in[i].z;
      const float x = m0 * qx + m3 * qy + m6 * qz + m9;
      const float y = m1 * qx + m4 * qy + m7 * qz + m10;
      const float z = m2 * qx + m5 * qy + m8 * qz + m11;
      const float px = x * a0 + y * a1 + z * a2, py = x * a3 + y * a4 + z * a5,
                  pz = x * a6 + y * a7 + z * a8;
      // x - x is 0 exactly for a finite x, not a number otherwise
      const bool finite = ((px - px) == 0) & ((py - py) == 0) & ((pz - pz) == 0);
      out[i].x = finite ? px : 0;
      out[i].y = finite ? py : 0;
      out[i].z = finite ? pz : 0;
    }
  }
};

// Calls f(mesh, its vertices in view space, first face, end face) for the faces of the
// items within [begin, end) of all faces, in order. Each vertex is turned once per node,
// however many faces use it; instances are drawn where each of their nodes puts them,
// and nothing is kept per triangle. With used, a node whose faces are all in the range
// has only the vertices its faces use turned (the others are left as they are).
template <class F>
void EachRange(const std::vector<Item> &items, size_t begin, size_t end, const View &v,
               const std::map<const MemMesh *, std::vector<uint32_t>> *used, F f) {
  std::vector<Point3> pts;
  for (const Item &it : items) {
    const MemMesh &m = *it.mesh;
    const size_t first = it.firstFace, last = first + m.faces.size();
    if (last <= begin || first >= end) continue;
    pts.resize(m.verts.size());
    const bool whole = first >= begin && last <= end;
    const Turn t(it.tm, v);
    const std::vector<uint32_t> *only = used && whole ? &used->at(&m) : nullptr;
    if (only && only->size() < m.verts.size())
      for (uint32_t i : *only) t.All(&m.verts[i], 1, &pts[i]);
    else
      t.All(m.verts.data(), m.verts.size(), pts.data());
    f(m, pts, std::max(begin, first) - first, std::min(end, last) - first, used && whole);
  }
}

// Runs work(part, begin, end) for parts of [0, total) on threads of their own when the
// work is large enough; returns the number of parts.
template <class F>
size_t Parts(size_t total, F work) {
  const size_t kMinPerPart = 65536;
  size_t parts = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4);
  parts = std::max<size_t>(1, std::min(parts, total / kMinPerPart));
  std::vector<std::thread> threads;
  for (size_t k = 1; k < parts; k++)
    threads.emplace_back(work, k, total * k / parts, total * (k + 1) / parts);
  work(0, 0, total / parts);
  for (std::thread &t : threads) t.join();
  return parts;
}

}  // namespace

// The faces are drawn in parts, each with its own depth buffer; the parts are then laid
// over one another in face order, a later part winning a pixel only when nearer, which is
// what drawing them one after the other gives.
void S2Q_RenderViewport(MemHost *host, int size) {
  if (getenv("NOTHUMB")) return;
  MemViewport &vp = host->viewport;
  const uint32_t background = 0x7D7D7D;
  vp.driver = "Direct3D";
  vp.width = vp.height = size;
  vp.bpp = 32;
  vp.pixels.assign(size_t(size) * size_t(size), background);
  host->hasViewport = true;
  const View view;
  std::vector<Item> items;
  size_t total = 0;
  Collect(host->Root(), &items, &total);
  struct Bounds {
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    size_t faces = 0;
  };
  // The vertices used by the valid faces of each mesh, and their number, once per mesh:
  // the bounds of a node drawn whole are those of its used vertices.
  std::map<const MemMesh *, std::vector<uint32_t>> used;
  std::map<const MemMesh *, size_t> valid;
  for (const Item &it : items) {
    if (used.count(it.mesh)) continue;
    const MemMesh &m = *it.mesh;
    std::vector<char> mark(m.verts.size(), 0);
    size_t count = 0;
    for (const HostFace &f : m.faces)
      if (ValidFace(f, m.verts.size())) {
        count++;
        for (uint32_t vi : f.v) mark[vi] = 1;
      }
    std::vector<uint32_t> &list = used[it.mesh];
    for (size_t i = 0; i < mark.size(); i++)
      if (mark[i]) list.push_back(uint32_t(i));
    valid[it.mesh] = count;
  }
  std::vector<Bounds> bounds(4);
  Parts(total, [&](size_t part, size_t begin, size_t end) {
    Bounds &b = bounds[part];
    auto take = [&b](const Point3 &p) {
      b.lo[0] = std::min(b.lo[0], p.x), b.hi[0] = std::max(b.hi[0], p.x);
      b.lo[1] = std::min(b.lo[1], p.y), b.hi[1] = std::max(b.hi[1], p.y);
    };
    EachRange(
        items, begin, end, view, &used,
        [&](const MemMesh &m, const std::vector<Point3> &q, size_t f0, size_t f1, bool whole) {
          if (whole) {
            b.faces += valid.at(&m);
            for (uint32_t vi : used.at(&m)) take(q[vi]);
            return;
          }
          for (size_t fi = f0; fi < f1; fi++) {
            const HostFace &f = m.faces[fi];
            if (!ValidFace(f, q.size())) continue;
            b.faces++;
            for (uint32_t vi : f.v) take(q[vi]);
          }
        });
  });
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  size_t faces = 0;
  for (const Bounds &b : bounds) {
    faces += b.faces;
    for (int k = 0; k < 2; k++) lo[k] = std::min(lo[k], b.lo[k]), hi[k] = std::max(hi[k], b.hi[k]);
  }
  if (faces == 0) return;
  float extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  if (!(extent > 0) || !std::isfinite(extent)) return;
  const float scale = float(size) * 0.9f / extent;
  const float cx = lo[0] * 0.5f + hi[0] * 0.5f, cy = lo[1] * 0.5f + hi[1] * 0.5f;
  const Screen screen{size, scale, cx, cy};
  const Point3 light = Normalize(Point3(-0.3f, 0.5f, -1));  // in view space, from the viewer
  struct Layer {
    std::vector<float> depth;
    std::vector<uint32_t> pixels;
  };
  std::vector<Layer> layers(4);
  const size_t parts = Parts(total, [&](size_t part, size_t begin, size_t end) {
    Layer &layer = layers[part];
    layer.depth.assign(vp.pixels.size(), INFINITY);
    layer.pixels.assign(vp.pixels.size(), background);
    std::vector<float> &depth = layer.depth;
    std::vector<uint32_t> &pixels = layer.pixels;
    std::vector<Point3> sc;
    EachRange(items, begin, end, view, nullptr,
              [&](const MemMesh &m, const std::vector<Point3> &q, size_t f0, size_t f1, bool) {
                sc.resize(q.size());
                for (size_t i = 0; i < q.size(); i++) sc[i] = screen(q[i]);
                for (size_t fi = f0; fi < f1; fi++) {
                  const HostFace &f = m.faces[fi];
                  if (!ValidFace(f, q.size())) continue;
                  const Point3 s[3] = {sc[f.v[0]], sc[f.v[1]], sc[f.v[2]]};
                  DrawFace(Tri{{&q[f.v[0]], &q[f.v[1]], &q[f.v[2]]}}, s, size, light, depth.data(),
                           pixels.data());
                }
              });
  });
  vp.pixels.swap(layers[0].pixels);
  for (size_t k = 1; k < parts; k++)
    for (size_t i = 0; i < vp.pixels.size(); i++)
      if (layers[k].depth[i] < layers[0].depth[i])
        layers[0].depth[i] = layers[k].depth[i], vp.pixels[i] = layers[k].pixels[i];
}
