// Files and locks: existence tests, exclusive creation, appending, removal,
// byte comparison and copy, atomic replacement, and lock files.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vesk::files {

bool exists(const std::string& name);        // file or directory
bool is_directory(const std::string& name);
bool is_regular_file(const std::string& name);

// Result of trying to create a file that must not exist yet.
enum class CreateResult { Created, Exists, Failed };

// Creates `name` exclusively (O_CREAT|O_EXCL) and writes `contents` into it.
// Exists means another process holds it; Failed (missing or read-only
// directory, ...) fills `error` with the system's reason.
CreateResult create_exclusive(const std::string& name, std::string_view contents = {},
                              std::string* error = nullptr);

// Appends text to a file, creating it when missing. Returns false on failure.
bool append_text(const std::string& name, std::string_view text);

// Writes a whole file under a temporary name in the same directory and renames
// it into place, so that concurrent readers never see half a file.
bool write_atomic(const std::string& name, std::string_view contents, std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened.
bool read_all(const std::string& name, std::string& contents);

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

LockResult try_lock(const std::string& lockname, std::string_view contents = {},
                    std::string* error = nullptr);
// Deletes the lock file; true when it is gone afterwards (also when it was
// already missing), false when it could not be deleted.
bool release_lock(const std::string& lockname);

// Releases a lock it holds when it goes out of scope, on every way out.
class LockGuard {
 public:
  LockGuard() = default;
  explicit LockGuard(std::string lockname) : name_(std::move(lockname)), held_(true) {}
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  LockGuard(LockGuard&& o) noexcept : name_(std::move(o.name_)), held_(o.held_) { o.held_ = false; }
  LockGuard& operator=(LockGuard&& o) noexcept;
  ~LockGuard();
  // Takes ownership of a lock just acquired.
  void adopt(std::string lockname) { release(); name_ = std::move(lockname); held_ = true; }
  // Releases now; returns false when the lock file could not be deleted.
  bool release();
  // Stops owning the lock without deleting it.
  void dismiss() { held_ = false; }
  bool held() const { return held_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool held_ = false;
};

}  // namespace vesk::files
