#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("tarnwick 1.0.1\n", stdout);
    return 0;
  }
  std::fputs("tarnwick: the command line is not available yet\n", stderr);
  return 2;
}
