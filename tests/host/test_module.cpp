// A stand-in module library: its entry appends the five arguments it was given, one line per
// call, to the file that TC_TEST_RECORD names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) bool
外部接口_统一调用接口(int database, std::intptr_t parent, const char *user, bool embed,
                    const char *caption) {
  const char *path = std::getenv("TC_TEST_RECORD");
  if (!path)
    return false;
  std::FILE *f = std::fopen(path, "a");
  if (!f)
    return false;
  std::fprintf(f, "%d|%lld|%s|%d|%s\n", database, static_cast<long long>(parent),
               user ? user : "(null)", embed ? 1 : 0, caption ? caption : "(null)");
  std::fclose(f);
  return true;
}
