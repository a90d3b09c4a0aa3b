// Scaled desktops: pictures are made for 96 pixels per inch, so on a monitor scaled
// by s (its resolution / 96) a picture is shown s times its pixel size, from a crisp
// "@2x" variant of it where one sits beside it (logo.png and logo@2x.png).
#pragma once

#include <string>

namespace intro {

// The resolution pictures are made for.
constexpr double kDesignDpi = 96.0;

// A monitor's scale: its resolution / 96; 1 for a resolution that is not a usable
// positive number.
double MonitorScale(double dpi);

// The crisp variant's path: "@2x" put before the extension of the file's name
// ("art/logo.png" gives "art/logo@2x.png"); a name without an extension gets it at
// its end. Both '/' and '\' end a folder.
std::string CrispVariantPath(const std::string& path);

}  // namespace intro
