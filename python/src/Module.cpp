// The compiled part of the Python package oska: one analysis run with the
// GIL released, the result as numpy arrays and plain Python data, and the
// readers the plots use. The Python files of the package wrap these.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>

#include "ModuleRun.h"
#include "PythonData.h"
#include "analysis/DensityGridReader.h"
#include "analysis/ModelSites.h"
#include "run/ProgramDirectory.h"

namespace py = pybind11;

namespace {

// The readers refill the process-wide element table while they load a
// data set: one analysis at a time.
std::mutex& AnalysisLock() {
  static std::mutex lock;
  return lock;
}

// A progress callback runs while its run holds the lock: a run or a model
// read started from it would wait for itself for ever.
thread_local bool insideCallback = false;

void RefuseInsideCallback(const char* function) {
  if (insideCallback)
    throw RunFailure(std::string("oska.") + function +
                     " cannot be called from the progress callback of a run: the run holds the module until it "
                     "ends.\n");
}

// The progress callback and the interpreter's signals, checked once per
// cycle with the GIL held. A Python exception stops the run and is raised
// once the run has ended cleanly.
class CycleCallback {
public:
  // Created and destroyed with the GIL held; only operator() runs without it.
  explicit CycleCallback(py::object progress) : progress_(std::move(progress)) {}

  bool operator()(const CycleRecord& record) {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) return Stop();
    if (progress_.is_none()) return true;
    try {
      insideCallback = true;
      struct Leave {
        ~Leave() { insideCallback = false; }
      } leave;
      const py::object answer = progress_(record.cycle, record.constr, record.lambda, record.rf);
      return answer.is_none() || py::bool_(answer);
    } catch (py::error_already_set& error) {
      pending_.emplace(std::move(error));
      return false;
    }
  }

  // Raises what stopped the run, if anything did (GIL held).
  void RaisePending() {
    if (pending_) {
      py::error_already_set error = std::move(*pending_);
      pending_.reset();
      throw error;
    }
  }

  CycleCallback(const CycleCallback&) = delete;
  CycleCallback& operator=(const CycleCallback&) = delete;

private:
  bool Stop() {
    pending_.emplace();
    return false;
  }

  py::object progress_;
  std::optional<py::error_already_set> pending_;
};

RunRequest::Analysis AnalysisChoice(const py::object& analysis) {
  if (analysis.is_none()) return RunRequest::Analysis::kAsSettings;
  return py::bool_(analysis) ? RunRequest::Analysis::kOn : RunRequest::Analysis::kOff;
}

py::dict Run(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keywords,
             py::object progress, bool writeFiles, const py::object& analysis, int threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (all cores) or a positive count");
  RefuseInsideCallback("run");
  RunRequest request;
  request.path = path;
  request.keywords = keywords;
  request.threads = threads;
  request.writeFiles = writeFiles;
  request.analysis = AnalysisChoice(analysis);
  CycleCallback callback(std::move(progress));
  request.observer = [&callback](const CycleRecord& record) { return callback(record); };
  RunOutcome outcome;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> guard(AnalysisLock());
    outcome = RunAnalysisOf(request);
  }
  callback.RaisePending();
  return OutcomeToPython(outcome);
}

py::dict ReadDensity(const std::string& path) {
  DensityGridFile file;
  std::string problem;
  {
    py::gil_scoped_release released;
    if (!ReadDensityGridFile(path, file, problem))
      throw RunFailure("The density file cannot be read: " + problem + ":\n" + path + "\n");
  }
  return DensityFileToPython(file);
}

py::list ModelSites(const std::string& path) {
  std::vector<ModelSite> sites;
  std::string problem, note;
  bool loaded = false;
  RefuseInsideCallback("model_sites");
  {
    // Never wait for the lock with the GIL held: a run's callback needs it.
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> guard(AnalysisLock());
    loaded = LoadModelSites(path, ProgramDirectory(), nullptr, sites, problem, note);
  }
  if (!loaded) throw RunFailure("The structure model " + path + " cannot be used: " + problem + "\n");
  py::list out;
  for (const ModelSite& site : sites)
    out.append(
        py::make_tuple(TextToPython(site.label), py::make_tuple(site.fract[0], site.fract[1], site.fract[2])));
  return out;
}

}  // namespace

PYBIND11_MODULE(_oska, m) {
  m.doc() = "The compiled part of oska; use the functions of the package oska.";
  // The message is the reason; the run's whole log is the attribute `log`.
  // Both decoded as the results are: a file's stray bytes never hide them.
  static py::exception<RunFailure> oskaError(m, "OskaError", PyExc_RuntimeError);
  // pybind11's translator type takes the pointer by value.
  py::register_exception_translator([](std::exception_ptr raised) {  // NOLINT(performance-unnecessary-value-param)
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const RunFailure& failure) {
      std::string reason = failure.what();
      reason.erase(reason.find_last_not_of(" \n") + 1);
      py::object error = py::handle(oskaError.ptr())(TextToPython(reason));
      error.attr("log") = TextToPython(failure.Log());
      PyErr_SetObject(oskaError.ptr(), error.ptr());
    }
  });
  m.def("start", &StartModule, py::arg("module_path"),
        "Reads the data tables beside the compiled module; the package calls it once at import.");
  m.def("run", &Run, py::arg("path"), py::arg("keywords"), py::arg("progress"), py::arg("write_files"),
        py::arg("analysis"), py::arg("threads"), "One analysis; see oska.run.");
  m.def("read_density", &ReadDensity, py::arg("path"), "A .pgrid file over the whole cell; see oska.read_density.");
  m.def("model_sites", &ModelSites, py::arg("path"), "The atoms of a CIF model: (label, (x, y, z)) pairs.");
}
