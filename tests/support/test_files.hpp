// Files for the tests, the same on every platform: read and write a whole file, and a fresh
// folder that goes away with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

// `text` with every LF made CR LF, as the tool writes lines.
inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A guide of one channel, a.tv, whose first programme holds a description of `mib` MiB in lines
// of a KiB, and a second programme after it.
inline std::string GuideWithALongDescription(int mib) {
  std::string guide =
      "<?xml version=\"1.0\"?>\n<tv>\n  <channel id=\"a.tv\"><display-name>A</display-name>"
      "</channel>\n  <programme start=\"20270101000000 +0000\" channel=\"a.tv\">\n"
      "    <title>Big</title>\n    <desc>";
  for (int line = 0; line < mib * 1024; ++line) guide += std::string(1023, 'x') + "\n";
  return guide +
         "</desc>\n  </programme>\n  <programme start=\"20270101010000 +0000\" channel=\"a.tv\">\n"
         "    <title>After</title>\n    <desc>d</desc>\n  </programme>\n</tv>\n";
}

// A fresh, empty folder under the system's temporary folder, removed when the object goes.
class TestFolder {
 public:
  TestFolder() {
    static int count = 0;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("tunemender-files-" + std::to_string(std::random_device{}()) + "-" +
               std::to_string(++count));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Every file in the folder: name -> contents.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
  }

 private:
  std::filesystem::path path_;
};
