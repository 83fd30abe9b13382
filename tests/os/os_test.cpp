#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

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
  const std::string log = P("CheckErr.log");
  EXPECT_TRUE(AppendLine(log, "Ошибка ёж"));
  EXPECT_TRUE(AppendLine(log, "a≠b"));
  EXPECT_EQ(ReadFileBytes(log), "Ошибка ёж\na≠b\n");
  EXPECT_FALSE(AppendLine(P("missing/CheckErr.log"), "x"));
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
      NewFile file(dir + "/taken.txt");
      Cp1251Writer writer(file);
      writer.Write("новый\n");
      writer.Close();
      const std::vector<std::string> before = ListDirectory(dir);
      ASSERT_EQ(before.size(), named ? 2u : 1u);
      if (named) {
        EXPECT_TRUE(before[0].starts_with(".taken.txt.") && before[0].ends_with(".tmp")) << before[0];
      }
      EXPECT_FALSE(file.Name(dir + "/taken.txt"));
      EXPECT_EQ(ReadFileBytes(dir + "/taken.txt"), "old");
      EXPECT_TRUE(file.Name(dir + "/taken-2.txt"));
      EXPECT_TRUE(file.Name(dir + "/taken-3.txt"));  // a named file moves
      EXPECT_EQ(file.Named(), dir + "/taken-3.txt");
    }
    EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
    EXPECT_EQ(ReadFileBytes(dir + "/taken-3.txt"), "\xED\xEE\xE2\xFB\xE9\r\n");
    {
      NewFile never(dir + "/never.txt");
      Cp1251Writer writer(never);
      writer.Write("x");
      writer.Close();
    }
    EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"taken-3.txt", "taken.txt"}));
    try {
      NewFile nowhere(dir + "/missing/out.txt");
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Не удалось создать файл " + dir + "/missing/out.txt: нет такого файла или папки");
    }
  }
  UseNamedTempFilesForTesting(false);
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
