// A viewport picture for the thumbnail: the scene's meshes drawn into the in-memory
// viewport as MAX's perspective view would show them roughly (from the front right,
// above), flat-shaded clay on the viewport grey, with a depth buffer. The export reduces
// it to 64 x 64 like any viewport image.
#include <algorithm>
#include <cmath>
#include <vector>

#include "s2q_scene.h"

namespace {

struct Tri {
  Point3 p[3];
};

// The view frame: looking from the front right, above.
struct View {
  Point3 fwd = Normalize(Point3(-1, 1, -0.8f));
  Point3 right = Normalize(CrossProd(fwd, Point3(0, 0, 1)));
  Point3 up = CrossProd(right, fwd);
};

bool ValidFace(const HostFace &f, size_t nv) { return f.v[0] < nv && f.v[1] < nv && f.v[2] < nv; }

// Calls f(mesh, its vertices in view space) for every geometry node, depth first. Each
// vertex is turned once per node, however many faces use it; instances are drawn where
// each of their nodes puts them, and nothing is kept per triangle.
template <class F>
void EachMesh(MemNode *n, const View &v, std::vector<Point3> *pts, F f) {
  if (n->object && n->object->superClass == kGeomObjectClass) {
    const MemMesh &m = n->object->mesh;
    Matrix3 tm = n->GetObjTMAfterWSM(0);
    pts->resize(m.verts.size());
    for (size_t i = 0; i < m.verts.size(); i++) {
      Point3 p = m.verts[i] * tm;
      p = Point3(DotProd(p, v.right), DotProd(p, v.up), DotProd(p, v.fwd));
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) p = Point3();
      (*pts)[i] = p;
    }
    f(m, *pts);
  }
  for (MemNode *c : n->children) EachMesh(c, v, pts, f);
}

}  // namespace

void S2Q_RenderViewport(MemHost *host, int size) {
  MemViewport &vp = host->viewport;
  const uint32_t background = 0x7D7D7D;
  vp.driver = "Direct3D";
  vp.width = vp.height = size;
  vp.bpp = 32;
  vp.pixels.assign(size_t(size) * size_t(size), background);
  host->hasViewport = true;
  const View view;
  std::vector<Point3> pts;
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  size_t faces = 0;
  EachMesh(host->Root(), view, &pts, [&](const MemMesh &m, const std::vector<Point3> &q) {
    for (const HostFace &f : m.faces) {
      if (!ValidFace(f, q.size())) continue;
      faces++;
      for (uint32_t vi : f.v) {
        const Point3 &p = q[vi];
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
      }
    }
  });
  if (faces == 0) return;
  float extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  if (!(extent > 0) || !std::isfinite(extent)) return;
  const float scale = float(size) * 0.9f / extent;
  const float cx = lo[0] * 0.5f + hi[0] * 0.5f, cy = lo[1] * 0.5f + hi[1] * 0.5f;
  std::vector<float> depth(vp.pixels.size(), INFINITY);
  const Point3 light = Normalize(Point3(-0.3f, 0.5f, -1));  // in view space, from the viewer
  EachMesh(host->Root(), view, &pts, [&](const MemMesh &m, const std::vector<Point3> &q) {
    for (const HostFace &f : m.faces) {
      if (!ValidFace(f, q.size())) continue;
      const Tri t{{q[f.v[0]], q[f.v[1]], q[f.v[2]]}};
      Point3 s[3];
      for (int k = 0; k < 3; k++)
        s[k] = Point3((t.p[k].x - cx) * scale + size * 0.5f, size * 0.5f - (t.p[k].y - cy) * scale,
                      t.p[k].z);
      // The shade is worked out at the first pixel the face wins (small faces win none).
      uint32_t c = 0;
      bool shaded = false;
      auto colour = [&]() {
        if (!shaded) {
          Point3 n = Normalize(CrossProd(t.p[1] - t.p[0], t.p[2] - t.p[0]));
          float shade = 0.25f + 0.75f * std::fabs(DotProd(n, light));
          c = uint32_t(std::min(255.0f, 225 * shade)) << 16 |
              uint32_t(std::min(255.0f, 205 * shade)) << 8 |
              uint32_t(std::min(255.0f, 180 * shade));
          shaded = true;
        }
        return c;
      };
      float area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
      if (!std::isfinite(area) || std::fabs(area) < 1e-12f) continue;
      // Pixel bounds, clamped as reals before they become integers.
      auto clampPx = [size](float v) { return int(std::clamp(v, 0.0f, float(size - 1))); };
      int x0 = clampPx(std::floor(std::min({s[0].x, s[1].x, s[2].x})));
      int x1 = clampPx(std::ceil(std::max({s[0].x, s[1].x, s[2].x})));
      int y0 = clampPx(std::floor(std::min({s[0].y, s[1].y, s[2].y})));
      int y1 = clampPx(std::ceil(std::max({s[0].y, s[1].y, s[2].y})));
      for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
          float px = x + 0.5f, py = y + 0.5f;
          float w0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
          float w1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
          float w2 = 1 - w0 - w1;
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          float z = w0 * s[0].z + w1 * s[1].z + w2 * s[2].z;
          size_t i = size_t(y) * size_t(size) + size_t(x);
          if (z < depth[i]) depth[i] = z, vp.pixels[i] = colour();
        }
    }
  });
}
