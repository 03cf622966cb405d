// The interface of the drawing module (driver/picture_module.cpp).
#pragma once

#include <cstddef>

namespace driver {

enum class Picture { Scree = 1, Shares = 2, Loadings = 3 };

// The module's name, without what the system adds to a library's name, and
// its function.
constexpr const char* PictureModule = "vorlan4_pictures";
constexpr const char* PictureFunction = "vorlan4_draw_picture";
// The build of the program that loads the module, where the program itself
// cannot (linked statically).
constexpr const char* PictureProgram = "vorlan4-plot";

// Draws `picture` of the ResultTables at `results` as SVG text, titled with
// the data file's name (UTF-8). Returns the text (freed with std::free) and
// its size, or a null pointer where it could not be drawn.
using DrawPicture = char* (*)(int picture, const void* results, const char* fileName, std::size_t* size);

}  // namespace driver
