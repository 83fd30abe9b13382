// Opening a file or folder with the program the desktop associates with it.
#pragma once
#include <string>

namespace rovlak {

class Opener {
 public:
  virtual ~Opener() = default;
  // False when the desktop could not start a program for it.
  virtual bool Open(const std::string& path) = 0;
};

}  // namespace rovlak
