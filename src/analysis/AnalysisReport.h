// The text report of a density analysis (NAME_analysis.txt): the source,
// the settings and methods, and per channel the maxima, basins with their
// totals, and bond critical points.
#pragma once

#include <string>
#include <vector>

#include "analysis/ChannelAnalysis.h"

// The members of an uncertainty estimate behind the sigma columns.
struct MemberSummary {
  int requested = 0;  // 0: no estimate
  int members = 0;    // that ran
  int unconverged = 0;
  double seconds = 0.0;
  unsigned long long seed = 0;
  std::string sigmaFile;  // the densities' standard deviation; empty when not written
};

struct AnalysisSummary {
  std::string source;  // the density analysed
  std::string title;
  std::string modelPath;    // empty: no model
  std::string unit;         // of densities, e.g. "e/A^3"
  std::string contentUnit;  // of integrated content, e.g. "electrons"
  const DensityGrid* grid = nullptr;
  AnalysisOptions options;
  std::vector<std::string> channelNames;
  std::vector<ChannelAnalysis> channels;
  std::vector<std::string> notes;  // sections skipped and the like
  std::vector<std::string> files;  // the CSV files written
  MemberSummary members;
};

bool WriteAnalysisReport(const std::string& path, const AnalysisSummary& summary);
