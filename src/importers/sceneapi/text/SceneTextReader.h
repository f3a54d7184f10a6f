// Reads the scene text format and replays it as scene API calls.
//
// Everything the text writer produces is understood: statements and blocks,
// quoted and hex names, byte strings, "#define", "#print", "#error", anonymous
// shaders used as values, text arrays, raw array blocks and element-by-element
// arrays. Where the text shows how the writer was set up (indented lines, text
// or raw arrays), the reader calls set_flags on the target just before the
// output that depends on it, so writing the replayed calls through a text
// writer gives back the same bytes. Where the writer's text shows an end of
// a refused block (which writes nothing but leaves list style behind), the
// reader makes such a call too.
//
// The text is untrusted: every size is checked against what is left before
// anything is allocated, nesting is bounded, and a malformed text stops the
// reading with the line number and a reason. A NUL byte inside a name,
// comment or message is refused: they go on as C strings, which it would cut
// short. Calls already made on the target stay made; a caller that must not
// see half a scene replays into a recorder first.
#pragma once

#include <string>
#include <string_view>

#include "sceneapi/text/ReadError.h"

class orvScene_api;

namespace livelink {

// How deep the stand-in host lets components nest in a design.
inline constexpr int kMaxComponentNesting = 256;

// Blocks nested deeper than this are refused, so hostile input cannot exhaust
// the stack. The limit is that of the deepest scene the add-in sends: the
// document's group, the root component's group, one group per component
// level below it, the body's group, the appearance group, the object, its
// material, a shader in the material and a shader linked into that one (the
// scene model's vertex colours).
inline constexpr int kMaxNesting = kMaxComponentNesting + 8;

// Replays the text into target. Returns true when the whole text was read;
// otherwise fills error (when given) and returns false.
bool read_scene_text(std::string_view text, orvScene_api& target, ReadError* error = nullptr);

// "line 12: unexpected '}'" style text of an error.
std::string describe(const ReadError& error);

}  // namespace livelink
