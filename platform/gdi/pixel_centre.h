// Where GDI and GDI+ put a pixel's centre, in Qt's coordinates: GDI+ figures
// pass through pixel centres at whole coordinates, Qt's at whole + 0.5.
#pragma once

namespace platform {

constexpr double kPixelCentre = 0.5;

}  // namespace platform
