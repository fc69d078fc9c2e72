// Files and lock files on POSIX.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

CreateResult create_exclusive(const std::string& name, std::string_view contents, std::string* error) {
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
  bool ok = write_fully(fd, contents);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // A half-written file must not stay behind as if it were complete.
    ::unlink(name.c_str());
    set_error(error, name, err);
    return CreateResult::Failed;
  }
  if (error) error->clear();
  return CreateResult::Created;
}

bool append_text(const std::string& name, std::string_view text) {
  int fd = open_retry(name.c_str(), O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return false;
  bool ok = write_fully(fd, text);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool write_atomic(const std::string& name, std::string_view contents, std::string* error) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  int fd = open_retry(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) {
    set_error(error, tmp, errno);
    return false;
  }
  bool ok = write_fully(fd, contents);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), name.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    set_error(error, name, err);
    return false;
  }
  if (error) error->clear();
  return true;
}

bool read_all(const std::string& name, std::string& contents) {
  int fd = open_retry(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  contents = std::move(out);
  return true;
}

bool remove(const std::string& name) {
  if (name.empty()) return true;
  if (::unlink(name.c_str()) == 0) return true;
  // Only files are removed; a directory of that name stays and is reported
  // as not removed.
  return errno == ENOENT;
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

LockResult try_lock(const std::string& lockname, std::string_view contents, std::string* error) {
  switch (create_exclusive(lockname, contents, error)) {
    case CreateResult::Created: return LockResult::Acquired;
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
  return release_lock(name_);
}

}  // namespace vesk::files
