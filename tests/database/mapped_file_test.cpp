// MappedFile: what each kind of path gives, and a mapping that moves or is replaced
// lets go of exactly what it held.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "database/common/mapped_file.h"
#include "program.h"

using Trovik::Common::MappedFile;
using Trovik::Common::map_file;

namespace {

TEST(MappedFile, EachKindOfPathGivesItsFaultAndReason) {
  dbtest::Folder f;
  f.put("games.trovik", "abcdef");
  f.put("empty", "");
  ASSERT_EQ(::mkdir((f.path + "/folder").c_str(), 0755), 0);
  // A plain open of a FIFO for reading waits for a writer, and none comes here, so map() has to
  // report the fault without waiting or the test would hang.
  ASSERT_EQ(::mkfifo((f.path + "/fifo").c_str(), 0644), 0);  // never opened for writing
  const struct {
    const char* name;
    MappedFile::Fault fault;
    const char* reason;  // on failure
    std::string bytes;   // on success
  } cases[] = {
      {"games.trovik", MappedFile::NONE, "", "abcdef"},
      {"empty", MappedFile::NONE, "", ""},
      {"missing", MappedFile::NOT_OPENED, "No such file or directory", ""},
      {"folder", MappedFile::DIRECTORY, "Is a directory", ""},
      {"fifo", MappedFile::NOT_REGULAR, "not a regular file", ""},
  };
  for (const auto& c : cases) {
    MappedFile file;
    std::string reason;
    EXPECT_EQ(file.map((f.path + "/" + c.name).c_str(), reason), c.fault) << c.name;
    if (c.fault == MappedFile::NONE) {
      // mmap() refuses a length of zero, so the empty file is the case to watch: it must still
      // give a pointer that is not null, with size 0.
      EXPECT_NE(file.bytes(), nullptr) << c.name;  // null is kept for "no file"
      // The length is passed because mapped bytes have no terminating NUL.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes()), file.size()), c.bytes);
    } else {
      EXPECT_EQ(reason, c.reason) << c.name;
      EXPECT_EQ(file.bytes(), nullptr) << c.name;
      EXPECT_EQ(file.size(), 0u) << c.name;
    }
  }
}

TEST(MappedFile, MapFileNamesThePathInItsMessage) {
  dbtest::Folder f;
  MappedFile file;
  const std::string path = f.path + "/missing.pgn";
  EXPECT_EQ(map_file(path.c_str(), file),
            "Could not mmap() " + path + ": No such file or directory");
  // The object that just failed is used again; an empty message means success.
  f.put("games.pgn", "1. e4 *");
  EXPECT_EQ(map_file((f.path + "/games.pgn").c_str(), file), "");
  EXPECT_EQ(file.size(), 7u);
}

TEST(MappedFile, AMoveHandsTheMappingOverAndAFailedMapLetsTheOldOneGo) {
  dbtest::Folder f;
  f.put("a", "first");
  f.put("b", "second file");
  std::string reason;
  MappedFile a;
  ASSERT_EQ(a.map((f.path + "/a").c_str(), reason), MappedFile::NONE);
  // The address is kept to show that the move hands over the same mapping and does not map the
  // file anew.
  const std::uint8_t* held = a.bytes();
  MappedFile moved(std::move(a));
  // The source must be left empty, or both objects would unmap the same memory.
  EXPECT_EQ(a.bytes(), nullptr);
  EXPECT_EQ(moved.bytes(), held);
  EXPECT_EQ(std::memcmp(moved.bytes(), "first", 5), 0);

  MappedFile b;
  ASSERT_EQ(b.map((f.path + "/b").c_str(), reason), MappedFile::NONE);
  moved = std::move(b);  // the first file's mapping is let go
  EXPECT_EQ(moved.size(), 11u);
  EXPECT_EQ(std::memcmp(moved.bytes(), "second file", 11), 0);

  // The object still holds the second file here. A failed map() must drop it, so that a caller
  // never reads the old file's bytes under the new path.
  EXPECT_EQ(moved.map((f.path + "/none").c_str(), reason), MappedFile::NOT_OPENED);
  EXPECT_EQ(moved.bytes(), nullptr);
  EXPECT_EQ(moved.size(), 0u);
}

}  // namespace
