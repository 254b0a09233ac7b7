/*
 * Derives every output path from dataPath_ by replacing its extension, so all results sit beside
 * the data file. With no dot found, the suffixes follow the whole path, as data becomes data.out.
 */
#include "settings/OutputNames.h"

#include "run/FileType.h"
#include "run/PathOperations.h"

void MakeOutputNames(MEMSettings& settings) {
  settings.dataDir_ = settings.dataPath_;
  DirectoryOf(settings.dataDir_, true);
  const std::size_t dot = ExtensionDot(settings.dataPath_);
  const std::string stem = dot == std::string::npos ? settings.dataPath_ : settings.dataPath_.substr(0, dot);
  settings.baseName_ = FileNameOf(stem);
  settings.outPath_ = stem + ".out";
  settings.pgridPath_ = stem + ".pgrid";
  settings.fbaPath_ = stem + ".fba";
  settings.epsPath_ = stem + "_eps.raw";
}
