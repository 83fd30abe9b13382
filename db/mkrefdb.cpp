// mkrefdb ISQL SQLDIR OUT: the build's step that makes the reference database.
#include <cstdio>
#include <exception>

#include "db/BuildReferenceDb.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ISQL SQLDIR OUT\n", argv[0]);
    return 2;
  }
  try {
    rovlak::BuildReferenceDb(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
