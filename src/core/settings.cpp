// Settings access: one value read from or written to the settings file through
// the private-profile functions.
#include <vector>

#include "core/conversion.h"
#include "core/frm_splash.h"
#include "rules/file_places.h"

namespace intro {

std::string frmSplash::GetCFGIni(const std::string& filen, const std::string& section, const std::string& KEY) {
  const std::string file = filen;  // works on its own copy of the path
  std::vector<char> buffer(kValueBufferSize, '\0');
  const auto count = static_cast<std::int16_t>(
      api_.GetPrivateProfileStringA(section.c_str(), KEY.c_str(), "", buffer.data(), kValueBufferSize, file.c_str()));
  if (count <= 0) return kUndefined;
  return std::string(buffer.data(), std::min<std::size_t>(count, kValueBufferSize));
}

std::int16_t frmSplash::WriteCFGIni(const std::string& filen, const std::string& section, const std::string& KEY,
                                    const std::string& wval) {
  const std::string file = filen;
  return api_.WritePrivateProfileStringA(section.c_str(), KEY.c_str(), wval.c_str(), file.c_str()) != 0 ? 1 : 0;
}

}  // namespace intro
