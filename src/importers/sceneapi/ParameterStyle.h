// How the text writer writes a parameter where it stands: as a keyword
// statement (`name value`) or as an item of a list (`"name" value,`). The
// blocks around it decide: most save their parent's style and give it back
// at their end; options, camera and image are top blocks, of which one may
// be open at a time; an object holds the top block while it is open. The
// writer keeps its style in one of these, and the scene text reader follows
// a text's blocks through another to know the style the writer was in.
#pragma once

#include <vector>

class ParameterStyle {
 public:
  enum class Top { none, options, camera, image, object };

  bool keyword() const { return keyword_; }
  Top top() const { return top_; }
  void set_keyword(bool keyword) { keyword_ = keyword; }

  // A block that gives its parent's style back at its end.
  void begin_nested(bool keyword) {
    saved_.push_back(keyword_);
    keyword_ = keyword;
  }
  void end_nested() {
    keyword_ = saved_.empty() ? false : static_cast<bool>(saved_.back());
    if (!saved_.empty()) saved_.pop_back();
  }

  void begin_object() {
    begin_nested(true);
    outer_tops_.push_back(top_);
    top_ = Top::object;
  }
  // An object inside an options, camera or image block gives that block back
  // when it ends, so the block's own end still closes it.
  void end_object() {
    end_nested();
    top_ = Top::none;
    if (!outer_tops_.empty()) {
      if (outer_tops_.back() != Top::object) top_ = outer_tops_.back();
      outer_tops_.pop_back();
    }
  }

  // False, changing nothing, while a top block is open.
  bool open_top(Top block) {
    if (top_ != Top::none) return false;
    enter_top(block);
    return true;
  }
  // A top block that was taken, whatever was open: a reader follows a
  // target that may take what a writer refuses.
  void enter_top(Top block) {
    keyword_ = true;
    top_ = block;
  }
  // Whether the end closed its own block. The end of a refused camera inside
  // an open options block (or any other pair of different kinds) leaves that
  // block open, but list style behind; an object's hold on the top block ends.
  bool close_top(Top block) {
    const bool own = top_ == block;
    keyword_ = false;
    if (own || top_ == Top::object) top_ = Top::none;
    return own;
  }

 private:
  bool keyword_ = false;
  std::vector<bool> saved_;
  Top top_ = Top::none;
  std::vector<Top> outer_tops_;  // in force where each open object began
};
