// Kernel of the derivatives of ln gamma with respect to the binary parameters and to
// composition (_k_lngamma_derivs), the Jacobian rows of brenvik.regression.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "bind/arrays.hpp"
#include "core/activity.hpp"
#include "core/bubble_derivs.hpp"
#include "core/common.hpp"
#include "core/cubic_models.hpp"
#include "core/eos_bubble_derivs.hpp"
#include "core/vapor_bubble_derivs.hpp"
#include "kernels/kernels.hpp"

namespace brenvik::kernels {

namespace {

using bind::raise_value;

// The points of a kernel of polished bubble points (EosBubbleDerivs, VaporBubbleDerivs): each
// starts from the caller's vapor y; a point whose models cannot take a state met on the way has
// no bubble point here (NaN).
template <class Derivs, class F, class I>
void polish_points(Derivs &b, const F &x, const F &y, const F &T, const F &P, const I &iso,
                   npy_intp np_, npy_intp n, npy_intp nv, double *q, double *yo, double *dq,
                   double *dy) {
  for (npy_intp p = 0; p < np_; ++p) {
    double Tp = T[p], Pp = P[p];
    std::copy(y.data + p * n, y.data + (p + 1) * n, yo + p * n);
    bool ok;
    try {
      ok = b.eval(iso[p] != 0, x.data + p * n, yo + p * n, Tp, Pp, dq + p * nv, dy + p * n * nv);
    } catch (const InvalidInput &) {
      ok = false;
    }
    q[p] = ok ? (iso[p] ? Tp : Pp) : NAN;
  }
}

nb::object k_lngamma_derivs(nb::handle x_, nb::handle T_, nb::handle m_, nb::handle p6_) {
  const int m = method_code_arg(m_);
  auto x = bind::f64(x_, "x", {-1});
  npy_intp n = x.dims[0];
  if (n == 0) raise_value("argument 'x' is empty: a mixture needs at least one component");
  bind::check_composition(x, "x");
  double T = bind::scalar(T_, "T", true);
  auto p6 = bind::f64(p6_, "p6", {6, n, n});
  double *lng, *dT, *dp, *dx;
  nb::object lng_o = bind::new_f64(n, &lng), dT_o = bind::new_f64(n, &dT);
  nb::object dp_o = bind::new_f64(n * 6 * n * n, &dp), dx_o = bind::new_f64_2d(n, n, &dx);
  bool finite = true;
  {
    nb::gil_scoped_release nogil;
    lngamma_derivs((int)m, (int)n, p6.data, T, x.data, lng, dT, dp, dx);
    for (npy_intp i = 0; i < n; ++i) finite = finite && std::isfinite(lng[i]) && std::isfinite(dT[i]);
    for (npy_intp i = 0; i < n * 6 * n * n; ++i) finite = finite && std::isfinite(dp[i]);
    for (npy_intp i = 0; i < n * n; ++i) finite = finite && std::isfinite(dx[i]);
  }
  if (!finite)
    raise_value("_k_lngamma_derivs: argument 'p6' gives a non-finite ln gamma or derivative at T = " +
                format_g(T, 6) + " K");
  return nb::make_tuple(lng_o, dT_o, dp_o.attr("reshape")(n, 6, n, n), dx_o);
}

// Bubble points of m liquids with their derivatives (see core/bubble_derivs.hpp).
nb::object k_bubble_derivs(nb::handle x_, nb::handle T_, nb::handle P_, nb::handle iso_,
                           nb::handle m_, nb::handle p6_, nb::handle plxant_, nb::handle par_) {
  long long m = bind::integer(m_, "m");
  if (!(m >= INT_MIN && m <= INT_MAX && activity_model((int)m)))
    raise_value("argument 'm' must be an activity method code: " +
                activity_code_list(" (", ")", ", ") + ", got " + std::to_string(m));
  auto x = bind::f64(x_, "x", {-1, -1});
  const npy_intp np_ = x.dims[0], n = x.dims[1];
  if (n < 2) raise_value("argument 'x' needs at least two components per point");
  auto T = bind::f64(T_, "T", {np_});
  auto P = bind::f64(P_, "P", {np_});
  auto iso = bind::i64(iso_, "isobaric", {np_});
  auto p6 = bind::f64(p6_, "p6", {6, n, n});
  auto plx = bind::f64(plxant_, "plxant", {n, 9});
  auto par = bind::i64(par_, "params", {-1, 4});
  const npy_intp k = par.dims[0];
  std::vector<ParamRef> refs((std::size_t)k);
  for (npy_intp v = 0; v < k; ++v) {
    const int64_t *r = par.data + 4 * v;
    if (r[0] < 0 || r[0] > 5 || r[1] < 0 || r[1] >= n || r[2] < 0 || r[2] >= n || r[1] == r[2])
      raise_value("argument 'params': row " + std::to_string(v) +
                  " is not (plane 0..5, i, j != i, sym) of the components");
    refs[(std::size_t)v] = ParamRef{(int)r[0], (int)r[1], (int)r[2], r[3] != 0};
  }
  for (npy_intp p = 0; p < np_; ++p)
    if (!(T[p] > 0.0) || (iso[p] && !(P[p] > 0.0)))
      raise_value("point " + std::to_string(p) + ": T and the P of an isobaric point must be > 0");
  const npy_intp nv = k + n;
  double *q, *y, *dq, *dy;
  nb::object q_o = bind::new_f64(np_, &q), y_o = bind::new_f64_2d(np_, n, &y);
  nb::object dq_o = bind::new_f64_2d(np_, nv, &dq), dy_o = bind::new_f64(np_ * n * nv, &dy);
  {
    nb::gil_scoped_release nogil;
    BubbleDerivs b((int)m, (int)n, p6.data, plx.data, refs.data(), (int)k);
    for (npy_intp p = 0; p < np_; ++p)
      if (!b.eval(iso[p] != 0, x.data + p * n, T[p], P[p], q + p, y + p * n, dq + p * nv,
                  dy + p * n * nv))
        q[p] = NAN;
  }
  return nb::make_tuple(q_o, y_o, dq_o, dy_o.attr("reshape")(np_, n, nv));
}

// Derivatives of m solved bubble points of a cubic equation of state (see
// core/eos_bubble_derivs.hpp).
nb::object k_eos_bubble_derivs(nb::handle x_, nb::handle y_, nb::handle T_, nb::handle P_,
                               nb::handle iso_, nb::handle Tc_, nb::handle Pc_, nb::handle om_,
                               nb::handle kij_, nb::handle code_, nb::handle par_) {
  long long code = bind::integer(code_, "code");
  if (!(code >= INT_MIN && code <= INT_MAX && cubic_model((int)code)))
    raise_value("argument 'code' must be an equation-of-state code: " + cubic_code_list(true) +
                ", got " + std::to_string(code));
  auto x = bind::f64(x_, "x", {-1, -1});
  const npy_intp np_ = x.dims[0], n = x.dims[1];
  if (n < 2) raise_value("argument 'x' needs at least two components per point");
  auto y = bind::f64(y_, "y", {np_, n});
  auto T = bind::f64(T_, "T", {np_});
  auto P = bind::f64(P_, "P", {np_});
  auto iso = bind::i64(iso_, "isobaric", {np_});
  auto Tc = bind::f64(Tc_, "Tc", {n});
  auto Pc = bind::f64(Pc_, "Pc", {n});
  auto om = bind::f64(om_, "omega", {n});
  auto kij = bind::f64(kij_, "kij", {3, n, n});
  auto par = bind::i64(par_, "params", {-1, 4});
  const npy_intp k = par.dims[0];
  std::vector<ParamRef> refs((std::size_t)k);
  for (npy_intp v = 0; v < k; ++v) {
    const int64_t *r = par.data + 4 * v;
    if (r[0] < 0 || r[0] > 2 || r[1] < 0 || r[1] >= n || r[2] < 0 || r[2] >= n || r[1] == r[2])
      raise_value("argument 'params': row " + std::to_string(v) +
                  " is not (plane 0..2, i, j != i, 1) of the components");
    // the composition derivatives of ln phi hold for a symmetric kij only
    if (r[3] == 0)
      raise_value("argument 'params': row " + std::to_string(v) +
                  " is not symmetric: a fitted k_ij is k_ji too (last entry 1)");
    refs[(std::size_t)v] = ParamRef{(int)r[0], (int)r[1], (int)r[2], r[3] != 0};
  }
  for (npy_intp p = 0; p < np_; ++p)
    if (!(T[p] > 0.0 && P[p] > 0.0))
      raise_value("point " + std::to_string(p) + ": T and P must be > 0");
  const npy_intp nv = k + n;
  double *q, *yo, *dq, *dy;
  nb::object q_o = bind::new_f64(np_, &q), y_o = bind::new_f64_2d(np_, n, &yo);
  nb::object dq_o = bind::new_f64_2d(np_, nv, &dq), dy_o = bind::new_f64(np_ * n * nv, &dy);
  bool ok_all = true;
  std::string why;
  {
    nb::gil_scoped_release nogil;
    try {
      CubicParams cp{(int)code, (int)n, Tc.data, Pc.data, om.data, kij.data};
      EosBubbleDerivs b(cp, refs.data(), (int)k);
      polish_points(b, x, y, T, P, iso, np_, n, nv, q, yo, dq, dy);
    } catch (const std::exception &e) {
      ok_all = false;
      why = e.what();
    }
  }
  if (!ok_all) raise_value("_k_eos_bubble_derivs: " + why);
  return nb::make_tuple(q_o, y_o, dq_o, dy_o.attr("reshape")(np_, n, nv));
}

// Bubble points of an activity method with a non-ideal vapor, polished, with their derivatives
// (see core/vapor_bubble_derivs.hpp).
nb::object k_vapor_bubble_derivs(nb::handle x_, nb::handle y_, nb::handle T_, nb::handle P_,
                                 nb::handle iso_, nb::handle m_, nb::handle p6_,
                                 nb::handle plxant_, nb::handle par_, nb::handle vap_,
                                 nb::handle Tc_, nb::handle Pc_, nb::handle om_, nb::handle kij_,
                                 nb::handle zra_, nb::handle dnl_kind_, nb::handle dnl_,
                                 nb::handle has_dnl_, nb::handle hoc_) {
  long long m = bind::integer(m_, "m");
  if (!(m >= INT_MIN && m <= INT_MAX && activity_model((int)m)))
    raise_value("argument 'm' must be an activity method code: " +
                activity_code_list(" (", ")", ", ") + ", got " + std::to_string(m));
  auto x = bind::f64(x_, "x", {-1, -1});
  const npy_intp np_ = x.dims[0], n = x.dims[1];
  if (n < 2) raise_value("argument 'x' needs at least two components per point");
  auto y = bind::f64(y_, "y", {np_, n});
  auto T = bind::f64(T_, "T", {np_});
  auto P = bind::f64(P_, "P", {np_});
  auto iso = bind::i64(iso_, "isobaric", {np_});
  auto p6 = bind::f64(p6_, "p6", {6, n, n});
  auto plx = bind::f64(plxant_, "plxant", {n, 9});
  auto par = bind::i64(par_, "params", {-1, 4});
  long long vap = bind::integer(vap_, "vap");
  if (vap != VAP_IDEAL && vap != VAP_RK && vap != VAP_HOC)
    raise_value("argument 'vap' must be a vapor-model code: 0 (ideal), 1 (Redlich-Kwong) or 2 "
                "(Hayden-O'Connell), got " + std::to_string(vap));
  auto Tc = bind::f64(Tc_, "Tc", {n});
  auto Pc = bind::f64(Pc_, "Pc", {n});
  auto om = bind::f64(om_, "omega", {n});
  auto kij = bind::f64(kij_, "kij", {3, n, n});
  auto zra = bind::f64(zra_, "zra", {n});
  auto dnl_kind = bind::i64(dnl_kind_, "dnl_kind", {n});
  auto dnl = bind::f64(dnl_, "dnl", {n, 5});
  auto has_dnl = bind::i64(has_dnl_, "has_dnl", {n});
  auto hoc = bind::f64(hoc_, "hoc", {6, n, n});
  const npy_intp k = par.dims[0];
  std::vector<ParamRef> refs((std::size_t)k);
  for (npy_intp v = 0; v < k; ++v) {
    const int64_t *r = par.data + 4 * v;
    if (r[0] < 0 || r[0] > 5 || r[1] < 0 || r[1] >= n || r[2] < 0 || r[2] >= n || r[1] == r[2])
      raise_value("argument 'params': row " + std::to_string(v) +
                  " is not (plane 0..5, i, j != i, sym) of the components");
    refs[(std::size_t)v] = ParamRef{(int)r[0], (int)r[1], (int)r[2], r[3] != 0};
  }
  for (npy_intp p = 0; p < np_; ++p)
    if (!(T[p] > 0.0 && P[p] > 0.0))
      raise_value("point " + std::to_string(p) + ": T and P must be > 0");
  const npy_intp nv = k + n;
  double *q, *yo, *dq, *dy;
  nb::object q_o = bind::new_f64(np_, &q), y_o = bind::new_f64_2d(np_, n, &yo);
  nb::object dq_o = bind::new_f64_2d(np_, nv, &dq), dy_o = bind::new_f64(np_ * n * nv, &dy);
  std::string why;
  {
    nb::gil_scoped_release nogil;
    // no Henry components: the Henry arrays are zeros
    std::vector<int64_t> no_henry((std::size_t)n, 0), no_pairs((std::size_t)(n * n), 0);
    std::vector<double> henry((std::size_t)(n * n * 7), 0.0), vc23((std::size_t)n, 1.0);
    GammaPhiSystem s;
    s.n = (int)n;
    s.method = (int)m;
    s.p6 = p6.data;
    s.plxant = plx.data;
    s.h = HenryArgs{no_henry.data(), henry.data(), no_pairs.data(), vc23.data()};
    s.v = VaporArgs{(int)vap,  Tc.data,        Pc.data,  om.data,      kij.data,
                    zra.data,  dnl_kind.data,  dnl.data, has_dnl.data, hoc.data};
    try {
      VaporBubbleDerivs b(s, refs.data(), (int)k);
      polish_points(b, x, y, T, P, iso, np_, n, nv, q, yo, dq, dy);
    } catch (const std::exception &e) {
      why = e.what();
    }
  }
  if (!why.empty()) raise_value("_k_vapor_bubble_derivs: " + why);
  return nb::make_tuple(q_o, y_o, dq_o, dy_o.attr("reshape")(np_, n, nv));
}

}  // namespace

void register_activity_derivs(nb::module_ &m) {
  m.def("_k_lngamma_derivs", &k_lngamma_derivs, nb::arg("x"), nb::arg("T"), nb::arg("m"),
        nb::arg("p6"),
        "Activity coefficients of the method m (as _k_lngamma) with their derivatives with "
        "respect to the binary parameters and to composition.\n"
        "x (n): amounts or mole fractions (only ratios matter); T [K]; p6 (6, n, n).\n"
        "Returns (ln gamma (n), d ln gamma/dT (n) [1/K], d ln gamma_i/d p6[k, a, b] (n, 6, n, n), "
        "d ln gamma_i/d x_m (n, n) with x read as amounts). Parameter derivatives are zero on the "
        "diagonal and on planes the model does not read (the UNIQUAC r, q, q' are constants).\n"
        "Raises ValueError for an unknown method code or a model without parameter derivatives; "
        "TypeError or ValueError naming any other bad argument.");
  m.def("_k_bubble_derivs", &k_bubble_derivs, nb::arg("x"), nb::arg("T"), nb::arg("P"),
        nb::arg("isobaric"), nb::arg("m"), nb::arg("p6"), nb::arg("plxant"), nb::arg("params"),
        "Bubble points of an activity method m with an ideal vapor (reference fugacity = vapor "
        "pressure) and their derivatives, for parameter fitting.\n"
        "x (p, n): liquid mole fractions of p points; T (p) [K]; P (p) [Pa]; isobaric (p): 1 where "
        "T is the bubble temperature at P (already solved), 0 where the bubble pressure at T is "
        "computed; p6 (6, n, n); plxant (n, 9); params (k, 4): rows (plane, i, j, symmetric) of "
        "the fitted coefficients.\n"
        "Returns (q (p): T or P [K or Pa], NaN where no bubble point; y (p, n); dq (p, k + n); "
        "dy (p, n, k + n)), the derivatives with respect to the k parameters, the first n - 1 "
        "mole fractions (the last is 1 minus their sum) and the fixed P or T.\n"
        "Raises TypeError or ValueError naming a bad argument.");
  m.def("_k_eos_bubble_derivs", &k_eos_bubble_derivs, nb::arg("x"), nb::arg("y"), nb::arg("T"),
        nb::arg("P"), nb::arg("isobaric"), nb::arg("Tc"), nb::arg("Pc"), nb::arg("omega"),
        nb::arg("kij"), nb::arg("code"), nb::arg("params"),
        "Bubble points of a cubic equation of state polished by Newton steps from an estimate, "
        "with their derivatives, for kij fitting.\n"
        "x (p, n): liquid mole fractions of p points; y (p, n), T, P (p) [K, Pa]: the estimated "
        "vapor and state; isobaric (p): 1 where T is solved at P, 0 where P is solved at T; Tc, "
        "Pc, omega (n); "
        "kij (3, n, n); code: EOS_PR, EOS_SRK or EOS_RK; params (k, 4): rows (plane 0..2, i, j, "
        "1) of the fitted kij coefficients (constant, T and 1/T terms; k_ij = k_ji).\n"
        "Returns (q (p): T or P [K or Pa], NaN where Newton fails or the equations are singular; "
        "y (p, n); dq (p, k + n); dy (p, n, k + n)), the derivatives with respect to the k "
        "coefficients, the first n - 1 liquid mole fractions (the last is 1 minus their sum) and "
        "the fixed P or T.\n"
        "Raises TypeError or ValueError naming a bad argument.");
  m.def("_k_vapor_bubble_derivs", &k_vapor_bubble_derivs, nb::arg("x"), nb::arg("y"),
        nb::arg("T"), nb::arg("P"), nb::arg("isobaric"), nb::arg("m"), nb::arg("p6"),
        nb::arg("plxant"), nb::arg("params"), nb::arg("vap"), nb::arg("Tc"), nb::arg("Pc"),
        nb::arg("omega"), nb::arg("kij"), nb::arg("zra"), nb::arg("dnl_kind"), nb::arg("dnl"),
        nb::arg("has_dnl"), nb::arg("hoc"),
        "Bubble points of an activity method m with a Redlich-Kwong or Hayden-O'Connell vapor "
        "(no Henry components), polished by Newton steps from an estimate, with their "
        "derivatives, for parameter fitting.\n"
        "x (p, n): liquid mole fractions of p points; y (p, n), T, P (p) [K, Pa]: the estimated "
        "vapor and state; isobaric (p): 1 where T is solved at P, 0 where P is solved at T; p6 "
        "(6, n, n); plxant (n, 9); params (k, 4): rows (plane, i, j, symmetric) of the fitted "
        "coefficients; vap ... hoc: the vapor arguments of the package (pp.vargs).\n"
        "Returns (q (p): T or P [K or Pa], NaN where Newton fails; y (p, n); dq (p, k + n); "
        "dy (p, n, k + n)), the derivatives with respect to the k parameters, the first n - 1 "
        "mole fractions (the last is 1 minus their sum) and the fixed P or T.\n"
        "Raises ValueError for Henry components or associating Hayden-O'Connell pairs; "
        "TypeError or ValueError naming a bad argument.");
}

}  // namespace brenvik::kernels
