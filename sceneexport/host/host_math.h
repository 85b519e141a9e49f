// Geometry types and helpers of the modelling host, as the export core uses them.
//
// Points are row vectors: a point p goes through a matrix M as p * M. A Matrix3 has four
// rows of three values: the X, Y and Z axes and the translation, so the implied fourth
// column is (0, 0, 0, 1). A product A * B applies A first, then B. Angles are radians.
#pragma once

#include <cmath>
#include <cstdint>

struct Point3 {
  float x = 0, y = 0, z = 0;
  Point3() = default;
  Point3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  Point3 operator+(const Point3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
  Point3 operator-(const Point3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
  Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
  bool operator==(const Point3 &o) const { return x == o.x && y == o.y && z == o.z; }
};

// Cross product a x b.
inline Point3 CrossProd(const Point3 &a, const Point3 &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Dot product a . b.
inline float DotProd(const Point3 &a, const Point3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Length of p.
inline float Length(const Point3 &p) { return std::sqrt(DotProd(p, p)); }
// p divided by its length; p itself when its length is 0.
inline Point3 Normalize(const Point3 &p) {
  float l = Length(p);
  return l > 0 ? p * (1.0f / l) : p;
}

// Unit quaternion (x, y, z, w) for a rotation; identity is (0, 0, 0, 1).
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  Quat() = default;
  Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
  // Scales the quaternion to length 1 (identity when its length is 0).
  void Normalize();
};

// Scale along the axes of a rotated frame: s in the frame given by q.
struct ScaleValue {
  Point3 s{1, 1, 1};
  Quat q;
};

class Matrix3 {
 public:
  // Identity matrix.
  Matrix3();
  // From four rows: X axis, Y axis, Z axis, translation.
  Matrix3(const Point3 &r0, const Point3 &r1, const Point3 &r2, const Point3 &r3);

  Point3 GetRow(int i) const { return m[i & 3]; }
  void SetRow(int i, const Point3 &p) { m[i & 3] = p; }
  Point3 GetTrans() const { return m[3]; }
  void SetTrans(const Point3 &p) { m[3] = p; }
  void IdentityMatrix();

  // this = T(p) * this: translation applied before the current matrix.
  void PreTranslate(const Point3 &p);
  // this = R * this: the rotation part of r applied before the current matrix.
  void PreRotateMatrix(const Matrix3 &r);
  // this = this * S, S the scale of sv (s along the axes of sv.q), after the current matrix.
  void ApplyScaling(const ScaleValue &sv);

  // Product this * b: this applied first.
  Matrix3 operator*(const Matrix3 &b) const;
  // Inverse of the affine matrix; identity when it is singular.
  Matrix3 Inverse() const;
  // Determinant of the upper 3 x 3 part.
  float Det3() const;

  Point3 m[4];
};

// p * M without the translation (directions).
inline Point3 VectorTransform(const Matrix3 &mat, const Point3 &p) {
  return mat.m[0] * p.x + mat.m[1] * p.y + mat.m[2] * p.z;
}
// p * M: the point transformed by the matrix (translation included).
inline Point3 operator*(const Point3 &p, const Matrix3 &mat) {
  return VectorTransform(mat, p) + mat.m[3];
}

// Rotation matrix of a quaternion (row vector form).
Matrix3 QuatToMatrix(const Quat &q);
// Quaternion of the rotation in the upper 3 x 3 part of an orthonormal matrix.
Quat MatrixToQuat(const Matrix3 &mat);

// Parts of an affine matrix M = K(u) * F * R * T: translation t, rotation q, stretch k
// along the axes of the stretch rotation u, and the determinant sign f (1 or -1).
struct AffineParts {
  Point3 t;
  Quat q;
  Quat u;
  Point3 k{1, 1, 1};
  float f = 1;
};

// Affine decomposition of a matrix (polar decomposition followed by a spectral
// decomposition of the stretch). For a matrix without shear, k holds the lengths of the
// three axis rows, q the rotation that remains and t the translation.
void decomp_affine(const Matrix3 &mat, AffineParts *parts);

// Euler angles (x, y, z) of order XYZ: the rotation equals a rotation about X by x,
// followed by one about Y by y, followed by one about Z by z (each right-handed).
void QuatToEuler(const Quat &q, float ang[3]);
// The inverse of QuatToEuler.
Quat EulerToQuat(const float ang[3]);
