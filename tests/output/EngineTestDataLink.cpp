// The engine tests' data-set builder, compiled into this test executable so
// the output tests run on the same kind of data sets.
#include "engine/EngineTestData.cpp"
