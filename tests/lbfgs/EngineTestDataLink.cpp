// The small data sets of the engine tests, built into this test program too,
// so the driver is tested on the same structures as the engine.
#include "engine/EngineTestData.cpp"
