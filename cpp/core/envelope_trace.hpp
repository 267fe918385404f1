// The phase envelope of a cubic equation of state traced by continuation (Michelsen 1980,
// Fluid Phase Equilib. 4 1; Michelsen and Mollerup, Thermodynamic Models, ch. 12).
//
// Unknowns X = (theta_1..theta_m, ln T, ln P), theta_i = ln(w_i/z_i) of the incipient phase w
// against the feed z (components present only). Equations:
//   theta_i + ln phi_i(w, T, P) - ln phi_i(z, T, P) = 0,  sum_i z_i exp(theta_i) - 1 = 0,
//   X_s - S = 0,
// with the specified variable s chosen at each point as the one that changes fastest along
// the curve (the tangent dX/dS from the Jacobian), the step size from the Newton iteration
// count. The trace starts at the dew point of P_start (incipient liquid) and passes the
// critical point, where all theta change sign together, by a step in the theta of largest
// magnitude from t to about -t; beyond it the incipient phase is the vapor (bubble points).
// The critical point is then found by Heidemann and Khalil (critical.hpp) seeded from the
// trace, the cricondenbar and cricondentherm by secant steps on dlnP/dlnT = 0 and
// dlnT/dlnP = 0 along the curve.
#pragma once

#include <cmath>
#include <vector>

#include "core/cubic.hpp"

namespace brenvik {

struct EnvelopeOptions {
  double P_start = 1e5;     // Pa: start (dew point) and end (bubble point) of the trace
  double P_max = INFINITY;  // Pa: the trace stops where it leaves (0, P_max)
  double step = 0.0;        // first step in the specified variable (ln units); 0: 0.05
};

struct Envelope {
  std::vector<double> T, P;   // K, Pa along the curve
  std::vector<char> dew;      // 1 where the incipient phase is the liquid (dew point)
  std::vector<double> w;      // incipient phase, one row of n per point
  bool has_critical = false;
  double Tcrit = NAN, Pcrit = NAN;
  double Tbar = NAN, Pbar = NAN;      // cricondenbar
  double Ttherm = NAN, Ptherm = NAN;  // cricondentherm
};

// The envelope of the feed z (n entries, non-negative, positive sum). Throws InvalidInput for
// a feed of fewer than two components and NotConverged where the dew point at P_start is not
// found.
Envelope trace_envelope_eos(const CubicParams &p, const double *z, const EnvelopeOptions &opt);

}  // namespace brenvik
