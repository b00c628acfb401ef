// A fuzz target as a plain program: it runs the target's entry once on every file of the folders
// (or on the files) it is given, in name order, so that every build compiles, links and runs each
// target on its seeds. It fails when a path given is missing or no regular file, when a folder
// given holds no seed (a seed is a regular file with bytes whose name does not start with a dot:
// an empty file or a .gitkeep only keeps a folder in git, and a subfolder, FIFO or dangling link is
// none), and when a seed cannot be read; otherwise a replay that runs nothing would pass. A target
// that finds a fault in a seed stops the program itself (trap, abort or sanitizer report).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// The seeds of one folder, or the one file given; false with a message naming what is wrong.
bool seedsOf(const char *arg, std::vector<fs::path> *seeds) {
  std::error_code ec;
  const fs::file_status st = fs::status(arg, ec);
  if (ec || !fs::exists(st)) {
    std::fprintf(stderr, "cannot read %s: %s\n", arg, ec ? ec.message().c_str() : "no such file or folder");
    return false;
  }
  if (fs::is_regular_file(st)) {
    seeds->emplace_back(arg);
    return true;
  }
  if (!fs::is_directory(st)) {
    std::fprintf(stderr, "%s is neither a seed file nor a folder of them\n", arg);
    return false;
  }
  bool any = false;
  fs::directory_iterator it(arg, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path &p = it->path();
    std::error_code kind;
    if (p.filename().string().starts_with('.') || !it->is_regular_file(kind))
      continue;
    const auto size = it->file_size(kind);
    if (kind)
      continue;
    seeds->push_back(p);
    any = any || size > 0;
  }
  if (ec) {
    std::fprintf(stderr, "cannot read %s: %s\n", arg, ec.message().c_str());
    return false;
  }
  if (!any) {
    std::fprintf(stderr, "%s holds no seed file\n", arg);
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> seeds;
  for (int i = 1; i < argc; ++i)
    if (!seedsOf(argv[i], &seeds))
      return 1;
  std::sort(seeds.begin(), seeds.end());
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files given\n");
    return 1;
  }
  for (const fs::path &seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "cannot read %s\n", seed.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s (%zu bytes)\n", seed.c_str(), bytes.size());
    // A copy of its own, as libFuzzer gives, so that a read past the end is a read past the end.
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::fprintf(stderr, "replayed %zu seed files\n", seeds.size());
  return 0;
}
