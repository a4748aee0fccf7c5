#include "lib/file_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace vlm::host {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::vector<uint8_t> filled(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  auto entries = read_dir(dir);
  EXPECT_TRUE(entries.ok()) << entries.error();
  if (entries.ok()) {
    for (const auto& e : entries.value()) names.push_back(e.name);
  }
  return names;
}

TEST(FileService, BinaryRoundTripKeepsEveryByte) {
  TempDir tmp;
  std::vector<uint8_t> bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7919) >> 3);
  bytes[10] = 0;
  ASSERT_TRUE(write_file_atomic(tmp / "b.bin", bytes).ok());
  auto back = read_file(tmp / "b.bin");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), bytes);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"b.bin"});  // no temporary left over
}

TEST(FileService, ConcurrentWritersOnOnePathLeaveOneCompleteContent) {
  TempDir tmp;
  const std::string path = tmp / "library.json";
  constexpr int kWriters = 8;
  constexpr size_t kSize = 1 << 20;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // A reader sees either nothing yet or one writer's whole content, never a mix or a short file.
  std::thread reader([&] {
    while (!stop) {
      auto r = read_file(path);
      if (!r.ok()) continue;
      const auto& b = r.value();
      if (b.size() != kSize) {
        ++torn;
        continue;
      }
      for (uint8_t v : b) {
        if (v != b[0]) {
          ++torn;
          break;
        }
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto content = filled(kSize, static_cast<uint8_t>('A' + w));
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(write_file_atomic(path, content).ok());
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  auto final_bytes = read_file(path);
  ASSERT_TRUE(final_bytes.ok());
  ASSERT_EQ(final_bytes.value().size(), kSize);
  const uint8_t first = final_bytes.value()[0];
  EXPECT_GE(first, 'A');
  EXPECT_LT(first, 'A' + kWriters);
  EXPECT_EQ(final_bytes.value(), filled(kSize, first));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"library.json"});
}

TEST(FileService, SequentialWritesLastOneWins) {
  TempDir tmp;
  for (const char* text : {"first", "second, longer", "third"}) {
    ASSERT_TRUE(write_text_file(tmp / "t.txt", text).ok());
  }
  EXPECT_EQ(read_text(tmp / "t.txt"), "third");
}

TEST(FileService, WriteKilledHalfwayLeavesTheOldFileIntact) {
  TempDir tmp;
  const std::string path = tmp / "presets.json";
  write_text(path, "old complete content");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    AtomicWriter writer;
    if (!writer.open(path).ok()) ::_exit(2);
    auto half = filled(4 << 20, 'N');
    if (!writer.append(half.data(), half.size()).ok()) ::_exit(3);
    char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(4);
    for (;;) ::pause();  // killed here, halfway through the write
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the child did not reach the middle of its write";
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(read_text(path), "old complete content");
  // The next write still works and replaces the file whole.
  ASSERT_TRUE(write_text_file(path, "new").ok());
  EXPECT_EQ(read_text(path), "new");
}

TEST(FileService, AbortedAndDestroyedWritersLeaveTheTargetAlone) {
  TempDir tmp;
  const std::string path = tmp / "kit.zip";
  write_text(path, "before");
  {
    AtomicWriter writer;
    ASSERT_TRUE(writer.open(path).ok());
    auto part = filled(1000, 'x');
    ASSERT_TRUE(writer.append(part.data(), part.size()).ok());
    writer.abort();
    EXPECT_FALSE(writer.commit().ok());
  }
  {
    AtomicWriter writer;
    ASSERT_TRUE(writer.open(path).ok());
    auto part = filled(1000, 'y');
    ASSERT_TRUE(writer.append(part.data(), part.size()).ok());
  }  // destroyed uncommitted
  EXPECT_EQ(read_text(path), "before");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"kit.zip"});

  AtomicWriter writer;
  ASSERT_TRUE(writer.open(path).ok());
  for (int i = 0; i < 4; ++i) {
    auto part = filled(256, static_cast<uint8_t>('0' + i));
    ASSERT_TRUE(writer.append(part.data(), part.size()).ok());
  }
  ASSERT_TRUE(writer.commit().ok());
  EXPECT_EQ(writer.bytes_written(), 1024u);
  std::string expected =
      std::string(256, '0') + std::string(256, '1') + std::string(256, '2') + std::string(256, '3');
  EXPECT_EQ(read_text(path), expected);
}

TEST(FileService, WriteKeepsModeAndFollowsSymlink) {
  TempDir tmp;
  write_text(tmp / "real.json", "1");
  ASSERT_EQ(::chmod((tmp / "real.json").c_str(), 0640), 0);
  ASSERT_EQ(::symlink((tmp / "real.json").c_str(), (tmp / "link.json").c_str()), 0);
  ASSERT_TRUE(write_text_file(tmp / "link.json", "2").ok());
  struct stat st {};
  ASSERT_EQ(::lstat((tmp / "link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_text(tmp / "real.json"), "2");
  ASSERT_EQ(::stat((tmp / "real.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileService, ErrorsNameThePath) {
  TempDir tmp;
  const std::string missing = tmp / "nope/file.json";
  struct Case {
    const char* what;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"read_file", read_file(missing).error()},
      {"read_text_file", read_text_file(missing).error()},
      {"write_file_atomic", write_text_file(missing, "x").error()},
      {"read_dir", read_dir(tmp / "nope").error()},
      {"rename_path", rename_path(missing, tmp / "x").error()},
      {"remove_path", remove_path(missing).error()},
      {"stat_path", stat_path(missing).error()},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.error.find(tmp / "nope"), std::string::npos) << c.what << ": " << c.error;
    EXPECT_NE(c.error.find("No such file or directory"), std::string::npos) << c.what << ": " << c.error;
  }
  // Nothing was created by the failed write.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
  auto e = exists(missing);
  ASSERT_TRUE(e.ok());
  EXPECT_FALSE(e.value());
}

TEST(FileService, TextMustBeUtf8) {
  TempDir tmp;
  write_text(tmp / "ok.txt", "caf\xc3\xa9 \xe2\x99\xa9");
  write_text(tmp / "bad.txt", "caf\xe9");
  auto ok = read_text_file(tmp / "ok.txt");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value(), "caf\xc3\xa9 \xe2\x99\xa9");
  auto bad = read_text_file(tmp / "bad.txt");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("bad.txt"), std::string::npos);
}

// A named pipe, a socket and a device at a file's path: every operation that would open one
// refuses it at once (an open that waited would hang here), saying what it is; presence and
// details still answer, and the name can be moved aside and then take a file.
TEST(FileService, NonRegularFilesAreRefusedWithoutWaiting) {
  TempDir tmp;
  const std::string fifo = tmp / "presets.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string socket_path = tmp / "favorites.json";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (tmp / "link.json").c_str()), 0);
  struct Case {
    std::string path;
    std::string what;
  };
  const std::vector<Case> cases = {
      {fifo, "it is a named pipe, not a file"},
      {tmp / "link.json", "it is a named pipe, not a file"},
      {socket_path, "it is a socket, not a file"},
      {"/dev/null", "it is a device, not a file"},
  };
  for (const auto& c : cases) {
    const std::string read_error = "failed to read \"" + c.path + "\": " + c.what;
    EXPECT_EQ(read_file(c.path).error(), read_error);
    EXPECT_EQ(read_text_file(c.path).error(), read_error);
    EXPECT_EQ(open_for_reading(c.path).error(), read_error);
    EXPECT_EQ(write_text_file(c.path, "{}").error(), "failed to write \"" + c.path + "\": " + c.what);
    EXPECT_TRUE(exists(c.path).value()) << c.path;
    auto st = stat_path(c.path);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_FALSE(st.value().is_directory);
  }
  ::close(sock);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"favorites.json", "link.json", "presets.json"}));
  ASSERT_TRUE(rename_path(fifo, tmp / "presets.aside.json").ok());
  ASSERT_TRUE(write_text_file(fifo, "{}").ok());
  EXPECT_EQ(read_text(fifo), "{}");
}

// True for the names writes give their temporary files.
bool is_temp(const std::string& name) {
  static const std::regex kTemp(R"(^\..+\.vlm-[a-z0-9]{10}\.tmp$)");
  return std::regex_match(name, kTemp);
}

std::vector<std::string> temps_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& name : names_in(dir)) {
    if (is_temp(name)) out.push_back(name);
  }
  return out;
}

// Writes killed halfway leave a temporary file beside each target. The next start removes those in
// the application-data folder, and those its journal lists elsewhere (a project saved in a user
// folder), but never a live write's, never another name, never anything but a regular file.
TEST(FileService, InterruptedWritesAreRemovedAtTheNextStart) {
  TempDir tmp;
  const std::string app = tmp / "app";
  const std::string projects = tmp / "projects";
  ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(projects.c_str(), 0755), 0);
  write_text(app + "/presets.json", "old presets");
  write_text(projects + "/song.vlm", "old project");
  // Names that only look like a temporary file's, and one that is a temporary file's but no file.
  const std::vector<std::string> lookalikes = {
      ".presets.json.vlm-ABCDEFGHIJ.tmp",
      ".presets.json.vlm-abcdefghi.tmp",
      ".presets.json.vlm-abcdefghijk.tmp",
      "presets.json.vlm-abcdefghij.tmp",
      ".presets.json.vlm-abcdefghij.tmp.keep",
      ".presets.json_vlm-abcdefghij.tmp",
      ".vlm-abcdefghij.tmp",
  };
  for (const auto& name : lookalikes) write_text(app + "/" + name, "keep");
  ASSERT_EQ(::mkfifo((app + "/.pipe.json.vlm-abcdefghij.tmp").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((app + "/.dir.json.vlm-abcdefghij.tmp").c_str(), 0755), 0);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    recover_interrupted_writes(app);  // this run's start
    AtomicWriter library, project;
    auto bytes = filled(1 << 20, 'N');
    if (!library.open(app + "/presets.json").ok() || !project.open(projects + "/song.vlm").ok()) ::_exit(2);
    if (!library.append(bytes.data(), bytes.size()).ok() ||
        !project.append(bytes.data(), bytes.size()).ok()) {
      ::_exit(3);
    }
    char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(4);
    for (;;) ::pause();  // killed here, in the middle of both writes
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the child did not reach the middle of its writes";
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_EQ(temps_in(projects).size(), 1u);
  ASSERT_EQ(names_in(app).size(), lookalikes.size() + 5);  // the two odd ones, the journal, a temp, the file
  // Journal entries naming anything but a temporary file (another file, a pipe under such a name, a
  // relative path) are never acted on.
  write_text(projects + "/notes.txt", "mine");
  ASSERT_EQ(::mkfifo((projects + "/.take.vlm.vlm-abcdefghij.tmp").c_str(), 0644), 0);
  {
    std::ofstream journal(app + "/.vlm-pending-writes", std::ios::binary | std::ios::app);
    for (const std::string& p :
         {projects + "/notes.txt", projects + "/.take.vlm.vlm-abcdefghij.tmp", std::string("notes.txt")}) {
      journal << p << '\0';
    }
  }
  // A write of the new run that is already under way.
  AtomicWriter live;
  ASSERT_TRUE(live.open(app + "/live.json").ok());
  ASSERT_TRUE(live.append(reinterpret_cast<const uint8_t*>("live"), 4).ok());

  recover_interrupted_writes(app);
  EXPECT_EQ(read_text(app + "/presets.json"), "old presets");
  EXPECT_EQ(read_text(projects + "/song.vlm"), "old project");
  EXPECT_EQ(names_in(projects),
            (std::vector<std::string>{".take.vlm.vlm-abcdefghij.tmp", "notes.txt", "song.vlm"}));
  std::vector<std::string> expected = lookalikes;
  expected.push_back(".pipe.json.vlm-abcdefghij.tmp");
  expected.push_back(".dir.json.vlm-abcdefghij.tmp");
  expected.push_back(live.temp_path().substr(app.size() + 1));
  expected.push_back("presets.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(app), expected);
  ASSERT_TRUE(live.commit().ok());
  EXPECT_EQ(read_text(app + "/live.json"), "live");
}

// Each write first removes what an interrupted write of its own target left; a write that fails
// takes its temporary file with it, and any of its target's left since. Other targets' stay.
TEST(FileService, AWriteRemovesWhatAnInterruptedWriteOfItsTargetLeft) {
  TempDir tmp;
  const std::string song = tmp / "song.vlm";
  write_text(song, "old");
  write_text(tmp / ".song.vlm.vlm-abcdefghij.tmp", "stale");
  write_text(tmp / ".other.vlm.vlm-abcdefghij.tmp", "another target's");
  ASSERT_TRUE(write_text_file(song, "new").ok());
  const std::vector<std::string> after = {".other.vlm.vlm-abcdefghij.tmp", "song.vlm"};
  EXPECT_EQ(names_in(tmp.path()), after);

  AtomicWriter writer;
  ASSERT_TRUE(writer.open(song).ok());
  ASSERT_TRUE(writer.append(reinterpret_cast<const uint8_t*>("newer"), 5).ok());
  write_text(tmp / ".song.vlm.vlm-0123456789.tmp", "stale");
  // The target became a folder with something in it: the commit's rename fails.
  ASSERT_EQ(::unlink(song.c_str()), 0);
  ASSERT_EQ(::mkdir(song.c_str(), 0755), 0);
  write_text(song + "/inside", "x");
  EXPECT_FALSE(writer.commit().ok());
  EXPECT_EQ(names_in(tmp.path()), after);
}

TEST(FileService, FoldersEntriesStatRenameRemove) {
  TempDir tmp;
  ASSERT_TRUE(make_dir(tmp / "a/b/c").ok());
  ASSERT_TRUE(make_dir(tmp / "a/b/c").ok());  // already there is fine
  write_text(tmp / "a/z.wav", "12345");
  write_text(tmp / "a/m.wav", "");
  auto entries = read_dir(tmp / "a");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries.value().size(), 3u);
  EXPECT_EQ(entries.value()[0].name, "b");
  EXPECT_TRUE(entries.value()[0].is_directory);
  EXPECT_EQ(entries.value()[1].name, "m.wav");
  EXPECT_FALSE(entries.value()[1].is_directory);
  EXPECT_EQ(entries.value()[2].name, "z.wav");

  auto st = stat_path(tmp / "a/z.wav");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st.value().size, 5u);
  EXPECT_FALSE(st.value().is_directory);
  EXPECT_TRUE(stat_path(tmp / "a/b").value().is_directory);

  ASSERT_TRUE(rename_path(tmp / "a/z.wav", tmp / "a/b/y.wav").ok());
  EXPECT_FALSE(exists(tmp / "a/z.wav").value());
  EXPECT_EQ(read_text(tmp / "a/b/y.wav"), "12345");

  // remove: a file, an empty folder; a folder with entries is refused and kept.
  EXPECT_FALSE(remove_path(tmp / "a/b").ok());
  EXPECT_TRUE(exists(tmp / "a/b").value());
  ASSERT_TRUE(remove_path(tmp / "a/b/y.wav").ok());
  ASSERT_TRUE(remove_path(tmp / "a/b/c").ok());
  ASSERT_TRUE(remove_path(tmp / "a/b").ok());
  EXPECT_FALSE(exists(tmp / "a/b").value());

  // A file where a folder should go.
  auto blocked = make_dir(tmp / "a/m.wav/sub");
  EXPECT_FALSE(blocked.ok());
  EXPECT_FALSE(make_dir(tmp / "a/m.wav").ok());
  // Reading a folder as a file is an error, not an empty file.
  EXPECT_FALSE(read_file(tmp / "a").ok());
  EXPECT_FALSE(write_text_file(tmp / "a", "x").ok());
}

}  // namespace
}  // namespace vlm::host
