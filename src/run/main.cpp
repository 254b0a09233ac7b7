// Entry point of oska; the run sequence lives in RunProgram.
#include "run/RunProgram.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
