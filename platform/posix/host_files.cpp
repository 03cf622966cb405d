// Files named by host paths on a POSIX system.
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define VORLAN4_HAS_OPENAT2 1
#else
#define VORLAN4_HAS_OPENAT2 0
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/posix/host_errors.h"

namespace platform {
namespace {

template <typename File>
void refuse(File& file, int error) {
  file.answer = answerForError(error);
  if (file.answer == FileAnswer::OtherRefusal) file.osError = error;
}

// The folder part of a path ("." for a bare name) and the last component.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name.assign(path);
  } else {
    folder.assign(path, 0, slash == 0 ? 1 : slash);
    name.assign(path, slash + 1, std::string::npos);
  }
}

// Names for temporary files: unique among the processes running by the
// process id, within the process by a counter (O_EXCL settles the rest).
std::string temporaryName() {
  static std::atomic<unsigned long> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, ".vorlan4-%ld-%lu.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1));
  return text;
}

const char* kindOfNonRegularFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file but a device";
  return nullptr;
}

}  // namespace

OpenedFile openHostFile(const std::string& hostPath) {
  OpenedFile file;
  // A FIFO, a socket or a device is refused unopened; one put in the file's
  // place after this look is refused once it is open (O_NONBLOCK: a FIFO
  // does not hold the open).
  struct stat before {};
  if (::stat(hostPath.c_str(), &before) == 0) {
    if (const char* kind = kindOfNonRegularFile(before.st_mode)) {
      file.answer = FileAnswer::OtherRefusal;
      file.hint = kind;
      return file;
    }
  }
  // Read only: the data file is never written, so no watcher sees it
  // closed after a write.
  const int fd = openRetrying(hostPath, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    refuse(file, errno);
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    refuse(file, EISDIR);
    return file;
  }
  if (const char* kind = kindOfNonRegularFile(info.st_mode)) {
    ::close(fd);
    file.answer = FileAnswer::OtherRefusal;
    file.hint = kind;
    return file;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  file.fd = fd;
  file.readOnly = true;
  file.hostPath = hostPath;
  return file;
}

bool regularFileTime(const std::string& hostPath, long long& time) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  time = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

bool regularFileAge(const std::string& hostPath, double& seconds) {
  long long modified = 0;
  struct timespec now {};
  if (!regularFileTime(hostPath, modified) || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  seconds = (static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec) -
             static_cast<double>(modified)) / 1e9;
  return true;
}

bool isFolder(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool nothingAt(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

bool listFolder(const std::string& hostPath, std::vector<FolderEntry>& entries, int* error) {
  entries.clear();
  DIR* folder = ::opendir(hostPath.c_str());
  if (folder == nullptr) {
    if (error != nullptr) *error = errno;
    return false;
  }
  const int folderFd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isSubfolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isSubfolder = ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(info.st_mode);
    }
    entries.push_back({std::string(name), isSubfolder});
  }
  ::closedir(folder);
  return true;
}

char pathSeparator() { return '/'; }

namespace {

// ---- Outputs below their root ------------------------------------------

// As many links as the system itself follows in one path.
constexpr int MostLinks = 40;

// Folders are held for the look-ups below them alone where the system can
// (O_PATH: no read permission needed, nothing read).
#ifdef O_PATH
constexpr int FolderFlags = O_PATH | O_DIRECTORY;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY;
#endif

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int held) : fd(held) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

int openAtRetrying(int folder, const std::string& name, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// "a/b" joined as the user would write it: "" is the current folder.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The components of a path, "" and "." left out, appended to `into`.
void appendComponents(std::string_view path, std::vector<std::string>& into) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty() && component != ".") into.emplace_back(component);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
}

bool readLinkAt(int folder, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      target = std::move(buffer);
      return !target.empty();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The path below `root` (absolute, links resolved) that an absolute link
// target names; false where it does not begin with the root. A target that
// names the root by another spelling is taken for one that leads out.
bool pathBelowRoot(const std::string& root, const std::string& target, std::string& below) {
  if (root == "/") {
    const std::size_t first = target.find_first_not_of('/');
    below = first == std::string::npos ? std::string() : target.substr(first);
    return true;
  }
  if (target.compare(0, root.size(), root) != 0) return false;
  if (target.size() == root.size()) {
    below.clear();
    return true;
  }
  if (target[root.size()] != '/') return false;
  below = target.substr(root.size() + 1);
  return true;
}

// The folders from an output's root to the one reached, each held open, so
// that ".." goes back one folder without a look-up and can never rise above
// the root.
class Walk {
 public:
  Walk(Descriptor root, std::string rootPath) : rootPath_(std::move(rootPath)) {
    folders_.push_back(std::move(root));
  }
  int current() const { return folders_.back().fd; }
  bool atRoot() const { return folders_.size() == 1; }
  void enter(Descriptor folder, std::string name) {
    folders_.push_back(std::move(folder));
    names_.push_back(std::move(name));
  }
  void leave() {
    folders_.pop_back();
    names_.pop_back();
  }
  void backToRoot() {
    folders_.resize(1);
    names_.clear();
  }
  // The path of the folder reached, and of `name` in it, from the root as given.
  std::string folderPath() const {
    std::string path = rootPath_;
    for (const std::string& name : names_) path = joinPath(path, name);
    return path.empty() ? std::string(".") : path;
  }
  std::string pathOf(const std::string& name) const { return joinPath(folderPath(), name); }
  // The root's own path, absolute and with its links resolved, for links
  // whose targets are absolute.
  const std::string& realRoot() {
    if (realRoot_.empty()) {
      std::unique_ptr<char, decltype(&std::free)> real(
          ::realpath(rootPath_.empty() ? "." : rootPath_.c_str(), nullptr), &std::free);
      realRoot_ = real ? std::string(real.get()) : std::string("\n");  // matches no target
    }
    return realRoot_;
  }
  Descriptor takeCurrent() { return std::move(folders_.back()); }

 private:
  std::string rootPath_;
  std::string realRoot_;
  std::vector<Descriptor> folders_;
  std::vector<std::string> names_;
};

enum class Reached { Done, LeadsOut, Failed };

struct Located {
  Descriptor folder;
  std::string name;        // the final file's name in it
  std::string folderPath;  // the folder's path, for messages and for its flush
  int error = 0;           // for Failed
  std::string link, linkTarget;  // for LeadsOut
};

// Walks `relative` down from the root, component by component, each looked
// at without following it: a folder is entered by its descriptor, a link is
// read and its target walked in its place (from the root where it is
// absolute and names a path below it), and ".." at the root is a link that
// leads out. The last component is the output's name; where it is a link,
// its target is walked too.
Reached walkBelow(Walk& walk, std::string_view relative, bool makeFolders, Located& at) {
  std::vector<std::string> pending;  // the components still to walk, the next one last
  appendComponents(relative, pending);
  std::reverse(pending.begin(), pending.end());
  int links = 0;
  int looks = 0;  // components looked at again, after a change under the walk
  std::string lastLink, lastTarget;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    const bool last = pending.empty();
    if (component == "..") {
      if (walk.atRoot()) {
        at.link = lastLink;
        at.linkTarget = lastTarget;
        return Reached::LeadsOut;
      }
      walk.leave();
      continue;
    }
    struct stat info {};
    const bool found = ::fstatat(walk.current(), component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) {
      at.error = errno;
      return Reached::Failed;
    }
    if (found && S_ISLNK(info.st_mode)) {
      std::string target;
      if (++links > MostLinks) {
        at.error = ELOOP;
        return Reached::Failed;
      }
      if (!readLinkAt(walk.current(), component, target)) {
        // No longer a link: looked at again.
        pending.push_back(std::move(component));
        continue;
      }
      lastLink = walk.pathOf(component);
      lastTarget = target;
      std::vector<std::string> expanded;
      if (target.front() == '/') {
        std::string below;
        if (!pathBelowRoot(walk.realRoot(), target, below)) {
          at.link = lastLink;
          at.linkTarget = target;
          return Reached::LeadsOut;
        }
        walk.backToRoot();
        appendComponents(below, expanded);
      } else {
        appendComponents(target, expanded);
      }
      // A link to a folder as the last component names a folder, not a file.
      if (expanded.empty() && last) break;
      pending.insert(pending.end(), expanded.rbegin(), expanded.rend());
      continue;
    }
    if (last) {
      at.name = std::move(component);
      at.folderPath = walk.folderPath();
      at.folder = walk.takeCurrent();
      return Reached::Done;
    }
    if (!found) {
      if (!makeFolders) {
        at.error = ENOENT;
        return Reached::Failed;
      }
      if (::mkdirat(walk.current(), component.c_str(), 0777) != 0 && errno != EEXIST) {
        at.error = errno;
        return Reached::Failed;
      }
      if (++looks > MostLinks) {
        at.error = ELOOP;
        return Reached::Failed;
      }
      pending.push_back(std::move(component));  // made now, or by another meanwhile
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      at.error = ENOTDIR;
      return Reached::Failed;
    }
    Descriptor folder(openAtRetrying(walk.current(), component, FolderFlags | O_NOFOLLOW));
    if (folder.fd < 0) {
      // Swapped for a link or a file since the look: looked at again.
      if ((errno == ELOOP || errno == ENOTDIR || errno == ENOENT) && ++looks <= MostLinks) {
        pending.push_back(std::move(component));
        continue;
      }
      at.error = errno;
      return Reached::Failed;
    }
    walk.enter(std::move(folder), std::move(component));
  }
  at.error = EISDIR;
  return Reached::Failed;
}

#if defined(__linux__) && defined(SYS_openat2) && VORLAN4_HAS_OPENAT2
// The folder `relative` below the root in one call, the kernel keeping every
// step of the look-up below it; -1 where the kernel has no openat2, or
// refuses for any reason (the walk then finds out why).
int openFolderBeneath(int root, const std::string& relative) {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(O_PATH | O_DIRECTORY | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR && errno != EAGAIN) break;
  }
  return -1;
}
#else
int openFolderBeneath(int, const std::string&) { return -1; }
#endif

// Where an output goes: the folder that will hold it, open, and its name.
Reached locate(const OutputPlace& place, Located& at) {
  if (place.explicitTarget) {
    // Links are followed wherever they lead; the folder of the file they
    // lead to is where the temporary file goes.
    std::string path = place.relative;
    std::string target;
    for (int links = 0;; ++links) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
      if (links == MostLinks) {
        at.error = ELOOP;
        return Reached::Failed;
      }
      if (!readLinkAt(AT_FDCWD, path, target)) break;
      std::string folder, name;
      splitPath(path, folder, name);
      path = target.front() == '/' ? target : joinPath(folder, target);
    }
    std::string folder, name;
    splitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..") {
      at.error = EISDIR;
      return Reached::Failed;
    }
    at.folder = Descriptor(openRetrying(folder, FolderFlags));
    if (at.folder.fd < 0) {
      at.error = errno;
      return Reached::Failed;
    }
    at.name = std::move(name);
    at.folderPath = std::move(folder);
    return Reached::Done;
  }
  const std::string rootPath = place.root.empty() ? std::string(".") : place.root;
  // The path below the root, without the separator that may join them.
  const std::string relative = place.relative.substr(std::min(place.relative.find_first_not_of('/'), place.relative.size()));
  Descriptor root(openRetrying(rootPath, FolderFlags));
  if (root.fd < 0) {
    at.error = errno;
    return Reached::Failed;
  }
  // The usual case, with no link on the way: the folder in one call, and a
  // last component that is not a link. Anything else (a folder to make
  // among them) is for the walk.
  {
    std::string folder, name;
    splitPath(relative, folder, name);
    const bool bare = relative.find('/') == std::string::npos;
    Descriptor beneath(bare ? ::fcntl(root.fd, F_DUPFD_CLOEXEC, 0) : openFolderBeneath(root.fd, folder));
    struct stat info {};
    if (beneath.fd >= 0 && !name.empty() && name != "." && name != ".." &&
        (::fstatat(beneath.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? !S_ISLNK(info.st_mode)
                                                                              : errno == ENOENT)) {
      at.folder = std::move(beneath);
      at.folderPath = bare ? rootPath : joinPath(place.root, folder);
      at.name = std::move(name);
      return Reached::Done;
    }
  }
  Walk walk(std::move(root), place.root);
  return walkBelow(walk, relative, place.makeFolders, at);
}

// Whether the regular file `name` of the folder (seen as `seen`) holds
// exactly `bytes`; where it does, its modification time is brought up to
// the present, as if it had been written again.
bool holdsExactly(int folder, const std::string& name, const struct stat& seen, std::string_view bytes) {
  if (static_cast<std::size_t>(seen.st_size) != bytes.size()) return false;
  // Opened without waiting and without following, so that nothing put
  // there since is read instead.
  const Descriptor file(openAtRetrying(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != seen.st_ino ||
      info.st_dev != seen.st_dev)
    return false;
  char piece[1 << 15];
  std::size_t compared = 0;
  while (compared < bytes.size()) {
    const ssize_t got = ::read(file.fd, piece, std::min(sizeof piece, bytes.size() - compared));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || std::memcmp(piece, bytes.data() + compared, static_cast<std::size_t>(got)) != 0) return false;
    compared += static_cast<std::size_t>(got);
  }
  // One byte more would mean the file grew while it was read.
  return ::read(file.fd, piece, 1) == 0 && ::futimens(file.fd, nullptr) == 0;
}

// The folders that had a name added or replaced, for syncChangedFolders.
std::mutex changedLock;
std::map<std::pair<unsigned long long, unsigned long long>, std::string> changedFolders;

}  // namespace

ReplacementFile openReplacement(const OutputPlace& place, const std::string_view* unchangedIf) {
  ReplacementFile file;
  file.root = place.explicitTarget ? std::string() : place.root.empty() ? std::string(".") : place.root;
  for (int attempt = 0;; ++attempt) {
    Located at;
    switch (locate(place, at)) {
      case Reached::Done: break;
      case Reached::LeadsOut:
        file.answer = FileAnswer::OtherRefusal;
        file.link = at.link.empty() ? joinPath(file.root, place.relative) : at.link;
        file.linkTarget = at.linkTarget;
        return file;
      case Reached::Failed:
        refuse(file, at.error);
        return file;
    }
    file.targetPath = joinPath(at.folderPath, at.name);
    struct stat info {};
    if (::fstatat(at.folder.fd, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      // Made a link since the walk: walked again.
      if (S_ISLNK(info.st_mode)) {
        if (attempt < MostLinks) continue;
        refuse(file, ELOOP);
        return file;
      }
      if (S_ISDIR(info.st_mode)) {
        refuse(file, EISDIR);
        return file;
      }
      if (const char* kind = kindOfNonRegularFile(info.st_mode)) {
        // A terminal or /dev/null named explicitly is written where it is,
        // as a shell redirection writes it; nothing else that is not a
        // regular file is ever written.
        if (place.explicitTarget && S_ISCHR(info.st_mode)) {
          const int fd = openAtRetrying(at.folder.fd, at.name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
          struct stat opened {};
          if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            file.fd = fd;
            file.direct = true;
            file.targetExisted = true;
            return file;
          }
          if (fd >= 0) ::close(fd);
        }
        file.answer = FileAnswer::OtherRefusal;
        file.hint = kind;
        return file;
      }
      file.targetExisted = true;
      if (::faccessat(at.folder.fd, at.name.c_str(), W_OK, AT_EACCESS) != 0 && isWriteRefusal(errno)) {
        file.readOnly = true;
        return file;
      }
      if (unchangedIf != nullptr && holdsExactly(at.folder.fd, at.name, info, *unchangedIf)) {
        file.kept = true;
        return file;
      }
    } else if (errno != ENOENT) {
      refuse(file, errno);
      return file;
    }

    int fd = -1;
    for (int tried = 0; tried < 100; ++tried) {
      file.temporaryName = temporaryName();
      fd = openAtRetrying(at.folder.fd, file.temporaryName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
      refuse(file, errno);
      file.temporaryName.clear();
      return file;
    }
    // The replacement keeps the owner, the group and the permissions of the
    // file it replaces, as far as the process may give them (the owner
    // first: a change of owner clears the set-user bits); a new file gets
    // those the process creates files with.
    if (file.targetExisted) {
      (void)::fchown(fd, info.st_uid, info.st_gid);
      (void)::fchmod(fd, info.st_mode & 07777);
      // An old file of no bytes has none to lose.
      file.targetExisted = info.st_size > 0;
    }
    struct stat folderInfo {};
    if (::fstat(at.folder.fd, &folderInfo) == 0) {
      file.folderDevice = static_cast<unsigned long long>(folderInfo.st_dev);
      file.folderInode = static_cast<unsigned long long>(folderInfo.st_ino);
    }
    file.fd = fd;
    file.folder = at.folder.release();
    file.name = std::move(at.name);
    file.folderPath = std::move(at.folderPath);
    file.temporaryPath = joinPath(file.folderPath, file.temporaryName);
    return file;
  }
}

int flushTemporary(const ReplacementFile& file) {
  // The bytes of a file that replaces another reach the disk before its
  // name does, so that a power cut leaves the old file or the new one.
  if (file.fd < 0 || file.direct || !file.targetExisted) return 0;
#if defined(__linux__)
  if (::fdatasync(file.fd) != 0) return errno;
#else
  if (::fsync(file.fd) != 0) return errno;
#endif
  return 0;
}

int replaceWithTemporary(ReplacementFile& file) {
  if (file.direct || file.kept || file.folder < 0) {
    abandonReplacement(file);
    return 0;
  }
  // A FIFO, a socket or a device put in the file's place since it was
  // looked at refuses the file too (the rename would only take its name).
  struct stat info {};
  if (::fstatat(file.folder, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const char* kind = kindOfNonRegularFile(info.st_mode)) {
      file.hint = kind;
      return RefusedInPlace;
    }
  }
  if (::renameat(file.folder, file.temporaryName.c_str(), file.folder, file.name.c_str()) != 0) return errno;
  file.temporaryName.clear();
  {
    const std::lock_guard<std::mutex> held(changedLock);
    changedFolders.emplace(std::make_pair(file.folderDevice, file.folderInode), file.folderPath);
  }
  abandonReplacement(file);
  return 0;
}

void abandonReplacement(ReplacementFile& file) noexcept {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (file.folder >= 0) {
    if (!file.temporaryName.empty()) ::unlinkat(file.folder, file.temporaryName.c_str(), 0);
    ::close(file.folder);
  }
  file.folder = -1;
  file.temporaryName.clear();
}

ReplacementFile openReplacementOf(const OpenedFile& opened) {
  struct stat info {};
  if (::fstat(opened.fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device is written where it is, through the connection's own
    // descriptor.
    ReplacementFile file;
    file.direct = true;
    return file;
  }
  OutputPlace place;
  place.relative = opened.hostPath;
  place.explicitTarget = true;
  return openReplacement(place);
}

int syncChangedFolders(std::string& failedFolder) {
  std::map<std::pair<unsigned long long, unsigned long long>, std::string> folders;
  {
    const std::lock_guard<std::mutex> held(changedLock);
    folders.swap(changedFolders);
  }
  int failure = 0;
  for (const auto& [identity, path] : folders) {
    // A folder found elsewhere by now (renamed) is not this one: it has
    // nothing of ours to flush.
    const Descriptor folder(openRetrying(path, O_RDONLY | O_DIRECTORY));
    struct stat info {};
    if (folder.fd < 0 || ::fstat(folder.fd, &info) != 0 ||
        static_cast<unsigned long long>(info.st_dev) != identity.first ||
        static_cast<unsigned long long>(info.st_ino) != identity.second)
      continue;
    if (::fsync(folder.fd) != 0 && failure == 0 && errno != EINVAL) {
      failure = errno;
      failedFolder = path;
    }
  }
  return failure;
}

bool regularFileEnd(const std::string& hostPath, std::size_t count, std::string& last, unsigned long long& size) {
  const Descriptor file(openRetrying(hostPath, O_RDONLY | O_NONBLOCK));
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  size = static_cast<unsigned long long>(info.st_size);
  const std::size_t wanted = static_cast<std::size_t>(std::min<unsigned long long>(count, size));
  last.resize(wanted);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t count = ::pread(file.fd, last.data() + got, wanted - got,
                                  static_cast<off_t>(size - wanted + got));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    got += static_cast<std::size_t>(count);
  }
  return true;
}

bool isNotRegularFileError(int error) { return error == ESPIPE || error == EISDIR; }

int readHostFileUpTo(const std::string& hostPath, std::size_t limit, std::string& bytes) {
  bytes.clear();
  const Descriptor file(openRetrying(hostPath, O_RDONLY | O_NONBLOCK));
  if (file.fd < 0) return errno;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return ESPIPE;
  const std::size_t wanted = limit + 1;
  bytes.resize(std::min<std::size_t>(wanted, info.st_size >= 0 ? static_cast<std::size_t>(info.st_size) + 1 : 1));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got >= wanted) break;
      bytes.resize(std::min(wanted, got * 2 + 1));
    }
    const ssize_t count = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      bytes.clear();
      return error;
    }
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  bytes.resize(got);
  return 0;
}

int removeHostFile(const std::string& hostPath) {
  if (::unlink(hostPath.c_str()) != 0) return errno;
  return 0;
}

int readWholeHostFile(const std::string& hostPath, std::string& bytes) {
  bytes.clear();
  const bool standardInput = hostPath == "-";
  const int fd = standardInput ? STDIN_FILENO : openRetrying(hostPath, O_RDONLY);
  if (fd < 0) return errno;
  int error = 0;
  char piece[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  if (!standardInput) ::close(fd);
  return error;
}

FileAnswer hostErrorAnswer(int error) { return answerForError(error); }

int makeHostFolders(const std::string& hostPath) {
  for (std::size_t end = 1; end <= hostPath.size(); ++end) {
    if (end < hostPath.size() && hostPath[end] != '/') continue;
    if (hostPath[end - 1] == '/') continue;
    const std::string folder = hostPath.substr(0, end);
    if (::mkdir(folder.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return error == EEXIST ? ENOTDIR : error;
  }
  return 0;
}

bool folderKeysUpward(const std::string& hostPath, std::vector<std::string>& keys) {
  keys.clear();
  std::string folder = hostPath;
  struct stat info {};
  while (!folder.empty() && ::stat(folder.c_str(), &info) != 0) {
    while (!folder.empty() && folder.back() == '/' && folder.size() > 1) folder.pop_back();
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
  }
  if (folder.empty()) folder.assign(1, '.');
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return false;
  std::string path = real.get();
  for (;;) {
    std::string key;
    if (!existingFileKey(path, key)) return !keys.empty();
    keys.push_back(key);
    if (path == "/") return true;
    const std::size_t slash = path.find_last_of('/');
    if (slash == 0 || slash == std::string::npos)
      path.assign(1, '/');
    else
      path.resize(slash);
  }
}

bool existingFileKey(const std::string& hostPath, std::string& key, long long* time) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  key = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  if (time != nullptr)
    *time = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec
                                  : -1;
  return true;
}

// A file that is there is known by itself, so that a link to an earlier
// score file is that file; a name yet to be made, by its folder and name.
bool fileNameKey(const std::string& hostPath, std::string& key, long long* time) {
  if (time != nullptr) *time = -1;
  if (existingFileKey(hostPath, key, time)) return true;
  std::string folder, name;
  splitPath(hostPath, folder, name);
  // A folder not made yet (below -o DIR) is named through the nearest
  // folder above it that is there.
  if (folder.size() >= hostPath.size() || !fileNameKey(folder, key)) return false;
  key += "/" + name;
  return true;
}

}  // namespace platform
