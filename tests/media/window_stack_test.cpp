#include "media/window_stack.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "state/game_state.h"
#include "support/fake_host.h"
#include "support/picture_region.h"

namespace tarvo {
namespace {

using Picture = std::vector<std::uint8_t>;

class WindowStackTest : public ::testing::Test {
 protected:
  WindowStackTest() : machine_(host_, Config()), bind_(machine_) {
    ResetGameState();
    int driver = kEgaDriver, mode = 0;
    display().InitGraph(driver, mode, "");
    InitWindowStack();
    // A picture where every pixel differs from its neighbours, so any pixel
    // left wrong after a close shows.
    toolkit::DrawAllColours(display());
  }

  static MachineConfig Config() {
    MachineConfig config;
    config.heap_bytes = 1 << 20;
    return config;
  }
  Display& display() { return machine_.display; }
  Picture Page() const {
    const std::uint8_t* p = machine_.display.PagePixels(0);
    return Picture(p, p + 640 * 200);
  }
  int At(const Picture& picture, int x, int y) const { return picture[y * 640 + x]; }

  toolkit::FakeHost host_;
  Machine machine_;
  BindMachine bind_;
};

bool OpenBrown(int x1, int y1, int x2, int y2) {
  return OpenWindow(x1, y1, x2, y2, 0, 14, 1, 1, 6);
}

TEST_F(WindowStackTest, OpensFramedBoxThatTakesTheDrawingAndRestoresEverything) {
  display().SetViewPort(10, 10, 600, 190, true);
  display().MoveTo(5, 7);
  display().SetColor(3);
  display().SetLineStyle(kDashedLn, 0, kThickWidth);
  display().SetFillStyle(kHatchFill, 2);
  const Picture before = Page();

  ASSERT_TRUE(OpenBrown(260, 91, 380, 107));
  const Picture open = Page();
  // A solid one-pixel yellow frame (the window's line style, not the caller's dashed
  // thick one), solid brown inside (not the caller's hatch), untouched outside.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 260 && x <= 380 && y >= 91 && y <= 107;
      const bool frame = inside && (x == 260 || x == 380 || y == 91 || y == 107);
      const int expected = frame ? 14 : inside ? 6 : At(before, x, y);
      ASSERT_EQ(At(open, x, y), expected) << x << "," << y;
    }
  }

  // The caller keeps its colour and styles; only viewport and position moved.
  EXPECT_EQ(display().GetColor(), 3);
  EXPECT_EQ(display().GetLineSettings().style, kDashedLn);
  EXPECT_EQ(display().GetLineSettings().thickness, kThickWidth);
  EXPECT_EQ(display().GetFillSettings().pattern, kHatchFill);
  EXPECT_EQ(display().GetFillSettings().color, 2);
  const ViewPortSettings view = display().GetViewSettings();
  EXPECT_EQ(view.x1, 260);
  EXPECT_EQ(view.y1, 91);
  EXPECT_EQ(view.x2, 380);
  EXPECT_EQ(view.y2, 107);
  EXPECT_TRUE(view.clip);
  EXPECT_EQ(display().GetX(), 0);
  EXPECT_EQ(display().GetY(), 0);

  // Window coordinates, clipped to the box.
  display().SetColor(9);
  display().SetLineStyle(kSolidLn, 0, kNormWidth);
  display().PutPixel(0, 0, 9);
  display().Line(-300, 5, 600, 5);
  const Picture drawn = Page();
  EXPECT_EQ(At(drawn, 260, 91), 9);
  EXPECT_EQ(At(drawn, 300, 96), 9);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (x < 260 || x > 380 || y < 91 || y > 107) {
        ASSERT_EQ(At(drawn, x, y), At(before, x, y)) << x << "," << y;
      }
    }
  }

  // What the caller sets while the window is open outlives the close.
  display().SetColor(12);
  display().SetLineStyle(kDottedLn, 0, kNormWidth);
  display().SetFillStyle(kSlashFill, 5);
  CloseWindow();
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(display().GetLineSettings().style, kDottedLn);
  EXPECT_EQ(display().GetLineSettings().thickness, kNormWidth);
  EXPECT_EQ(display().GetFillSettings().pattern, kSlashFill);
  EXPECT_EQ(display().GetFillSettings().color, 5);
  const ViewPortSettings back = display().GetViewSettings();
  EXPECT_EQ(back.x1, 10);
  EXPECT_EQ(back.y1, 10);
  EXPECT_EQ(back.x2, 600);
  EXPECT_EQ(back.y2, 190);
  EXPECT_EQ(display().GetX(), 5);
  EXPECT_EQ(display().GetY(), 7);
  EXPECT_EQ(display().GetColor(), 3);
  EXPECT_EQ(machine_.memory.Used(), 0u);
}

TEST_F(WindowStackTest, KeepsTheCallersUserFillPattern) {
  const FillBytes pattern = {0x70, 0x30, 0x00, 0x30, 0x70, 0xF0, 0xF1, 0xF0};
  display().SetFillPattern(pattern, 9);
  ASSERT_TRUE(OpenBrown(352, 91, 472, 107));
  EXPECT_EQ(display().GetFillSettings().pattern, kUserFill);
  EXPECT_EQ(display().GetFillSettings().color, 9);
  EXPECT_EQ(display().GetFillPattern(), pattern);
  CloseWindow();
}

TEST_F(WindowStackTest, TenNestedWindowsCloseInReverseAndTheEleventhIsRefused) {
  std::vector<Picture> under;
  for (int k = 0; k < 10; ++k) {
    under.push_back(Page());
    ASSERT_TRUE(OpenWindow(20 + 30 * k, 5 + 12 * k, 200 + 30 * k, 80 + 12 * k, 0, 14, 1, 1, k))
        << "window " << k + 1;
    // Each window's contents, in its own coordinates.
    display().SetColor(15 - k);
    display().Line(0, 3, 500, 3);
  }
  EXPECT_EQ(G.WindowCount, 11);
  const Picture ten = Page();
  const std::size_t used = machine_.memory.Used();
  const ViewPortSettings view = display().GetViewSettings();

  EXPECT_FALSE(OpenBrown(0, 0, 100, 100));
  EXPECT_EQ(Page(), ten);
  EXPECT_EQ(G.WindowCount, 11);
  EXPECT_EQ(machine_.memory.Used(), used);
  EXPECT_EQ(display().GetViewSettings().x1, view.x1);
  EXPECT_EQ(display().GetViewSettings().y1, view.y1);

  for (int k = 9; k >= 0; --k) {
    CloseWindow();
    EXPECT_EQ(Page(), under[k]) << "after closing window " << k + 1;
  }
  EXPECT_EQ(G.WindowCount, 1);
  EXPECT_EQ(machine_.memory.Used(), 0u);
  EXPECT_EQ(display().GetViewSettings().x2, 639);
  EXPECT_EQ(display().GetViewSettings().y2, 199);

  CloseWindow();  // none open: nothing happens
  EXPECT_EQ(Page(), under[0]);
  EXPECT_EQ(G.WindowCount, 1);
}

class SmallHeapWindowTest : public WindowStackTest {
 protected:
  ~SmallHeapWindowTest() override {
    if (block_ != nullptr) machine_.memory.FreeMem(block_, filler_);
  }
  // Takes the heap down to exactly the bytes of one picture of this rectangle.
  void LeaveFreeFor(int x1, int y1, int x2, int y2) {
    filler_ = machine_.memory.MaxAvail() - display().ImageSize(x1, y1, x2, y2);
    block_ = machine_.memory.GetMem(filler_);
  }

  std::size_t filler_ = 0;
  std::uint8_t* block_ = nullptr;
};

TEST_F(SmallHeapWindowTest, OpenWithoutMemoryIsRefusedAndChangesNothing) {
  LeaveFreeFor(189, 2, 635, 197);
  ASSERT_TRUE(OpenWindow(189, 2, 635, 197, 0, 14, 1, 1, 15));  // takes the whole heap
  display().SetViewPort(5, 6, 300, 150, true);
  display().MoveTo(11, 12);
  display().SetColor(4);
  const Picture before = Page();

  EXPECT_FALSE(OpenBrown(260, 91, 380, 107));
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(G.WindowCount, 2);
  const ViewPortSettings view = display().GetViewSettings();
  EXPECT_EQ(view.x1, 5);
  EXPECT_EQ(view.y1, 6);
  EXPECT_EQ(view.x2, 300);
  EXPECT_EQ(view.y2, 150);
  EXPECT_TRUE(view.clip);
  EXPECT_EQ(display().GetX(), 11);
  EXPECT_EQ(display().GetY(), 12);
  EXPECT_EQ(display().GetColor(), 4);
}

TEST_F(SmallHeapWindowTest, HundredsOfCyclesGiveEveryByteBack) {
  LeaveFreeFor(260, 91, 380, 107);
  const Picture before = Page();
  for (int cycle = 0; cycle < 300; ++cycle) {
    // With a heap of one picture, a single byte kept by a close refuses the next open.
    ASSERT_TRUE(OpenBrown(260, 91, 380, 107)) << "cycle " << cycle;
    ASSERT_EQ(machine_.memory.MaxAvail(), 0u);
    CloseWindow();
  }
  EXPECT_EQ(machine_.memory.Used(), filler_);
  EXPECT_EQ(Page(), before);
}

}  // namespace
}  // namespace tarvo
