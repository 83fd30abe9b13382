#include "platform/ini/ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using rovlak::ini::IniFile;

namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Check.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Get() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(IniTest, NamesAreComparedWithoutCase) {
  Put("[Db]\r\nPath=x\r\n[Раздел]\r\nКлюч=ё\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("DB", "PATH", "-"), "x");
  EXPECT_EQ(ini.ReadString("db", "path", "-"), "x");
  EXPECT_EQ(ini.ReadString("РАЗДЕЛ", "ключ", "-"), "ё");
  ini.WriteString("dB", "pATH", "y");
  EXPECT_EQ(Get(), "[Db]\r\nPath=y\r\n[Раздел]\r\nКлюч=ё\r\n");
}

TEST_F(IniTest, EveryWriteReachesTheFileAtOnce) {
  IniFile a(path_), b(path_);
  a.WriteString("DB", "PATH", "/data/one.gdb");
  EXPECT_EQ(b.ReadString("DB", "PATH", ""), "/data/one.gdb");
  b.WriteInteger("DB", "PATH", 2);
  EXPECT_EQ(a.ReadString("DB", "PATH", ""), "2");  // no stale copy in the first object
  EXPECT_EQ(IniFile(path_).ReadInteger("DB", "PATH", 0), 2);
}

TEST_F(IniTest, AFileReadOnceKeepsOneStateAndTakesItsOwnWrites) {
  Put("[DB]\r\nPATH=one.gdb\r\n");
  IniFile once = IniFile::ReadOnce(path_);
  Put("[DB]\r\nPATH=two.gdb\r\nUSER=x\r\n");
  EXPECT_EQ(once.ReadString("DB", "PATH", ""), "one.gdb");
  EXPECT_EQ(once.ReadString("DB", "USER", "-"), "-");
  once.WriteString("DB", "PASSWORD", "p");  // written into the file as it is now
  EXPECT_EQ(Get(), "[DB]\r\nPATH=two.gdb\r\nUSER=x\r\nPASSWORD=p\r\n");
  EXPECT_EQ(once.ReadString("DB", "PATH", ""), "two.gdb");
  EXPECT_EQ(once.ReadString("DB", "PASSWORD", ""), "p");
  fs::remove(path_);
  EXPECT_EQ(once.ReadString("DB", "PATH", ""), "two.gdb");
  EXPECT_EQ(IniFile::ReadOnce(path_).ReadString("DB", "PATH", "-"), "-");
}

TEST_F(IniTest, OtherLinesAreKeptAsTheyAre) {
  Put("; settings\n[A]\nx = 1 ; not a comment\n  junk line\n\n[B]\nOld=1\n\n\n[C]\nz=3");
  IniFile ini(path_);
  ini.WriteString("B", "New", "2");
  ini.WriteString("A", "X", "5");
  ini.WriteString("C", "w", "4");
  ini.WriteString("D", "k", "v");
  EXPECT_EQ(Get(),
            "; settings\n[A]\nx =5\n  junk line\n\n[B]\nOld=1\nNew=2\n\n\n[C]\nz=3\nw=4\n[D]\nk=v\n");
}

// A rewrite keeps the file's mode, owner and group: root's write into a settings file of a group's
// installation (root:group 0664) leaves it the group's, not root's group's to write.
TEST_F(IniTest, ARewriteKeepsTheFilesModeAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
  Put("[DB]\r\nPATH=\r\n");
  constexpr gid_t kGroup = 65534;
  ASSERT_EQ(::chown(path_.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0664), 0);
  IniFile(path_).WriteString("DB", "PATH", "db/Rovlak.gdb");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(IniTest, MissingFileReadsDefaultsAndIsCreatedWithCrLf) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "K", true));
  EXPECT_FALSE(fs::exists(path_));
  ini.WriteBool("S", "K", true);
  ini.WriteBool("S", "L", false);
  EXPECT_EQ(Get(), "[S]\r\nK=1\r\nL=0\r\n");
  EXPECT_EQ(ini.ReadString("s", "l", ""), "0");
}

// A settings file written anew (one deleted by hand) is the owner's to write, whatever the umask
// lets the group: 0644, as the application folder's files are; a umask that takes more takes it.
TEST_F(IniTest, AFileWrittenAnewIsTheOwnersToWrite) {
  for (const auto& [mask, mode] : {std::pair{mode_t(002), 0644}, {mode_t(0), 0644}, {mode_t(077), 0600}}) {
    SCOPED_TRACE(mask);
    fs::remove(path_);
    const mode_t before = ::umask(mask);
    IniFile(path_).WriteString("S", "K", "v");
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode));
  }
}

TEST_F(IniTest, WriteIntoAMissingFolderThrows) {
  IniFile ini((dir_ / "no" / "Check.ini").string());
  EXPECT_THROW(ini.WriteString("S", "K", "v"), std::runtime_error);
}

TEST_F(IniTest, ByteOrderMarkIsSkippedAndKept) {
  Put("\xEF\xBB\xBF[S]\r\nK=v\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
  ini.WriteString("S", "K", "w");
  EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\r\nK=w\r\n");
}

TEST_F(IniTest, ValuesAreTrimmedAndUnquoted) {
  Put("[S]\r\nA=  a b \t\r\nB=\"q \"\r\nC='x'\r\nD=\r\nE=\"x'\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "A", "-"), "a b");
  EXPECT_EQ(ini.ReadString("S", "B", "-"), "q ");
  EXPECT_EQ(ini.ReadString("S", "C", "-"), "x");
  EXPECT_EQ(ini.ReadString("S", "D", "-"), "");  // present and empty is not missing
  EXPECT_EQ(ini.ReadString("S", "E", "-"), "\"x'");
  EXPECT_EQ(ini.ReadString("T", "A", "-"), "-");
}

TEST_F(IniTest, IntegersAndBooleans) {
  Put("[S]\r\na=12\r\nb= -5 \r\nc=0x1F\r\nd=$10\r\ne=abc\r\nf=\r\ng=99999999999\r\nh=0\r\ni=2\r\n");
  IniFile ini(path_);
  struct Case { const char* key; int expected; };
  for (const Case& c : {Case{"a", 12}, Case{"b", -5}, Case{"c", 31}, Case{"d", 16}, Case{"e", 42},
                        Case{"f", 42}, Case{"g", 42}, Case{"h", 0}, Case{"missing", 42}}) {
    EXPECT_EQ(ini.ReadInteger("S", c.key, 42), c.expected) << c.key;
  }
  EXPECT_FALSE(ini.ReadBool("S", "h", true));
  EXPECT_TRUE(ini.ReadBool("S", "i", false));
  EXPECT_TRUE(ini.ReadBool("S", "e", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("S", "e", false));
}

TEST_F(IniTest, LineBreakInAValueCannotAddLines) {
  IniFile ini(path_);
  ini.WriteString("S", "K", "a\r\n[X]\r\nY=1");
  EXPECT_EQ(ini.ReadString("X", "Y", "none"), "none");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "a  [X]  Y=1");
}

// A FIFO in the settings file's place would block every read for good; it reads as a file that
// cannot be read, and a write does not replace it.
TEST_F(IniTest, FifoReadsAsUnreadableAndIsNeverReplaced) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [this] { return IniFile(path_).ReadString("DB", "PATH", "default"); });
  const bool ended = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!ended) ::close(::open(path_.c_str(), O_WRONLY));  // lets a reader blocked in the open go
  ASSERT_TRUE(ended);
  EXPECT_EQ(read.get(), "default");
  EXPECT_THROW(IniFile(path_).WriteString("DB", "PATH", "x"), std::runtime_error);
  EXPECT_TRUE(fs::is_fifo(path_));

  // A link to a device that never ends.
  fs::remove(path_);
  fs::create_symlink("/dev/zero", path_);
  EXPECT_EQ(IniFile(path_).ReadInteger("DB", "N", 7), 7);
  EXPECT_THROW(IniFile(path_).WriteString("DB", "N", "1"), std::runtime_error);
}

// A settings file that is a link is read and written where it leads, and stays a link; a plain file
// beside it is written in place, by a relative name too.
TEST_F(IniTest, ALinkIsWrittenWhereItLeadsAndAPlainFileInPlace) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "Real.ini", std::ios::binary) << "[DB]\r\nPATH=a\r\n";
  fs::create_symlink("elsewhere/Real.ini", path_);
  IniFile(path_).WriteString("DB", "USER", "u");
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Get(), "[DB]\r\nPATH=a\r\nUSER=u\r\n");

  const std::string plain = (dir_ / "Plain.ini").string();
  IniFile(plain).WriteString("DB", "PATH", "b");
  IniFile(plain).WriteString("DB", "PATH", "c");
  EXPECT_EQ(IniFile(plain).ReadString("DB", "PATH", ""), "c");
  const std::string before = fs::current_path();
  fs::current_path(dir_);
  IniFile("Plain.ini").WriteString("DB", "USER", "v");
  fs::current_path(before);
  EXPECT_EQ(IniFile(plain).ReadString("DB", "USER", ""), "v");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Check.ini", "Plain.ini", "elsewhere"}));
}

// Writers of one file in several processes (or several copies of this layer in one process: the
// program, its window and the library each write Check.ini) lose no update of each other's.
TEST_F(IniTest, WritersInSeveralProcessesLoseNoUpdate) {
  constexpr int kWriters = 4, kKeys = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int k = 0; k < kKeys; ++k) IniFile(path_).WriteInteger("W" + std::to_string(w), "K" + std::to_string(k), k);
      std::_Exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) missing += IniFile(path_).ReadInteger("W" + std::to_string(w), "K" + std::to_string(k), -1) != k;
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
