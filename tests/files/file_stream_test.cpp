// The file sink's reservations: none for a file without one, and for a temporary file, room
// reserved ahead of the writes once they pass what was reserved, from where that ended; the file
// source of a regular file, read at offsets alone.
#include "files/file_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_stream.hpp"
#include "support/test_files.hpp"

namespace {

// Records the reservations and the bytes written, and touches no file.
class RecordingFiles : public FileSystem {
 public:
  Status Write(FileHandle, std::string_view bytes, Step) override {
    written += bytes.size();
    return Status::Ok();
  }
  Status WriteGathered(FileHandle, std::span<const std::string_view> parts, Step) override {
    for (const std::string_view part : parts) written += part.size();
    return Status::Ok();
  }
  void ReserveRoom(FileHandle, uint64_t offset, uint64_t length) override {
    reserved.push_back({offset, length, written});
  }
  struct Reservation {
    uint64_t offset, length, written_before;
    bool operator==(const Reservation&) const = default;
  };
  std::vector<Reservation> reserved;
  uint64_t written = 0;
};

constexpr uint64_t kMiB = 1 << 20;

TEST(FileSink, ReservesRoomAheadOfWritesThatPassTheReservation) {
  RecordingFiles files;
  FileSink sink(files, kNoFile, Step::WriteOutput, 300 * kMiB);
  const std::string block(kMiB, 'x');
  const std::vector<std::string_view> parts = {block, block};
  for (int i = 0; i < 299; ++i) ASSERT_TRUE(sink.Write(block).ok());
  EXPECT_TRUE(files.reserved.empty()) << "within the room reserved";
  ASSERT_TRUE(sink.WriteGathered(parts).ok());  // to 301 MiB: past it
  ASSERT_EQ(files.reserved.size(), 1u);
  // From where the room ended to a quarter past what is written, before the write goes out.
  const uint64_t end = 301 * kMiB + 301 * kMiB / 4;
  EXPECT_EQ(files.reserved[0],
            (RecordingFiles::Reservation{300 * kMiB, end - 300 * kMiB, 299 * kMiB}));
  while (files.written + kMiB <= end) ASSERT_TRUE(sink.Write(block).ok());
  EXPECT_EQ(files.reserved.size(), 1u) << "within the room reserved";
  ASSERT_TRUE(sink.Write(block).ok());
  ASSERT_EQ(files.reserved.size(), 2u);
  EXPECT_EQ(files.reserved[1].offset, end);
}

TEST(FileSink, ReservesAtLeast64MiBAndNothingForAFileWithoutAReservation) {
  RecordingFiles files;
  FileSink small(files, kNoFile, Step::WriteOutput, 0);
  ASSERT_TRUE(small.Write("guide").ok());
  ASSERT_EQ(files.reserved.size(), 1u);
  EXPECT_EQ(files.reserved[0], (RecordingFiles::Reservation{0, 5 + 64 * kMiB, 0}));
  RecordingFiles other;
  FileSink none(other, kNoFile, Step::WriteOutput);
  ASSERT_TRUE(none.Write(std::string(2 * kMiB, 'x')).ok());
  EXPECT_TRUE(other.reserved.empty());
}

}  // namespace

// A regular file is read at offsets alone: Read goes on from where the last Read ended, whatever
// was read at offsets meanwhile, and both count in the progress line, which a run shows without
// leaving the reads at offsets.
TEST(FileSource, AFileReadAtOffsetsReadsOnInTurnWhereItStoodAndCountsBoth) {
  TestFolder folder;
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += std::to_string(i) + ",";
  WriteFile(folder / "guide.xml", bytes);
  FileSystem files;
  OpenedFile file;
  ASSERT_TRUE(
      files.OpenToRead(folder / "guide.xml", Step::OpenInput, Step::InspectInput, file).ok());
  StringSink terminal;
  Progress progress(terminal, bytes.size());
  FileSource source(files, file.handle, Step::ReadInput, &progress, true);
  EXPECT_TRUE(source.ReadsAt()) << "with the progress shown too";
  std::string read(100, '\0'), at(100, '\0');
  size_t got = 0;
  ASSERT_TRUE(source.Read(read.data(), 100, got).ok());
  EXPECT_EQ(read.substr(0, got), bytes.substr(0, got));
  ASSERT_TRUE(source.ReadAt(5000, at.data(), 100, got).ok());
  EXPECT_EQ(at.substr(0, got), bytes.substr(5000, 100));
  ASSERT_TRUE(source.Read(read.data(), 100, got).ok());
  EXPECT_EQ(read.substr(0, got), bytes.substr(100, 100)) << "on from where Read stood";
  ASSERT_TRUE(files.Close(file.handle, Step::CloseInput).ok());
}
