#include "lbfgs/LambdaSearch.h"

#include <cmath>
#include <limits>

#include "base/Lapack.h"
#include "run/Messages.h"

namespace {

// The residual is cheap but not free (one pass over the voxels); a search
// that has not settled after this many evaluations is stuck on a function
// without a usable root, for example one that is never finite.
constexpr int kMaxEvaluations = 300;

// (3 - sqrt 5) / 2
constexpr double kGolden = 0.3819660112501051;

bool Finite(double v) { return std::isfinite(v); }

// The three points of the search: a < b < c, with b the best so far.
class RootSearch {
public:
  RootSearch(LambdaFunction f, void* instance, double tolerance, double factor)
      : f_(f), instance_(instance), tol_(tolerance), factor_(factor) {}

  double Run(double start);

private:
  // False once the budget is used up.
  bool Evaluate(double x, double& value) {
    if (evaluations_ >= kMaxEvaluations) return false;
    ++evaluations_;
    value = f_(instance_, x);
    return true;
  }
  double GiveUp() {
    PrintMessage("The search for lambda found no root after %d evaluations; lambda = %E is kept.\n", evaluations_,
                 lb_);
    return lb_;
  }
  bool BracketDownward();
  // Returns false when the budget ran out; sets `narrow` when the bracket
  // above b closed onto b while repairing a non-finite value.
  bool BracketUpward(bool& narrow);
  bool Finished() const {
    return std::fabs(fb_) <= tol_ || std::fabs(fa_ - fb_) <= std::fabs(tol_ * fa_) ||
           std::fabs(fc_ - fb_) <= std::fabs(tol_ * fc_) || std::fabs(lc_ - lb_) <= std::fabs(tol_ * lc_) ||
           std::fabs(lb_ - la_) <= std::fabs(tol_ * lb_);
  }
  bool StrictlyInside(double x) const { return (x - lb_) / (la_ - lb_) < 1.0 && (x - lb_) / (lc_ - lb_) < 1.0; }
  // Candidate from the parabola through the three points; `discriminant`
  // tells which message a failed candidate prints.
  double ParabolaCandidate(double& discriminant) const;
  bool TakeCandidate(double x, double v);
  bool GoldenStep();

  LambdaFunction f_;
  void* instance_;
  double tol_, factor_;
  int evaluations_ = 0;
  double la_ = 0, fa_ = 0, lb_ = 0, fb_ = 0, lc_ = 0, fc_ = 0;
};

bool RootSearch::BracketDownward() {
  while (!Finite(fb_) || (std::fabs(fa_) < std::fabs(fb_) && fa_ * fb_ > 0.0)) {
    lc_ = lb_;
    fc_ = fb_;
    lb_ = la_;
    fb_ = fa_;
    la_ /= factor_;
    if (!Evaluate(la_, fa_)) return false;
  }
  return true;
}

// Moves up by the factor while the values fall without a change of sign.
// A non-finite value at c is repaired by trying points nearer b; from then
// on that point bounds the search from above, so further upward moves go
// part of the way towards it instead of past it, and a < b < c holds
// throughout.
bool RootSearch::BracketUpward(bool& narrow) {
  narrow = false;
  bool bounded = false;
  double limit = 0.0;  // nearest point above b known to give a non-finite value
  for (;;) {
    if (!Finite(fc_)) {
      bounded = true;
      limit = lc_;
      double x = lb_ + (lc_ - lb_) / factor_, v = 0.0;
      if (!Evaluate(x, v)) return false;
      if (!Finite(v)) {
        lc_ = x;
        continue;
      }
      if (std::fabs(lc_ - lb_) < std::fabs(tol_ * lc_)) {
        narrow = true;
        return true;
      }
      lc_ = x;
      fc_ = v;
      continue;
    }
    if (!(std::fabs(fc_) < std::fabs(fb_) && fc_ * fb_ > 0.0)) return true;
    la_ = lb_;
    fa_ = fb_;
    lb_ = lc_;
    fb_ = fc_;
    lc_ = bounded ? lb_ + (limit - lb_) / factor_ : lc_ * factor_;
    if (bounded && std::fabs(lc_ - lb_) <= std::fabs(tol_ * lc_)) {
      narrow = true;  // the values still fall at the edge of the finite range
      return true;
    }
    if (!Evaluate(lc_, fc_)) return false;
  }
}

double RootSearch::ParabolaCandidate(double& discriminant) const {
  // Rows (x^2, x, 1) in column-major order; solved for (A, B, C).
  double m[9] = {la_ * la_, lb_ * lb_, lc_ * lc_, la_, lb_, lc_, 1.0, 1.0, 1.0};
  double rhs[3] = {fa_, fb_, fc_};
  int n = 3, one = 1, info = 0, pivots[3];
  char trans = 'N';
  dgetrf_(&n, &n, m, &n, pivots, &info);
  if (info != 0) {
    discriminant = std::numeric_limits<double>::quiet_NaN();
    return discriminant;
  }
  dgetrs_(&trans, &n, &one, m, &n, pivots, rhs, &n, &info);
  const double a = rhs[0], b = rhs[1], c = rhs[2];
  discriminant = b * b - 4.0 * a * c;
  if (!(discriminant >= 0.0)) return -b / (2.0 * a);
  // The two roots (-B - sqrt D)/2A and (-B + sqrt D)/2A in a form free of
  // cancellation, so a nearly straight residual still gives its root.
  const double root = std::sqrt(discriminant);
  const double q = -0.5 * (b + (b < 0.0 ? -root : root));
  const double lower = b >= 0.0 ? q / a : c / q;   // (-B - sqrt D) / 2A
  const double higher = b >= 0.0 ? c / q : q / a;  // (-B + sqrt D) / 2A
  return StrictlyInside(lower) ? lower : higher;
}

double RootSearch::Run(double start) {
  lb_ = start;
  if (!Evaluate(lb_, fb_)) return GiveUp();
  if (std::fabs(fb_) < tol_) return lb_;
  la_ = start / factor_;
  lc_ = start * factor_;
  if (!Evaluate(la_, fa_) || !Evaluate(lc_, fc_)) return GiveUp();

  if (!BracketDownward()) return GiveUp();
  bool narrow = false;
  if (!BracketUpward(narrow)) return GiveUp();

  for (;;) {
    if (narrow || Finished()) {
      double ignored = 0.0;
      if (!Evaluate(lb_, ignored)) return GiveUp();
      return lb_;
    }
    double discriminant = 0.0;
    const double x = ParabolaCandidate(discriminant);
    if (!StrictlyInside(x)) {
      PrintMessage(discriminant >= 0.0 ? "Oops! Something is wrong! (d>=0)\n"
                                       : "Oops! Something is wrong! (d<0)\n");
      return lb_;
    }
    double v = 0.0;
    if (!Evaluate(x, v)) return GiveUp();
    if (std::fabs(v) < tol_) {
      lb_ = x;
      return x;
    }
    if (!TakeCandidate(x, v)) return lb_;
    if (fa_ * fb_ > 0.0 && fb_ * fc_ > 0.0 && !GoldenStep()) return GiveUp();
  }
}

// The candidate replaces the point on its side of b, or b itself when it is
// better or brackets a sign change with b's neighbour. False when it is no
// better than the old point on its side: the search has stalled.
bool RootSearch::TakeCandidate(double x, double v) {
  if (std::fabs(x) < std::fabs(lb_)) {
    if ((v - fb_) / (fa_ - fb_) >= 1.0) return false;
    if (fa_ * v <= 0.0 || v * fb_ <= 0.0 || std::fabs(v) < std::fabs(fb_)) {
      lc_ = lb_;
      fc_ = fb_;
      lb_ = x;
      fb_ = v;
    } else {
      la_ = x;
      fa_ = v;
    }
  } else {
    if ((v - fb_) / (fc_ - fb_) >= 1.0) return false;
    if (v * fb_ <= 0.0 || fc_ * v <= 0.0 || std::fabs(v) < std::fabs(fb_)) {
      la_ = lb_;
      fa_ = fb_;
      lb_ = x;
      fb_ = v;
    } else {
      lc_ = x;
      fc_ = v;
    }
  }
  return true;
}

// No sign change among the three points: a golden-section step into the
// longer side. False when the budget ran out.
bool RootSearch::GoldenStep() {
  const bool lowSide = std::fabs(la_ - lb_) > std::fabs(lb_ - lc_);
  const double side = lowSide ? la_ : lc_;
  const double xs = lb_ + kGolden * (side - lb_);
  double vs = 0.0;
  if (!Evaluate(xs, vs)) return false;
  if (std::fabs(vs) <= std::fabs(fb_)) {
    if (lowSide) {
      lc_ = lb_;
      fc_ = fb_;
    } else {
      la_ = lb_;
      fa_ = fb_;
    }
    lb_ = xs;
    fb_ = vs;
  } else if (lowSide) {
    la_ = xs;
    fa_ = vs;
  } else {
    lc_ = xs;
    fc_ = vs;
  }
  return true;
}

}  // namespace

double SolveForLambda(LambdaFunction f, void* instance, double& lambda, double tolerance, double factor) {
  RootSearch search(f, instance, tolerance, factor);
  lambda = search.Run(lambda);
  return lambda;
}
