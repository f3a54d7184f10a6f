// The parameter style the writer keeps and the reader follows: which style
// a parameter is written in, and which top block is open, after each kind
// of block begins and ends.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sceneapi/ParameterStyle.h"

namespace {

using Top = ParameterStyle::Top;

// One scenario: a label for the failure message, the calls to make on a fresh ParameterStyle, and
// the style and top block expected after them.
struct Case {
  const char* what;
  std::function<void(ParameterStyle&)> steps;
  bool keyword;
  Top top;
};

// Each case gets its own default-constructed ParameterStyle, so nothing carries over between
// cases. The EXPECTs inside the steps check open_top and close_top results midway.
TEST(ParameterStyle, BlocksLeaveTheStyleAndTopBlockTheyShould) {
  const std::vector<Case> cases = {
      {"a group asks for keywords", [](ParameterStyle& s) { s.begin_nested(true); }, true,
       Top::none},
      {"a nested block gives its parent's style back",
       [](ParameterStyle& s) {
         s.begin_nested(true);
         s.begin_nested(false);
         s.end_nested();
       },
       true, Top::none},
      {"an end without its begin leaves list style",
       [](ParameterStyle& s) {
         // Keyword style is set first, so the false result shows the unmatched end drops to list
         // style instead of keeping the style it found.
         s.set_keyword(true);
         s.end_nested();
       },
       false, Top::none},
      {"a top block opens in keyword style", [](ParameterStyle& s) { s.open_top(Top::camera); },
       true, Top::camera},
      {"a second top block is refused and changes nothing",
       [](ParameterStyle& s) {
         s.open_top(Top::options);
         // List style is set before the refused open_top, and the result is still false, so the
         // refusal left the style alone.
         s.set_keyword(false);
         EXPECT_FALSE(s.open_top(Top::image));
       },
       false, Top::options},
      {"a top block taken anyway is entered",
       [](ParameterStyle& s) {
         // begin_object holds the top block, and open_top refuses then, as a later case shows;
         // enter_top replaces the hold with camera all the same.
         s.begin_object();
         s.enter_top(Top::camera);
       },
       true, Top::camera},
      {"the end of another kind leaves the block open in list style",
       [](ParameterStyle& s) {
         s.open_top(Top::options);
         EXPECT_FALSE(s.close_top(Top::image));
       },
       false, Top::options},
      {"its own end closes it",
       [](ParameterStyle& s) {
         s.open_top(Top::image);
         EXPECT_TRUE(s.close_top(Top::image));
       },
       false, Top::none},
      {"an object holds the top block while it is open",
       [](ParameterStyle& s) {
         s.begin_object();
         EXPECT_FALSE(s.open_top(Top::camera));
       },
       true, Top::object},
      {"any top block's end ends an object's hold",
       [](ParameterStyle& s) {
         s.begin_object();
         // The options end closes the object's hold too, even though options never opened, leaving
         // none and list style.
         s.close_top(Top::options);
       },
       false, Top::none},
      {"an object inside options gives options back at its end",
       [](ParameterStyle& s) {
         s.open_top(Top::options);
         s.begin_object();
         s.end_object();
       },
       true, Top::options},
      {"an object inside an object gives no top block back",
       [](ParameterStyle& s) {
         s.begin_object();
         s.begin_object();
         s.end_object();
       },
       true, Top::none},
  };
  for (const Case& c : cases) {
    ParameterStyle style;
    c.steps(style);
    EXPECT_EQ(style.keyword(), c.keyword) << c.what;
    EXPECT_EQ(style.top(), c.top) << c.what;
  }
}

}  // namespace
