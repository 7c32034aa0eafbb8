#pragma once
// A fresh temporary folder per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "engine/core/file_util.h"
#include "support/temp_dir.h"

namespace ash::test {

using ashtest::TempDir;

}  // namespace ash::test
