// mkrefdb ISQL SQLDIR OUT [GFIX]: the build's step that makes the reference database; with GFIX
// it is made read-only (the application folder's).
#include <cstdio>
#include <exception>

#include "db/BuildReferenceDb.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s ISQL SQLDIR OUT [GFIX]\n", argv[0]);
    return 2;
  }
  try {
    rovlak::BuildReferenceDb(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
