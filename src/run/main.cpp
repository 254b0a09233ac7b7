// Entry point of oska; the run sequence lives in RunProgram.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("oska: not built yet\n");
  return 1;
}
