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

void Collect(MemNode *n, std::vector<Tri> *out) {
  if (n->object && n->object->superClass == kGeomObjectClass) {
    const MemMesh &m = n->object->mesh;
    Matrix3 tm = n->GetObjTMAfterWSM(0);
    for (const HostFace &f : m.faces) {
      if (f.v[0] >= m.verts.size() || f.v[1] >= m.verts.size() || f.v[2] >= m.verts.size())
        continue;
      Tri t;
      for (int k = 0; k < 3; k++) t.p[k] = m.verts[f.v[k]] * tm;
      out->push_back(t);
    }
  }
  for (MemNode *c : n->children) Collect(c, out);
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
  std::vector<Tri> tris;
  Collect(host->Root(), &tris);
  if (tris.empty()) return;

  // View frame: looking from the front right, above, at the scene's centre.
  const Point3 fwd = Normalize(Point3(-1, 1, -0.8f));
  const Point3 right = Normalize(CrossProd(fwd, Point3(0, 0, 1)));
  const Point3 up = CrossProd(right, fwd);
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (Tri &t : tris)
    for (Point3 &p : t.p) {
      p = Point3(DotProd(p, right), DotProd(p, up), DotProd(p, fwd));
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) p = Point3();
      lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
      lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
    }
  float extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  if (!(extent > 0) || !std::isfinite(extent)) return;
  const float scale = float(size) * 0.9f / extent;
  const float cx = lo[0] * 0.5f + hi[0] * 0.5f, cy = lo[1] * 0.5f + hi[1] * 0.5f;
  std::vector<float> depth(vp.pixels.size(), INFINITY);
  const Point3 light = Normalize(Point3(-0.3f, 0.5f, -1));  // in view space, from the viewer
  for (const Tri &t : tris) {
    Point3 s[3];
    for (int k = 0; k < 3; k++)
      s[k] = Point3((t.p[k].x - cx) * scale + size * 0.5f, size * 0.5f - (t.p[k].y - cy) * scale,
                    t.p[k].z);
    Point3 n = Normalize(CrossProd(t.p[1] - t.p[0], t.p[2] - t.p[0]));
    float shade = 0.25f + 0.75f * std::fabs(DotProd(n, light));
    uint32_t c = uint32_t(std::min(255.0f, 225 * shade)) << 16 |
                 uint32_t(std::min(255.0f, 205 * shade)) << 8 |
                 uint32_t(std::min(255.0f, 180 * shade));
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
        if (z < depth[i]) depth[i] = z, vp.pixels[i] = c;
      }
  }
}
