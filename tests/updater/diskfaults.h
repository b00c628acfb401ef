#pragma once
// A disk that fills up at one chosen step: the updater's own calls of fsync, close, renameat and
// mkdirat go through this test program's wrappers (linked with --wrap), which fail the step a test
// names with the error it names and pass every other call on unchanged.
#include <QString>
#include <functional>

namespace tc::updater::fixture {

enum class DiskStep { Fsync, Close, Rename, MakeFolder };

// Asked before each such call with the step and the path it works on (for a descriptor, what it
// names; for a rename, where the file goes): an errno to fail it with, or 0 to let it run.
using DiskFault = std::function<int(DiskStep step, const QString &path)>;

// Installs fault for as long as the object lives.
class FailingDisk {
public:
  explicit FailingDisk(DiskFault fault);
  ~FailingDisk();
  FailingDisk(const FailingDisk &) = delete;
  FailingDisk &operator=(const FailingDisk &) = delete;
  // How many calls were failed.
  int failed() const;
};

} // namespace tc::updater::fixture
