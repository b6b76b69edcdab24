#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "support/headless_run_core.h"

namespace tarvo::toolkit {

// In a GoogleTest program an undocumented event fails the test that ran it.
inline const bool kUndocumentedEventsFailTheTest = [] {
  HeadlessRun::ReportUndocumented() = [](std::string_view word) {
    ADD_FAILURE() << "the program traced \"" << word << "\", which docs/headless.md does not list";
  };
  return true;
}();

}  // namespace tarvo::toolkit
