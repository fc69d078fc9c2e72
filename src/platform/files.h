// Files and locks: existence tests, exclusive creation, appending, removal,
// byte comparison and copy, atomic replacement, and lock files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::files {

bool exists(const std::string& name);        // file or directory
bool is_directory(const std::string& name);
bool is_regular_file(const std::string& name);
// Whether two names lead to the same existing file (the same device and inode).
bool same_file(const std::string& a, const std::string& b);
// The device and inode of an existing file ({0, 0} when there is none).
std::pair<unsigned long long, unsigned long long> file_identity(const std::string& name);

// Result of trying to create a file that must not exist yet.
enum class CreateResult { Created, Exists, Failed };

// Creates `name` exclusively with `contents`: the contents are written under a
// temporary name and linked to `name`, so the file appears whole or not at all
// (also on network file systems). Exists means another process holds it;
// Failed (missing or read-only directory, ...) fills `error` with the
// system's reason.
CreateResult create_exclusive(const std::string& name, std::string_view contents = {},
                              std::string* error = nullptr);

// Appends text to a file with one write (O_APPEND), creating it when missing.
// Returns false on failure; a write that stopped short (a full disk) is taken
// back, so the file never ends in part of the text.
bool append_text(const std::string& name, std::string_view text, std::string* error = nullptr);

// Writes a whole file under a temporary name in the same directory and renames
// it into place, so that concurrent readers never see half a file.
bool write_atomic(const std::string& name, std::string_view contents, std::string* error = nullptr);
// Creates a file that must not exist yet (a temporary name) and writes it
// whole; on failure nothing is left and `error` holds the reason.
bool write_new(const std::string& name, std::string_view contents, std::string* error = nullptr);

// The temporary name under which `name` is written before it is renamed into
// place: same directory, unique to this process. The process keeps the names
// it handed out last: a run stopped by a signal it catches, or ending in any
// way, deletes those still on disk (remove_own_temporaries), so no file of an
// unfinished write stays behind. commit() and remove() forget a name.
std::string temp_name(const std::string& name);
// Deletes the temporary files of this process still on disk; returns how many.
int remove_own_temporaries();
// Deletes the temporary files that process `pid` left (it ended while
// writing) for the names that start with `stem` (a directory and the start of
// a file name). Returns how many were deleted.
int remove_temporaries(const std::string& stem, long pid);
// The name a temporary file was written for ("<name>.tmp<pid>_<n>" gives
// "<name>"); any other name is returned as it is.
std::string name_of_temporary(const std::string& file);
// Renames a complete temporary file into place; on failure the temporary file
// is removed and `error` holds the reason.
bool commit(const std::string& temp, const std::string& name, std::string* error = nullptr);

// ---- Owners of lock files and claim notes ----
// Each lock file and claim note carries one line naming the process that made
// it: "    ... owned_by: <host> <pid> <process start> <time stamp>".
struct Owner {
  std::string host;
  long pid = 0;
  long long start = 0;  // the process's start time in clock ticks after boot (0: unknown)
};
// "host pid" of an owner, as the reports name it.
std::string owner_text(const Owner& o);
// The running process.
const Owner& self();
// The owner line of the running process, with the time stamp given.
std::string owner_line(const std::string& stamp);
// Finds the owner line in the contents of a lock file or claim note.
bool parse_owner(std::string_view contents, Owner& owner);

// Alive: the owner runs (or may run: another host's process cannot be seen);
// Dead: it ran on this host and is gone; OtherHost: it ran on another host;
// Unknown: the file names no owner (made by an older release or by hand).
enum class OwnerState { Alive, Dead, OtherHost, Unknown };
OwnerState owner_state(std::string_view contents, Owner* owner = nullptr);

// Replaces a file whose owner is dead with `contents`, atomically: of several
// processes that try at once exactly one succeeds. `seen` is the contents the
// caller judged stale; false when the file changed meanwhile, is being taken
// over by another process, or cannot be replaced.
bool take_over(const std::string& name, std::string_view seen, std::string_view contents);

// Reads a whole file; false when it cannot be opened.
bool read_all(const std::string& name, std::string& contents);

// A 64-bit FNV-1a digest of `data`, going on from `h` (a digest of what came
// before it; the start value when none did).
inline constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
inline std::uint64_t digest_of(std::string_view data, std::uint64_t h = kDigestStart) {
  for (const char c : data) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// The digest of a file's bytes (digest_of, 16 hexadecimal digits), read a
// piece at a time; "" when it cannot be read. `size` gets the bytes read.
std::string file_digest(const std::string& name, long long* size = nullptr);

// Size of a file in bytes; -1 when it cannot be seen.
long long size_of(const std::string& name);
// Cuts a file back to its first `size` bytes; false on failure.
bool truncate_to(const std::string& name, long long size);

// Deletes a file (never a directory); true when it is gone afterwards (a
// missing name too), false when it could not be deleted.
bool remove(const std::string& name);
bool same_bytes(const std::string& a, const std::string& b, bool& equal);  // false: unreadable
// Makes `to` anew (removed, then created) with the bytes of `from`.
bool copy(const std::string& from, const std::string& to);

// A lock taken by creating name + ".lock" exclusively. `lockname` is the
// lock file's own full name (the caller appends ".lock"). Held: the lock file
// exists (EEXIST only); Failed: any other reason (missing or read-only
// directory, ...), with the system's reason in `error`; never worth waiting.
enum class LockResult { Acquired, Held, Failed };

// The first time this process takes a lock, the temporaries that runs of
// this host left when they were stopped while making it are deleted
// (remove_dead_lock_temporaries): its folder is read once per lock and
// process, not at every lock. `cleared`, when given, counts them.
LockResult try_lock(const std::string& lockname, std::string_view contents = {},
                    std::string* error = nullptr, int* cleared = nullptr);
// How long an empty lock temporary stays unchanged before it is taken for
// one whose writer was stopped (seconds).
constexpr long long kEmptyLockTemporaryAge = 24 * 3600;
// Deletes the temporaries of the lock file `lockname` ("<lockname>.tmp<pid>_<n>")
// left by runs that were stopped between writing such a file and linking it
// to the lock's name. Only a small regular file is deleted, and only when it
// holds a lock's lines with the owner's line of that process on this host,
// which has ended; or when it is empty (stopped before its owner's line,
// which its writer writes at once, on whatever host) and has not changed for
// kEmptyLockTemporaryAge, and no process of that number runs here. The file
// of a live process, one whose owner's line names another host and a user's
// file stay. Reads the whole folder. Returns how many were deleted.
int remove_dead_lock_temporaries(const std::string& lockname);
// Deletes the lock file; true when it is gone afterwards (also when it was
// already missing), false when it could not be deleted.
bool release_lock(const std::string& lockname);

// Files this process holds (its lock files and its claim note). A run stopped
// by SIGTERM, SIGINT or SIGHUP (a job's time limit, Ctrl-C) deletes them, and
// its temporary files, before it ends, so that nothing of it stays for other
// runs to wait on.
void hold(const std::string& name);
void unhold(const std::string& name);
// Installs the handlers of those signals (once, at the start of a run).
void delete_held_files_on_stop();

// Holds those signals back for its lifetime, so that a file made and held (or
// given up and deleted) is never caught between the two steps by a stop: the
// signal takes effect when the object goes out of scope.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  unsigned long long before_[16];  // the signal mask to restore (a sigset_t)
};

// Releases a lock it holds when it goes out of scope, on every way out.
class LockGuard {
 public:
  LockGuard() = default;
  explicit LockGuard(std::string lockname) : name_(std::move(lockname)), held_(true) { hold(name_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  LockGuard(LockGuard&& o) noexcept : name_(std::move(o.name_)), held_(o.held_) { o.held_ = false; }
  LockGuard& operator=(LockGuard&& o) noexcept;
  ~LockGuard();
  // Takes ownership of a lock just acquired.
  void adopt(std::string lockname) {
    release();
    name_ = std::move(lockname);
    held_ = true;
    hold(name_);
  }
  // Releases now; returns false when the lock file could not be deleted.
  bool release();
  // Stops owning the lock without deleting it.
  void dismiss() {
    if (held_) unhold(name_);
    held_ = false;
  }
  bool held() const { return held_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool held_ = false;
};

// ---- Reading and writing a file a piece at a time ----
// Reads a file line by line from any byte on, in a buffer of its own, so
// that a file of any size is read in constant memory.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // Opens `name` for reading; false when it cannot be opened.
  bool open(const std::string& name);
  bool is_open() const { return fd_ >= 0; }
  // The device and inode of the open file, and its size when opened.
  std::pair<unsigned long long, unsigned long long> identity() const { return identity_; }
  long long size() const { return size_; }
  // Goes on reading at byte `at`.
  bool seek(long long at);
  // The next line without its end; `whole` is false for a last line without
  // one. False at the end of the file or on a read error (error() tells).
  bool next(std::string_view& line, bool& whole);
  // Where the line last given starts, and where the next one starts.
  long long line_at() const { return line_at_; }
  long long next_at() const { return next_at_; }
  bool error() const { return error_; }
  // `n` bytes from byte `at` (fewer at the end of the file); false on a read error.
  bool read_at(long long at, std::size_t n, std::string& out);

 private:
  bool fill();
  int fd_ = -1;
  std::pair<unsigned long long, unsigned long long> identity_{0, 0};
  long long size_ = 0;
  std::string buf_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes of buf_
  long long buf_at_ = 0;             // the file byte of buf_[begin_]
  long long line_at_ = 0, next_at_ = 0;
  bool eof_ = false, error_ = false;
};

// A new file (a temporary name: it must not exist yet) written a piece at a
// time. On any failure, or when it is dropped before close(), the file is
// removed and `error` holds the reason.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  bool open(const std::string& name, std::string* error = nullptr);
  bool write(std::string_view text);
  bool close(std::string* error = nullptr);

 private:
  int fd_ = -1;
  int err_ = 0;
  std::string name_;
  std::string out_;  // written in pieces of at least 64 KiB
};


}  // namespace vesk::files
