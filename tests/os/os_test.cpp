#include "platform/os/os.h"
#include "platform/os/held_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/no_atomic_ways.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace rovlak::os;

extern "C" const char* ProbeModuleDir();

namespace {

class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("os_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(OsTest, ModuleDirIsTheFolderOfTheModuleNotTheCurrentDirectory) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const std::string exeDir = ModuleDir();
  const std::string probeDir = ProbeModuleDir();
  fs::current_path(cwd);
  EXPECT_EQ(exeDir, fs::canonical("/proc/self/exe").parent_path().string());
  EXPECT_EQ(probeDir, fs::canonical(OS_PROBE_DIR).string());
}

TEST_F(OsTest, ModuleDirCanBePointedElsewhereForTests) {
  const std::string real = ModuleDir();
  SetModuleDirForTesting(dir_.string() + "/");
  EXPECT_EQ(ModuleDir(), dir_.string());
  SetModuleDirForTesting("");
  EXPECT_EQ(ModuleDir(), real);
}

TEST_F(OsTest, GuidForms) {
  const std::string g = NewGuid();
  EXPECT_TRUE(std::regex_match(g, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})"))) << g;
  EXPECT_NE(NewGuid(), g);
  const std::string bare = NewGuidBare();
  EXPECT_TRUE(std::regex_match(bare, std::regex(R"([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})"))) << bare;
}

TEST_F(OsTest, AppendLineWritesUtf8Lines) {
  const Folder folder(P(""));
  EXPECT_FALSE(AppendLine(folder, "CheckErr.log", "x", false));  // made only when asked
  EXPECT_FALSE(std::filesystem::exists(P("CheckErr.log")));
  EXPECT_TRUE(AppendLine(folder, "CheckErr.log", "Ошибка ёж", true));
  EXPECT_TRUE(AppendLine(folder, "CheckErr.log", "a≠b", false));
  EXPECT_EQ(ReadFileBytes(P("CheckErr.log")), "Ошибка ёж\na≠b\n");
  EXPECT_FALSE(AppendLine(Folder(P("missing")), "CheckErr.log", "x", true));
  // A link in the log's place leads the line nowhere.
  ASSERT_EQ(::symlink(P("CheckErr.log").c_str(), P("linked.log").c_str()), 0);
  EXPECT_FALSE(AppendLine(folder, "linked.log", "x", true));
  // A FIFO in the log's place takes no line and never holds the caller, with or without a reader.
  const std::string fifo = P("fifo.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(AppendLine(folder, "fifo.log", "x", true));
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendLine(folder, "fifo.log", "x", true));
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  EXPECT_EQ(ReadFileBytes(P("CheckErr.log")), "Ошибка ёж\na≠b\n");
}

// The user's settings folder is made as a path is walked: links on the way followed, what is missing
// made with the mode asked, what stands kept; a file on the way stops it.
TEST_F(OsTest, MakeFoldersFollowsTheWayAndMakesWhatIsMissing) {
  std::filesystem::create_directory(P("real"));
  ASSERT_EQ(::symlink(P("real").c_str(), P("config").c_str()), 0);
  EXPECT_EQ(MakeFolders(P("config/rovlak/deep"), 0700), 0);
  EXPECT_EQ(MakeFolders(P("config/rovlak/deep/"), 0700), 0);
  const EntryStatus made = StatusOf(Folder(P("real/rovlak/deep")));
  EXPECT_TRUE(made.folder);
  EXPECT_EQ(made.mode, 0700u);
  const Folder top(P(""));
  EXPECT_TRUE(StatusOf(top, "config", false).link);
  EXPECT_TRUE(StatusOf(top, "config", true).folder);
  std::ofstream(P("real/file")) << "x";
  EXPECT_EQ(MakeFolders(P("config/file/x"), 0700), ENOTDIR);
}

TEST_F(OsTest, WriteTextFileCp1251) {
  const std::string file = P("out.txt");
  WriteTextFileCp1251(file, "a\nб\r\nв≠\n");
  EXPECT_EQ(ReadFileBytes(file), "a\r\n\xE1\r\n\xE2?\r\n");
  WriteTextFileCp1251(file, "<a>≠</a>", rovlak::text::Unmappable::CharRef);  // overwrites, shorter
  EXPECT_EQ(ReadFileBytes(file), "<a>&#8800;</a>");
  EXPECT_THROW(WriteTextFileCp1251(P("missing/out.txt"), "x"), std::runtime_error);
  EXPECT_THROW(ReadFileBytes(P("missing.txt")), std::runtime_error);
  // The user reads the reason in Russian.
  try {
    WriteTextFileCp1251(P("out.txt/x.log"), "x");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось создать файл " + P("out.txt/x.log") + ": часть пути не является папкой");
  }
  EXPECT_EQ(ErrorText(EROFS), "файловая система доступна только для чтения");
}

// Written a piece at a time, a file holds what the whole text written at once gives: a CR that
// ended one piece is not doubled by the LF starting the next, and bytes already in windows-1251
// (every one of the 256, 0x98 undefined in the code page included) read as they came.
TEST_F(OsTest, Cp1251WriterGivesWhatTheWholeTextGives) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = rovlak::text::FromCp1251(all);
  const std::string text = "a\r\nб\n\nв≠\r" + utf8 + "\n";
  WriteTextFileCp1251(P("whole.txt"), text, rovlak::text::Unmappable::CharRef);
  {
    Cp1251Writer pieces(P("pieces.txt"), rovlak::text::Unmappable::CharRef);
    pieces.Write("a\r");
    pieces.Write("\nб\n");
    pieces.WriteCp1251("\n");
    pieces.Write("в≠\r");
    pieces.WriteCp1251(all);
    pieces.Write("\n");
    pieces.Close();
  }
  EXPECT_EQ(ReadFileBytes(P("pieces.txt")), ReadFileBytes(P("whole.txt")));

  Cp1251Writer empty(P("empty.txt"));
  empty.Close();  // nothing written still makes the file
  EXPECT_EQ(ReadFileBytes(P("empty.txt")), "");
  Cp1251Writer nowhere(P("missing/out.txt"));
  nowhere.Write("x");
  EXPECT_THROW(nowhere.Close(), std::runtime_error);
}

TEST_F(OsTest, ExistenceAndListing) {
  for (const char* name : {"b", "a.xml", "Z", "я.XML"}) std::ofstream(P(name)) << "x";
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(FileExists(P("b")));
  EXPECT_FALSE(FileExists(P("sub")));
  EXPECT_FALSE(FileExists(P("none")));
  EXPECT_TRUE(DirectoryExists(P("sub")));
  EXPECT_FALSE(DirectoryExists(P("b")));
  EXPECT_EQ(ListDirectory(dir_.string()), (std::vector<std::string>{"Z", "a.xml", "b", "sub", "я.XML"}));
  EXPECT_TRUE(ListDirectory(P("none")).empty());
}

// Nothing but a regular file is opened for reading: a FIFO would block the open for good, a device
// may be read without end. Links are followed.
TEST_F(OsTest, OnlyRegularFilesAreRead) {
  std::ofstream(P("file")) << "abcd";
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", P("zero"));
  fs::create_symlink(P("file"), P("link"));
  fs::create_directory(P("sub"));
  EXPECT_TRUE(FileExists(P("file")));
  EXPECT_TRUE(FileExists(P("link")));
  for (const char* other : {"fifo", "zero", "sub", "none"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(FileExists(P(other)));
    EXPECT_EQ(PathExists(P(other)), std::string_view(other) != "none");
    EXPECT_EQ(OpenRegularFile(P(other)), -1);
    EXPECT_THROW(ReadFileBytes(P(other)), std::runtime_error);
  }
  EXPECT_EQ(ReadFileBytes(P("link")), "abcd");
  OpenRegularFile(P("fifo"));
  EXPECT_EQ(errno, kNotRegularFile);
  OpenRegularFile(P("sub"));
  EXPECT_EQ(errno, EISDIR);
  try {
    ReadFileBytes(P("zero"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Не удалось открыть файл " + P("zero") + ": это не обычный файл (устройство, канал или сокет)");
  }
  // No read goes past the limit it is given.
  EXPECT_EQ(ReadFileBytes(P("file"), 4), "abcd");
  EXPECT_THROW(ReadFileBytes(P("file"), 3), std::runtime_error);
  EXPECT_EQ(OpenRegularFile(P("file"), 3), -1);
  EXPECT_EQ(errno, EFBIG);
}

// A new file appears under its name whole or not at all, and never in place of another; also on
// a file system without unnamed files, where it is written under a hidden name first.
TEST_F(OsTest, NewFileIsNamedWhenWrittenAndNeverReplacesAnother) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    UseNamedTempFilesForTesting(named);
    const std::string dir = P(named ? "named" : "unnamed");
    fs::create_directory(dir);
    WriteTextFileCp1251(dir + "/taken.txt", "old");
    {
      NewFile file(Folder(dir), "taken.txt");
      Cp1251Writer writer(file);
      writer.Write("новый\n");
      writer.Close();
      const std::vector<std::string> before = ListDirectory(dir);
      ASSERT_EQ(before.size(), named ? 2u : 1u);
      if (named) {
        EXPECT_TRUE(before[0].starts_with(".taken.txt.") && before[0].ends_with(".tmp")) << before[0];
      }
      EXPECT_FALSE(file.Name("taken.txt"));
      EXPECT_EQ(ReadFileBytes(dir + "/taken.txt"), "old");
      EXPECT_TRUE(file.Name("taken-2.txt"));
      EXPECT_TRUE(file.Name("taken-3.txt"));  // a named file moves
      EXPECT_EQ(file.Named(), dir + "/taken-3.txt");
      NewFile::KeepAll({&file});
    }
    EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
    EXPECT_EQ(ReadFileBytes(dir + "/taken-3.txt"), "\xED\xEE\xE2\xFB\xE9\r\n");
    {
      NewFile never(Folder(dir), "never.txt");
      Cp1251Writer writer(never);
      writer.Write("x");
      writer.Close();
    }
    // A file named but never kept goes too: a call that failed leaves none of its files.
    {
      NewFile unkept(Folder(dir), "unkept.txt");
      Cp1251Writer writer(unkept);
      writer.Write("x");
      writer.Close();
      ASSERT_TRUE(unkept.Name("unkept.txt"));
      EXPECT_TRUE(FileExists(dir + "/unkept.txt"));
    }
    EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
    try {
      NewFile nowhere(Folder(dir + "/missing"), "out.txt");
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Не удалось создать файл " + dir + "/missing/out.txt: нет такого файла или папки");
    }
  }
  UseNamedTempFilesForTesting(false);
}

// The files of a process ended by quick_exit go with it unless they were kept: whether unnamed,
// hidden or named already. What was kept stays.
TEST_F(OsTest, QuickExitRemovesTheFilesNoCallKept) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    const std::string dir = P(named ? "named" : "unnamed");
    fs::create_directory(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
      UseNamedTempFilesForTesting(named);
      NewFile::RemoveUnkeptAtQuickExit();
      auto written = [&](const std::string& name) {
        auto file = std::make_unique<NewFile>(Folder(dir), name);
        Cp1251Writer writer(*file);
        writer.Write("whole\n");
        writer.Close();
        return file;
      };
      auto kept = written("kept.txt");
      kept->Name(dir + "/kept.txt");
      NewFile::KeepAll({kept.get()});
      auto unnamed = written("unnamed.txt");
      auto unkept = written("unkept.txt");
      unkept->Name(dir + "/unkept.txt");
      auto moved = written("moved.txt");
      moved->Name(dir + "/moved.txt");
      moved->Name(dir + "/moved-2.txt");
      std::quick_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadFileBytes(dir + "/kept.txt"), "whole\r\n");
  }
}

// Where the file system has no unnamed files, no links and no move that replaces nothing (FAT
// through FUSE), a file still appears under its name only when whole and never in place of another:
// it takes the name with an empty file of its own, then moves onto it or, where nothing moves, is
// copied into it. Run under the interposer that takes those ways away.
void NamesWithoutAtomicWays(const std::string& dir) {
  ASSERT_TRUE(rovlak::test::WithoutAtomicWays());
  ::setenv("ROVLAK_NO_ATOMIC_WAYS", dir.c_str(), 1);
  WriteTextFileCp1251(dir + "/taken.txt", "old");
  const std::string big(3 << 20, 'x');  // copied in more than one piece
  {
    NewFile file(Folder(dir), "taken.txt");
    Cp1251Writer writer(file);
    writer.Write(big);
    writer.Close();
    const std::vector<std::string> before = ListDirectory(dir);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_TRUE(before[0].starts_with(".taken.txt.") && before[0].ends_with(".tmp")) << before[0];
    EXPECT_FALSE(file.Name("taken.txt"));
    EXPECT_EQ(ReadFileBytes(dir + "/taken.txt"), "old");
    EXPECT_TRUE(file.Name("taken-2.txt"));
    EXPECT_EQ(ReadFileBytes(dir + "/taken-2.txt"), big);
    EXPECT_TRUE(file.Name("taken-3.txt"));  // a named file moves
    EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
    NewFile::KeepAll({&file});
  }
  EXPECT_GT(rovlak::test::RefusedWays(), 0);
  EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
  EXPECT_EQ(ReadFileBytes(dir + "/taken-3.txt"), big);
  EXPECT_EQ(ReadFileBytes(dir + "/taken.txt"), "old");
  {
    NewFile unkept(Folder(dir), "unkept.txt");
    Cp1251Writer writer(unkept);
    writer.Write("x");
    writer.Close();
    ASSERT_TRUE(unkept.Name("unkept.txt"));
  }
  EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
}

TEST_F(OsTest, NamesWithoutLinksByMovingOntoItsOwnEmptyFile) {
  if (!rovlak::test::WithoutAtomicWays()) {
    EXPECT_EQ(rovlak::test::RunThisTestWithoutAtomicWays(), 0);
    return;
  }
  NamesWithoutAtomicWays(dir_.string());
}

// A re-run whose interposer the loader cannot load (a path it splits, a library gone) runs once and
// fails with the reason, where it used to run itself again until memory ran out.
TEST(OsRerunTest, AReRunWithoutTheInterposerRunsOnceAndSaysWhy) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::vector<std::string> env{"ROVLAK_SHIM_NO_ATOMIC_WAYS=/nonexistent/librovlak_no_atomic_ways.so"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe", filter[] = "--gtest_filter=OsTest.NamesWithoutLinksByMovingOntoItsOwnEmptyFile";
  char* argv[] = {self, filter, nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(out), 2);
    ::execve(self, argv, envp.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::setpgid(pid, pid);
  int status = 0;
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 600) {  // 60 s: the runs multiply; end them all
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string output;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) output += static_cast<char>(c);
  std::fclose(out);
  size_t runs = 0;
  for (size_t at = 0; (at = output.find("Note: Google Test filter", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, 2u) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << "\n" << output;
  EXPECT_NE(output.find("lacks the interposer /nonexistent/librovlak_no_atomic_ways.so"), std::string::npos) << output;
}

TEST_F(OsTest, NamesWhereNothingMovesByCopyingIntoItsOwnEmptyFile) {
  if (!rovlak::test::WithoutAtomicWays()) {
    EXPECT_EQ(rovlak::test::RunThisTestWithoutAtomicWays(true), 0);
    return;
  }
  NamesWithoutAtomicWays(dir_.string());
}

// Every way of naming flushes the file before it has its name, and a copy into a name before the
// hidden file goes: a crash never leaves a named file empty or cut short. Where files move, nothing
// stands under the name before the file is whole there. Run under the interposer, which watches what
// is written, flushed, made and named.
TEST_F(OsTest, EveryWayFlushesTheFileBeforeItIsNamed) {
  if (!rovlak::test::WithoutAtomicWays()) {
    EXPECT_EQ(rovlak::test::RunThisTestWithoutAtomicWays(), 0);
    return;
  }
  ::setenv("ROVLAK_SYNC_WATCH", dir_.c_str(), 1);
  struct Way {
    const char* name;
    bool hidden, atomicWays, moves;
  };
  const std::string bytes(1 << 20, 'x');
  for (const Way way : {Way{"unnamed", false, true, true}, Way{"hidden", true, true, true},
                        Way{"onto-its-own", true, false, true}, Way{"copied", true, false, false}}) {
    SCOPED_TRACE(way.name);
    const std::string dir = P(way.name);
    fs::create_directory(dir);
    UseNamedTempFilesForTesting(way.hidden);
    if (way.atomicWays) ::unsetenv("ROVLAK_NO_ATOMIC_WAYS");
    else ::setenv("ROVLAK_NO_ATOMIC_WAYS", dir.c_str(), 1);
    ::setenv("ROVLAK_NO_RENAME", way.moves ? "0" : "1", 1);
    const int namings = rovlak::test::Namings(), empties = rovlak::test::EmptyNames();
    {
      NewFile file(Folder(dir), "p.txt");
      Cp1251Writer writer(file);
      writer.Write(bytes);
      writer.Close();
      ASSERT_TRUE(file.Name("p.txt"));
      ASSERT_TRUE(file.Name("p-2.txt"));
      NewFile::KeepAll({&file});
    }
    EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"p-2.txt"});
    EXPECT_EQ(ReadFileBytes(dir + "/p-2.txt"), bytes);
    if (way.moves) {
      EXPECT_GT(rovlak::test::Namings(), namings);
      EXPECT_EQ(rovlak::test::EmptyNames(), empties);
    }
    EXPECT_EQ(rovlak::test::Unflushed(), 0);
  }
  UseNamedTempFilesForTesting(false);
}

bool EndsLogXml(std::string_view name) { return name.ends_with(".log.xml"); }

// The name with its hexadecimal digit at `at` changed.
std::string Altered(std::string name, std::size_t at) {
  name[at] = name[at] == '0' ? '1' : '0';
  return name;
}

// A call killed outright (SIGKILL, a power cut) leaves its hidden files; the next hidden file made
// in their folder removes those of the program's own that no call holds and that were meant for a
// name of the kind the call writes, and the copy cut short that one of them was being copied into,
// where nothing moves. What a call still writes, whole files and every file of a user's stay, also
// one that looks like a hidden file and begins with a user's file.
TEST_F(OsTest, TheNextHiddenFileRemovesWhatAKilledCallLeft) {
  const std::string dir = P("stick");
  fs::create_directory(dir);
  UseNamedTempFilesForTesting(true);
  const pid_t pid = ::fork();
  if (pid == 0) {
    NewFile file(Folder(dir), "killed.log.xml", EndsLogXml);
    Cp1251Writer writer(file);
    writer.Write("whole\n");
    writer.Close();
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(MeantName(ListDirectory(dir).at(0)), "killed.log.xml");
  // A hidden file of the program's own that nobody holds, meant for `name`, with these bytes.
  auto left = [&](const std::string& name, const std::string& bytes) {
    std::string hidden;
    const int fd = CreateHeldFile(dir + "/" + name, 0666, hidden);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return ExtractFileName(hidden);
  };
  left("cut.log.xml", "a whole protocol");
  WriteTextFileCp1251(dir + "/cut-2.log.xml", "a whole");  // its copy, cut short
  left("other.log.xml", "a whole protocol");
  WriteTextFileCp1251(dir + "/other.log.xml", "another");  // not its copy
  left("copied.log.xml", "a whole protocol");
  WriteTextFileCp1251(dir + "/copied.log.xml", "a whole protocol");  // copied whole
  left("held.log.xml", "a whole protocol");
  WriteTextFileCp1251(dir + "/held-2.log.xml", "a whole");  // a name another call is copying into
  const int copying = ::open((dir + "/held-2.log.xml").c_str(), O_WRONLY | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(copying, F_OFD_SETLK, &lock), 0);
  // A user's: look-alikes of hidden files, each beginning with the bytes of a user's file.
  const std::string user = "a;b;c\r\n1;2;3\r\n", more = user + "4;5;6\r\n";
  std::string forged = left("budget.log.xml", more);
  fs::remove(dir + "/" + forged);
  forged = Altered(forged, forged.size() - 5);  // the check figure
  WriteTextFileCp1251(dir + "/" + forged, more);
  WriteTextFileCp1251(dir + "/budget.log.xml", user);
  WriteTextFileCp1251(dir + "/.budget.log.xml.0A1B2C3D.tmp", more);
  WriteTextFileCp1251(dir + "/budget-2.log.xml", user);
  const std::string notOfTheKind = left("budget.csv", more);  // the program's own, but no protocol
  WriteTextFileCp1251(dir + "/budget.csv", user);
  WriteTextFileCp1251(dir + "/.user.0123ABC.tmp", "x");
  const std::vector<std::string> users = {".budget.log.xml.0A1B2C3D.tmp", forged, notOfTheKind, ".user.0123ABC.tmp",
                                          "budget-2.log.xml", "budget.csv", "budget.log.xml"};
  {
    NewFile live(Folder(dir), "live.log.xml", EndsLogXml);
    Cp1251Writer writer(live);
    writer.Write("a protocol being copied");
    writer.Close();
    WriteTextFileCp1251(dir + "/live.log.xml", "a protocol");
    NewFile next(Folder(dir), "next.log.xml", EndsLogXml);
    std::vector<std::string> names = ListDirectory(dir);
    std::vector<std::string> expected = users;
    for (const char* name : {"copied.log.xml", "held-2.log.xml", "live.log.xml", "other.log.xml"})
      expected.push_back(name);
    std::vector<std::string> hidden;
    std::erase_if(names, [&](const std::string& name) {
      const std::string_view meant = MeantName(name);
      if (meant != "live.log.xml" && meant != "next.log.xml") return false;
      hidden.emplace_back(meant);
      return true;
    });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{"live.log.xml", "next.log.xml"}));
  }
  ::close(copying);
  UseNamedTempFilesForTesting(false);
}

// The hidden name carries its meant name and a check figure: a name altered anywhere is no longer
// the program's own.
TEST_F(OsTest, OnlyTheProgramsHiddenNamesTellTheirMeantName) {
  std::string hidden;
  const int fd = CreateHeldFile(P("ZYK8-УПП-1.xml"), 0600, hidden);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string name = ExtractFileName(hidden);
  EXPECT_EQ(MeantName(name), "ZYK8-УПП-1.xml");
  EXPECT_EQ(MeantName("." + name.substr(2)), "");          // another meant name
  EXPECT_EQ(MeantName(name.substr(0, name.size() - 4)), "");  // no ".tmp"
  for (const std::size_t at : {name.size() - 6, name.size() - 15})  // a digit of the figure, of the random part
    EXPECT_EQ(MeantName(Altered(name, at)), "") << Altered(name, at);
  EXPECT_EQ(MeantName(".a.log.xml.0A1B2C3D.tmp"), "");
}

// A folder that takes files but not every name (FAT through FUSE takes no Cyrillic one) is named
// as such, in each way of naming; nothing is left of the file.
TEST_F(OsTest, AFolderThatRefusesTheNameSaysSo) {
  if (!rovlak::test::WithoutAtomicWays()) {
    EXPECT_EQ(rovlak::test::RunThisTestWithoutAtomicWays(), 0);
    return;
  }
  ::setenv("ROVLAK_ASCII_NAMES", dir_.c_str(), 1);
  for (const bool atomicWays : {true, false}) {
    SCOPED_TRACE(atomicWays);
    if (atomicWays) ::unsetenv("ROVLAK_NO_ATOMIC_WAYS");
    else ::setenv("ROVLAK_NO_ATOMIC_WAYS", dir_.c_str(), 1);
    const std::string path = P("ZYK8-УПП-1.xml");
    try {
      NewFile file(Folder(dir_.string()), "ZYK8-УПП-1.xml");
      Cp1251Writer writer(file);
      writer.Write("x");
      writer.Close();
      file.Name("ZYK8-УПП-1.xml");
      ADD_FAILURE() << "named";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Errno(), kNameRefused);
      EXPECT_EQ(std::string(e.what()),
                "Не удалось создать файл " + path + ": файловая система папки не принимает такое имя файла");
    }
    EXPECT_EQ(ListDirectory(dir_.string()), std::vector<std::string>{});
  }
}

// A folder's files are read through the folder's own descriptor, and a link is followed, whatever its
// form, only while it leads to a place inside the folder: by openat2, or by the walk where openat2 is
// missing or refused, with the same result. A link out to a file, or to nothing, is told from no file.
TEST_F(OsTest, FolderReadsNothingOutOfIt) {
  const std::string outside = P("outside");
  fs::create_directory(outside);
  std::ofstream(outside + "/secret") << "secret";
  const std::string in = P("in");
  fs::create_directory(in);
  std::ofstream(in + "/file") << "abcd";
  fs::create_symlink("file", in + "/inside");
  fs::create_symlink("inside", in + "/chain");
  fs::create_symlink(in + "/file", in + "/absolute");
  fs::create_symlink("./file", in + "/dot");
  fs::create_directory(in + "/sub");
  std::ofstream(in + "/sub/inner") << "abcd";
  fs::create_symlink("sub/inner", in + "/down");
  fs::create_symlink(in + "/sub/inner", in + "/absolute-down");
  fs::create_symlink("sub/../file", in + "/down-up");
  fs::create_symlink("../file", in + "/sub/to-parent");
  fs::create_symlink("sub/to-parent", in + "/through");
  fs::create_symlink(outside + "/secret", in + "/out");
  fs::create_symlink("../outside/secret", in + "/up");
  fs::create_symlink("sub/../../outside/secret", in + "/around");
  fs::create_symlink(outside + "/gone", in + "/gone");
  fs::create_symlink("loop", in + "/loop");
  ASSERT_EQ(::mkfifo((in + "/fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", in + "/zero");
  fs::create_directory_symlink("..", in + "/parent");
  struct Case {
    const char* name;
    FileKind kind;
    int error;  // of Read; 0: reads "abcd"
  };
  const Case cases[] = {
      {"file", FileKind::Regular, 0},          {"inside", FileKind::Regular, 0},
      {"chain", FileKind::Regular, 0},         {"absolute", FileKind::Regular, 0},
      {"dot", FileKind::Regular, 0},           {"down", FileKind::Regular, 0},
      {"absolute-down", FileKind::Regular, 0}, {"down-up", FileKind::Regular, 0},
      {"through", FileKind::Regular, 0},
      {"out", FileKind::Outside, kOutsideFolder}, {"up", FileKind::Outside, kOutsideFolder},
      {"around", FileKind::Outside, kOutsideFolder}, {"gone", FileKind::Outside, kOutsideFolder},
      {"loop", FileKind::None, ELOOP},         {"fifo", FileKind::Other, kNotRegularFile},
      {"zero", FileKind::Other, kOutsideFolder}, {"sub", FileKind::None, EISDIR},
      {"none", FileKind::None, ENOENT},        {"parent", FileKind::None, kOutsideFolder},
      // Only bare names of the folder's entries: no walk through a link or up out of it.
      {"parent/outside/secret", FileKind::None, ENOENT}, {"../outside/secret", FileKind::None, ENOENT},
      {"sub/../file", FileKind::None, ENOENT},  {".", FileKind::None, ENOENT},
      {"..", FileKind::None, ENOENT},           {"", FileKind::None, ENOENT},
  };
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2);
    UseOpenat2ForTesting(openat2);
    const Folder folder(in + "/");
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"absolute", "absolute-down", "around", "chain", "dot", "down", "down-up", "fifo",
                                        "file", "gone", "inside", "loop", "out", "parent", "sub", "through", "up",
                                        "zero"}));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(folder.KindOf(c.name), c.kind);
      std::string bytes = "left";
      EXPECT_EQ(folder.Read(c.name, 100, bytes), c.error);
      EXPECT_EQ(bytes, c.error == 0 ? "abcd" : "");
    }
    EXPECT_EQ(folder.Read("file", 3, *std::make_unique<std::string>()), EFBIG);
  }
  UseOpenat2ForTesting(true);

  // The folder stays the one opened, whatever its path names later.
  const Folder held(in);
  fs::rename(in, P("moved"));
  fs::create_directory(in);
  std::ofstream(in + "/file") << "new";
  std::string bytes;
  EXPECT_EQ(held.Read("file", 100, bytes), 0);
  EXPECT_EQ(bytes, "abcd");
  EXPECT_EQ(Folder(P("none")).Read("file", 100, bytes), ENOENT);
  EXPECT_TRUE(Folder(P("none")).Names().empty());

}

// A folder its user may pass through but not list (mode 0311) lists no name, says why, and still
// reads the files named in it, so a report kept there is checked as it always was; by openat2 and by
// the walk. Root reads any folder: it looks through a user's eyes in a child of its own.
TEST_F(OsTest, AFolderThatCannotBeListedStillLeadsToItsFiles) {
  const std::string in = P("in");
  fs::create_directory(in);
  std::ofstream(in + "/file") << "abcd";
  fs::permissions(dir_, fs::perms(0711));
  fs::permissions(in, fs::perms(0311));
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(2);
    const Folder folder(in);
    bool read = folder.Names().empty() && folder.ListError() == EACCES && folder.ListedName("file") == "file";
    for (const bool openat2 : {true, false}) {
      UseOpenat2ForTesting(openat2);
      std::string bytes;
      read = read && folder.Read("file", 100, bytes) == 0 && bytes == "abcd" &&
             folder.KindOf("file") == FileKind::Regular;
    }
    ::_exit(read ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  fs::permissions(in, fs::perms(0755));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Folder(in).ListError(), 0);
}

// Two paths of one folder, however spelt (through "..", a link, one relative and one absolute), are
// one opened folder, named by the first; two folders are two.
TEST_F(OsTest, TwoSpellingsOfAFolderAreOpenedOnce) {
  fs::create_directories(P("a/b"));
  fs::create_directories(P("a/c"));
  fs::create_directory_symlink("b", P("a/l"));
  const fs::path cwd = fs::current_path();
  fs::current_path(P("a/b"));
  const struct {
    std::string first, second;
    bool once;
  } cases[] = {
      {P("a/b/"), P("a/b/./"), true},  {P("a/b/"), P("a//b/"), true},      {P("a/b"), P("a/b/"), true},
      {"", "./", true},                {"", ".", true},                    {P("a/b/"), P("a/c/../b/"), true},
      {P("a/b/"), P("a/l/"), true},    {P("a/l"), P("a/b/../b"), true},    {"", P("a/b/"), true},
      {"../c/../b", P("a/l/"), true},    {P("a/b/"), P("a/c/"), false},      {"", "../c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " and " + c.second);
    const FolderPair pair = OpenFolders(c.first, c.second);
    EXPECT_EQ(pair.first == pair.second, c.once);
    EXPECT_EQ(pair.first->SameAs(*pair.second), c.once);
    EXPECT_EQ(pair.first->Path(), c.first);
    if (!c.once) {
      EXPECT_EQ(pair.second->Path(), c.second);
    }
  }
  const FolderPair none = OpenFolders(P("a/none/"), P("a/none/./"));
  EXPECT_EQ(none.first->Fd(), -1);
  EXPECT_EQ(none.first->Error(), ENOENT);
  fs::current_path(cwd);
}

// A name that another thread keeps swapping between a file and a link to a file of the folder
// always leads to a file: a look that the swap overtook is taken again, never reported as a failure.
// Both by openat2 and by the walk of the systems without it.
TEST_F(OsTest, ANameSwappedBetweenAFileAndALinkIsAlwaysRead) {
  const std::string in = P("in");
  fs::create_directory(in);
  std::ofstream(in + "/target") << "abcd";
  std::ofstream(in + "/name") << "abcd";
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2);
    UseOpenat2ForTesting(openat2);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      for (int n = 0; !stop; ++n) {
        if (n % 2 == 0) {
          ::symlink("target", (in + "/.spare").c_str());
        } else {
          const int fd = ::open((in + "/.spare").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          [[maybe_unused]] const ssize_t written = ::write(fd, "abcd", 4);
          ::close(fd);
        }
        ::rename((in + "/.spare").c_str(), (in + "/name").c_str());
      }
    });
    const Folder folder(in);
    std::map<int, int> outcomes;
    for (int n = 0; n < 20000; ++n) {
      std::string bytes;
      const int err = folder.Read("name", 100, bytes);
      ++outcomes[err];
      if (err == 0) {
        EXPECT_EQ(bytes, "abcd");
      }
      EXPECT_EQ(folder.KindOf("name"), FileKind::Regular);
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outcomes, (std::map<int, int>{{0, 20000}}));
  }
  UseOpenat2ForTesting(true);
}

// The memory refusal never reads as fitting: what was needed shows more than what was left, also
// where the two lie within one MB; under a limit of the process or its group it names that limit and
// the limit that leaves what was needed, and only where the machine's memory ran short does it advise
// closing other programs.
TEST(OsMemoryTest, TheRefusalNamesMoreNeededThanLeftAndTheLimitThatRanShort) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  struct Case {
    std::uint64_t needed;
    MemoryRoom room;
    const char* figures;
    const char* advice;
  } const cases[] = {
      {124 * MiB - 10, {124 * MiB - 20, MemoryBound::ControlGroup, 500 * MiB}, "около 124 МБ, а свободно 123 МБ",
       "в группе с пределом памяти 500 МБ (cgroup): увеличьте этот предел хотя бы до 501 МБ"},
      {115 * MiB + 1, {115 * MiB, MemoryBound::AddressSpace, 200 * MiB}, "около 116 МБ, а свободно 115 МБ",
       "предел адресного пространства 200 МБ (ulimit -v): увеличьте его хотя бы до 201 МБ"},
      {124 * MiB, {57 * MiB, MemoryBound::AddressSpace, 117 * MiB}, "около 124 МБ, а свободно 57 МБ",
       "предел адресного пространства 117 МБ (ulimit -v): увеличьте его хотя бы до 184 МБ"},
      {200 * MiB, {50 * MiB + 1, MemoryBound::Machine}, "около 200 МБ, а свободно 50 МБ", "Закройте другие программы"},
  };
  for (const Case& c : cases) {
    const std::string said = OutOfMemoryMessage(c.needed, c.room);
    EXPECT_NE(said.find(c.figures), std::string::npos) << said;
    EXPECT_NE(said.find(c.advice), std::string::npos) << said;
    EXPECT_EQ(said.find("Закройте") != std::string::npos, c.room.bound == MemoryBound::Machine) << said;
  }
}

// A database process that did not start under a limit it was measured to fit in says how far to
// raise the limit, not the limit plus one megabyte.
TEST(OsMemoryTest, TheHelpersRefusalSaysHowFarToRaiseTheLimit) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // 200 MB over what the process holds now (a sanitizer's runtime holds terabytes): a limit that
    // the 100 MB the helper was measured to need fits in.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const std::uint64_t set = ((pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) >> 20) + 200) * MiB;
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    const rlimit wanted{set, limit.rlim_max};
    if (::setrlimit(RLIMIT_AS, &wanted) != 0) ::_exit(1);
    NoteHelperShortOfMemory(100 * MiB);
    const std::string message = std::to_string(set / MiB) + "|" + OutOfMemoryMessage();
    (void)!::write(said[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(said[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(said[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && message.find('|') != std::string::npos) << message;
  const std::string limit = message.substr(0, message.find('|'));
  EXPECT_NE(message.find("не запустился при пределе адресного пространства " + limit + " МБ"), std::string::npos)
      << message;
  EXPECT_NE(message.find("хотя бы до " + std::to_string(std::stoull(limit) + 25) + " МБ"), std::string::npos) << message;
}

TEST(OsPathTest, ExtractFileDirAndName) {
  struct Case { const char* path; const char* dir; const char* name; };
  for (const Case& c : {Case{"/a/b/c.xml", "/a/b", "c.xml"}, Case{"/c.xml", "/", "c.xml"},
                        Case{"c.xml", "", "c.xml"}, Case{"a/b/", "a/b", ""}, Case{"", "", ""}}) {
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
  }
}

}  // namespace
