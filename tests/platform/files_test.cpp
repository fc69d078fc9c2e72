// Files and lock files.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace {

using namespace vesk::files;

TEST(Files, CreateAppendReadCopyCompare) {
  vesk::test::TempDir dir;
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(create_exclusive("a.txt", "one\n"), CreateResult::Created);
  EXPECT_EQ(create_exclusive("a.txt", "two\n"), CreateResult::Exists);
  EXPECT_TRUE(append_text("a.txt", "three\n"));
  std::string text;
  ASSERT_TRUE(read_all("a.txt", text));
  EXPECT_EQ(text, "one\nthree\n");
  EXPECT_TRUE(is_regular_file("a.txt"));
  EXPECT_FALSE(is_directory("a.txt"));
  EXPECT_TRUE(is_directory("."));

  // A copy over a longer file leaves exactly the source's bytes.
  dir.write("long.txt", std::string(1000, 'x'));
  ASSERT_TRUE(copy("a.txt", "long.txt"));
  bool equal = false;
  ASSERT_TRUE(same_bytes("a.txt", "long.txt", equal));
  EXPECT_TRUE(equal);
  // One byte more (equal to the last one) makes them differ.
  ASSERT_TRUE(append_text("long.txt", "\n"));
  ASSERT_TRUE(same_bytes("a.txt", "long.txt", equal));
  EXPECT_FALSE(equal);
  EXPECT_FALSE(same_bytes("a.txt", "missing.txt", equal));

  ASSERT_TRUE(write_atomic("a.txt", "new"));
  ASSERT_TRUE(read_all("a.txt", text));
  EXPECT_EQ(text, "new");
  EXPECT_TRUE(vesk::files::remove("a.txt"));
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_TRUE(vesk::files::remove("a.txt"));  // already gone
  // A directory is never removed, not even an empty one.
  ASSERT_EQ(::mkdir("emptydir", 0755), 0);
  EXPECT_FALSE(vesk::files::remove("emptydir"));
  EXPECT_TRUE(is_directory("emptydir"));
  EXPECT_FALSE(read_all("a.txt", text));
}

// The temporary files a process still has on disk are deleted at its end;
// those renamed into place or deleted are forgotten, so a file that took a
// temporary name later is never touched.
TEST(Files, OwnTemporariesAreDeletedAtTheEnd) {
  vesk::test::TempDir dir;
  remove_own_temporaries();  // none of the earlier tests
  const std::string left = temp_name("a.fits"), done = temp_name("b.fits"), dropped = temp_name("c.fits");
  ASSERT_TRUE(write_new(left, "unfinished"));
  ASSERT_TRUE(write_new(done, "whole"));
  ASSERT_TRUE(commit(done, "b.fits"));
  ASSERT_TRUE(write_new(dropped, "failed"));
  ASSERT_TRUE(vesk::files::remove(dropped));
  dir.write(dropped, "another file of that name");
  EXPECT_FALSE(write_new(left, "again")) << "a temporary name is made new only";
  EXPECT_EQ(remove_own_temporaries(), 1);
  EXPECT_FALSE(exists(left));
  EXPECT_TRUE(exists("b.fits"));
  EXPECT_TRUE(exists(dropped));
}

TEST(Files, LockHeldVersusFailed) {
  vesk::test::TempDir dir;
  std::string err;
  EXPECT_EQ(try_lock("cfg.lock", "me\n", &err), LockResult::Acquired);
  // Only "file exists" means another run holds the lock.
  EXPECT_EQ(try_lock("cfg.lock", "", &err), LockResult::Held);
  EXPECT_TRUE(release_lock("cfg.lock"));
  EXPECT_FALSE(exists("cfg.lock"));
  // A missing directory is a failure, told at once with its reason.
  EXPECT_EQ(try_lock("nodir/cfg.lock", "", &err), LockResult::Failed);
  EXPECT_FALSE(err.empty());
  // So is a directory without write permission (root may write anyway).
  ASSERT_EQ(::mkdir("ro", 0555), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(try_lock("ro/cfg.lock", "", &err), LockResult::Failed);
    EXPECT_NE(err.find("ro/cfg.lock"), std::string::npos);
  }
}

TEST(Files, GuardReleasesOnEveryWayOut) {
  vesk::test::TempDir dir;
  ASSERT_EQ(try_lock("t.lock"), LockResult::Acquired);
  try {
    LockGuard guard("t.lock");
    EXPECT_TRUE(guard.held());
    throw std::runtime_error("stage failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(exists("t.lock"));

  ASSERT_EQ(try_lock("u.lock"), LockResult::Acquired);
  {
    LockGuard a("u.lock");
    LockGuard b(std::move(a));  // ownership moves; released once
    EXPECT_FALSE(a.held());
    EXPECT_TRUE(b.held());
  }
  EXPECT_FALSE(exists("u.lock"));

  ASSERT_EQ(try_lock("v.lock"), LockResult::Acquired);
  {
    LockGuard g;
    g.adopt("v.lock");
    EXPECT_TRUE(g.release());
    EXPECT_FALSE(exists("v.lock"));
    EXPECT_FALSE(g.held());
  }
  ASSERT_EQ(try_lock("w.lock"), LockResult::Acquired);
  {
    LockGuard g("w.lock");
    g.dismiss();  // stays behind on purpose
  }
  EXPECT_TRUE(exists("w.lock"));
}

// Owners of lock files: this process lives, a process that ended on this
// host is dead, another host's cannot be seen, a file without the line has
// no known owner.
TEST(Files, OwnersOfLocks) {
  vesk::test::TempDir dir;
  const std::string mine = "    spectrum\n" + owner_line("2026/1/2 -- 3:4:5:6");
  Owner o;
  ASSERT_TRUE(parse_owner(mine, o));
  EXPECT_EQ(o.pid, static_cast<long>(getpid()));
  EXPECT_EQ(owner_state(mine), OwnerState::Alive);

  pid_t child = fork();
  if (child == 0) _exit(0);
  int st = 0;
  waitpid(child, &st, 0);
  const std::string ended = "    ... owned_by: " + self().host + " " + std::to_string(child) + " 0\n";
  EXPECT_EQ(owner_state(ended), OwnerState::Dead);
  // A live process whose start time differs from the recorded one got its
  // number after the owner ended: the owner is dead.
  if (self().start != 0) {
    const std::string other = "    ... owned_by: " + self().host + " " + std::to_string(getppid()) + " 1\n";
    EXPECT_EQ(owner_state(other), OwnerState::Dead);
  }
  EXPECT_EQ(owner_state("    ... owned_by: elsewhere 1 1\n"), OwnerState::OtherHost);
  EXPECT_EQ(owner_state("held by hand\n"), OwnerState::Unknown);
  EXPECT_EQ(owner_state("    ... owned_by: " + self().host + " x 1\n"), OwnerState::Unknown);

  // A stale file is replaced only while it still holds what was judged stale.
  ASSERT_EQ(vesk::files::try_lock("t.lock", ended), LockResult::Acquired);
  EXPECT_FALSE(take_over("t.lock", "something else", mine));
  EXPECT_TRUE(take_over("t.lock", ended, mine));
  std::string now;
  ASSERT_TRUE(read_all("t.lock", now));
  EXPECT_EQ(now, mine);
  EXPECT_FALSE(take_over("missing.lock", ended, mine));
}

// The temporaries of a lock whose process ended on this host go when the
// lock is taken: with the owner's line of that process (its number may be
// in use again by a newer process), or empty and unchanged for seconds. An
// empty one just made may be about to get its line, and any other file
// under such a name is another's.
TEST(Files, LockTemporariesOfEndedProcesses) {
  vesk::test::TempDir dir;
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), host = self().host;
  const std::string line = "    ... owned_by: " + host + " " + dead + " 0 2026/1/2 -- 3:4:5:6\n";
  struct Case {
    std::string name, contents;
    std::chrono::minutes age;  // since it last changed
    bool removed;
  };
  using std::chrono::minutes;
  const minutes day = minutes(24 * 60);
  const std::vector<Case> cases = {
      {"t.lock.tmp" + dead + "_0", "    ./a_1D.fits\n" + line, minutes(0), true},
      {"t.lock.tmp" + dead + "_1", line, minutes(0), true},
      // Empty: no host is named, so only a day unchanged tells that no
      // writer anywhere is about to fill it.
      {"t.lock.tmp" + dead + "_2", "", day + minutes(1), true},
      {"t.lock.tmp" + dead + "_3", "", day - minutes(5), false},
      {"t.lock.tmp" + dead + "_9", "", minutes(1), false},
      // A newer process of that number (the parent runs since before this one).
      {"t.lock.tmp" + std::to_string(getppid()) + "_0",
       "    ... owned_by: " + host + " " + std::to_string(getppid()) + " 1\n", minutes(0), self().start != 0},
      {"t.lock.tmp" + std::to_string(getppid()) + "_1", "", day + minutes(1), false},
      {"t.lock.tmp" + dead + "_4", "    ./a_1D.fits\n    ... owned_by: " + host + " 1 0\n", minutes(0), false},
      // The same number on another host: that process cannot be seen from here.
      {"t.lock.tmp" + dead + "_10", "    ./a_1D.fits\n    ... owned_by: " + host + "x " + dead + " 0\n", day, false},
      {"t.lock.tmp" + dead + "_5", line + "more\n", minutes(0), false},
      {"t.lock.tmp" + dead + "_6", line.substr(0, 30), day, false},
      {"t.lock.tmp" + dead, "", day + minutes(1), false},
      {"t.lock.tmp" + dead + "_7.txt", "", day + minutes(1), false},
      {"u.lock.tmp" + dead + "_0", "", day + minutes(1), false},
  };
  for (const Case& c : cases) {
    dir.write(c.name, c.contents);
    std::filesystem::last_write_time(c.name, std::filesystem::file_time_type::clock::now() - c.age);
  }
  int removed = 0;
  for (const Case& c : cases) removed += c.removed ? 1 : 0;
  // Taking the lock clears them; held, it is not touched.
  int cleared = -1;
  ASSERT_EQ(try_lock("t.lock", line, nullptr, &cleared), LockResult::Acquired);
  EXPECT_EQ(cleared, removed);
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(c.name), !c.removed) << c.name;
  dir.write("t.lock.tmp" + dead + "_8", line);
  EXPECT_EQ(try_lock("t.lock", line, nullptr, &cleared), LockResult::Held);
  EXPECT_EQ(cleared, 0);
  EXPECT_TRUE(std::filesystem::exists("t.lock.tmp" + dead + "_8"));
  // The folder is looked through once per lock and process: taken again,
  // the lock does not read it again (the next process clears what is left).
  ASSERT_TRUE(release_lock("t.lock"));
  EXPECT_EQ(try_lock("t.lock", line, nullptr, &cleared), LockResult::Acquired);
  EXPECT_EQ(cleared, 0);
  EXPECT_TRUE(std::filesystem::exists("t.lock.tmp" + dead + "_8"));
  // The same name in another folder is another lock.
  std::filesystem::create_directory("sub");
  dir.write("sub/t.lock.tmp" + dead + "_0", line);
  EXPECT_EQ(try_lock("sub/t.lock", line, nullptr, &cleared), LockResult::Acquired);
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(std::filesystem::exists("sub/t.lock.tmp" + dead + "_0"));
}

// The digest is 64-bit FNV-1a (its published values), and a file's is that
// of its bytes, read in pieces.
TEST(Files, DigestOfBytesAndFiles) {
  EXPECT_EQ(digest_of(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(digest_of("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(digest_of("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(digest_of("bar", digest_of("foo")), digest_of("foobar"));
  vesk::test::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);
  dir.write("f", bytes);
  long long size = -1;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest_of(bytes)));
  EXPECT_EQ(file_digest("f", &size), hex);
  EXPECT_EQ(size, 200000);
  EXPECT_EQ(file_digest("missing"), "");
}

// A write cut short by a full disk is taken back: the file keeps its whole
// lines only, and no temporary file of a failed whole-file write stays.
TEST(Files, FullDiskLeavesNoPartialRowOrFile) {
  vesk::test::TempDir dir;
  ASSERT_TRUE(append_text("table", "header\n"));
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{20, 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string why;
    const bool appended = append_text("table", std::string(100, 'r') + "\n", &why);
    const bool whole = write_atomic("report", std::string(100, 'x'), &why);
    _exit(!appended && !whole && !why.empty() ? 0 : 1);
  }
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  std::string text;
  ASSERT_TRUE(read_all("table", text));
  EXPECT_EQ(text, "header\n");
  int files = 0;
  for (const char* n : {"table", "report"}) files += exists(n);
  EXPECT_EQ(files, 1);
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
