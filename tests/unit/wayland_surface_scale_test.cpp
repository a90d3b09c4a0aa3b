// The Wayland splash's arithmetic: the scale its buffer is drawn at, the buffer's
// and the surface's sides, and which of its two buffers the next frame goes into.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "backends/wayland/surface_scale.h"

namespace intro::wayland {
namespace {

TEST(WaylandScale, PreferredScaleIsInHundredTwentieths) {
  EXPECT_EQ(FractionalScale(0), std::nullopt);  // names no scale
  EXPECT_EQ(FractionalScale(120), 1.0);
  EXPECT_EQ(FractionalScale(150), 1.25);
  EXPECT_EQ(FractionalScale(180), 1.5);
  EXPECT_EQ(FractionalScale(240), 2.0);
}

struct AppliedCase {
  const char* name;
  ScaleFacts facts;
  double expected;
};

TEST(WaylandScale, WhichScaleApplies) {
  const AppliedCase cases[] = {
      {"no output at all", {std::nullopt, {}, {}}, 1.0},
      {"before the surface is on an output: the largest of all", {std::nullopt, {}, {1, 2, 1}}, 2.0},
      {"on an output: its scale, not a larger one elsewhere", {std::nullopt, {1}, {1, 3}}, 1.0},
      {"on two outputs: the larger", {std::nullopt, {2, 1}, {1, 2}}, 2.0},
      {"the compositor's preferred scale over every output's", {1.5, {2}, {2}}, 1.5},
      {"a preferred scale below the outputs' too", {1.25, {}, {2}}, 1.25},
      {"a scale below 1 from a broken output counts as none", {std::nullopt, {0}, {0}}, 1.0},
  };
  for (const AppliedCase& c : cases) EXPECT_EQ(AppliedScale(c.facts), c.expected) << c.name;
}

TEST(WaylandScale, WholeScaleForTheBuffer) {
  EXPECT_EQ(WholeScale(1.0), 1);
  EXPECT_EQ(WholeScale(2.0), 2);
  EXPECT_EQ(WholeScale(3.0), 3);
  EXPECT_EQ(WholeScale(0.0), 1);
}

TEST(WaylandScale, LogicalSideOfTheProgramsPixels) {
  EXPECT_EQ(LogicalSide(400, 2.0), 200);
  EXPECT_EQ(LogicalSide(301, 2.0), 151);  // a half rounds up
  EXPECT_EQ(LogicalSide(361, 1.0), 361);
  EXPECT_EQ(LogicalSide(0, 2.0), 1);      // at least one unit
  EXPECT_EQ(LogicalSide(300, 0.0), 300);  // no usable scale counts as 1
}

struct SideCase {
  std::int32_t logical;
  double scale;
  std::int32_t expected;
};

TEST(WaylandScale, BufferSideAtAScale) {
  const SideCase cases[] = {
      {200, 1.0, 200},  {151, 2.0, 302},  // a whole scale: exactly the product, as set_buffer_scale requires
      {200, 1.5, 300},  {3, 1.5, 5},      // 4.5: a half away from zero
      {101, 1.25, 126},                   // 126.25
      {7, 1.75, 12},                      // 12.25
      {361, 1.5, 542},                    // 541.5
      {0, 2.0, 2},                        // a surface has at least one unit
      {10, 0.0, 10},                      // no usable scale counts as 1
  };
  for (const SideCase& c : cases) {
    EXPECT_EQ(BufferSide(c.logical, c.scale), c.expected) << c.logical << " at " << c.scale;
  }
}

TEST(WaylandScale, AWindowLargerThanItsOutputShowsItsMiddle) {
  EXPECT_EQ(VisibleSide(200, 640), 200);   // fits: all of it
  EXPECT_EQ(VisibleSide(3001, 640), 640);  // the output's side
  EXPECT_EQ(VisibleSide(640, 640), 640);
  EXPECT_EQ(VisibleSide(3001, 0), 3001);  // no output known: all of it
  EXPECT_EQ(CentredStart(6002, 1280), 2361);
  EXPECT_EQ(CentredStart(6003, 1280), 2361);  // an odd pixel left over goes to the far side
  EXPECT_EQ(CentredStart(400, 400), 0);
  EXPECT_EQ(CentredStart(300, 400), 0);  // never before the window's start
}

TEST(WaylandScale, AnOutputsLogicalSide) {
  EXPECT_EQ(OutputLogicalSide(1280, 2.0), 640);
  EXPECT_EQ(OutputLogicalSide(1920, 1.5), 1280);   // KWin at 150 %: its wl_output says 2
  EXPECT_EQ(OutputLogicalSide(1366, 1.25), 1093);  // 1092.8
  EXPECT_EQ(OutputLogicalSide(1024, 0.0), 1024);
}

struct ChoiceCase {
  const char* name;
  std::array<BufferSlot, 2> slots;
  bool opaque;
  std::optional<std::size_t> slot;
  bool make;
};

TEST(WaylandBuffers, TheNextFrameGoesIntoAReleasedBuffer) {
  const BufferSlot none{};
  const BufferSlot fits{true, false, 40, 30, false};
  const BufferSlot fitsBusy{true, true, 40, 30, false};
  const BufferSlot otherSize{true, false, 80, 60, false};
  const BufferSlot opaqueOne{true, false, 40, 30, true};
  const ChoiceCase cases[] = {
      {"the first frame: a buffer is made", {none, none}, false, 0, true},
      {"the one shown is busy: the other is made", {fitsBusy, none}, false, 1, true},
      {"a released one of the right kind is used again", {fits, fitsBusy}, false, 0, false},
      {"the one that fits before one to make", {otherSize, fits}, false, 1, false},
      {"a released one of another size is made anew", {otherSize, fitsBusy}, false, 0, true},
      {"a released one of another format is made anew", {opaqueOne, fitsBusy}, false, 0, true},
      {"an opaque frame takes the opaque one", {fits, opaqueOne}, true, 1, false},
      {"both busy: the frame waits", {fitsBusy, fitsBusy}, false, std::nullopt, false},
  };
  for (const ChoiceCase& c : cases) {
    const BufferChoice choice = ChooseBuffer(c.slots, 40, 30, c.opaque);
    EXPECT_EQ(choice.slot, c.slot) << c.name;
    EXPECT_EQ(choice.make, c.make) << c.name;
  }
}

}  // namespace
}  // namespace intro::wayland
