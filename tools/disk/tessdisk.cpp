// tessdisk: turns a folder into a FlashDisk image file for the adapter and lists what it
// took in dir.txt in the current directory.
//
// Firmhand judges a run by whether the image file exists afterwards, so an image is only
// ever left behind when every entry of the folder went into it: any entry that had to be
// skipped, or a full image, ends the run with exit code 1 and no file at the output path.
// The image is written beside its target under a temporary name and renamed into place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/disk/flashdisk_error.h"
#include "tools/disk/flashdisk_format.h"
#include "tools/disk/flashdisk_writer.h"
#include "tools/disk/tessdisk_command_line.h"

namespace {

using flashdisk::DiskCommandLine;
using flashdisk::DiskOptions;
using flashdisk::Edition;

constexpr std::size_t kCopyBufferSize = 32768;
constexpr std::size_t kWritePiece = 1 << 20;
constexpr int kIndentPerLevel = 4;
constexpr int kProcessingPathWidth = 79;

void print_error(const std::string& what, const char* text) {
  std::fflush(stdout);  // keeps the order of both streams when they share one pipe
  std::fprintf(stderr, "%s: %s\n", what.c_str(), text);
}

// Reads until the buffer is full or the file ends; -1 on a read error.
ssize_t read_full(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// In pieces: one 32 MB write was measured at over ten times the time of the same bytes
// written 1 MB at a time.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, std::min(size, kWritePiece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Puts data at path in one step: written to a new file beside it, then renamed over it,
// so that the path never holds a partial image. Leaves errno set on failure.
bool replace_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = write_all(fd, data, size) && ::fchmod(fd, 0666 & ~mask) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int err = errno;
    ::unlink(temp.c_str());
    errno = err;
  }
  return ok;
}

class DiskBuilder {
 public:
  DiskBuilder(const DiskOptions& options, Edition edition)
      : options_(options), writer_(edition, options.order), copy_buffer_(kCopyBufferSize) {}

  int run();

 private:
  bool walk_directory(const std::string& image_dir, int depth);
  bool take_folder(const std::string& host_path, const std::string& image_path);
  void import_file(const std::string& host_path, const std::string& image_path);
  void skip_entry(const std::string& what, const char* reason);
  void note_no_space(const std::string& image_path);
  void note_writer_failure(const std::string& image_path);
  int discard_output();

  const DiskOptions& options_;
  flashdisk::FlashDiskWriter writer_;
  std::vector<std::uint8_t> copy_buffer_;
  std::FILE* listing_ = nullptr;
  int files_ = 0;
  unsigned long bytes_ = 0;
  int skipped_ = 0;
  bool full_ = false;
};

void DiskBuilder::skip_entry(const std::string& what, const char* reason) {
  print_error(what, reason);
  ++skipped_;
}

void DiskBuilder::note_no_space(const std::string& image_path) {
  print_error(image_path, flashdisk::error_text(flashdisk::kNoSpace));
  full_ = true;
}

void DiskBuilder::note_writer_failure(const std::string& image_path) {
  if (writer_.error() == flashdisk::kNoSpace) {
    note_no_space(image_path);
  } else {
    skip_entry(image_path, flashdisk::error_text(writer_.error()));
  }
}

// A failed run must not leave an image behind, not even one from an earlier run that a
// caller checking for the file would take for this run's result.
int DiskBuilder::discard_output() {
  ::unlink(options_.output.c_str());
  return 1;
}

// An entry whose modification time cannot be read gets the time of the run.
flashdisk::EntryTime entry_time(const std::string& host_path) {
  if (std::optional<flashdisk::EntryTime> when = flashdisk::file_date_time(host_path)) return *when;
  return flashdisk::current_date_time();
}

bool DiskBuilder::take_folder(const std::string& host_path, const std::string& image_path) {
  const flashdisk::EntryTime when = entry_time(host_path);
  if (writer_.create_image_dir(image_path, 0, when) == 0) return true;
  note_writer_failure(image_path);
  return false;
}

void DiskBuilder::import_file(const std::string& host_path, const std::string& image_path) {
  const flashdisk::EntryTime when = entry_time(host_path);
  // O_NONBLOCK: an entry swapped for a FIFO since it was listed must not hang the run.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    skip_entry(host_path, std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    skip_entry(host_path, "Not a regular file or folder");
    ::close(fd);
    return;
  }
  std::optional<flashdisk::FlashDiskFile> file = writer_.create_file(image_path, when);
  if (!file) {
    ::close(fd);
    note_writer_failure(image_path);
    return;
  }
  for (;;) {
    const ssize_t got = read_full(fd, copy_buffer_.data(), copy_buffer_.size());
    if (got < 0) {
      skip_entry(host_path, std::strerror(errno));
      break;
    }
    const auto length = static_cast<std::size_t>(got);
    if (writer_.image_write_file(copy_buffer_.data(), 1, length, *file) < length) {
      note_no_space(image_path);
      break;
    }
    if (length < copy_buffer_.size()) break;
  }
  ::close(fd);
}

// Depth-first and pre-order, entries in byte order of their names. Returns false when a
// folder cannot be listed, which ends the run.
bool DiskBuilder::walk_directory(const std::string& image_dir, int depth) {
  const bool root = image_dir == "/";
  const std::string host_folder = options_.input + image_dir;
  const std::string host_dir = root ? host_folder : host_folder + "/";
  const std::string image_prefix = root ? image_dir : image_dir + "/";

  // Links below the input folder are never followed, not even one swapped in after
  // listing (hence the folder's path without a trailing '/', which would follow it).
  const int fd =
      ::open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 0 ? O_NOFOLLOW : 0));
  DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
  if (listing == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    std::printf("%s\n", std::strerror(err));
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* d = ::readdir(listing)) names.emplace_back(d->d_name);
  const int listing_error = errno;
  ::closedir(listing);
  if (listing_error != 0) {
    std::printf("%s\n", std::strerror(listing_error));
    return false;
  }
  std::sort(names.begin(), names.end());

  int index = 0;
  for (const std::string& name : names) {
    if (name.front() == '.') continue;  // ".", ".." and hidden entries
    const std::string host_path = host_dir + name;
    const std::string image_path = image_prefix + name;
    struct stat st {};
    if (::lstat(host_path.c_str(), &st) != 0) {
      skip_entry(host_path, std::strerror(errno));
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      skip_entry(host_path, "Symbolic link, not followed");
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      skip_entry(host_path, "Not a regular file or folder");
      continue;
    }
    if (name.find('\\') != std::string::npos) {
      skip_entry(host_path, "Name holds '\\', which the image would take for '/'");
      continue;
    }

    std::fprintf(listing_, "%*s%d: %s", depth * kIndentPerLevel, "", index, name.c_str());
    if (S_ISDIR(st.st_mode)) {
      std::fputs(", <SUBDIR>\n", listing_);
      if (take_folder(host_path, image_path) && !walk_directory(image_path, depth + 1)) return false;
    } else {
      std::printf("Processing file: %.*s\n", kProcessingPathWidth, image_path.c_str());
      import_file(host_path, image_path);
      ++files_;
      bytes_ += static_cast<unsigned long>(st.st_size);
      std::fprintf(listing_, ", FILE (len=%lu, path=%s)\n", static_cast<unsigned long>(st.st_size),
                   image_path.c_str());
    }
    std::fflush(listing_);
    ++index;
    if (full_) break;
  }
  return true;
}

int DiskBuilder::run() {
  writer_.init_image(static_cast<std::uint32_t>(options_.size_kb) * 1024);

  if (!options_.empty) {
    listing_ = std::fopen("dir.txt", "w");
    if (listing_ == nullptr) {
      std::fflush(stdout);
      std::fputs("\nERROR: cannot open file 'dir.txt'.\n", stderr);
      return discard_output();
    }
    std::fputs("Current directory structure:\n", listing_);
    std::fflush(listing_);
    const bool listed = walk_directory("/", 0);
    std::fclose(listing_);
    if (!listed) return discard_output();
    if (full_) std::printf("Error: FlashDisk full!\n");
  }

  const int errors = skipped_ + (full_ ? 1 : 0);
  if (errors == 0) {
    const std::span<const std::uint8_t> image = writer_.image();
    const std::size_t length = options_.compact ? writer_.compact_size() : image.size();
    if (!replace_file(options_.output, image.data(), length)) {
      print_error(options_.output, std::strerror(errno));
      return discard_output();
    }
  }

  if (!options_.empty) {
    std::printf("Total number of files processed: %d\n", files_);
    std::printf("Total number of bytes processed: %lu\n", bytes_);
  }
  std::printf("Total number of errors: %d\n", errors);
  if (errors != 0) {
    std::printf("Error: image file %s not written\n", options_.output.c_str());
    return discard_output();
  }
  return 0;
}

int builder_main(int argc, char** argv) {
  const DiskCommandLine line = flashdisk::read_disk_command_line(argc, argv);
  std::printf("%s FlashDisk Builder, version 3.0.7\n", line.edition == Edition::quadra ? "Quadra" : "Tessera");

  switch (line.problem) {
    case DiskCommandLine::Problem::argument_count:
      std::fflush(stdout);
      std::fputs("\nERROR: invalid number of arguments\n", stderr);
      std::printf(
          "Usage: %sTessDisk <size in kb> <input directory | EMPTY> <output file> [LITTLE_ENDIAN] [COMPACT]\n",
          line.edition == Edition::quadra ? "Q" : "");
      return 1;
    case DiskCommandLine::Problem::size:
      std::printf("Size \"%s\" incorrect; valid values are 2...32768!\n", line.size_text.c_str());
      return 1;
    case DiskCommandLine::Problem::none:
      break;
  }
  DiskBuilder builder(line.options, line.edition);
  return builder.run();
}

}  // namespace

int main(int argc, char** argv) { return builder_main(argc, argv); }
