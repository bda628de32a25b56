// The zip codec (libzip): a guide in a zip archive of one file, read by the archive's path, since
// a zip's directory stands at its end. Reading only; the tool never writes zip.

#include <zip.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "codecs/codec.hpp"

namespace {

Status Corrupt() {
  return Status::Failed(Step::Decompress, 0);
}

// The text of the archive's one file. Owns the archive.
class ZipSource : public ByteSource {
 public:
  ZipSource(zip_t* archive, zip_file_t* file) : archive_(archive), file_(file) {}
  ~ZipSource() override {
    if (file_ != nullptr) zip_fclose(file_);
    zip_discard(archive_);
  }
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  Status Read(char* buffer, size_t capacity, size_t& got) override {
    got = 0;
    // A damaged entry (a bad CRC, truncated data) makes zip_fread fail: never the end.
    const zip_int64_t n = zip_fread(file_, buffer, capacity);
    if (n < 0) return Corrupt();
    got = static_cast<size_t>(n);
    return Status::Ok();
  }

 private:
  zip_t* archive_;
  zip_file_t* file_;
};

}  // namespace

ArchiveOpen OpenZipGuide(const std::string& path) {
  ArchiveOpen open;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    open.failure = error == ZIP_ER_MEMORY ? Status::Failed(Step::Decompress, ENOMEM) : Corrupt();
    return open;
  }
  // Folders are entries of their own, named with a '/' at the end: only files count.
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  zip_int64_t files = 0;
  zip_uint64_t guide = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) {
      zip_discard(archive);
      open.failure = Corrupt();
      return open;
    }
    const std::string_view view(name);
    if (!view.empty() && view.back() == '/') continue;
    ++files;
    guide = static_cast<zip_uint64_t>(i);
  }
  if (files != 1) {
    zip_discard(archive);
    open.refusal = "is a zip archive of " +
                   (files == 0 ? std::string("no file") : std::to_string(files) + " files") +
                   "; this tool reads one guide from a zip";
    return open;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, guide, 0, &stat) != 0) {
    zip_discard(archive);
    open.failure = Corrupt();
    return open;
  }
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
    zip_discard(archive);
    open.refusal = "is an encrypted zip archive, which this tool cannot read";
    return open;
  }
  zip_file_t* file = zip_fopen_index(archive, guide, 0);
  if (file == nullptr) {
    zip_discard(archive);
    open.failure = Corrupt();
    return open;
  }
  open.source = std::make_unique<ZipSource>(archive, file);
  return open;
}
