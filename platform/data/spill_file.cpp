/*
 * Appends runs of bytes to a temporary file made on first use and reads them back by offset, with
 * end_ marking where the next run goes.
 */
#include "data/spill_file.h"

#include <unistd.h>

namespace kest::platform::data {

int64_t SpillFile::Append(const void* data, size_t n) {
  if (!file_) file_.reset(std::tmpfile());
  if (!file_) return -1;
  const int64_t at = end_;
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    // pwrite may take fewer bytes than asked, hence the loop. end_ moves only after the last byte,
    // so a failed append's space is reused.
    const ssize_t w =
        pwrite(fileno(file_.get()), p + done, n - done, static_cast<off_t>(at + done));
    if (w <= 0) return -1;
    done += static_cast<size_t>(w);
  }
  end_ += static_cast<int64_t>(n);
  return at;
}

bool SpillFile::Read(int64_t offset, void* out, size_t n) const {
  if (!file_) return n == 0;
  auto* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    const ssize_t r =
        pread(fileno(file_.get()), p + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void SpillFile::Clear() noexcept {
  if (file_) (void)ftruncate(fileno(file_.get()), 0);
  end_ = 0;
}

}  // namespace kest::platform::data
