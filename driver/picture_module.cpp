// The drawing module: the pictures drawn with PLplot, in a library of their
// own that the program loads only for a run that asks for them, so that no
// other run pays for loading PLplot and the libraries it needs. Its one
// function has a C interface, as the module may come with a C++ run-time of
// its own. PLplot keeps its current stream in shared state, so the runs of a
// batch draw one picture at a time.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "driver/picture_module.h"
#include "driver/results_plot.h"

extern "C" [[gnu::visibility("default")]] char* vorlan4_draw_picture(int picture, const void* results,
                                                                     const char* fileName,
                                                                     std::size_t* size) {
  static std::mutex drawing;
  const std::lock_guard<std::mutex> held(drawing);
  try {
    const auto& tables = *static_cast<const driver::ResultTables*>(results);
    std::string svg;
    switch (static_cast<driver::Picture>(picture)) {
      case driver::Picture::Scree: svg = driver::screeSvg(tables, fileName); break;
      case driver::Picture::Shares: svg = driver::sharesSvg(tables, fileName); break;
      case driver::Picture::Loadings: svg = driver::loadingsSvg(tables, fileName); break;
      default: return nullptr;
    }
    char* bytes = static_cast<char*>(std::malloc(svg.size() + 1));
    if (bytes == nullptr) return nullptr;
    std::memcpy(bytes, svg.data(), svg.size());
    *size = svg.size();
    return bytes;
  } catch (const std::exception&) {
    return nullptr;
  }
}
