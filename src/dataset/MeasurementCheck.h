// The rule every reflection-file reader applies before a measurement becomes
// an observation: its value must be finite and its standard uncertainty
// finite and positive, or the inverse uncertainty of the fit would be
// infinite or NaN. Unusable measurements are set aside (the reader decides
// where they go) and counted; one line reports the count.
#pragma once

// True when the value and its standard uncertainty can be fitted.
bool IsUsableMeasurement(double value, double sigma);

// True when an inverse standard uncertainty can weight a fit.
bool IsUsableInverseSigma(double invSigma);

class SetAsideTally {
public:
  // Checks one measurement; counts it and returns false when it is unusable.
  bool Accept(double value, double sigma);
  // Counts one measurement found unusable by a reader's own test.
  void Add() { ++count_; }
  int count() const { return count_; }
  // Prints, when any were set aside, one line with their number and where
  // they went (for example "unobserved").
  void Report(const char* destination) const;

private:
  int count_ = 0;
};
