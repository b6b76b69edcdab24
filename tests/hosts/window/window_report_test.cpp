#include "hosts/window/window_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace tarvo {
namespace {

// Two ends of a pipe (no terminal) and a pseudo-terminal, as a desktop menu
// and a terminal would give them.
class ReportBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(terminal_), 0);
    ASSERT_EQ(unlockpt(terminal_), 0);
    other_end_ = open(ptsname(terminal_), O_RDWR | O_NOCTTY);
    ASSERT_GE(other_end_, 0);
  }
  void TearDown() override {
    for (int fd : {pipe_[0], pipe_[1], terminal_, other_end_}) {
      if (fd >= 0) close(fd);
    }
  }
  int pipe_[2] = {-1, -1};
  int terminal_ = -1;
  int other_end_ = -1;  // the terminal's side a program sees
};

TEST_F(ReportBoxTest, OnlyWithoutAnyTerminalDoesTheReportNeedABox) {
  const int no_terminal = pipe_[0];
  const int terminal = other_end_;
  EXPECT_TRUE(ReportNeedsMessageBox(no_terminal, pipe_[1]));
  EXPECT_FALSE(
      ReportNeedsMessageBox(terminal, pipe_[1]));  // errors go to a file, typed in a terminal
  EXPECT_FALSE(ReportNeedsMessageBox(no_terminal, terminal));  // input from a file, errors shown
  EXPECT_FALSE(ReportNeedsMessageBox(terminal, terminal));
}

}  // namespace
}  // namespace tarvo
