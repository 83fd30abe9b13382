// The names of the program's own hidden files: pure, so that a program that only tells them apart
// links none of the file layer's state (new_file.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/os/held_files.h"
#include "platform/os/os.h"

namespace rovlak::os {

namespace {

// The hidden files of the program's own: "." + name + ".rovlak-" + eight hexadecimal digits at
// random + "-" + eight of the mount it was made through + "-" + eight of a check figure over the name
// and the digits before + ".tmp". A user's file that looks like one (a copy, an editor's backup)
// fails the figure. Files of earlier builds have no mount part.
constexpr std::string_view kMark = ".rovlak-", kTmp = ".tmp";
constexpr std::size_t kTail = kMark.size() + 8 + 1 + 8 + kTmp.size();
constexpr std::size_t kMountedTail = kTail + 9;

std::string Hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::uint32_t CheckFigure(std::string_view name, std::string_view random) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::string_view part : {std::string_view("rovlak"), name, std::string_view("/", 1), random})
    for (const char c : part) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

bool IsUpperHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The parts of a hidden name whose tail (from ".rovlak-") is `tailSize` long; nothing when it is
// none of the program's.
struct HiddenParts {
  std::string_view meant, random;  // random: the digits the figure is taken over, the mount's too
};

std::optional<HiddenParts> PartsOf(std::string_view hidden, std::size_t tailSize) {
  if (hidden.size() < 2 + tailSize || hidden[0] != '.' || !hidden.ends_with(kTmp)) return std::nullopt;
  const std::string_view tail = hidden.substr(hidden.size() - tailSize);
  const std::string_view meant = hidden.substr(1, hidden.size() - 1 - tailSize);
  const std::size_t figureAt = tailSize - kTmp.size() - 8;
  const std::string_view random = tail.substr(kMark.size(), figureAt - 1 - kMark.size());
  const std::string_view figure = tail.substr(figureAt, 8);
  if (!tail.starts_with(kMark) || tail[figureAt - 1] != '-' || !IsUpperHex(figure) ||
      figure != Hex8(CheckFigure(meant, random)))
    return std::nullopt;
  for (std::size_t at = 0; at < random.size(); at += 9)
    if (!IsUpperHex(random.substr(at, 8)) || (at + 8 < random.size() && random[at + 8] != '-')) return std::nullopt;
  return HiddenParts{meant, random};
}

std::optional<HiddenParts> PartsOf(std::string_view hidden) {
  if (auto mounted = PartsOf(hidden, kMountedTail)) return mounted;
  return PartsOf(hidden, kTail);
}

}  // namespace

std::string HiddenName(const std::string& folder, const std::string& name, std::optional<std::uint32_t> mount) {
  std::string random = NewGuidBare().substr(0, 8);
  if (mount) random += "-" + Hex8(*mount);
  return (folder.empty() ? "" : folder + "/") + "." + name + std::string(kMark) + random + "-" +
         Hex8(CheckFigure(name, random)) + std::string(kTmp);
}

std::string_view MeantName(std::string_view hidden) {
  const std::optional<HiddenParts> parts = PartsOf(hidden);
  return parts ? parts->meant : std::string_view();
}

std::optional<std::uint32_t> MountOf(std::string_view hidden) {
  const std::optional<HiddenParts> parts = PartsOf(hidden);
  if (!parts || parts->random.size() != 17) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(std::string(parts->random.substr(9)), nullptr, 16));
}

}  // namespace rovlak::os
