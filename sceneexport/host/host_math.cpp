// Geometry helpers of the host layer: matrices in row-vector form, quaternions, the
// affine decomposition and Euler angles. Shared by every implementation of the host.
#include "host_math.h"

#include <cmath>

void Quat::Normalize() {
  // A length that is zero or NaN fails this test and the quaternion becomes the identity, so
  // neither case is divided by.
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  if (l > 0) {
    x /= l, y /= l, z /= l, w /= l;
  } else {
    x = y = z = 0, w = 1;
  }
}

Matrix3::Matrix3() { IdentityMatrix(); }

Matrix3::Matrix3(const Point3 &r0, const Point3 &r1, const Point3 &r2, const Point3 &r3) {
  m[0] = r0, m[1] = r1, m[2] = r2, m[3] = r3;
}

void Matrix3::IdentityMatrix() {
  m[0] = {1, 0, 0}, m[1] = {0, 1, 0}, m[2] = {0, 0, 1}, m[3] = {0, 0, 0};
}

// The offset is given in the matrix's own axes, so it passes through them before it is added: with
// axis rows scaled by 2, p = (1, 0, 0) moves the translation by (2, 0, 0).
void Matrix3::PreTranslate(const Point3 &p) { m[3] = VectorTransform(*this, p) + m[3]; }

void Matrix3::PreRotateMatrix(const Matrix3 &r) {
  Matrix3 rot = r;
  // Clearing the translation of the copy keeps any offset in r out of the product; only its axes
  // take part.
  rot.m[3] = {0, 0, 0};
  Point3 t = m[3];
  *this = rot * *this;
  m[3] = t;
}

// Builds the scale as rotate into the frame of sv.q, stretch along its axes, rotate back. It
// multiplies on the right, so the translation is scaled too: s = (2, 1, 1) with an identity q
// turns translation (3, 0, 0) into (6, 0, 0).
void Matrix3::ApplyScaling(const ScaleValue &sv) {
  Quat q = sv.q;
  q.Normalize();
  Matrix3 r = QuatToMatrix(q);
  Matrix3 rt;  // transpose = inverse of the rotation
  for (int i = 0; i < 3; i++) rt.m[i] = {r.m[0][i], r.m[1][i], r.m[2][i]};
  Matrix3 s;
  s.m[0] = {sv.s.x, 0, 0}, s.m[1] = {0, sv.s.y, 0}, s.m[2] = {0, 0, sv.s.z};
  *this = *this * (rt * s * r);
}

Matrix3 Matrix3::operator*(const Matrix3 &b) const {
  Matrix3 r;
  // Axis rows are directions and must not pick up b's translation; only row 3 below goes through b
  // as a point.
  for (int i = 0; i < 3; i++) r.m[i] = VectorTransform(b, m[i]);
  r.m[3] = m[3] * b;
  return r;
}

// Triple product of the axis rows; negative when the matrix mirrors.
float Matrix3::Det3() const { return DotProd(CrossProd(m[0], m[1]), m[2]); }

Matrix3 Matrix3::Inverse() const {
  double a[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) a[i][j] = m[i][j];
  // Cofactors of the first row, which serve both the determinant and the first column of the
  // inverse.
  double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  Matrix3 r;
  if (det == 0 || !std::isfinite(det)) return r;
  double inv[3][3] = {
      {c00, a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][1] * a[1][2] - a[0][2] * a[1][1]},
      {c01, a[0][0] * a[2][2] - a[0][2] * a[2][0], a[0][2] * a[1][0] - a[0][0] * a[1][2]},
      {c02, a[0][1] * a[2][0] - a[0][0] * a[2][1], a[0][0] * a[1][1] - a[0][1] * a[1][0]}};
  for (int i = 0; i < 3; i++)
    r.m[i] = {float(inv[i][0] / det), float(inv[i][1] / det), float(inv[i][2] / det)};
  // Undoes the translation in the inverted axes: scale 2 with translation (4, 0, 0) gives scale
  // 0.5 with translation (-2, 0, 0).
  r.m[3] = VectorTransform(r, m[3]) * -1.0f;
  return r;
}

// Expects a unit quaternion and does not normalize. A quarter turn about Z, (0, 0, 0.7071,
// 0.7071), gives a first row of about (0, 1, 0), so X turns to Y.
Matrix3 QuatToMatrix(const Quat &q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix3 r;
  r.m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
  r.m[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
  r.m[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
  return r;
}

Quat MatrixToQuat(const Matrix3 &mat) {
  // c[i][j] is the column-vector form (the transpose of the rows).
  double c[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) c[i][j] = mat.m[j][i];
  double tr = c[0][0] + c[1][1] + c[2][2];
  double x, y, z, w;
  // The branches pick a component that is well away from zero, because the others are divided by
  // s, four times that component. A half turn about X has diagonal (1, -1, -1) and trace -1, so
  // the next branch runs with s = 4 and x = 1.
  if (tr > 0) {
    double s = std::sqrt(tr + 1.0) * 2;
    w = 0.25 * s, x = (c[2][1] - c[1][2]) / s, y = (c[0][2] - c[2][0]) / s;
    z = (c[1][0] - c[0][1]) / s;
  } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
    double s = std::sqrt(1.0 + c[0][0] - c[1][1] - c[2][2]) * 2;
    w = (c[2][1] - c[1][2]) / s, x = 0.25 * s, y = (c[0][1] + c[1][0]) / s;
    z = (c[0][2] + c[2][0]) / s;
  } else if (c[1][1] > c[2][2]) {
    double s = std::sqrt(1.0 + c[1][1] - c[0][0] - c[2][2]) * 2;
    w = (c[0][2] - c[2][0]) / s, x = (c[0][1] + c[1][0]) / s, y = 0.25 * s;
    z = (c[1][2] + c[2][1]) / s;
  } else {
    double s = std::sqrt(1.0 + c[2][2] - c[0][0] - c[1][1]) * 2;
    w = (c[1][0] - c[0][1]) / s, x = (c[0][2] + c[2][0]) / s, y = (c[1][2] + c[2][1]) / s;
    z = 0.25 * s;
  }
  Quat q{float(x), float(y), float(z), float(w)};
  q.Normalize();
  return q;
}

// 3 x 3 helpers in double precision, column-vector form.
using M33 = double[3][3];

static double Det(const M33 a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Inverse transpose of a; false when singular.
static bool InvTranspose(const M33 a, M33 out) {
  // On failure out is left untouched. On success it is filled while a is still being read, so the
  // two must be different arrays.
  double d = Det(a);
  if (d == 0 || !std::isfinite(d)) return false;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      // Cyclic indexes give each cofactor its sign without a separate factor.
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      out[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / d;
    }
  return true;
}

// Jacobi eigen decomposition of the symmetric s: s = v diag(e) v^T.
static void Jacobi(M33 s, double e[3], M33 v) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) v[i][j] = i == j;
  // Each rotation zeroes one off-diagonal pair but may disturb the others, hence repeated sweeps.
  // On return s is overwritten, and column i of v belongs to e[i].
  for (int sweep = 0; sweep < 50; sweep++) {
    double off = std::fabs(s[0][1]) + std::fabs(s[0][2]) + std::fabs(s[1][2]);
    if (off < 1e-12) break;
    for (int p = 0; p < 2; p++)
      for (int q = p + 1; q < 3; q++) {
        if (std::fabs(s[p][q]) < 1e-15) continue;
        double theta = (s[q][q] - s[p][p]) / (2 * s[p][q]);
        // Takes the smaller root for the tangent, so a turn never exceeds 45 degrees. Equal
        // diagonal entries give theta = 0, t = 1 and c = sn = 0.7071.
        double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), sn = t * c;
        for (int k = 0; k < 3; k++) {  // s = J^T s J
          double skp = s[k][p], skq = s[k][q];
          s[k][p] = c * skp - sn * skq, s[k][q] = sn * skp + c * skq;
        }
        for (int k = 0; k < 3; k++) {
          double spk = s[p][k], sqk = s[q][k];
          s[p][k] = c * spk - sn * sqk, s[q][k] = sn * spk + c * sqk;
        }
        for (int k = 0; k < 3; k++) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - sn * vkq, v[k][q] = sn * vkp + c * vkq;
        }
      }
  }
  for (int i = 0; i < 3; i++) e[i] = s[i][i];
}

void decomp_affine(const Matrix3 &mat, AffineParts *parts) {
  AffineParts r;
  // The translation is applied last in the product, so it is row 3 as it stands, even when the
  // axes are negated below.
  r.t = mat.m[3];
  M33 m;  // column form: the transpose of the rows
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = mat.m[j][i];
  // A rotation cannot hold a mirror, so all axes are negated and f records it. Diagonal (-1, 1, 1)
  // becomes (1, -1, -1): a half turn about X, stretch (1, 1, 1) and f = -1.
  if (Det(m) < 0) {
    r.f = -1;
    for (auto &row : m)
      for (double &x : row) x = -x;
  }
  // Polar decomposition m = Q S by averaging with the inverse transpose.
  M33 q, it;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) q[i][j] = m[i][j];
  bool singular = false;
  // Averaging drives every stretch factor to 1 and leaves the rotation: a uniform scale of 2 goes
  // 2, 1.25, 1.025 and on to 1.
  for (int iter = 0; iter < 100; iter++) {
    if (!InvTranspose(q, it)) {
      singular = true;
      break;
    }
    double diff = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        double n = 0.5 * (q[i][j] + it[i][j]);
        diff += std::fabs(n - q[i][j]);
        q[i][j] = n;
      }
    if (diff < 1e-12) break;
  }
  if (singular) {
    // No rotation can be told apart: keep the axis lengths as the stretch.
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) q[i][j] = i == j;
  }
  M33 s;  // S = Q^T m
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double sum = 0;
      for (int k = 0; k < 3; k++) sum += q[k][i] * m[k][j];
      s[i][j] = sum;
    }
  // Jacobi works on a symmetric matrix, so the two halves are averaged to remove rounding
  // differences.
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++) s[i][j] = s[j][i] = 0.5 * (s[i][j] + s[j][i]);
  double e[3];
  M33 v;
  Jacobi(s, e, v);
  // Order the stretch axes so that the stretch rotation lies closest to the identity.
  int order[3] = {-1, -1, -1};
  // Each eigenvector may serve only one axis; without this mark two axes could choose the same
  // column.
  bool used[3] = {false, false, false};
  for (int axis = 0; axis < 3; axis++) {
    int best = -1;
    for (int c = 0; c < 3; c++)
      if (!used[c] && (best < 0 || std::fabs(v[axis][c]) > std::fabs(v[axis][best]))) best = c;
    order[axis] = best, used[best] = true;
  }
  M33 u;
  double k[3];
  for (int a = 0; a < 3; a++) {
    int c = order[a];
    // An eigenvector's sign is arbitrary, so it is turned to point along its own axis; the stretch
    // is unaffected.
    double sign = v[a][c] < 0 ? -1 : 1;
    for (int i = 0; i < 3; i++) u[i][a] = v[i][c] * sign;
    k[a] = e[c];
  }
  // Reordering can leave a left-handed frame, which no quaternion can express. Flipping one column
  // repairs that and leaves the stretch the same.
  if (Det(u) < 0)
    for (int i = 0; i < 3; i++) u[i][2] = -u[i][2];
  r.k = {float(k[0]), float(k[1]), float(k[2])};
  Matrix3 qr, ur;  // row forms: rows are the columns of the column forms
  for (int i = 0; i < 3; i++) {
    qr.m[i] = {float(q[0][i]), float(q[1][i]), float(q[2][i])};
    ur.m[i] = {float(u[0][i]), float(u[1][i]), float(u[2][i])};
  }
  r.q = MatrixToQuat(qr);
  r.u = MatrixToQuat(ur);
  *parts = r;
}

void QuatToEuler(const Quat &q, float ang[3]) {
  Quat n = q;
  n.Normalize();
  Matrix3 m = QuatToMatrix(n);
  double sy = -m.m[0][2];
  // Rounding can push the sine just past 1, where asin would return NaN.
  if (sy > 1) sy = 1;
  if (sy < -1) sy = -1;
  double b = std::asin(sy), a, c;
  // Near a Y angle of 90 degrees either way, the X and Z turns share one line and cannot be
  // separated; the other branch puts the whole turn in X and sets Z to 0.
  if (std::fabs(sy) < 0.99999) {
    a = std::atan2(m.m[1][2], m.m[2][2]);
    c = std::atan2(m.m[0][1], m.m[0][0]);
  } else {
    a = std::atan2(m.m[1][0] * (sy > 0 ? 1 : -1), m.m[1][1]);
    c = 0;
  }
  ang[0] = float(a), ang[1] = float(b), ang[2] = float(c);
}

static Matrix3 AxisRotation(int axis, float a) {
  Matrix3 r;
  float c = std::cos(a), s = std::sin(a);
  // The next two axes in cyclic order keep the turn right-handed: axis 2 gives rows (c, s, 0) and
  // (-s, c, 0).
  int i = (axis + 1) % 3, j = (axis + 2) % 3;
  float ri[3] = {0, 0, 0}, rj[3] = {0, 0, 0};
  ri[i] = c, ri[j] = s, rj[i] = -s, rj[j] = c;
  r.m[i] = {ri[0], ri[1], ri[2]};
  r.m[j] = {rj[0], rj[1], rj[2]};
  return r;
}

// The leftmost factor acts first, so the order is X, Y, Z. A round trip keeps the rotation, but
// the quaternion may come back with all signs reversed.
Quat EulerToQuat(const float ang[3]) {
  return MatrixToQuat(AxisRotation(0, ang[0]) * AxisRotation(1, ang[1]) * AxisRotation(2, ang[2]));
}
