// Files and lock files on POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/killpoint.h"

namespace vesk::files {

namespace {

std::string reason(int err) { return std::strerror(err); }

// Writes every byte, retrying after interruptions and short writes.
bool write_fully(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

int open_retry(const char* name, int flags, mode_t mode = 0644) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void set_error(std::string* error, const std::string& name, int err) {
  if (error) *error = name + ": " + reason(err);
}

// Reads the rest of an open file; false on a read error.
bool read_fd(int fd, std::string& contents) {
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  contents = std::move(out);
  return true;
}

// Names of files the signal handler deletes, as it reads them: a slot is
// filled before it is marked used, and marked unused before it is reused.
// The flags lie together and the lowest free slot is taken, so a run touches
// the memory of only as many names as it keeps at once.
template <std::size_t N>
struct NameSlots {
  static constexpr std::size_t kName = 4096;
  volatile sig_atomic_t used[N] = {};
  char name[N][kName];
  std::size_t oldest = 0;  // the slot given up when all are in use and `evict` is set

  // Keeps a name; when every slot is in use, in place of the oldest if
  // `evict`, else not at all.
  void keep(const std::string& s, bool evict) {
    if (s.empty() || s.size() >= kName) return;
    std::size_t k = N;
    for (std::size_t i = 0; i < N && k == N; ++i)
      if (!used[i]) k = i;
    if (k == N) {
      if (!evict) return;
      k = oldest;
      oldest = (oldest + 1) % N;
    }
    used[k] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(name[k], s.c_str(), s.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    used[k] = 1;
  }
  bool has(const std::string& s) const {
    for (std::size_t i = 0; i < N; ++i)
      if (used[i] && s == name[i]) return true;
    return false;
  }
  void forget(const std::string& s) {
    for (std::size_t i = 0; i < N; ++i) {
      if (used[i] && s == name[i]) {
        used[i] = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
      }
    }
  }
  // Deletes the files of every name kept and forgets them (safe in a signal
  // handler); the number of files deleted.
  int unlink_all() {
    int removed = 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (!used[i]) continue;
      if (::unlink(name[i]) == 0) ++removed;
      used[i] = 0;
    }
    return removed;
  }
};

// The temporary names this process handed out last. A name whose file was
// renamed into place or deleted is forgotten; deleting a name that is gone
// does no harm.
NameSlots<64> g_temps;
// The held files as the signal handler reads them.
NameSlots<16> g_held;

void keep_temp(const std::string& name) { g_temps.keep(name, true); }
void forget_temp(const std::string& name) { g_temps.forget(name); }

}  // namespace

bool exists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

bool is_directory(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::pair<unsigned long long, unsigned long long> file_identity(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return {0, 0};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

bool same_file(const std::string& a, const std::string& b) {
  const auto id = file_identity(a);
  return id.second != 0 && id == file_identity(b);
}

namespace {

// Writes the whole contents to a file just opened as fd and closes it; on
// failure the file is removed (a half-written file must not stay behind as if
// it were complete) and errno is that of the failure.
bool fill_and_close(int fd, const std::string& name, std::string_view contents) {
  bool ok = write_fully(fd, contents);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(name.c_str());
    errno = err;
  }
  return ok;
}

// The plain exclusive creation, for file systems without hard links.
CreateResult create_in_place(const std::string& name, std::string_view contents, std::string* error) {
  int fd = open_retry(name.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) {
      if (error) error->clear();
      return CreateResult::Exists;
    }
    set_error(error, name, err);
    return CreateResult::Failed;
  }
  if (!fill_and_close(fd, name, contents)) {
    set_error(error, name, errno);
    return CreateResult::Failed;
  }
  if (error) error->clear();
  return CreateResult::Created;
}

// Writes a whole temporary file; false (file removed, errno kept) on failure.
bool write_temp(const std::string& tmp, std::string_view contents) {
  int fd = open_retry(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  return fd >= 0 && fill_and_close(fd, tmp, contents);
}

}  // namespace

std::string temp_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  keep_temp(tmp);
  return tmp;
}

int remove_own_temporaries() { return g_temps.unlink_all(); }

std::string name_of_temporary(const std::string& file) {
  const std::size_t at = file.rfind(".tmp");
  if (at == std::string::npos) return file;
  const std::string mark = file.substr(at + 4);
  const std::size_t under = mark.find('_');
  auto digits = [](const std::string& d) { return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos; };
  if (under == std::string::npos || !digits(mark.substr(0, under)) || !digits(mark.substr(under + 1))) return file;
  return file.substr(0, at);
}

int remove_temporaries(const std::string& stem, long pid) {
  const std::size_t slash = stem.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : stem.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? stem : stem.substr(slash + 1);
  const std::string mark = ".tmp" + std::to_string(pid) + "_";
  if (start.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(start, 0) != 0) continue;
    const std::size_t at = name.rfind(mark);
    if (at == std::string::npos || at < start.size()) continue;
    // The counter after the mark is all digits: a temporary name of ours.
    const std::string tail = name.substr(at + mark.size());
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string full = slash == std::string::npos ? name : dir + name;
    if (::unlink(full.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool commit(const std::string& temp, const std::string& name, std::string* error) {
  // A held name (a claim note) that the finished file replaces is no longer
  // this run's to delete when it is stopped. The rename and the release happen
  // with the stop signals held back, so that a signal finds either the note
  // (and deletes it) or the finished file (and leaves it).
  bool renamed = false;
  int err = 0;
  {
    StopSignalsHeld quiet;
    renamed = ::rename(temp.c_str(), name.c_str()) == 0;
    err = errno;
    if (renamed) g_held.forget(name);
  }
  errno = err;
  // The temporary name is forgotten once its file is gone from it, so a
  // signal in between still finds it.
  if (renamed) {
    forget_temp(temp);
    if (error) error->clear();
    return true;
  }
  set_error(error, name, errno);
  ::unlink(temp.c_str());
  forget_temp(temp);
  return false;
}

namespace {

// create_exclusive; `point` names the kill point between the temporary's
// write and its link (none when null).
CreateResult create_linked(const std::string& name, std::string_view contents, std::string* error,
                           const char* point) {
  // A file that exists is held: no temporary file is made for nothing.
  struct stat held;
  if (::lstat(name.c_str(), &held) == 0) {
    if (error) error->clear();
    return CreateResult::Exists;
  }
  const std::string tmp = temp_name(name);
  if (!write_temp(tmp, contents)) {
    // No temporary file (read-only or missing directory, full disk): the plain
    // creation tells an existing file from a failure.
    return create_in_place(name, contents, error);
  }
  if (point) kill_point(point);
  if (::link(tmp.c_str(), name.c_str()) == 0) {
    ::unlink(tmp.c_str());
    forget_temp(tmp);
    if (error) error->clear();
    return CreateResult::Created;
  }
  const int err = errno;
  // On a network file system a link whose reply was lost may have been made
  // all the same: the link count tells.
  struct stat st;
  const bool linked = err != EEXIST && ::stat(tmp.c_str(), &st) == 0 && st.st_nlink == 2;
  ::unlink(tmp.c_str());
  forget_temp(tmp);
  if (linked) {
    if (error) error->clear();
    return CreateResult::Created;
  }
  if (err == EEXIST) {
    if (error) error->clear();
    return CreateResult::Exists;
  }
  if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS)
    return create_in_place(name, contents, error);
  set_error(error, name, err);
  return CreateResult::Failed;
}

}  // namespace

CreateResult create_exclusive(const std::string& name, std::string_view contents, std::string* error) {
  return create_linked(name, contents, error, nullptr);
}

bool append_text(const std::string& name, std::string_view text, std::string* error) {
  int fd = open_retry(name.c_str(), O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) {
    set_error(error, name, errno);
    return false;
  }
  struct stat st;
  const bool sized = ::fstat(fd, &st) == 0;
  bool ok = write_fully(fd, text);
  int err = errno;
  // A row cut short by a full disk is taken back: the file keeps only whole lines.
  if (!ok && sized) {
    const int undone = ::ftruncate(fd, st.st_size);
    (void)undone;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) set_error(error, name, err);
  else if (error) error->clear();
  return ok;
}

bool write_atomic(const std::string& name, std::string_view contents, std::string* error) {
  const std::string tmp = temp_name(name);
  if (!write_new(tmp, contents, error)) return false;
  return commit(tmp, name, error);
}

bool write_new(const std::string& name, std::string_view contents, std::string* error) {
  if (!write_temp(name, contents)) {
    set_error(error, name, errno);
    return false;
  }
  if (error) error->clear();
  return true;
}

bool read_all(const std::string& name, std::string& contents) {
  int fd = open_retry(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = read_fd(fd, contents);
  ::close(fd);
  return ok;
}

std::string file_digest(const std::string& name, long long* size) {
  int fd = open_retry(name.c_str(), O_RDONLY);
  if (fd < 0) return "";
  std::uint64_t h = kDigestStart;
  long long bytes = 0;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    h = digest_of(std::string_view(buf, static_cast<std::size_t>(n)), h);
    bytes += n;
  }
  ::close(fd);
  if (!ok) return "";
  if (size) *size = bytes;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

long long size_of(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool truncate_to(const std::string& name, long long size) {
  int r;
  do {
    r = ::truncate(name.c_str(), static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool remove(const std::string& name) {
  if (name.empty()) return true;
  if (::unlink(name.c_str()) == 0) {
    forget_temp(name);
    return true;
  }
  // Only files are removed; a directory of that name stays and is reported
  // as not removed.
  const bool gone = errno == ENOENT;
  if (gone) forget_temp(name);
  return gone;
}

bool same_bytes(const std::string& a, const std::string& b, bool& equal) {
  int fa = open_retry(a.c_str(), O_RDONLY);
  if (fa < 0) return false;
  int fb = open_retry(b.c_str(), O_RDONLY);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  // Reads exactly as many bytes as asked unless the file ends.
  auto fill = [](int fd, char* buf, std::size_t want, std::size_t& got) {
    got = 0;
    while (got < want) {
      ssize_t n = ::read(fd, buf + got, want - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  static constexpr std::size_t kBlock = 65536;
  std::string ba(kBlock, '\0'), bb(kBlock, '\0');
  bool ok = true;
  equal = true;
  for (;;) {
    std::size_t na = 0, nb = 0;
    if (!fill(fa, ba.data(), kBlock, na) || !fill(fb, bb.data(), kBlock, nb)) {
      ok = false;
      break;
    }
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
      equal = false;
      break;
    }
    if (na < kBlock) break;  // both ended together
  }
  ::close(fa);
  ::close(fb);
  if (!ok) equal = false;
  return ok;
}

bool copy(const std::string& from, const std::string& to) {
  int fs = open_retry(from.c_str(), O_RDONLY);
  if (fs < 0) return false;
  // The target is made anew, so it never keeps bytes of a former, longer file.
  ::unlink(to.c_str());
  int ft = open_retry(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (ft < 0) {
    ::close(fs);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fs, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!write_fully(ft, std::string_view(buf, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(fs);
  if (::close(ft) != 0) ok = false;
  return ok;
}

namespace {

// The fields of /proc/<pid>/stat after the command name (which may hold
// blanks and parentheses); empty when the process does not exist.
std::string stat_fields(long pid) {
  std::string stat;
  if (!read_all("/proc/" + std::to_string(pid) + "/stat", stat)) return {};
  const std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return {};
  return stat.substr(close_paren + 1);
}

// Start time of a process in clock ticks after boot; 0 when unknown.
long long process_start(const std::string& fields) {
  std::istringstream in(fields);
  std::string field;
  // State is the first field, start time the 20th.
  for (int k = 1; k <= 20 && (in >> field); ++k) {
    if (k == 20) {
      try {
        return std::stoll(field);
      } catch (...) {
        return 0;
      }
    }
  }
  return 0;
}

// State letter of a running process ('Z' for one that ended but was not
// reaped); 0 when it does not exist.
char process_state(const std::string& fields) { return fields.size() >= 2 ? fields[1] : 0; }

constexpr std::string_view kOwnerLabel = "    ... owned_by: ";

}  // namespace

std::string owner_text(const Owner& o) { return o.host + " " + std::to_string(o.pid); }

const Owner& self() {
  // Taken again in a forked child, which is another owner.
  static Owner me;
  if (me.pid == static_cast<long>(::getpid())) return me;
  me = [] {
    Owner o;
    char host[HOST_NAME_MAX + 1] = {0};
    if (::gethostname(host, sizeof host - 1) == 0) o.host = host;
    if (o.host.empty()) o.host = "localhost";
    for (char& c : o.host)
      if (c == ' ' || c == '\n' || c == '\t') c = '_';
    o.pid = static_cast<long>(::getpid());
    o.start = process_start(stat_fields(o.pid));
    return o;
  }();
  return me;
}

std::string owner_line(const std::string& stamp) {
  const Owner& o = self();
  std::string s = std::string(kOwnerLabel) + o.host + " " + std::to_string(o.pid) + " " +
                  std::to_string(o.start);
  std::string t = stamp;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.pop_back();
  if (!t.empty()) s += " " + t;
  return s + "\n";
}

bool parse_owner(std::string_view contents, Owner& owner) {
  // The owner's line, not a name that holds its label (a line before it
  // names a result or a spectrum).
  std::size_t at = 0;
  while (at < contents.size() && contents.substr(at, kOwnerLabel.size()) != kOwnerLabel) {
    at = contents.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at >= contents.size()) return false;
  std::size_t end = contents.find('\n', at);
  std::string line(contents.substr(at + kOwnerLabel.size(),
                                   end == std::string_view::npos ? std::string_view::npos
                                                                 : end - at - kOwnerLabel.size()));
  std::istringstream in(line);
  Owner o;
  std::string pid, start;
  if (!(in >> o.host >> pid >> start)) return false;
  try {
    std::size_t used = 0;
    o.pid = std::stol(pid, &used);
    if (used != pid.size() || o.pid <= 0) return false;
    o.start = std::stoll(start, &used);
    if (used != start.size()) return false;
  } catch (...) {
    return false;
  }
  owner = o;
  return true;
}

OwnerState owner_state(std::string_view contents, Owner* owner) {
  Owner o;
  if (!parse_owner(contents, o)) return OwnerState::Unknown;
  if (owner) *owner = o;
  const Owner& me = self();
  if (o.host != me.host) return OwnerState::OtherHost;
  if (o.pid == me.pid) return OwnerState::Alive;
  const pid_t pid = static_cast<pid_t>(o.pid);
  if (::kill(pid, 0) != 0 && errno == ESRCH) return OwnerState::Dead;
  const std::string fields = stat_fields(o.pid);
  const char state = process_state(fields);
  if (state == 'Z' || state == 'X') return OwnerState::Dead;
  // A process number given again to a newer process: the start time differs.
  if (o.start != 0 && state != 0) {
    const long long now = process_start(fields);
    if (now != 0 && now != o.start) return OwnerState::Dead;
  }
  return OwnerState::Alive;
}

bool take_over(const std::string& name, std::string_view seen, std::string_view contents) {
  int fd = open_retry(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  // The file lock serialises the processes that take over the same file; the
  // one that holds it checks that the name still leads to the stale file and
  // replaces it in one rename, so no other process can take it too. The others
  // wait for it (it only reads and renames) and then find the new note, so they
  // see the spectrum's new owner instead of a dead one.
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  bool ok = rc == 0;
  struct stat a, b;
  ok = ok && ::fstat(fd, &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
       a.st_ino == b.st_ino;
  std::string now;
  ok = ok && read_fd(fd, now) && now == seen && write_atomic(name, contents);
  ::close(fd);
  return ok;
}

namespace {

// Whether `contents` are what a lock's temporary holds when its writing was
// not cut: whole lines indented by four blanks (the name of the result the
// lock is taken for, the owner's line), one of them the owner's line.
bool lock_contents(std::string_view contents, Owner& owner) {
  if (contents.empty() || contents.back() != '\n') return false;
  for (std::size_t at = 0; at < contents.size(); at = contents.find('\n', at) + 1)
    if (contents.substr(at, 4) != "    " || (contents.size() > at + 4 && contents[at + 4] == ' ')) return false;
  return parse_owner(contents, owner);
}

// Whether process `pid` of this host is gone (or ended and not yet reaped).
bool gone_here(long pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  const char state = process_state(stat_fields(pid));
  return state == 'Z' || state == 'X';
}

}  // namespace

int remove_dead_lock_temporaries(const std::string& lockname) {
  const std::size_t slash = lockname.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : lockname.substr(0, slash + 1);
  const std::string start = (slash == std::string::npos ? lockname : lockname.substr(slash + 1)) + ".tmp";
  if (start.size() == 4) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const Owner& me = self();
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // "<lock>.tmp<pid>_<n>", both numbers all digits.
    if (name.rfind(start, 0) != 0 || name_of_temporary(name).size() + 4 != start.size()) continue;
    const long pid = std::strtol(name.c_str() + start.size(), nullptr, 10);
    if (pid <= 0 || pid > INT_MAX || pid == me.pid) continue;
    const std::string full = slash == std::string::npos ? name : dir + name;
    int fd = open_retry(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    std::string contents;
    // A lock's temporary is a small regular file.
    const bool small = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 4096;
    const bool read = small && read_fd(fd, contents);
    ::close(fd);
    if (!read) continue;
    bool dead = false;
    if (contents.empty()) {
      // Cut before its owner's line was written, so no host is named: its
      // writer, on any host, writes that line at once, so one that stayed
      // empty for a day has none behind it (and no process of that number
      // runs here).
      const long long age = static_cast<long long>(::time(nullptr)) - static_cast<long long>(st.st_mtime);
      dead = age >= kEmptyLockTemporaryAge && gone_here(pid);
    } else {
      // Its owner's line names that process of this host, which is gone (its
      // number may since have been given to a newer process); a line of
      // another host is never judged dead here.
      Owner o;
      dead = lock_contents(contents, o) && o.pid == pid && owner_state(contents) == OwnerState::Dead;
    }
    if (dead && ::unlink(full.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

namespace {

// The locks whose folder this process has looked through for the
// temporaries of ended runs: the folder's device and inode, and the lock's
// file name. A folder is read once per lock and process, so that taking a
// lock costs the same in a folder of a million files as in an empty one.
std::set<std::tuple<unsigned long long, unsigned long long, std::string>> g_swept;

// Whether the temporaries of `lockname` are still to be looked for by this
// process (and notes that they are now).
bool first_sweep(const std::string& lockname) {
  const std::size_t slash = lockname.rfind('/');
  const auto folder = file_identity(slash == std::string::npos ? "." : lockname.substr(0, slash + 1));
  return g_swept.emplace(folder.first, folder.second, lockname.substr(slash == std::string::npos ? 0 : slash + 1))
      .second;
}

}  // namespace

LockResult try_lock(const std::string& lockname, std::string_view contents, std::string* error, int* cleared) {
  if (cleared) *cleared = 0;
  switch (create_linked(lockname, contents, error, "lock-link")) {
    case CreateResult::Created: {
      // The lock is ours: what runs that died while making it left goes,
      // looked for the first time this process takes it.
      const int n = first_sweep(lockname) ? remove_dead_lock_temporaries(lockname) : 0;
      if (cleared) *cleared = n;
      return LockResult::Acquired;
    }
    case CreateResult::Exists: return LockResult::Held;
    default: return LockResult::Failed;
  }
}

bool release_lock(const std::string& lockname) {
  if (::unlink(lockname.c_str()) == 0) return true;
  return errno == ENOENT;
}

LockGuard& LockGuard::operator=(LockGuard&& o) noexcept {
  if (this != &o) {
    release();
    name_ = std::move(o.name_);
    held_ = o.held_;
    o.held_ = false;
  }
  return *this;
}

LockGuard::~LockGuard() { release(); }

bool LockGuard::release() {
  if (!held_) return true;
  held_ = false;
  // A stop between the two steps would delete the name after it was let go,
  // when it may already be another run's lock.
  StopSignalsHeld quiet;
  unhold(name_);
  return release_lock(name_);
}

StopSignalsHeld::StopSignalsHeld() {
  static_assert(sizeof(before_) >= sizeof(sigset_t), "room for a signal mask");
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  ::sigprocmask(SIG_BLOCK, &stops, reinterpret_cast<sigset_t*>(before_));
}

StopSignalsHeld::~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(before_), nullptr); }

namespace {

extern "C" void delete_held_and_stop(int sig) {
  g_temps.unlink_all();
  g_held.unlink_all();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void hold(const std::string& name) { g_held.keep(name, false); }
void unhold(const std::string& name) { g_held.forget(name); }

void delete_held_files_on_stop() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction sa {};
    sa.sa_handler = delete_held_and_stop;
    sigemptyset(&sa.sa_mask);
    for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::open(const std::string& name) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = open_retry(name.c_str(), O_RDONLY);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  identity_ = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  size_ = static_cast<long long>(st.st_size);
  if (buf_.size() < 65536) buf_.assign(65536, '\0');
  return seek(0);
}

bool LineReader::seek(long long at) {
  if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) return false;
  begin_ = end_ = 0;
  buf_at_ = line_at_ = next_at_ = at;
  eof_ = error_ = false;
  return true;
}

bool LineReader::fill() {
  if (eof_ || error_) return false;
  if (begin_ > 0) {
    // The unread bytes go to the front; a line longer than the buffer grows it.
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  } else if (end_ == buf_.size()) {
    buf_.resize(buf_.size() * 2);
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = true;
    if (n == 0) eof_ = true;
    if (n <= 0) return false;
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

bool LineReader::next(std::string_view& line, bool& whole) {
  if (fd_ < 0) return false;
  std::size_t scanned = begin_;
  for (;;) {
    const void* nl = std::memchr(buf_.data() + scanned, '\n', end_ - scanned);
    if (nl) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
      line = std::string_view(buf_.data() + begin_, at - begin_);
      whole = true;
      line_at_ = buf_at_;
      buf_at_ += static_cast<long long>(at + 1 - begin_);
      next_at_ = buf_at_;
      begin_ = at + 1;
      return true;
    }
    const std::size_t kept = end_ - begin_;
    if (!fill()) {
      if (error_ || end_ == begin_) return false;
      line = std::string_view(buf_.data() + begin_, end_ - begin_);
      whole = false;
      line_at_ = buf_at_;
      buf_at_ += static_cast<long long>(end_ - begin_);
      next_at_ = buf_at_;
      begin_ = end_;
      return true;
    }
    scanned = begin_ + kept;
  }
}

bool LineReader::read_at(long long at, std::size_t n, std::string& out) {
  out.assign(n, '\0');
  std::size_t got = 0;
  while (fd_ >= 0 && got < n) {
    const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return fd_ >= 0;
}

NewFile::~NewFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(name_.c_str());
}

bool NewFile::open(const std::string& name, std::string* error) {
  name_ = name;
  out_.clear();
  err_ = 0;
  fd_ = open_retry(name.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (fd_ >= 0) return true;
  set_error(error, name, errno);
  return false;
}

bool NewFile::write(std::string_view text) {
  if (fd_ < 0 || err_ != 0) return false;
  out_.append(text);
  if (out_.size() < 65536) return true;
  if (!write_fully(fd_, out_)) err_ = errno;
  out_.clear();
  return err_ == 0;
}

bool NewFile::close(std::string* error) {
  if (fd_ < 0) {
    set_error(error, name_, err_ != 0 ? err_ : EBADF);
    return false;
  }
  if (err_ == 0 && !out_.empty() && !write_fully(fd_, out_)) err_ = errno;
  out_.clear();
  if (::close(fd_) != 0 && err_ == 0) err_ = errno;
  fd_ = -1;
  if (err_ == 0) {
    if (error) error->clear();
    return true;
  }
  ::unlink(name_.c_str());
  set_error(error, name_, err_);
  return false;
}

}  // namespace vesk::files
