#include "grid/kernels.h"

namespace {
const KernelPath& widest_runnable_path() {
  const std::span<const KernelPath> paths = compiled_kernel_paths();
  for (auto path = paths.rbegin(); path != paths.rend(); ++path)
    if (path->runs_here()) return *path;
  return paths.front();  // the portable path runs on every processor the build targets
}
}  // namespace

const KernelPath& active_kernel_path() {
  static const KernelPath& chosen = widest_runnable_path();
  return chosen;
}

const char* active_kernel_path_name() { return active_kernel_path().name; }
