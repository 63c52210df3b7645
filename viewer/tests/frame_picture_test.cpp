// How a frame is drawn: the colour range's rule, the isotherms over a known field, the colour
// maps, and the picture the PNG snapshots are made of.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "viewer/picture/colour_map.h"
#include "viewer/picture/colour_range.h"
#include "viewer/picture/frame_picture.h"
#include "viewer/picture/isotherms.h"
#include "wire/wire.h"

namespace {

using namespace viewer;
using Frame = std::vector<std::uint8_t>;
using Cell = std::pair<int, int>;  // row, column

// The span points into `frame` and copies nothing, so the frame must outlive it. It must also hold
// FRAME_BYTES values, because the fixed extent is taken on trust from `data()`.
std::span<const std::uint8_t, FRAME_BYTES> view_of(const Frame& frame) {
  return std::span<const std::uint8_t, FRAME_BYTES>(frame.data(), FRAME_BYTES);
}

// Builds a frame from a formula, so a test can work out any cell's value from its row and column
// instead of storing a picture.
template <typename Value>
Frame field(Value value_at) {
  Frame frame(FRAME_BYTES);
  for (int row = 0; row < GRID_SIZE; ++row) {
    for (int column = 0; column < GRID_SIZE; ++column) {
      // Cells lie row after row, so cell (r, c) is at r * GRID_SIZE + c; `isotherm_cells` undoes
      // this with a division and a remainder. The cast keeps only the low eight bits, so
      // `value_at` should stay within 0..255.
      frame[std::size_t(row) * GRID_SIZE + column] = static_cast<std::uint8_t>(value_at(row, column));
    }
  }
  return frame;
}

// Parses the levels as a user would type them, then collects the cells reported for them as row
// and column. A set makes the comparison independent of the order in which the cells are visited.
std::set<Cell> isotherm_cells(const Frame& frame, const std::string& levels_text) {
  std::string error;
  const auto levels = parse_isotherm_levels(levels_text, error);
  EXPECT_TRUE(levels) << error;
  std::set<Cell> cells;
  // An ASSERT cannot be used in a function that returns a value, so the failed expectation above
  // is followed by this return, which keeps `*levels` from being read when it is empty.
  if (!levels) return cells;
  for_each_isotherm_cell(view_of(frame), *levels, [&](std::size_t cell) {
    cells.emplace(static_cast<int>(cell / GRID_SIZE), static_cast<int>(cell % GRID_SIZE));
  });
  return cells;
}

std::set<Cell> columns_of_every_row(std::initializer_list<int> columns) {
  std::set<Cell> cells;
  for (int row = 0; row < GRID_SIZE; ++row) {
    for (const int column : columns) cells.emplace(row, column);
  }
  return cells;
}

TEST(ColourRange, SpreadsTheRangeOverTheWholeMapAndShowsWhatIsOutsideInTheEndColours) {
  struct Case {
    ColourRange range;
    int value;
    int index;
  };
  for (const Case& c : std::vector<Case>{
           {FULL_RANGE, 0, 0},    {FULL_RANGE, 1, 1},     {FULL_RANGE, 254, 254}, {FULL_RANGE, 255, 255},
           {{0, 100}, 0, 0},      {{0, 100}, 100, 255},   {{0, 100}, 101, 255},   {{0, 100}, 50, 128},
           {{0, 100}, 1, 3},      {{0, 100}, 99, 252},    {{50, 150}, 49, 0},     {{50, 150}, 50, 0},
           {{50, 150}, 100, 128}, {{50, 150}, 150, 255},  {{50, 150}, 200, 255},  {{10, 11}, 10, 0},
           {{10, 11}, 11, 255},   {{10, 11}, 12, 255},    {{40, 40}, 40, 128},    {{40, 40}, 39, 0},
           {{40, 40}, 41, 255},   {{254, 255}, 255, 255}, {{0, 2}, 1, 128},
       }) {
    EXPECT_EQ(colour_index(c.range, static_cast<std::uint8_t>(c.value)), c.index)
        << "value " << c.value << " in " << int(c.range.low) << ".." << int(c.range.high);
  }
}

TEST(ColourRange, NeverGoesBackAsTheValueRises) {
  for (int low = 0; low < 256; low += 17) {
    // Starting at `low` itself brings in the range of width zero, where the index steps from 0
    // through 128 to 255.
    for (int high = low; high < 256; high += 13) {
      const ColourRange range{static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
      for (int value = 1; value < 256; ++value) {
        ASSERT_LE(colour_index(range, static_cast<std::uint8_t>(value - 1)),
                  colour_index(range, static_cast<std::uint8_t>(value)));
      }
    }
  }
}

// The index depends only on the range's width and the value's distance from its low end, so one
// table serves every `low`. Width w has w + 1 entries, which begin after the 1 + 2 + ... + w
// entries of the narrower widths, at w * (w + 1) / 2. Width 2 begins at 3, for example, so its
// middle value is entry 4. Widths 0 to 255 make 256 * 257 / 2 entries.
TEST(ColourRange, TheTableServedToThePageIsTheRule) {
  const std::vector<std::uint8_t> steps = colour_steps();
  ASSERT_EQ(steps.size(), 256u * 257u / 2u);
  for (int low : {0, 3, 100}) {
    for (int high = low; high < 256; ++high) {
      const std::size_t width = static_cast<std::size_t>(high - low);
      for (int value = low; value <= high; ++value) {
        const ColourRange range{static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
        ASSERT_EQ(steps[width * (width + 1) / 2 + static_cast<std::size_t>(value - low)],
                  colour_index(range, static_cast<std::uint8_t>(value)));
      }
    }
  }
}

TEST(ColourRange, FitsAFrameFromItsLowestToItsHighestValue) {
  // The lowest value sits in a single cell and the highest in a single row, so a fit that skipped
  // cells could miss either.
  const Frame frame = field([](int row, int column) { return row == 7 && column == 9 ? 3 : (row == 400 ? 180 : 60); });
  std::string error;
  const auto fit = parse_range_choice("fit", error);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->for_frame(view_of(frame)), (ColourRange{3, 180}));
  // A frame of one value fits to a range of width zero, which `colour_index` must therefore
  // accept. The temporary frame lives until the end of this statement, long enough for the span
  // into it.
  EXPECT_EQ(fit_range(view_of(Frame(FRAME_BYTES, 42))), (ColourRange{42, 42}));
}

TEST(ColourRange, IsChosenAsFullFitOrTwoValuesTheLowerFirst) {
  std::string error;
  EXPECT_EQ(parse_range_choice("full", error)->kind, RangeChoice::Kind::full);
  EXPECT_EQ(parse_range_choice("fit", error)->kind, RangeChoice::Kind::fit);
  const auto fixed = parse_range_choice("0,100", error);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->kind, RangeChoice::Kind::fixed);
  EXPECT_EQ(fixed->fixed, (ColourRange{0, 100}));
  EXPECT_EQ(parse_range_choice("254,255", error)->fixed, (ColourRange{254, 255}));
  // "50,50" is refused when typed, although a fit may yield such a range. The rest cover reversed,
  // missing, extra and too large values, signs, blanks, other cases and other number notations.
  for (const char* bad : {"", "100,0", "50,50", "0,256", "-1,20", "0,", ",9", "0,100,200", "0;100", " 0,100", "FIT",
                          "0x10,20", "1e2,200"}) {
    // Cleared each time so that a message left by the previous text cannot satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(parse_range_choice(bad, error)) << bad;
    EXPECT_NE(error.find("a colour range is full, fit or LOW,HIGH"), std::string::npos) << bad;
  }
}

TEST(Isotherms, RunAlongTheFirstCellsAtOrAboveTheirLevel) {
  // Two cells a value: the value 100 begins at column 200.
  const Frame ramp = field([](int, int column) { return column / 2; });
  EXPECT_EQ(isotherm_cells(ramp, "100"), columns_of_every_row({200}));
  // The levels are 50, 100, 150, 200 and 250, but the ramp ends at 249, so only four lines appear.
  EXPECT_EQ(isotherm_cells(ramp, "every 50"), columns_of_every_row({100, 200, 300, 400}));
  EXPECT_EQ(isotherm_cells(ramp, "every50"), columns_of_every_row({100, 200, 300, 400}));
  EXPECT_EQ(isotherm_cells(ramp, "30, 101"), columns_of_every_row({60, 202}));
  EXPECT_TRUE(isotherm_cells(ramp, "250").empty()) << "no cell reaches 250";
}

// The line lies on the hot side, inside the block: rows 100 and 199, columns 300 and 349. The
// levels 50, 100 and 150 all fall between 20 and 200, so they share the same cells. At level 10
// every cell is already at or above it, and at 201 none is, so neither has a crossing.
TEST(Isotherms, RingAHotBlockAlongItsOwnEdgeAndOnceWhereLevelsShareIt) {
  const Frame block =
      field([](int row, int column) { return row >= 100 && row < 200 && column >= 300 && column < 350 ? 200 : 20; });
  std::set<Cell> ring;
  for (int column = 300; column < 350; ++column) ring.insert({{100, column}, {199, column}});
  for (int row = 100; row < 200; ++row) ring.insert({{row, 300}, {row, 349}});
  EXPECT_EQ(isotherm_cells(block, "150"), ring);
  EXPECT_EQ(isotherm_cells(block, "50,100,150"), ring);
  EXPECT_TRUE(isotherm_cells(block, "10").empty()) << "the plate's edge is no isotherm";
  EXPECT_TRUE(isotherm_cells(block, "201").empty());
}

TEST(Isotherms, AreChosenAsEveryNOrAList) {
  std::string error;
  const auto every = parse_isotherm_levels("every 100", error);
  ASSERT_TRUE(every);
  // Multiples stop at the top of the byte range: 100 and 200 count, 300 does not. Likewise "every
  // 1" gives 1 to 255, as zero is no level, and a level listed twice counts once.
  EXPECT_EQ(every->at.count(), 2u);
  EXPECT_TRUE(every->at.test(100) && every->at.test(200));
  EXPECT_EQ(parse_isotherm_levels("every 1", error)->at.count(), 255u);
  EXPECT_EQ(parse_isotherm_levels("255", error)->at.count(), 1u);
  EXPECT_EQ(parse_isotherm_levels("20,20,50", error)->at.count(), 2u);
  for (const char* bad :
       {"", "0", "256", "every 0", "every", "every 10,20", "10,", ",10", "10 20", "ten", "-5", "every -5"}) {
    error.clear();
    EXPECT_FALSE(parse_isotherm_levels(bad, error)) << bad;
    EXPECT_NE(error.find("isotherms are \"every N\" or a list"), std::string::npos) << bad;
  }
}

TEST(ColourMaps, InfernoIsTheDefaultAndEachHasItsOwnNameAndColours) {
  EXPECT_EQ(default_colour_map().name, "inferno");
  std::set<std::string_view> names;
  for (const ColourMap& map : COLOUR_MAPS) {
    names.insert(map.name);
    // Compares addresses: the lookup must return the entry in COLOUR_MAPS itself, not an equal
    // copy.
    EXPECT_EQ(find_colour_map(map.name), &map);
  }
  EXPECT_EQ(names, (std::set<std::string_view>{"inferno", "viridis", "coolwarm", "grey"}));
  EXPECT_EQ(find_colour_map("jet"), nullptr);
  const ColourTable& grey = find_colour_map("grey")->colours;
  // The sums settle all three channels at once: only three zeros add up to 0, and only three times
  // 255 to 765.
  EXPECT_EQ(grey[0].red + grey[0].green + grey[0].blue, 0);
  EXPECT_EQ(grey[255].red + grey[255].green + grey[255].blue, 3 * 255);
  // Diverging: the middle is light, the ends blue and red.
  const ColourTable& coolwarm = find_colour_map("coolwarm")->colours;
  EXPECT_GT(coolwarm[0].blue, coolwarm[0].red);
  EXPECT_GT(coolwarm[255].red, coolwarm[255].blue);
  EXPECT_GT(coolwarm[128].green, 200);
}

TEST(ColourMaps, AnIsothermIsBlackOverLightColoursAndWhiteOverDarkOnes) {
  EXPECT_EQ(isotherm_grey({0, 0, 0}), 255);
  EXPECT_EQ(isotherm_grey({255, 255, 255}), 0);
  const ColourTable& inferno = default_colour_map().colours;
  EXPECT_EQ(isotherm_grey(inferno[0]), 255);
  EXPECT_EQ(isotherm_grey(inferno[255]), 0);
}

// With the grey map, a cell's channels equal its colour index, so the range's rule can be read
// straight from the picture's bytes. Column c holds the value c / 2, which puts 50, 100 and 150 at
// columns 100, 200 and 300.
TEST(FramePicture, IsTheFrameInTheMapOverTheRangeWithTheIsothermsOnIt) {
  const Frame ramp = field([](int, int column) { return column / 2; });
  std::string error;
  FrameView view;
  view.map = find_colour_map("grey");
  view.range = *parse_range_choice("50,150", error);
  view.isotherms = *parse_isotherm_levels("120", error);
  const Picture picture = picture_of(view_of(ramp), view);
  ASSERT_EQ(picture.size(), 3 * FRAME_BYTES);
  auto grey_at = [&](int row, int column) {
    // Each cell takes three bytes, so the cell's number is multiplied by 3.
    const std::size_t at = 3 * (std::size_t(row) * GRID_SIZE + column);
    EXPECT_TRUE(picture[at] == picture[at + 1] && picture[at] == picture[at + 2]);
    return int(picture[at]);
  };
  EXPECT_EQ(grey_at(0, 0), 0);
  EXPECT_EQ(grey_at(10, 100), 0);    // value 50, the range's low end
  EXPECT_EQ(grey_at(20, 200), 128);  // value 100, its middle
  EXPECT_EQ(grey_at(30, 300), 255);  // value 150, its high end
  EXPECT_EQ(grey_at(40, 499), 255);  // value 249, above it
  // The isotherm at 120 on column 240, in black over the light grey it crosses.
  EXPECT_EQ(grey_at(250, 239), colour_index({50, 150}, 119));
  EXPECT_EQ(grey_at(250, 240), 0);
  EXPECT_EQ(grey_at(499, 240), 0);
  // Column 241 holds 120 as well, but its left neighbour is already at the level, so it keeps its
  // map colour: (120 - 50) * 255 / 100 = 178.5, drawn as 179. Column 239, at 119, is drawn as 176.
  EXPECT_EQ(grey_at(250, 241), colour_index({50, 150}, 120));

  // Fit: the ramp's 0 to 249 spread over the whole map.
  view.range = *parse_range_choice("fit", error);
  view.isotherms = {};
  const Picture fitted = picture_of(view_of(ramp), view);
  EXPECT_EQ(fitted[3 * 499], 255);
  EXPECT_EQ(fitted[0], 0);
}

}  // namespace
