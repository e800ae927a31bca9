#pragma once
// Where the layer looks at the running system. Tests point these at a folder
// of their own holding a made-up sysfs tree, device nodes and mount table.

#include <string>

namespace kelvara::platform {

struct SystemPaths {
  std::string SysRoot = "/sys";  // block devices are listed under SysRoot/class/block
  std::string DevRoot = "/dev";  // device nodes, by the names sysfs gives them
  std::string MountInfo = "/proc/self/mountinfo";
};

}  // namespace kelvara::platform
