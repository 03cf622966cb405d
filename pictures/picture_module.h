// The interface of the drawing module (pictures/picture_module.cpp).
#pragma once

#include <cstddef>

namespace driver {

enum class Picture { Scree = 1, Shares = 2, Loadings = 3 };
constexpr int PictureCount = 3;

// The formats of the pictures: the suffix of their files, the PLplot device
// that draws them and the Debian package that brings the device.
enum class PictureFormat { Svg = 0, Pdf = 1, Png = 2 };
constexpr int PictureFormatCount = 3;
struct PictureFormatInfo {
  const char* suffix;
  const char* device;
  const char* package;
};
constexpr PictureFormatInfo PictureFormats[PictureFormatCount] = {
    {"svg", "svg", "libplplot17"}, {"pdf", "pdfcairo", "plplot-driver-cairo"}, {"png", "pngcairo", "plplot-driver-cairo"}};

// The size of a picture in millimetres: by default one column of a journal
// page; at least the smallest size whose text fits beside the panels (its
// text at its smallest), each side at most 1000.
constexpr double DefaultPictureWidth = 85, DefaultPictureHeight = 75;
constexpr double SmallestPictureWidth = 50, SmallestPictureHeight = 45, LargestPictureSide = 1000;
// The resolution of the PNG pictures, in pixels per inch.
constexpr double PngResolution = 300;

// The module's name, without what the system adds to a library's name, and
// its functions.
constexpr const char* PictureModule = "vorlan4_pictures";
constexpr const char* PictureFunction = "vorlan4_draw_pictures";
constexpr const char* DeviceFunction = "vorlan4_picture_device";
// The build of the program that loads the module, where the program itself
// cannot (linked statically).
constexpr const char* PictureProgram = "vorlan4-plot";

// Draws the three pictures of the ResultTables at `results` in each format
// of `formats` (one bit for each PictureFormat), `widthMm` by `heightMm`;
// each title begins with `title` (UTF-8), or with the data file's name
// `fileName` (UTF-8) and its kind where `title` is a null pointer, and an
// empty `title` leaves the pictures without one; `runs` runs may ask at
// once. Returns the files' bytes one after another (freed with std::free),
// the scree's first, then the shares' and the loadings', each in the order
// of the formats, with the size of picture p in format f at
// sizes[(p - 1) * PictureFormatCount + f] (0 for a format not asked for); a
// null pointer where they could not be drawn.
using DrawPictures = char* (*)(unsigned formats, double widthMm, double heightMm, int runs, const void* results,
                               const char* fileName, const char* title, std::size_t* sizes);
// Whether the installed PLplot has the device of `format`: 1 or 0.
using PictureDevice = int (*)(int format);

}  // namespace driver
