// The scale of a monitor and the crisp variant's name.
#include "rules/hidpi.h"

#include <cmath>

namespace intro {

double MonitorScale(double dpi) {
  if (!(dpi > 0.0) || !std::isfinite(dpi)) return 1.0;
  return dpi / kDesignDpi;
}

std::string CrispVariantPath(const std::string& path) {
  const std::size_t folderEnd = path.find_last_of("/\\");
  const std::size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
  const std::size_t dot = path.rfind('.');
  // A dot that starts the name (".hidden") or sits in a folder is no extension.
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  const std::size_t at = hasExtension ? dot : path.size();
  return path.substr(0, at) + "@2x" + path.substr(at);
}

}  // namespace intro
