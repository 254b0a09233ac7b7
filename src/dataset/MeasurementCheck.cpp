/*
 * Applies the usability rule to each measurement a reader offers: Accept passes usable ones
 * through and counts the rest, and Report prints that count once, after the reader has finished.
 */
#include "dataset/MeasurementCheck.h"

#include <cmath>

#include "run/Messages.h"

bool IsUsableMeasurement(double value, double sigma) {
  return std::isfinite(value) && std::isfinite(sigma) && sigma > 0.0;
}

bool IsUsableInverseSigma(double invSigma) { return std::isfinite(invSigma) && invSigma > 0.0; }

bool SetAsideTally::Accept(double value, double sigma) {
  if (IsUsableMeasurement(value, sigma)) return true;
  ++count_;
  return false;
}

void SetAsideTally::Report(const char* destination) const {
  // Silent when nothing was set aside.
  if (count_ == 0) return;
  PrintError(
      "%d reflections with a standard uncertainty that is zero, negative or not finite, or a value "
      "that is not finite, were set aside (%s).\n",
      count_, destination);
}
