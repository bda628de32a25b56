/*
 * Hands out one shared FileSystem, built on the first call.
 */
#include "platform/file_system.hpp"

FileSystem& SystemFiles() {
  static FileSystem files;
  return files;
}
