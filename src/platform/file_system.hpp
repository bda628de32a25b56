// The file steps of a run, as one interface the guide files go through: by default the
// platform's own calls. A test derives from it to make any step fail on demand, so the logic of
// in-place runs and replacements is tested in-process on every platform. One virtual call a
// step or a block, never one a line.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool IsExistingFile(const std::string& path) { return ::IsExistingFile(path); }
  virtual bool IsSameFile(const std::string& a, const std::string& b) { return ::IsSameFile(a, b); }
  virtual Status OpenToRead(const std::string& path, Step open, Step inspect, OpenedFile& file) {
    return ::OpenToRead(path, open, inspect, file);
  }
  virtual Status InspectStandardInput(OpenedFile& file) { return ::InspectStandardInput(file); }
  virtual bool IsStandardOutput(const std::string& path) { return ::IsStandardOutput(path); }
  virtual PathKind KindOf(const std::string& path) { return ::KindOf(path); }
  virtual std::string ResolveLinks(const std::string& path) { return ::ResolveLinks(path); }
  virtual Status MayWrite(const std::string& path) { return ::MayWrite(path); }
  virtual FileAttributes AttributesFor(const std::string& path) { return ::AttributesFor(path); }
  virtual Status CreateOutput(const std::string& path, const OpenedFile& input,
                              FileHandle& output) {
    return ::CreateOutput(path, input, output);
  }
  virtual Status CreateTemporary(const std::string& path, const OpenedFile& input,
                                 FileHandle& output, FileHandle& lock, Temporary& result) {
    return ::CreateTemporary(path, input, output, lock, result);
  }
  virtual void ReserveRoom(FileHandle file, uint64_t offset, uint64_t length) {
    ::ReserveRoom(file, offset, length);
  }
  virtual void RemoveTemporary(const std::string& path, FileHandle output, FileHandle lock) {
    ::RemoveTemporary(path, output, lock);
  }
  virtual Status Read(FileHandle file, char* buffer, size_t capacity, size_t& got, Step step) {
    return ReadBytes(file, buffer, capacity, got, step);
  }
  virtual Status ReadAt(FileHandle file, uint64_t offset, char* buffer, size_t capacity,
                        size_t& got, Step step) {
    return ReadBytesAt(file, offset, buffer, capacity, got, step);
  }
  virtual Status Write(FileHandle file, std::string_view bytes, Step step) {
    return WriteBytes(file, bytes, step);
  }
  virtual Status WriteGathered(FileHandle file, std::span<const std::string_view> parts,
                               Step step) {
    return ::WriteGathered(file, parts, step);
  }
  virtual Status Close(FileHandle file, Step step) { return CloseFile(file, step); }
  virtual Status CommitOutput(FileHandle output, bool temporary, bool durable,
                              const FileAttributes& attributes) {
    return ::CommitOutput(output, temporary, durable, attributes);
  }
  virtual Status RenameOver(const std::string& temporary, const std::string& target, bool durable,
                            FileHandle lock) {
    return ::RenameOver(temporary, target, durable, lock);
  }
};

// The platform's file system, for the real run.
FileSystem& SystemFiles();
