// The hashed smoothing procedures against the all-pairs loops on random scenes with many
// coincident and nearly coincident vertices: the normals must agree bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "se_smooth.h"

namespace {

// Comparing bytes is stricter than ==: +0 and -0 differ, while NaNs with the same bits agree. The
// size test comes first because memcmp reads a.size() elements from both.
bool SameBits(const std::vector<Point3> &a, const std::vector<Point3> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3)) == 0;
}

// About one normal in ten is zero, one in ten is left unnormalised with components up to 2 in
// size, and the rest are normalised.
Point3 RandomNormal(std::mt19937 &rng) {
  std::uniform_real_distribution<float> d(-1, 1);
  switch (rng() % 10) {
    case 0:
      return {0, 0, 0};
    case 1:
      return Point3(d(rng), d(rng), d(rng)) * 2.0f;  // long: already smoothed
    default:
      return SE_SmoothNormalize({d(rng), d(rng), d(rng)});
  }
}

TEST(SmoothIdentity, ResmoothMatchesTheLoop) {
  for (uint32_t seed = 1; seed <= 60; seed++) {
    std::mt19937 rng(seed);
    uint32_t faces = 1 + rng() % 300;
    std::vector<uint32_t> sm(faces);
    std::vector<Point3> pos(3 * faces), nrm(3 * faces);
    // With 2 to 5 steps per axis there are at most 125 grid positions for up to 900 corners, so
    // coincident corners are frequent.
    const int grid = 2 + int(rng() % 4);
    for (uint32_t f = 0; f < faces; f++) sm[f] = rng() % 8;  // 0 and groups 1, 2, 4
    for (size_t c = 0; c < pos.size(); c++) {
      float v[3];
      for (float &x : v) x = float(int(rng() % grid)) * 0.5f;
      if (rng() % 20 == 0) v[0] = -0.0f;  // equal to +0
      // NaN is unequal even to itself, so such a corner has no equal position, not even its own.
      if (rng() % 50 == 0) v[1] = std::numeric_limits<float>::quiet_NaN();
      pos[c] = {v[0], v[1], v[2]};
      nrm[c] = RandomNormal(rng);
    }
    // Copied before either call, because both procedures write their normals in place; the groups
    // and positions are shared.
    std::vector<Point3> direct = nrm;
    SE_CornerSet a{faces, sm.data(), pos.data(), nrm.data()};
    SE_CornerSet b{faces, sm.data(), pos.data(), direct.data()};
    ASSERT_EQ(SE_ResmoothCorners(a), 1);
    SE_ResmoothCornersDirect(b);
    EXPECT_TRUE(SameBits(nrm, direct)) << "seed " << seed;
  }
}

TEST(SmoothIdentity, SceneMatchesTheLoop) {
  const char *names[] = {"0_wall", "0_door", "1_door", "0_wall", "a", "", "0_"};
  for (uint32_t seed = 1; seed <= 60; seed++) {
    std::mt19937 rng(seed);
    size_t parts = 1 + rng() % 6;
    // Sized once up front: set.params stores pointers to these elements, which a reallocation
    // would leave dangling.
    std::vector<SmoothParams> params(parts);
    SE_SmoothSet set;
    std::uniform_real_distribution<float> jitter(-0.0012f, 0.0012f);
    for (size_t i = 0; i < parts; i++) {
      SmoothParams &p = params[i];
      p.angle = float(rng() % 200);
      p.count = rng() % 3;
      for (uint32_t k = 0; k < p.count; k++) p.ids[k] = int32_t(rng() % 3);
      set.params.push_back(&p);
      set.names.push_back(names[rng() % 7]);
      // Part i owns the vertices from first[i] up to first[i + 1]. A part may be empty, which
      // repeats the offset, and the entry pushed after the loop closes the last part.
      set.first.push_back(set.pos.size());
      size_t n = rng() % 200;
      for (size_t v = 0; v < n; v++) {
        float c[3];
        for (float &x : c) {
          x = float(int(rng() % 3)) * 0.01f;
          // Grid points lie 0.01 apart, so only vertices of the same point can match; two jitters
          // differ by up to 0.0024, which puts pairs on both sides of the bound.
          if (rng() % 2) x += jitter(rng);  // near the 0.001 bound
        }
        if (rng() % 60 == 0) c[2] = std::numeric_limits<float>::infinity();
        set.pos.push_back({c[0], c[1], c[2]});
        set.nrm.push_back(RandomNormal(rng));
      }
    }
    set.first.push_back(set.pos.size());
    for (bool lods : {false, true}) {
      SE_SmoothSet a = set, b = set;
      ASSERT_EQ(SE_SmoothSetHash(a, lods), 0);
      ASSERT_EQ(SE_SmoothSetDirect(b, lods), 0);
      EXPECT_TRUE(SameBits(a.nrm, b.nrm)) << "seed " << seed << " lods " << lods;
    }
  }
}

TEST(SmoothIdentity, FarCoordinatesStayBounded) {
  // Huge and tiny coordinates: the cells saturate without endless loops, matches stay exact.
  std::vector<SmoothParams> params(2);
  for (auto &p : params) p.angle = 90, p.count = 1, p.ids[0] = 1;
  SE_SmoothSet set;
  set.params = {&params[0], &params[1]};
  set.names = {"a", "b"};
  const float big = 3e38f;
  // Vertices 0 and 2 are identical, while 1 and 3 differ by 0.0001 in z; each pair spans the two
  // parts.
  set.pos = {{big, -big, 1e-30f}, {1e20f, 0, 0}, {big, -big, 1e-30f}, {1e20f, 0, 0.0001f}};
  set.nrm = {{0, 0, 1}, {0, 0, 1}, {0, 0.1f, 1}, {0, 0.1f, 1}};
  set.first = {0, 2, 4};
  SE_SmoothSet direct = set;
  ASSERT_EQ(SE_SmoothSetHash(set, false), 0);
  SE_SmoothSetDirect(direct, false);
  EXPECT_TRUE(SameBits(set.nrm, direct.nrm));
  // Agreement alone would also hold if neither procedure changed anything; y starts at 0 here, so
  // a nonzero value proves a match.
  EXPECT_NE(set.nrm[0].y, 0.0f);  // matched its far twin
}

}  // namespace
