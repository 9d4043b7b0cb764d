// A temporary file that takes the large change sets of an edit history out of memory: appended
// to, read back by offset, emptied when the history is. It is unlinked from the start, so it
// vanishes with the process; nothing of it is part of the database.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace kest::platform::data {

class SpillFile {
 public:
  // Appends n bytes; the offset they start at, or -1 when the file cannot be made or written.
  int64_t Append(const void* data, size_t n);
  // Reads n bytes at offset; false when they cannot be read.
  bool Read(int64_t offset, void* out, size_t n) const;
  // Forgets everything written.
  void Clear() noexcept;

 private:
  struct Close {
    void operator()(FILE* f) const noexcept { (void)std::fclose(f); }
  };
  std::unique_ptr<FILE, Close> file_;
  int64_t end_ = 0;
};

}  // namespace kest::platform::data
