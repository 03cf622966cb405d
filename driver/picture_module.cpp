// The drawing module: the pictures drawn with PLplot, in a library of their
// own that the program loads only for a run that asks for them, so that no
// other run pays for loading PLplot and the libraries it needs. Its
// functions have a C interface, as the module may come with a C++ run-time
// of its own. PLplot keeps its current stream in shared state, so the runs
// of a batch draw one picture at a time.
#include <plstream.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "driver/picture_module.h"
#include "driver/results_plot.h"

namespace {

std::mutex drawing;

// A stream that is never drawn on keeps PLplot set up between pictures:
// when its last stream ends, PLplot lets go of its devices and fonts, which
// it would read again for the next picture.
void keepPlplot() {
  static plstream* const kept = new plstream();
  (void)kept;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] char* vorlan4_draw_picture(int picture, int format, double widthMm,
                                                                     double heightMm, const void* results,
                                                                     const char* fileName, std::size_t* size) {
  const std::lock_guard<std::mutex> held(drawing);
  try {
    if (format < 0 || format >= driver::PictureFormatCount) return nullptr;
    keepPlplot();
    const auto& tables = *static_cast<const driver::ResultTables*>(results);
    const driver::PictureLayout layout = {static_cast<driver::PictureFormat>(format), widthMm, heightMm};
    std::string bytes;
    switch (static_cast<driver::Picture>(picture)) {
      case driver::Picture::Scree: bytes = driver::screePicture(tables, fileName, layout); break;
      case driver::Picture::Shares: bytes = driver::sharesPicture(tables, fileName, layout); break;
      case driver::Picture::Loadings: bytes = driver::loadingsPicture(tables, fileName, layout); break;
      default: return nullptr;
    }
    char* copy = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, bytes.data(), bytes.size());
    *size = bytes.size();
    return copy;
  } catch (const std::exception&) {
    return nullptr;
  }
}

extern "C" [[gnu::visibility("default")]] int vorlan4_picture_device(int format) {
  const std::lock_guard<std::mutex> held(drawing);
  if (format < 0 || format >= driver::PictureFormatCount) return 0;
  keepPlplot();
  return driver::plplotHasDevice(static_cast<driver::PictureFormat>(format)) ? 1 : 0;
}
