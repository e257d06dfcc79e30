// Exact-shape tests under the contact search: a wheel is a torus (ring plus
// circular tyre section), a body part a sphere, the ground a mesh of
// triangles whose normal (T1 - T0) x (T2 - T0) points to the contact side.
#include <cmath>

#include "sim/col.h"
#include "sim/sim_local.h"

namespace {

// Measures how deep a torus or a sphere sinks into one triangle and where and in which direction
// it should be pushed out. torus_triangle tries the cheap cases in order (face, ring crossing the
// plane, edge through the disc, buried ring) and only then hands over to the edge and vertex
// search, which refines its guesses with newton. The three public torus tests differ only in the
// TorusCases value they pass. No state is kept between calls. A result of 0 or less can still
// leave point and normal written, so callers must test the depth first.
constexpr float AXIS_TOLERANCE = 1e-6f;           // times R, squared distances
constexpr float NEWTON_STOP = 9.313226e-10f;      // 2^-30
// Serves as a distance, as a bound on a squared length and as the small amount taken off a full
// section depth.
constexpr float TOUCH_DISTANCE = 9.536743e-7f;    // 2^-20

// Outward normals of the three edges within the triangle's plane.
struct TriangleFrame {
  // Not of unit length: it is twice the triangle's area long, so dot products with it give signs
  // or scaled heights, not distances.
  float N[3];
  float E[3][3];
  float e[3][3];
};

// The winding decides what counts as outward: with T0 at the origin, T1 = (0,0,1) and T2 =
// (1,0,0), N is (0,1,0) and e[0] is (-1,0,0), away from T2.
void triangle_frame(const float tri[3][3], TriangleFrame* f) {
  float u[3], v[3];
  v3_sub(u, tri[1], tri[0]);
  v3_sub(v, tri[2], tri[0]);
  v3_cross(f->N, u, v);
  for (int k = 0; k < 3; k++) {
    v3_sub(f->E[k], tri[(k + 1) % 3], tri[k]);
    v3_cross(f->e[k], f->E[k], f->N);
  }
}

// A point exactly on the edge counts as inside, so neighbouring triangles leave no gap between
// their prisms.
inline bool outside_edge(const TriangleFrame* f, const float tri[3][3], int k, const float p[3]) {
  float d[3];
  v3_sub(d, p, tri[k]);
  return v3_dot(d, f->e[k]) > 0.0f;
}

bool inside_prism(const TriangleFrame* f, const float tri[3][3], const float p[3]) {
  for (int k = 0; k < 3; k++)
    if (outside_edge(f, tri, k, p)) return false;
  return true;
}

bool inside_vertical_prism(const TriangleFrame* f, const float tri[3][3], const float p[3]) {
  static const float up[3] = {0.0f, 1.0f, 0.0f};
  for (int k = 0; k < 3; k++) {
    float ev[3], d[3];
    // Crossing with up instead of N tests the triangle's shadow seen from above. For a triangle
    // facing down, ev points inward and a point under its interior fails.
    v3_cross(ev, f->E[k], up);
    v3_sub(d, p, tri[k]);
    if (v3_dot(d, ev) > 0.0f) return false;
  }
  return true;
}

inline void normalise(float v[3]) {
  float l = v3_len(v);
  if (l > 0.0f) v3_scale(v, v, 1.0f / l);
}

// Distance of X from the ring circle.
float ring_distance(const float c[3], const float a[3], float R, const float X[3]) {
  float p[3], d[3];
  geom_closest_on_ring(c, a, R, X, p);
  v3_sub(d, X, p);
  return v3_len(d);
}

// Its roots are the places along an edge where the distance to the ring is stationary. At
// parameter t, q is the squared distance from the axle, l half the slope of q, and m half the
// slope of the squared distance to the centre; the condition sqrt(q) m = R l is squared to lose
// the root. Squaring also lets in roots that belong to the far side of the ring, so a root is only
// a candidate until its true distance is measured.
struct EdgeQuartic {
  float R2, alpha, beta, gamma, A, B;
  float f(float t) const {
    float l = alpha * t - beta;
    float q = alpha * t * t - 2.0f * beta * t + gamma;
    float m = A * t - B;
    return R2 * l * l - q * m * m;
  }
  float df(float t) const {
    float l = alpha * t - beta;
    float q = alpha * t * t - 2.0f * beta * t + gamma;
    float dq = 2.0f * alpha * t - 2.0f * beta;
    float m = A * t - B;
    return 2.0f * R2 * alpha * l - (dq * m * m + q * 2.0f * A * m);
  }
};

// Takes at most four steps and keeps one only if |f| does not grow. The negated comparisons also
// stop on NaN. The result may lie outside 0..1; the caller clamps it.
float newton(const EdgeQuartic& q, float t) {
  float ft = q.f(t);
  for (int accepted = 0; accepted < 4;) {
    float d = q.df(t);
    if (!(std::fabs(d) >= NEWTON_STOP)) break;
    float next = t - ft / d;
    float fn = q.f(next);
    if (!(std::fabs(fn) <= std::fabs(ft))) break;
    t = next;
    ft = fn;
    accepted++;
  }
  return t;
}

// Squared distance of p from the nearest point of the triangle (its face,
// an edge or a vertex).
float triangle_distance2(const float tri[3][3], const float p[3]) {
  float ab[3], ac[3], ap[3], q[3], d[3];
  v3_sub(ab, tri[1], tri[0]);
  v3_sub(ac, tri[2], tri[0]);
  v3_sub(ap, p, tri[0]);
  float d1 = v3_dot(ab, ap), d2 = v3_dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) {
    v3_copy(q, tri[0]);
  } else {
    float bp[3];
    v3_sub(bp, p, tri[1]);
    float d3 = v3_dot(ab, bp), d4 = v3_dot(ac, bp);
    float cp[3];
    v3_sub(cp, p, tri[2]);
    float d5 = v3_dot(ab, cp), d6 = v3_dot(ac, cp);
    // Unscaled barycentric weights of the three vertices: a weight of 0 or less puts p beyond the
    // opposite edge, and when all are positive the nearest point lies in the face.
    float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0.0f && d4 <= d3) {
      v3_copy(q, tri[1]);
    } else if (d6 >= 0.0f && d5 <= d6) {
      v3_copy(q, tri[2]);
    } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
      v3_mad(q, tri[0], ab, d1 / (d1 - d3));
    } else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
      v3_mad(q, tri[0], ac, d2 / (d2 - d6));
    } else if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
      float bc[3];
      v3_sub(bc, tri[2], tri[1]);
      v3_mad(q, tri[1], bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    } else {
      float den = 1.0f / (va + vb + vc);
      v3_mad(q, tri[0], ab, vb * den);
      v3_mad(q, q, ac, vc * den);
    }
  }
  v3_sub(d, p, q);
  float d2out = v3_len2(d);
  // A degenerate triangle gives no number: nothing is skipped for it.
  return std::isfinite(d2out) ? d2out : 0.0f;
}

// Beyond this from the ring's centre plus the tyre's reach a triangle is out
// of the general case's reach: every point of it is farther than r from the
// ring. The margin is far above the rounding of both tests.
constexpr float REACH_MARGIN = 1.0f / 64.0f;

}  // namespace

void geom_closest_on_ring(const float c[3], const float a[3], float R, const float p[3], float out[3]) {
  // The axis need not be of unit length; g makes up for it in the projection onto the ring's
  // plane.
  float g = 1.0f / v3_len2(a);
  float d[3];
  v3_sub(d, p, c);
  v3_mad(d, d, a, -v3_dot(d, a) * g);
  // A point on the axis has no nearest ring point; take a fixed trial direction.
  for (int n = 0; !(v3_len2(d) >= R * AXIS_TOLERANCE) && n < 8; n++) {
    // Trial 0 is the zero vector and fails again; the next ones run through x, y, x + y and so on.
    // For an axis along x, trial 1 projects to nothing and trial 2, along y, is taken.
    float w[3] = {(n & 1) ? R : 0.0f, (n & 2) ? R : 0.0f, (n & 4) ? R : 0.0f};
    v3_mad(d, w, a, -v3_dot(w, a) * g);
  }
  v3_mad(out, c, d, R / v3_len(d));
}

float geom_plane_distance(const float o[3], const float d[3], const float p[3]) {
  float w[3], s[3];
  v3_sub(w, p, o);
  v3_scale(s, d, v3_dot(w, d) / v3_len2(d));
  return v3_len(s);
}

int geom_line_plane(const float P[3], const float D[3], const float Q[3], const float M[3], float out[3]) {
  // The factor is (Q - P) . M / (D . M), not limited to 0..1, so the meeting point may lie beyond
  // a segment's ends. From P = (0,2,0) along (0,-1,0) to the plane y = 0 it is -2 / -1 = 2.
  float dm = v3_dot(D, M);
  if (dm == 0.0f) {
    v3_copy(out, P);
    return 0;
  }
  float w[3];
  v3_sub(w, Q, P);
  v3_mad(out, P, D, v3_dot(w, M) / dm);
  return 1;
}

// Searches each edge from two starts, then the vertices, and keeps the smallest distance. The
// return value is that distance, not a depth; torus_triangle subtracts it from r.
float geom_torus_triangle_edges(const float c[3], const float a[3], float R, float r,
                                const float tri[3][3], const float N[3], float point[3],
                                float normal[3]) {
  float g = 1.0f / v3_len2(a);
  float best = INFINITY;
  int best_kind = -1;  // 0..2 edges, 3..5 vertices
  float best_x[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) {
    float E[3], P0[3];
    v3_sub(E, tri[(k + 1) % 3], tri[k]);
    v3_sub(P0, c, tri[k]);
    EdgeQuartic q;
    q.A = v3_len2(E);
    q.B = v3_dot(E, P0);
    float H = v3_dot(E, a), D = v3_len2(P0), F = v3_dot(P0, a);
    q.alpha = q.A - g * H * H;
    q.beta = q.B - g * H * F;
    q.gamma = D - g * F * F;
    q.R2 = R * R;
    float tc = 0.0f, delta = 0.0f;
    // An edge of zero length skips newton and is measured at its first vertex only.
    if (q.A > 0.0f) {
      float s[3];
      v3_cross(s, E, a);
      v3_cross(s, s, a);
      float s2 = v3_len2(s);
      // tc is the point of the edge's line nearest the centre, and delta the share of the edge
      // that a radius covers. An edge 4 long in the ring's plane with R = 1 gives 0.25, so the
      // starts lie near both places where a line through the hub would cut the ring.
      tc = q.B / q.A;
      if (s2 >= R * AXIS_TOLERANCE) {
        float sr[3];
        v3_scale(sr, s, R / std::sqrt(s2));
        delta = std::fabs(v3_dot(sr, E)) / q.A;
      } else {
        // An edge along the axle has no direction in the ring's plane; a small offset still gives
        // two different starts.
        delta = 0.001f * R;
      }
    }
    float starts[2] = {tc - delta, tc + delta};
    float edge_best = INFINITY;
    float edge_x[3] = {0, 0, 0};
    for (int j = 0; j < 2; j++) {
      float t = q.A > 0.0f ? newton(q, starts[j]) : 0.0f;
      t = clampf(t, 0.0f, 1.0f);
      if (!std::isfinite(t)) t = 0.0f;
      float X[3];
      v3_mad(X, tri[k], E, t);
      float dist = ring_distance(c, a, R, X);
      if (j == 0 || dist < edge_best) {
        edge_best = dist;
        v3_copy(edge_x, X);
      }
    }
    // The first edge is taken whatever its distance, so best_kind is valid as an index below.
    if (best_kind < 0 || edge_best < best) {
      best = edge_best;
      best_kind = k;
      v3_copy(best_x, edge_x);
    }
  }
  for (int m = 0; m < 3; m++) {
    float Y[3], w[3];
    v3_sub(Y, tri[m], c);
    v3_mad(Y, Y, a, -v3_dot(Y, a) * g);
    float y2 = v3_len2(Y);
    // Only a vertex projecting beyond R is pulled onto the ring; one inside is measured to the
    // disc. With R = 1, a vertex 0.3 from the centre along the axle gets 0.3, though the ring is
    // about 1.04 away, and so can beat the edges.
    if (y2 > R * R) v3_scale(Y, Y, R / std::sqrt(y2));
    v3_add(w, c, Y);
    v3_sub(w, w, tri[m]);
    float dist = v3_len(w);
    if (dist < best) {
      best = dist;
      best_kind = 3 + m;
    }
  }
  if (best_kind < 3) {
    float P[3];
    geom_closest_on_ring(c, a, R, best_x, P);
    if (best > TOUCH_DISTANCE) {
      v3_copy(point, best_x);
      v3_sub(normal, P, best_x);
    } else {
      // The edge touches the ring: push across the edge and the ring's tangent.
      float E[3], tau[3], w[3], n[3];
      v3_sub(E, tri[(best_kind + 1) % 3], tri[best_kind]);
      v3_sub(w, P, c);
      v3_cross(tau, w, a);
      // With tau on N's side, E x tau leans outward from the edge and never into the triangle.
      if (v3_dot(tau, N) < 0.0f) v3_scale(tau, tau, -1.0f);
      v3_cross(n, E, tau);
      // An edge running along the tangent leaves no cross product, so the face normal stands in.
      if (v3_len2(n) < TOUCH_DISTANCE) v3_copy(n, N);
      normalise(n);
      v3_mad(point, P, n, -r);
      v3_copy(normal, n);
    }
  } else {
    const float* T = tri[best_kind - 3];
    float w[3];
    v3_sub(w, T, c);
    v3_copy(point, T);
    // A vertex pushes the wheel sideways along its axle, towards the side where the centre lies.
    // The normal has the length of a.
    v3_scale(normal, a, v3_dot(w, a) > 0.0f ? -1.0f : 1.0f);
  }
  return best;
}

enum TorusCases { FACES_ONLY, ALL_CASES, WITHIN_REACH };

static float torus_triangle(const float c[3], const float a[3], float R, float r,
                            const float tri[3][3], float point[3], float normal[3], TorusCases cases) {
  TriangleFrame f;
  triangle_frame(tri, &f);
  float u[3];
  // u is the direction in the ring's plane that goes most steeply against N, so p1 is the ring
  // point lowest over the triangle's plane and p2 the highest.
  v3_cross(u, f.N, a);
  v3_cross(u, u, a);
  if (v3_dot(u, f.N) > 0.0f) v3_scale(u, u, -1.0f);
  float ul = v3_len(u);
  if (!(ul > 0.0f)) return 0.0f;  // axle along the normal: no contact
  float uh[3], p1[3], p2[3], w[3];
  v3_scale(uh, u, 1.0f / ul);
  v3_mad(p1, c, uh, R);
  v3_mad(p2, c, uh, -R);
  float nl = v3_len(f.N);
  float n[3];
  v3_scale(n, f.N, 1.0f / nl);

  v3_sub(w, p1, tri[0]);
  float h1 = v3_dot(w, f.N);
  if (h1 > 0.0f) {
    if (inside_prism(&f, tri, p1)) {
      // Face: the lowest ring point is above the face.
      float q[3], ring[3], d[3];
      // h1 carries the length of N, hence the division by its square. With N 2 long and p1 0.2
      // above, h1 is 0.4 and the shift 0.1 N, again 0.2; a section of 0.25 then gives depth 0.05.
      v3_mad(q, p1, f.N, -h1 / v3_len2(f.N));
      geom_closest_on_ring(c, a, R, q, ring);
      v3_mad(point, ring, n, -r);
      v3_copy(normal, n);
      v3_sub(d, q, p1);
      return r - v3_len(d);
    }
  } else {
    v3_sub(w, p2, tri[0]);
    if (v3_dot(w, f.N) > 0.0f) {
      // The ring crosses the plane.
      float X0[3];
      // The line from the hub through the ring's lowest point meets the plane here; whether X0 is
      // inside decides between the face and its edges.
      geom_line_plane(c, u, tri[0], f.N, X0);
      if (inside_prism(&f, tri, X0)) {
        float ring[3];
        geom_closest_on_ring(c, a, R, p1, ring);
        v3_mad(point, ring, n, -r);
        v3_copy(normal, n);
        // p1 is under the plane, so its distance adds to the section: 0.1 below with r = 0.25
        // gives 0.35.
        return r + geom_plane_distance(tri[0], f.N, p1);
      }
      for (int k = 0; k < 3; k++) {
        if (!outside_edge(&f, tri, k, X0)) continue;
        float da[3], db[3];
        v3_sub(da, tri[k], c);
        v3_sub(db, tri[(k + 1) % 3], c);
        // Both ends on one side of the wheel's plane means the edge cannot cut the disc.
        if ((v3_dot(da, a) <= 0.0f) == (v3_dot(db, a) <= 0.0f)) continue;
        float X[3], xc[3];
        geom_line_plane(tri[k], f.E[k], c, a, X);
        v3_sub(xc, X, c);
        if (!(v3_len2(xc) < R * R)) continue;
        // The edge passes through the ring's disc.
        float tau[3], m[3], ring[3];
        v3_cross(tau, xc, a);
        if (v3_dot(tau, f.N) < 0.0f) v3_scale(tau, tau, -1.0f);
        v3_cross(m, f.E[k], tau);
        normalise(m);
        geom_closest_on_ring(c, a, R, X, ring);
        v3_mad(point, ring, m, -r);
        v3_copy(normal, m);
        // The depth is nearly the whole section, however far into the disc the edge reaches.
        return r - TOUCH_DISTANCE;
      }
    } else if (inside_vertical_prism(&f, tri, c)) {
      // The whole ring is under the plane.
      v3_copy(point, p1);
      // The push is straight up and not along N, matching the vertical prism that found the hub
      // under the triangle.
      v3_set(normal, 0.0f, 1.0f, 0.0f);
      return 2.0f * R;
    }
  }
  if (cases == FACES_ONLY) return 0.0f;
  if (cases == WITHIN_REACH) {
    // No ring point is farther than R from the centre, so a triangle beyond this stays more than r
    // from the ring. R = 1 and r = 0.25 give about 1.266; at 1.3 the ring is at least 0.3 away.
    float reach = R + r + REACH_MARGIN;
    if (triangle_distance2(tri, c) > reach * reach) return 0.0f;
  }
  float d = geom_torus_triangle_edges(c, a, R, r, tri, f.N, point, normal);
  return r - d;
}

float geom_torus_triangle(const float c[3], const float a[3], float R, float r,
                          const float tri[3][3], float point[3], float normal[3]) {
  return torus_triangle(c, a, R, r, tri, point, normal, ALL_CASES);
}

float geom_torus_triangle_near(const float c[3], const float a[3], float R, float r,
                               const float tri[3][3], float point[3], float normal[3]) {
  return torus_triangle(c, a, R, r, tri, point, normal, WITHIN_REACH);
}

float geom_torus_triangle_faces(const float c[3], const float a[3], float R, float r,
                                const float tri[3][3], float point[3], float normal[3]) {
  return torus_triangle(c, a, R, r, tri, point, normal, FACES_ONLY);
}

float geom_sphere_triangle(const float p[3], float r, const float tri[3][3], float point[3],
                           float normal[3]) {
  TriangleFrame f;
  triangle_frame(tri, &f);
  float n[3];
  v3_scale(n, f.N, 1.0f / v3_len(f.N));
  bool outside = false;
  for (int k = 0; k < 3 && !outside; k++) outside = outside_edge(&f, tri, k, p);
  if (outside) {
    float d[3];
    int l = 0;
    for (; l < 3; l++) {
      float w[3];
      v3_sub(w, p, tri[l]);
      float t = v3_dot(w, f.E[l]) / v3_len2(f.E[l]);
      if (t >= 0.0f && t <= 1.0f) {
        float foot[3];
        v3_mad(foot, tri[l], f.E[l], t);
        v3_sub(d, p, foot);
        break;
      }
    }
    // l is still 3 when p projects beyond the ends of all three edges; the nearest vertex then
    // takes over.
    if (l == 3) {
      int m = 0;
      float best = INFINITY;
      for (int j = 0; j < 3; j++) {
        float w[3];
        v3_sub(w, p, tri[j]);
        if (v3_len2(w) < best) {
          best = v3_len2(w);
          m = j;
        }
      }
      v3_sub(d, p, tri[m]);
    }
    // A centre exactly on the edge or vertex gives no direction, so the face normal is used and
    // the depth is r.
    float dl = v3_len(d);
    float dn[3];
    if (dl > 0.0f) v3_scale(dn, d, 1.0f / dl);
    else v3_copy(dn, n);
    v3_mad(point, p, dn, -r);
    v3_copy(normal, dn);
    return r - dl;
  }
  float w[3];
  v3_sub(w, p, tri[0]);
  // The height is signed: with r = 0.5 a centre 0.2 above the plane gives 0.3, and 0.2 below gives
  // 0.7. At 0.6 below the depth is 1.1, over 2 r, and the extra test applies.
  float depth = r - v3_dot(w, n);
  // Deeper than the sphere: only a centre straight under the triangle counts.
  if (depth > 2.0f * r && !inside_vertical_prism(&f, tri, p)) return 0.0f;
  v3_mad(point, p, n, -r);
  v3_copy(normal, n);
  return depth;
}
