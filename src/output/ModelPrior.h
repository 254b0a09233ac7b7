// The prior density from a structure model (keyword prior_model): the
// procrystal density of the model on the run's grid, scaled to each
// channel's total, taken as the priors exactly like a prior file's values
// and written as NAME_model.pgrid.
#pragma once

#include <string>
#include <vector>

class MEMData;
class MEMEngineState;
struct StructureModel;

// NAME_model.pgrid beside NAME.pgrid.
std::string ModelPriorPath(const std::string& pgridPath);

// Every voxel of the prior holds at least this fraction of the channel's
// mean voxel content, so that no voxel is ruled out by the model.
constexpr double kModelPriorFloor = 1e-3;

// The priors of both channels (asymmetric-unit order, content per voxel as
// floats; `minus` empty without a negative channel) from the model, with
// the tables read from `dataDirectory` and voxels raised to `floorFraction`
// of the mean. False with the reason in `problem`.
bool ComputeModelPrior(const StructureModel& model, const MEMData& data, const MEMEngineState& engine,
                       const std::string& dataDirectory, std::vector<float>& plus, std::vector<float>& minus,
                       std::string& problem, double floorFraction = kModelPriorFloor);

// Results of BuildModelPrior.
constexpr int kModelPriorUsed = 0;
constexpr int kModelPriorUnusable = 1;   // reported; the prior stays flat
constexpr int kModelPriorUnwritten = 2;  // used, but NAME_model.pgrid could not be written (reported)

// Reads priorModelPath_, computes the priors, uses them and writes them as
// NAME_model.pgrid. When the model cannot be used the reason is reported,
// Enter is awaited, usePrior_ is switched off and the prior stays flat.
int BuildModelPrior(MEMData& data, MEMEngineState& engine, const std::string& dataDirectory);
