// Runs saved inputs through a fuzz target's entry function without libFuzzer,
// so that the fuzz corpora replay in the ordinary test suite.
//
//   <target>_replay PATH...
//
// Each PATH is a file or a directory; a directory contributes its regular
// files in name order (not its subdirectories). The name of each input is
// printed and flushed before it runs, so that a crash or a sanitizer report
// names the input that caused it. Each input is handed over in a buffer of
// exactly its size, so a read past its end is an AddressSanitizer finding as
// under libFuzzer.
//
// Exit status: 0 when every input ran; 1 when a path cannot be read or no
// input was found (an empty corpus would otherwise pass unnoticed). A fault
// in the target ends the process by its own means (abort, sanitizer).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs named by one argument, in name order; nullopt (after a message)
// when the path cannot be read.
std::optional<std::vector<fs::path>> inputs_of(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    if (!fs::is_regular_file(path, ec)) {
      std::fprintf(stderr, "replay: %s is neither a file nor a directory\n", path.c_str());
      return std::nullopt;
    }
    return std::vector<fs::path>{path};
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    std::fprintf(stderr, "replay: cannot list %s: %s\n", path.c_str(), ec.message().c_str());
    return std::nullopt;
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<std::vector<char>> read_input(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes;
  if (in.is_open())
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH...   (files, or directories of files)\n", argv[0]);
    return 1;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    auto files = inputs_of(argv[i]);
    if (!files) return 1;
    for (const fs::path& file : *files) {
      auto bytes = read_input(file);
      if (!bytes) return 1;
      std::printf("replaying %s (%zu bytes)\n", file.c_str(), bytes->size());
      std::fflush(stdout);
      // Exactly the input's size, never a larger buffer that would hide an
      // overread; new[0] still gives a valid pointer for an empty input.
      const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes->size()]);
      std::copy(bytes->begin(), bytes->end(), data.get());
      LLVMFuzzerTestOneInput(data.get(), bytes->size());
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "replay: no input found\n");
    return 1;
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
