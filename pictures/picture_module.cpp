// The drawing module: the pictures drawn with PLplot, in a library of their
// own that the program loads only for a run that asks for them, so that no
// other run pays for loading PLplot and the libraries it needs. Its
// functions have a C interface, as the module may come with a C++ run-time
// of its own.
//
// PLplot keeps its current stream in shared state, so one process draws one
// picture at a time. The runs of a batch draw side by side all the same, in
// helper processes (platform/helper_process.h): copies of this one started
// when a run first needs one (one for each job, at most one for each
// processor), each with PLplot's state its own copy, they take a run's
// tables through their connection and hand back the files' bytes. The
// first pictures are drawn here, so that the helpers find PLplot's devices
// and fonts loaded; where no helper can be started (always on Windows), or
// one fails, the pictures are drawn here, one run after another. A helper
// ends when this process does (its connection is closed).
//
// Here the pictures are drawn on one thread of their own that lasts as long
// as the process: the libraries under PLplot's Cairo devices keep state for
// each thread that draws (Pango's font map), and free it when that thread
// ends, taking locks of GLib's; a run's thread that ended while another
// started a helper would leave that helper with a lock taken for good.
#include <plstream.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictures/picture_module.h"
#include "pictures/results_plot.h"
#include "platform/helper_process.h"
#include "platform/processors.h"

namespace {

// Held while PLplot draws in this process, and while a child is forked (so
// that no child starts from PLplot's state in the middle of a picture).
std::mutex drawing;
unsigned loadedFormats = 0;  // the formats drawn here once

// A stream that is never drawn on keeps PLplot set up between pictures:
// when its last stream ends, PLplot lets go of its devices and fonts, which
// it would read again for the next picture.
void keepPlplot() {
  static plstream* const kept = new plstream();
  (void)kept;
}

// Runs `work` on the drawing thread, started at the first call, and waits
// for it; an exception it throws is thrown here. The thread and what it
// waits on are never freed: it still waits when the process ends.
void onDrawingThread(const std::function<void()>& work) {
  struct Queue {
    std::mutex held;
    std::condition_variable changed;
    const std::function<void()>* work = nullptr;
    std::exception_ptr failure;
    bool done = false;
  };
  static Queue* const queue = [] {
    auto* q = new Queue();
    std::thread([q] {
      std::unique_lock<std::mutex> lock(q->held);
      for (;;) {
        q->changed.wait(lock, [q] { return q->work != nullptr && !q->done; });
        try {
          (*q->work)();
        } catch (...) {
          q->failure = std::current_exception();
        }
        q->done = true;
        q->changed.notify_all();
      }
    }).detach();
    return q;
  }();
  std::unique_lock<std::mutex> lock(queue->held);
  queue->work = &work;
  queue->failure = nullptr;
  queue->done = false;
  queue->changed.notify_all();
  queue->changed.wait(lock, [] { return queue->done; });
  queue->work = nullptr;
  if (queue->failure) std::rethrow_exception(queue->failure);
}

// The pictures one after another, with their sizes (see DrawPictures).
std::string drawHere(unsigned formats, const driver::PictureLayout& size, const driver::ResultTables& tables,
                     std::size_t* sizes) {
  keepPlplot();
  std::string bytes;
  for (int picture = 0; picture < driver::PictureCount; ++picture) {
    for (int format = 0; format < driver::PictureFormatCount; ++format) {
      if ((formats & (1u << format)) == 0) continue;
      driver::PictureLayout layout = size;
      layout.format = static_cast<driver::PictureFormat>(format);
      std::string file;
      switch (static_cast<driver::Picture>(picture + 1)) {
        case driver::Picture::Scree: file = driver::screePicture(tables, layout); break;
        case driver::Picture::Shares: file = driver::sharesPicture(tables, layout); break;
        case driver::Picture::Loadings: file = driver::loadingsPicture(tables, layout); break;
      }
      sizes[picture * driver::PictureFormatCount + format] = file.size();
      bytes += file;
    }
  }
  return bytes;
}

constexpr int SizeCount = driver::PictureCount * driver::PictureFormatCount;

// What a helper is asked: the formats and the size, the beginning of the
// titles (its length here, its bytes after), then the tables.
struct Request {
  unsigned formats;
  double widthMm, heightMm;
  std::size_t leadLength;
};
// What it answers: whether it drew them, their sizes, then their bytes.
struct Reply {
  int drawn;
  std::size_t sizes[SizeCount];
};

// A helper's loop, until its connection is closed: 0 then, 1 where it
// ends in the middle of a request or cannot answer.
int serve(std::intptr_t connection) {
#if defined(__GLIBC__)
  // The memory of one run's pictures serves the next: none is handed back
  // to the system, to be faulted in again.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  const auto tables = std::make_unique<driver::ResultTables>();
  for (;;) {
    Request request;
    if (!platform::receiveAll(connection, &request, sizeof request)) return 0;
    std::string lead(request.leadLength, '\0');
    if (!platform::receiveAll(connection, lead.data(), lead.size()) ||
        !platform::receiveAll(connection, tables.get(), sizeof *tables))
      return 1;
    Reply reply = {};
    std::string bytes;
    try {
      const driver::PictureLayout size = {driver::PictureFormat::Svg, request.widthMm, request.heightMm, lead};
      bytes = drawHere(request.formats, size, *tables, reply.sizes);
      reply.drawn = 1;
    } catch (...) {
      reply = {};
      bytes.clear();
    }
    if (!platform::sendAll(connection, &reply, sizeof reply) ||
        !platform::sendAll(connection, bytes.data(), bytes.size()))
      return 1;
  }
}

struct Helper {
  platform::HelperProcess process;  // none once it failed
  bool busy;
};

std::mutex helping;  // guards the helpers
std::condition_variable helperFree;
std::vector<Helper> helpers;

// An idle helper, made busy, or -1 where there is none. The helpers are
// started together when a run first needs one, one for each run that may
// draw at once (at most one for each processor), so that this process's
// memory is shared with them (copied on writing) once, not at every start.
// None is started while PLplot draws here: a helper starts from its state.
int takeHelper(int runs) {
  static bool started = false;
  std::unique_lock<std::mutex> held(helping);
  if (!started) {
    started = true;
    const int most = std::min(std::max(runs, 1), platform::usableProcessorCount());
    // One run at a time draws here as well as in a helper.
    for (int i = 0; most > 1 && i < most; ++i) {
      Helper helper = {};
      if (!platform::startHelper(helper.process, drawing, serve)) break;
      helpers.push_back(helper);
    }
  }
  for (;;) {
    bool alive = false;
    for (std::size_t i = 0; i < helpers.size(); ++i) {
      if (helpers[i].process.process < 0) continue;
      alive = true;
      if (!helpers[i].busy) {
        helpers[i].busy = true;
        return static_cast<int>(i);
      }
    }
    if (!alive) return -1;
    helperFree.wait(held);
  }
}

// Has helper `index` draw the pictures: their bytes (freed with std::free),
// or a null pointer where it failed (it is then stopped, and no other run is
// given it).
char* drawInHelper(int index, unsigned formats, const driver::PictureLayout& size,
                   const driver::ResultTables& tables, std::size_t* sizes) {
  std::intptr_t connection;
  {
    const std::lock_guard<std::mutex> held(helping);
    connection = helpers[static_cast<std::size_t>(index)].process.connection;
  }
  const Request request = {formats, size.widthMm, size.heightMm, size.titleLead.size()};
  Reply reply = {};
  bool done = platform::sendAll(connection, &request, sizeof request) &&
              platform::sendAll(connection, size.titleLead.data(), request.leadLength) &&
              platform::sendAll(connection, &tables, sizeof tables) &&
              platform::receiveAll(connection, &reply, sizeof reply);
  char* bytes = nullptr;
  if (done && reply.drawn == 1) {
    std::size_t total = 0;
    for (std::size_t part : reply.sizes) total += part;
    bytes = static_cast<char*>(std::malloc(total + 1));
    done = bytes != nullptr && platform::receiveAll(connection, bytes, total);
    if (done) {
      std::memcpy(sizes, reply.sizes, sizeof reply.sizes);
    } else {
      std::free(bytes);
      bytes = nullptr;
    }
  }
  {
    const std::lock_guard<std::mutex> held(helping);
    Helper& mine = helpers[static_cast<std::size_t>(index)];
    mine.busy = false;
    if (!done) platform::stopHelper(mine.process);
  }
  helperFree.notify_one();
  return bytes;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] char* vorlan4_draw_pictures(unsigned formats, double widthMm,
                                                                      double heightMm, int runs, const void* results,
                                                                      const char* fileName, const char* title,
                                                                      std::size_t* sizes) {
  try {
    formats &= (1u << driver::PictureFormatCount) - 1;
    const auto& tables = *static_cast<const driver::ResultTables*>(results);
    const driver::PictureLayout size = {driver::PictureFormat::Svg, widthMm, heightMm,
                                        driver::pictureTitleLead(tables, fileName, title)};
    std::string bytes;
    bool here = false;
    {
      const std::lock_guard<std::mutex> held(drawing);
      here = (loadedFormats & formats) != formats;
      if (here) {
        onDrawingThread([&] { bytes = drawHere(formats, size, tables, sizes); });
        loadedFormats |= formats;
      }
    }
    if (!here) {
      const int helper = takeHelper(runs);
      if (char* drawn = helper >= 0 ? drawInHelper(helper, formats, size, tables, sizes) : nullptr)
        return drawn;
      const std::lock_guard<std::mutex> held(drawing);
      for (int i = 0; i < SizeCount; ++i) sizes[i] = 0;
      onDrawingThread([&] { bytes = drawHere(formats, size, tables, sizes); });
    }
    char* copy = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
  } catch (const std::exception&) {
    return nullptr;
  }
}

extern "C" [[gnu::visibility("default")]] int vorlan4_picture_device(int format) {
  const std::lock_guard<std::mutex> held(drawing);
  if (format < 0 || format >= driver::PictureFormatCount) return 0;
  bool has = false;
  try {
    onDrawingThread([&] {
      keepPlplot();
      has = driver::plplotHasDevice(static_cast<driver::PictureFormat>(format));
    });
  } catch (const std::exception&) {
    return 0;
  }
  return has ? 1 : 0;
}
