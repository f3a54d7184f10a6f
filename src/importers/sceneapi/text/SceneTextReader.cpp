#include "sceneapi/text/SceneTextReader.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sceneapi/SceneFormat.h"
#include "sceneapi/orvScene_api.h"
#include "sceneapi/text/SceneTextLexer.h"

namespace livelink {
namespace {

// The writer's note in front of a surface shader of an unknown kind, as a
// comment line reads without its line break.
constexpr std::string_view kUnknownKindComment =
    std::string_view(sceneformat::kUnknownShaderKindNote)
        .substr(0, std::string_view(sceneformat::kUnknownShaderKindNote).size() - 1);

enum class Block {
  kGroup,
  kObject,
  kGeometry,
  kAnimation,
  kLoad,
  kOptions,
  kCamera,
  kImage,
  kOutput,
  kLight,
  kAccel,
  kMatrix,
  kMaterial,
  kShader,
  kAnonymousShader,
};

// Copies raw array data; an empty block copies nothing (and may have no target).
void copy_bytes(void* target, std::string_view data) {
  if (!data.empty()) std::memcpy(target, data.data(), data.size());
}

// The statements of the scene text, read through the lexer and replayed on
// the target, with a model of how the writer that produced the text was set
// up (indentation, raw arrays, parameter style).
class StatementParser {
 public:
  StatementParser(std::string_view text, orvScene_api& api) : lex_(text), api_(api) {}

  // Throws ReadError when the text is malformed.
  void run() {
    while (true) {
      lex_.skip_space();
      if (lex_.at_end()) break;
      statement();
    }
    if (!stack_.empty()) lex_.fail("the text ends inside an open block");
  }

 private:
  // ---- output modes -------------------------------------------------------

  void require(std::optional<bool> indent, std::optional<bool> raw) {
    bool change = false;
    if (indent && indent != indent_) change = true;
    if (raw && raw != raw_) change = true;
    if (!change) return;
    if (indent) indent_ = indent;
    if (raw) raw_ = raw;
    // The base bit is always set, as in the writer's own default.
    uint32_t flags = sceneformat::kOutputBase;
    if (!indent_.value_or(false)) flags |= sceneformat::kNoIndentation;
    if (raw_.value_or(true)) flags |= sceneformat::kRawArrays;
    indent_ = indent_.value_or(false);
    raw_ = raw_.value_or(true);
    api_.set_flags(static_cast<int>(flags));
  }

  // The blanks in front of a statement that starts a line show whether the
  // writer indented: any blank means yes; none, where the writer stood deeper
  // than 0, means no. Hex names are written without indentation, and a
  // captured shader's closing brace stood at depth 0 when it was captured, so
  // neither tells anything. Returns the number of blanks, or -1 when the
  // statement does not start a line.
  int observe_indentation() {
    int blanks = lex_.indentation();
    if (blanks < 0 || lex_.looking_at("xX")) return blanks;
    const bool closing = lex_.peek() == '}';
    if (closing && !stack_.empty() && stack_.back() == Block::kAnonymousShader) return blanks;
    observe_blanks(blanks, writer_depth() - (closing ? 1 : 0) > 0);
    return blanks;
  }

  // Blanks in front of a lone inf or nan at the cursor that belong to the
  // value ("%16.16f" pads them); the cursor stays.
  size_t value_padding_here() {
    const size_t here = lex_.pos();
    const std::string_view token = lex_.bare_token();
    size_t padding = 0;
    if (is_special_number(token)) {
      lex_.skip_blanks();
      const char next = lex_.peek();
      if (lex_.at_end() || next == ',' || next == ']' || next == '\x01') {
        padding = kFixedWidth - token.size();
      }
    }
    lex_.reset(here);
    return padding;
  }

  // The indentation at the start of an element line, without the padding of
  // the value that follows it.
  int element_line_blanks() {
    int blanks = lex_.indentation();
    if (blanks < 0) return blanks;
    return blanks - static_cast<int>(value_padding_here());
  }

  void observe_blanks(int blanks, bool writer_deeper_than_0) {
    if (blanks > 0) {
      require(true, std::nullopt);
    } else if (blanks == 0 && writer_deeper_than_0) {
      require(false, std::nullopt);
    }
  }

  // The writer's depth for what is read now, counted from the innermost
  // captured shader (a capture starts again at depth 0).
  int writer_depth() const {
    int depth = in_element_array_ ? 1 : 0;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      ++depth;
      if (*it == Block::kAnonymousShader) break;
    }
    return depth;
  }

  // ---- blocks -------------------------------------------------------------

  void open(Block block) {
    if (static_cast<int>(stack_.size()) >= kMaxNesting) lex_.fail("blocks nested too deeply");
    stack_.push_back(block);
    model_begin(block);
  }

  // ---- the writer's parameter style -----------------------------------------
  //
  // The target is followed through the blocks the reader opens: which
  // parameter style it is in and which top block is open. An end of an
  // options, camera or image block that was refused writes nothing but leaves
  // the writer in list style with no top block; the text only shows it by
  // the style of what follows, and the reader makes the same invisible call.

  enum class Top { kNone, kOptions, kCamera, kImage, kObject };

  void model_begin(Block block) {
    switch (block) {
      case Block::kGroup:
        styles_.push_back(keyword_style_);
        keyword_style_ = true;
        break;
      case Block::kObject:
        styles_.push_back(keyword_style_);
        keyword_style_ = true;
        outer_tops_.push_back(top_);
        top_ = Top::kObject;
        break;
      case Block::kGeometry:
      case Block::kAnimation:
      case Block::kAccel:
      case Block::kShader:
      case Block::kAnonymousShader:
        styles_.push_back(keyword_style_);
        keyword_style_ = false;
        break;
      case Block::kOptions:
      case Block::kCamera:
      case Block::kImage:
        keyword_style_ = true;
        top_ = block == Block::kOptions  ? Top::kOptions
               : block == Block::kCamera ? Top::kCamera
                                         : Top::kImage;
        break;
      case Block::kOutput:
        keyword_style_ = false;
        break;
      default:
        break;
    }
  }

  void model_end(Block block) {
    auto pop_style = [&] {
      keyword_style_ = styles_.empty() ? false : styles_.back();
      if (!styles_.empty()) styles_.pop_back();
    };
    switch (block) {
      case Block::kGroup:
      case Block::kGeometry:
      case Block::kAnimation:
      case Block::kAccel:
      case Block::kShader:
      case Block::kAnonymousShader:
        pop_style();
        break;
      case Block::kObject:
        pop_style();
        top_ = Top::kNone;
        if (!outer_tops_.empty()) {
          if (outer_tops_.back() != Top::kObject) top_ = outer_tops_.back();
          outer_tops_.pop_back();
        }
        break;
      case Block::kOptions:
      case Block::kCamera:
      case Block::kImage:
        keyword_style_ = false;
        top_ = Top::kNone;
        break;
      case Block::kOutput:
        keyword_style_ = true;
        break;
      default:
        break;
    }
  }

  // The end of a top block that is not open writes nothing; it leaves list
  // style and no top block behind.
  void invisible_top_block_end() {
    if (top_ == Top::kImage) {
      api_.end_options();
    } else {
      api_.end_image();
    }
    keyword_style_ = false;
    if (top_ == Top::kObject) top_ = Top::kNone;
  }

  // Before a parameter written in the given style.
  void want_style(bool keyword) {
    if (keyword_style_ && !keyword) invisible_top_block_end();
  }

  // Options, camera and image are refused while a top block is open; where
  // the text has one, that top block was closed by an end that wrote nothing.
  template <class Begin>
  void open_top_block(Block block, Begin begin, const char* refused) {
    open(block);
    if (begin()) return;
    invisible_top_block_end();
    model_begin(block);
    if (!begin()) lex_.fail(refused);
  }

  // Closes the innermost block; returns true when it was an anonymous shader.
  bool close_block() {
    if (stack_.empty()) lex_.fail("'}' without an open block");
    Block block = stack_.back();
    stack_.pop_back();
    model_end(block);
    switch (block) {
      case Block::kGroup:
        api_.end_group();
        break;
      case Block::kObject:
        api_.end_object();
        break;
      case Block::kGeometry:
        api_.end_geometry();
        break;
      case Block::kAnimation:
        api_.end_animation();
        break;
      case Block::kLoad:
        api_.end_load();
        break;
      case Block::kOptions:
        api_.end_options();
        break;
      case Block::kCamera:
        api_.end_camera();
        break;
      case Block::kImage:
        api_.end_image();
        break;
      case Block::kOutput:
        api_.end_output();
        break;
      case Block::kLight:
        api_.end_light();
        break;
      case Block::kAccel:
        api_.end_accel();
        break;
      case Block::kMatrix:
        api_.end_matrix();
        break;
      case Block::kMaterial:
        api_.end_material();
        break;
      case Block::kShader:
        api_.end_shader();
        break;
      case Block::kAnonymousShader:
        api_.end_shader();
        return true;
    }
    return false;
  }

  // ---- statements ---------------------------------------------------------

  // One statement; returns true when it closed an anonymous shader.
  bool statement() {
    const size_t start = lex_.pos();
    int blanks = observe_indentation();
    char c = lex_.peek();
    if (lex_.take('}')) return close_block();
    if (c == '/' && lex_.peek(1) == '/') {
      comment();
      return false;
    }
    if (c == '#') {
      directive(blanks);
      return false;
    }
    if (lex_.at_name()) {
      list_item();
      return false;
    }
    if (keyword_statement()) return false;
    lex_.reset(start);
    keyword_parameter();
    return false;
  }

  // Takes a keyword of one or more words ("reflection map"): false when the
  // first is not there; once it is, the others must follow.
  bool take_words(std::string_view words) {
    std::string_view before;
    while (!words.empty()) {
      const size_t space = words.find(' ');
      const std::string_view word = words.substr(0, space);
      words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
      if (before.empty()) {
        if (!lex_.take_keyword(word)) return false;
      } else {
        lex_.skip_blanks();
        if (!lex_.take_keyword(word)) {
          const std::string what =
              "expected '" + std::string(word) + "' after '" + std::string(before) + "'";
          lex_.fail_here(what.c_str());
        }
      }
      before = word;
    }
    return true;
  }

  void comment() {
    bool line_end = false;
    std::string text(lex_.rest_of_line("comment", line_end));
    // The writer's own note in front of a surface shader of an unknown kind.
    if (text == kUnknownKindComment) {
      const size_t after = lex_.pos();
      lex_.skip_space();
      bool surface = lex_.take_keyword(sceneformat::kShaderKindWords[ORV_SURFACE]);
      lex_.reset(after);
      if (surface) {
        pending_unknown_kind_ = true;
        return;
      }
    }
    if (!line_end) {
      api_.write_text(text.c_str());
      return;
    }
    text += '\n';
    // Empty lines after a comment belong to it, except the one that the next
    // statement writes itself.
    const size_t after = lex_.pos();
    lex_.skip_space();
    int newlines = lex_.line_feeds_between(after, lex_.pos()) - leading_newlines_here();
    lex_.reset(after);
    for (int i = 0; i < newlines; ++i) {
      lex_.skip_line();
      text += '\n';
    }
    api_.write_text(text.c_str());
  }

  // How many line breaks the statement at the cursor writes in front of
  // itself; the cursor stays.
  int leading_newlines_here() {
    const size_t here = lex_.pos();
    bool breaks = false;
    for (std::string_view word :
         {"group", "options", "camera", "image", "light", "accel", "render"}) {
      breaks = lex_.take_keyword(word);
      if (breaks) break;
    }
    if (!breaks && lex_.take_keyword("#define")) {
      lex_.skip_blanks();
      breaks = lex_.take_keyword("group") || lex_.take_keyword("material");
    }
    lex_.reset(here);
    return breaks ? 1 : 0;
  }

  void directive(int blanks) {
    if (lex_.take_keyword("#define")) {
      lex_.skip_space();
      if (lex_.take_keyword("group")) return open_group(false);
      if (lex_.take_keyword("object")) return open_object(false);
      if (lex_.take_keyword("material")) return open_material(false);
      if (lex_.take_keyword("matrix")) {
        std::string n = lex_.name();
        lex_.expect('{', "expected '{' after the matrix name");
        open(Block::kMatrix);
        api_.begin_matrix(n.c_str());
        return;
      }
      if (lex_.take_keyword("shader")) return open_defined_shader();
      lex_.fail_here("expected group, object, material, matrix or shader after #define");
    }
    if (lex_.take_keyword("#print")) {
      std::string text = message_text(blanks);
      api_.print(text.c_str());
      return;
    }
    if (lex_.take_keyword("#error")) {
      std::string text = message_text(blanks);
      api_.error(text.c_str());
      return;
    }
    if (lex_.take_keyword("#modify")) {
      // "#modify " stands directly in front of a camera block.
      api_.write_text("#modify ");
      return;
    }
    lex_.fail_here("unknown directive");
  }

  // The verbatim text of #print and #error, between a double quote and a
  // double quote that ends the line. The writer indented the text and every
  // continuation line of it by the statement's own indentation; that is
  // taken out again.
  std::string message_text(int blanks) {
    const std::string_view verbatim = lex_.message();
    std::string text;
    int strip = blanks > 0 ? blanks : 0;
    // The text is an indented write of its own: it starts with the indentation
    // the writer had when it wrote it. Text captured in a shader was later
    // indented once more, but only after its line breaks.
    int first_strip = indent_.value_or(false) ? writer_depth() : 0;
    size_t start = 0;
    const size_t close = verbatim.size();
    for (int k = 0; k < first_strip && start < close && verbatim[start] == ' '; ++k) ++start;
    for (size_t i = start; i < close; ++i) {
      text += verbatim[i];
      if (verbatim[i] == '\n') {
        for (int k = 0; k < strip && i + 1 < close && verbatim[i + 1] == ' '; ++k) ++i;
      }
    }
    return text;
  }

  void open_group(bool in_place) {
    std::string n = lex_.name();
    lex_.expect('{', "expected '{' after the group name");
    open(Block::kGroup);
    api_.begin_group(n.c_str(), in_place);
  }
  void open_object(bool in_place) {
    std::string n = lex_.name();
    lex_.expect('{', "expected '{' after the object name");
    open(Block::kObject);
    api_.begin_object(n.c_str(), in_place);
  }
  void open_material(bool in_place) {
    std::string n = lex_.name();
    lex_.skip_space();
    if (in_place && lex_.peek() != '{') {
      api_.use_material(n.c_str());
      return;
    }
    lex_.expect('{', "expected '{' after the material name");
    open(Block::kMaterial);
    api_.begin_material(n.c_str(), in_place);
  }

  void open_defined_shader() {
    lex_.skip_space();
    if (lex_.at_name()) {
      std::string n = lex_.name();
      std::string type = lex_.name();
      lex_.expect('{', "expected '{' after the shader type");
      open(Block::kShader);
      api_.begin_shader(n.c_str(), type.c_str());
      return;
    }
    int32_t id = lex_.integer("expected a shader name or number");
    lex_.skip_blanks();
    // The type is written unquoted up to " {" at the end of the line.
    std::string type(lex_.type_before_brace());
    open(Block::kShader);
    api_.begin_shader_id(type.c_str(), id);
  }

  bool keyword_statement() {
    if (lex_.take_keyword("group")) return open_group(true), true;
    if (lex_.take_keyword("object")) return open_object(true), true;
    if (lex_.take_keyword("material")) return open_material(true), true;
    if (lex_.take_keyword("geometry")) {
      std::string type = lex_.name();
      lex_.expect('{', "expected '{' after the geometry type");
      open(Block::kGeometry);
      api_.begin_geometry(type.c_str());
      return true;
    }
    if (lex_.take_keyword("animation")) {
      std::string n = lex_.name();
      std::string type = lex_.name();
      lex_.expect('{', "expected '{' after the animation type");
      open(Block::kAnimation);
      api_.begin_animation(n.c_str(), type.c_str());
      return true;
    }
    if (lex_.take_keyword("load")) {
      std::string n = lex_.name();
      lex_.expect('{', "expected '{' after the module name");
      open(Block::kLoad);
      api_.begin_load(n.c_str());
      return true;
    }
    if (lex_.take_keyword("options")) {
      lex_.expect('{', "expected '{' after options");
      open_top_block(
          Block::kOptions, [&] { return api_.begin_options(); }, "options block not allowed here");
      return true;
    }
    if (lex_.take_keyword("image")) {
      lex_.expect('{', "expected '{' after image");
      open_top_block(
          Block::kImage, [&] { return api_.begin_image(); }, "image block not allowed here");
      return true;
    }
    if (lex_.take_keyword("camera")) {
      lex_.skip_space();
      bool named = lex_.at_name();
      std::string n = named ? lex_.name() : std::string();
      lex_.expect('{', "expected '{' to open the camera");
      open_top_block(
          Block::kCamera, [&] { return api_.begin_camera(named ? n.c_str() : nullptr); },
          "camera block not allowed here");
      return true;
    }
    if (lex_.take_keyword("output")) {
      std::string a = lex_.name();
      std::string b = lex_.name();
      std::string c = lex_.name();
      lex_.expect('{', "expected '{' after the output names");
      open(Block::kOutput);
      api_.begin_output(a.c_str(), b.c_str(), c.c_str());
      return true;
    }
    if (lex_.take_keyword("light")) {
      std::string n = lex_.name();
      lex_.expect('{', "expected '{' after the light name");
      open(Block::kLight);
      api_.begin_light(n.c_str());
      return true;
    }
    if (lex_.take_keyword("accel")) {
      std::string n = lex_.name();
      lex_.expect('{', "expected '{' after the accel name");
      open(Block::kAccel);
      api_.begin_accel(n.c_str());
      return true;
    }
    constexpr int kKnownKinds = static_cast<int>(sceneformat::kShaderKindWords.size());
    for (int kind = 0; kind < kKnownKinds; ++kind) {
      if (!take_words(sceneformat::kShaderKindWords[kind])) continue;
      if (pending_unknown_kind_) {
        pending_unknown_kind_ = false;
        if (kind == ORV_SURFACE) kind = kKnownKinds;
      }
      lex_.skip_blanks();
      if (lex_.at_name() || lex_.peek() == '{') {
        ShaderBuffer* shader = anonymous_shader();
        // A keyword-style parameter with a shader value and this name ends its
        // line straight after the shader; an assignment ends it with an
        // indented line break, which carries the indentation.
        if (lex_.blanks_ahead() > 0) require(true, std::nullopt);
        if (indent_.value_or(false) && writer_depth() > 0 && lex_.peek() == '\n') {
          want_style(true);
          api_.parameter(sceneformat::kShaderKindWords[kind < kKnownKinds ? kind : ORV_SURFACE],
                         ORV_SHADER, &shader);
        } else {
          api_.assign_shader(kind, shader);
        }
      } else {
        // A shader number, or else a keyword-style parameter of that name.
        const size_t value_start = lex_.pos();
        std::optional<NumberToken> id = classify_number(lex_.bare_token());
        lex_.reset(value_start);
        if (id && id->as_int) {
          api_.assign_shader_id(kind, lex_.integer("expected a shader number"));
        } else {
          Value value = parse_value(true);
          pass_parameter(sceneformat::kShaderKindWords[kind < kKnownKinds ? kind : ORV_SURFACE],
                         value, true);
        }
      }
      return true;
    }
    if (lex_.take_keyword("transform")) return matrix_statement(false), true;
    if (lex_.take_keyword("set")) {
      lex_.skip_blanks();
      if (!lex_.take_keyword("transform")) lex_.fail_here("expected 'transform' after 'set'");
      matrix_statement(true);
      return true;
    }
    for (int which = 0; which < 3; ++which) {
      static const char* const kWords[] = {"scale", "rotate", "translate"};
      if (!lex_.take_keyword(kWords[which])) continue;
      double v[3];
      for (double& x : v) x = lex_.number("expected a number").value;
      if (which == 0) api_.scale(v[0], v[1], v[2]);
      if (which == 1) api_.rotate(v[0], v[1], v[2]);
      if (which == 2) api_.translate(v[0], v[1], v[2]);
      return true;
    }
    if (lex_.take_keyword("attribute")) {
      std::string key = lex_.name();
      std::string value = lex_.name();
      api_.attribute(key.c_str(), value.c_str());
      return true;
    }
    if (lex_.take_keyword("version")) {
      api_.version(lex_.integer("expected a version number"));
      return true;
    }
    if (lex_.take_keyword("progress")) {
      std::string label = lex_.name();
      api_.progress(label.c_str(), static_cast<float>(lex_.number("expected a fraction").value));
      return true;
    }
    if (lex_.take_keyword("icon")) {
      std::string bytes = lex_.byte_string();
      api_.icon(reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<int>(bytes.size()));
      return true;
    }
    if (lex_.take_keyword("id")) {
      api_.id(static_cast<unsigned>(lex_.integer("expected an id")));
      return true;
    }
    if (lex_.take_keyword("flags")) {
      api_.flags(static_cast<unsigned>(lex_.integer("expected flags")));
      return true;
    }
    if (lex_.take_keyword("render")) {
      api_.render();
      return true;
    }
    return false;
  }

  void matrix_statement(bool replace) {
    double m[16];
    for (double& x : m) x = lex_.number("expected 16 numbers").value;
    if (replace) {
      api_.set_transform(m);
    } else {
      api_.transform(m);
    }
  }

  // name value (keyword style) or name bX.. (a byte-string parameter).
  void keyword_parameter() {
    const std::string_view key_text = lex_.bare_token();
    if (key_text.empty()) lex_.fail_here("expected a statement");
    lex_.refuse_nul(key_text, "parameter name");
    std::string key(key_text);
    lex_.skip_blanks();
    if (lex_.peek() == 'b' && lex_.peek(1) == 'X') {
      std::string bytes = lex_.byte_string();
      api_.data_parameter(key.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
      return;
    }
    Value value = parse_value(true);
    pass_parameter(key, value, true);
  }

  // Statements of the list style, which start with a name: parameters,
  // shader links and element-by-element arrays.
  void list_item() {
    std::string key = lex_.name();
    lex_.skip_blanks();
    if (lex_.take('!')) {
      lex_.skip_blanks();
      if (lex_.at_name() || lex_.peek() == '{') {
        ShaderBuffer* shader = anonymous_shader();
        // The link ends with an indented ",\n".
        observe_blanks(static_cast<int>(lex_.blanks_ahead()), writer_depth() > 0);
        api_.link_shader(key.c_str(), shader);
      } else {
        api_.link_shader_id(key.c_str(), lex_.integer("expected a shader number"));
      }
      lex_.expect(',', "expected ',' after the shader link");
      return;
    }
    if (lex_.peek() == '[' && (lex_.peek(1) == '\n' || lex_.peek(1) == '\r')) {
      lex_.take('[');
      element_array(key);
      return;
    }
    Value value = parse_value(false);
    pass_parameter(key, value, false);
    lex_.expect(',', "expected ',' after the parameter value");
  }

  // ---- values -------------------------------------------------------------

  struct Value {
    int code = 0;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    std::string text;
    std::string name_bytes;  // names of a text array, each ended by its NUL
    std::vector<const char*> name_pointers;
    ShaderBuffer* shader = nullptr;
    // Never null, so an empty array hands the writer a valid address.
    orvArray array{nullptr, 0};
  };

  void pass_parameter(const std::string& key, Value& value, bool keyword_style) {
    want_style(keyword_style);
    api_.parameter(key.c_str(), value.code, value_pointer(value));
  }

  const void* value_pointer(Value& value) {
    if (sceneformat::isArrayCode(value.code)) {
      int element = value.code - ORV_ARRAY;
      value.array.data = &value.array;
      if (element == ORV_STRING_REF) {
        value.name_pointers.clear();
        for (size_t at = 0; at < value.name_bytes.size();
             at += std::strlen(value.name_bytes.c_str() + at) + 1) {
          value.name_pointers.push_back(value.name_bytes.c_str() + at);
        }
        value.array.data = value.name_pointers.data();
      } else if (!value.floats.empty()) {
        value.array.data = value.floats.data();
      } else if (!value.doubles.empty()) {
        value.array.data = value.doubles.data();
      } else if (!value.ints.empty()) {
        value.array.data = value.ints.data();
      }
      return &value.array;
    }
    if (value.code == ORV_STRING) return value.text.c_str();
    if (value.code == ORV_SHADER) return &value.shader;
    const sceneformat::ValueType* type = sceneformat::valueType(value.code);
    if (type && type->scalar == sceneformat::Scalar::f64) return value.doubles.data();
    if (type && type->scalar == sceneformat::Scalar::i32) return value.ints.data();
    return value.floats.data();
  }

  // Whether the name at the cursor is the type of an anonymous shader, which
  // '{' follows; the cursor stays.
  bool name_opens_shader() {
    const size_t here = lex_.pos();
    lex_.name();
    lex_.skip_blanks();
    const bool shader = lex_.peek() == '{';
    lex_.reset(here);
    return shader;
  }

  // "on" or "off" at the cursor, taken as 1 or 0.
  std::optional<int32_t> take_switch() {
    if (lex_.take_keyword("on")) return 1;
    if (lex_.take_keyword("off")) return 0;
    return std::nullopt;
  }

  // A single value up to the end of its line (keyword style), or up to a
  // comma or a closing bracket (list style, array elements).
  Value parse_value(bool keyword_style) {
    lex_.skip_blanks();
    Value value;
    // A type code the writer does not know writes no value at all.
    if (keyword_style ? (lex_.at_end() || lex_.peek() == '\n' || lex_.peek() == '\r')
                      : lex_.peek() == ',') {
      value.code = 0;
      value.floats.push_back(0);
      return value;
    }
    if (lex_.take('[')) {
      parameter_array(value);
      return value;
    }
    if (lex_.at_name()) {
      if (name_opens_shader()) {
        value.code = ORV_SHADER;
        value.shader = anonymous_shader();
        return value;
      }
      value.code = ORV_STRING;
      value.text = lex_.name();
      return value;
    }
    if (std::optional<int32_t> on = take_switch()) {
      value.code = ORV_BOOL;
      value.ints.push_back(*on);
      return value;
    }
    std::vector<NumberToken> tokens = lex_.numbers_on_line();
    if (tokens.empty()) lex_.fail_here("expected a value");
    numbers_to_value(tokens, value, false);
    return value;
  }

  static bool all(const std::vector<NumberToken>& tokens, bool NumberToken::*flag) {
    for (const auto& t : tokens) {
      if (!(t.*flag)) return false;
    }
    return true;
  }

  void numbers_to_value(const std::vector<NumberToken>& tokens, Value& value, bool element) {
    size_t n = tokens.size();
    bool ints = all(tokens, &NumberToken::as_int);
    bool floats = all(tokens, &NumberToken::as_float);
    auto take_floats = [&] {
      for (const auto& t : tokens) value.floats.push_back(static_cast<float>(t.value));
    };
    auto take_doubles = [&] {
      for (const auto& t : tokens) value.doubles.push_back(t.value);
    };
    auto take_ints = [&] {
      for (const auto& t : tokens) value.ints.push_back(t.int_value);
    };
    switch (n) {
      case 1:
        if (ints) {
          // Elements use the second int code, which the writer never gathers
          // into a raw block.
          value.code = element ? ORV_INT_B : ORV_INT;
          take_ints();
        } else if (tokens[0].as_fixed || tokens[0].special) {
          value.code = ORV_DOUBLE;
          take_doubles();
        } else {
          value.code = ORV_FLOAT;
          take_floats();
        }
        return;
      case 2:
        if (!floats && ints) {
          value.code = ORV_INT2;
          take_ints();
        } else {
          value.code = ORV_FLOAT2;
          take_floats();
        }
        return;
      case 3:
        if (floats) {
          value.code = ORV_FLOAT3;
          take_floats();
        } else if (ints) {
          value.code = ORV_INT3;
          take_ints();
        } else {
          value.code = ORV_DOUBLE3;
          take_doubles();
        }
        return;
      case 4:
        if (!floats && ints) {
          value.code = ORV_INT4;
          take_ints();
        } else {
          value.code = ORV_FLOAT4;
          take_floats();
        }
        return;
      case 16:
        value.code = ORV_MATRIX;
        take_doubles();
        return;
      default:
        lex_.fail("a value of " + std::to_string(n) + " numbers has no type");
    }
  }

  // After "[": a raw block or text elements, then "]". Text elements are
  // read twice: once to learn their count and type, once to keep their
  // values in that type, so an array in text costs no more than its values
  // (not a token object per number).
  void parameter_array(Value& value) {
    lex_.skip_blanks();
    if (lex_.at_raw_block()) {
      raw_parameter(value);
      lex_.expect(']', "expected ']' after the raw array");
      return;
    }
    const size_t start = lex_.pos();
    size_t names = 0, elements = 0, width = 0;
    bool sizes_differ = false;
    bool ints = true, floats = true, fixed = true, any_fixed = false;
    while (true) {
      lex_.skip_space();
      if (lex_.take(']')) break;
      if (lex_.at_end()) lex_.fail("unterminated array");
      if (lex_.at_name()) {
        if (elements > 0) lex_.fail("an array mixes names and numbers");
        const std::string name = lex_.name();
        value.name_bytes.append(name);
        value.name_bytes.push_back('\0');
        ++names;
      } else {
        if (names > 0) lex_.fail("an array mixes names and numbers");
        size_t count = 0;
        while (true) {
          lex_.skip_space();
          if (lex_.at_end() || ends_token(lex_.peek())) break;
          const NumberToken t = lex_.number("expected a number in the array");
          ints = ints && t.as_int;
          floats = floats && t.as_float;
          if (t.as_fixed)
            any_fixed = true;
          else if (t.text != "-1")
            fixed = false;
          ++count;
        }
        if (count == 0) lex_.fail_here("expected an array element");
        if (elements == 0) width = count;
        if (count != width) sizes_differ = true;
        ++elements;
      }
      lex_.skip_space();
      lex_.take(',');
    }
    if (names > 0) {
      value.code = ORV_ARRAY + ORV_STRING_REF;
      value.array.count = static_cast<int32_t>(names);
      value.name_bytes.shrink_to_fit();
      return;
    }
    if (elements == 0) {
      // An empty text array; float quadruples are never written raw.
      value.code = ORV_ARRAY + ORV_FLOAT4;
      return;
    }
    if (sizes_differ) lex_.fail("array elements of different sizes");
    value.array.count = static_cast<int32_t>(elements);
    int element = 0;
    if (width == 1) {
      if (ints && !any_fixed)
        element = ORV_INT;
      else if (fixed && any_fixed)
        element = ORV_DOUBLE;
      else
        element = ORV_FLOAT;
    } else if (width == 3) {
      element = floats ? ORV_FLOAT3 : ORV_DOUBLE3;
    } else if (width == 4) {
      element = ORV_FLOAT4;
    } else if (width == 16) {
      element = ORV_MATRIX;
    } else {
      lex_.fail("array elements of " + std::to_string(width) + " numbers have no type");
    }
    value.code = ORV_ARRAY + element;
    const sceneformat::ValueType& type = *sceneformat::valueType(element);
    const size_t end = lex_.pos();
    // The second reading: the same tokens, which all read the first time.
    const size_t numbers = elements * width;
    if (type.scalar == sceneformat::Scalar::i32)
      value.ints.reserve(numbers);
    else if (type.scalar == sceneformat::Scalar::f32)
      value.floats.reserve(numbers);
    else
      value.doubles.reserve(numbers);
    lex_.reset(start);
    while (lex_.pos() < end) {
      lex_.skip_space();
      if (lex_.take(']')) break;
      while (true) {
        lex_.skip_space();
        if (lex_.at_end() || ends_token(lex_.peek())) break;
        const NumberToken t = lex_.number("expected a number in the array");
        if (type.scalar == sceneformat::Scalar::i32)
          value.ints.push_back(t.int_value);
        else if (type.scalar == sceneformat::Scalar::f32)
          value.floats.push_back(static_cast<float>(t.value));
        else
          value.doubles.push_back(t.value == -1 && element == ORV_DOUBLE ? -1.0 : t.value);
      }
      lex_.skip_space();
      lex_.take(',');
    }
    // An array the writer would have written raw, had raw arrays been on.
    if (type.rawArrayTag != 0) require(std::nullopt, false);
  }

  // A raw block is the writer's output in raw mode.
  RawBlock raw_block() {
    RawBlock block = lex_.raw_block();
    require(std::nullopt, true);
    return block;
  }

  void raw_parameter(Value& value) {
    RawBlock block = raw_block();
    const sceneformat::ValueType& type = *block.type;
    // Only the tag of float triples stands for more than one scalar an element.
    if (block.count % type.scalars != 0) lex_.fail("raw float triples with a partial triple");
    value.code = ORV_ARRAY + type.code;
    value.array.count = static_cast<int32_t>(block.count / type.scalars);
    switch (type.scalar) {
      case sceneformat::Scalar::f32:
        value.floats.resize(block.count);
        copy_bytes(value.floats.data(), block.data);
        break;
      case sceneformat::Scalar::f64:
        value.doubles.resize(block.count);
        copy_bytes(value.doubles.data(), block.data);
        break;
      case sceneformat::Scalar::i32:
        value.ints.resize(block.count);
        copy_bytes(value.ints.data(), block.data);
        break;
      case sceneformat::Scalar::text:
        break;  // no raw tag stands for texts
    }
  }

  // After `name [` and the line break: elements one by one, an optional raw
  // block, then " ],".
  void element_array(const std::string& key) {
    // begin_array writes the indentation of the first element line; an empty
    // array has the blank of " ]," after it.
    {
      const size_t here = lex_.pos();
      lex_.skip_line_breaks();
      int blanks = static_cast<int>(lex_.skip_blanks()) - static_cast<int>(value_padding_here());
      if (lex_.peek() == ']') --blanks;
      lex_.reset(here);
      observe_blanks(blanks, true);
    }
    if (!api_.begin_array(key.c_str())) lex_.fail("array refused");
    in_element_array_ = true;
    int count = 0;
    bool raw_seen = false;
    size_t separator_start = lex_.pos();
    while (true) {
      lex_.skip_space();
      if (lex_.at_end()) lex_.fail("unterminated element array");
      if (lex_.take(']')) break;
      if (lex_.at_raw_block()) {
        if (raw_seen) lex_.fail("two raw blocks in one array");
        raw_seen = true;
        raw_elements(raw_block());
        continue;
      }
      if (raw_seen) lex_.fail_here("expected ']' after the raw block");
      const bool line_break_before = lex_.line_feeds_between(separator_start, lex_.pos()) > 0;
      // Element lines start with the indentation (an indented write of nothing).
      observe_blanks(element_line_blanks(), true);
      Value value;
      if (lex_.peek() == '{' || (lex_.at_name() && name_opens_shader())) {
        value.code = ORV_SHADER;
        value.shader = anonymous_shader();
      } else if (lex_.at_name()) {
        value.code = ORV_STRING;
        value.text = lex_.name();
      } else if (std::optional<int32_t> on = take_switch()) {
        value.code = ORV_BOOL;
        value.ints.push_back(*on);
      } else {
        std::vector<NumberToken> tokens;
        while (true) {
          lex_.skip_blanks();
          if (lex_.at_end() || ends_token(lex_.peek())) break;
          tokens.push_back(lex_.number("expected a number in the array"));
        }
        if (tokens.empty()) lex_.fail_here("expected an array element");
        numbers_to_value(tokens, value, true);
        if (value.code == ORV_FLOAT3 && count > 0 && count % 6 != 0 && count % 2 == 0 &&
            !line_break_before) {
          // The writer breaks the line before every second triple of floats;
          // without the break these were three doubles.
          value.code = ORV_DOUBLE3;
          for (float f : value.floats) value.doubles.push_back(f);
          value.floats.clear();
        }
        if (value.code == ORV_FLOAT3 || value.code == ORV_FLOAT) require(std::nullopt, false);
      }
      api_.array_element(value.code, value_pointer(value));
      ++count;
      lex_.skip_space();
      separator_start = lex_.pos();
      const bool ends = lex_.peek() == ']' || (lex_.peek() == '\x01' && lex_.peek(1) == '\x02');
      if (!lex_.take(',') && !ends) lex_.fail_here("expected ',' or ']' in the array");
    }
    in_element_array_ = false;
    api_.end_array();
    lex_.expect(',', "expected ',' after the array");
  }

  void raw_elements(const RawBlock& block) {
    const char* data = block.data.data();
    auto word = [&](uint32_t i) {
      uint32_t w;
      std::memcpy(&w, data + 4 * i, 4);
      return w;
    };
    if (block.type->scalar == sceneformat::Scalar::f64) {
      lex_.fail("raw doubles cannot stand in an element array");
    }
    const int code = block.type->code;
    if (code == ORV_FLOAT3 && block.count < 3) lex_.fail("raw float triples with a partial triple");
    // The tag is that of the last element gathered, so a block that does not
    // divide into triples starts with single floats.
    uint32_t singles = block.count;
    if (code == ORV_FLOAT3) singles = block.count % 3 == 0 ? 0 : block.count - 3;
    for (uint32_t i = 0; i < singles; ++i) {
      uint32_t w = word(i);
      api_.array_element(code == ORV_INT ? ORV_INT : ORV_FLOAT, &w);
    }
    if (code == ORV_FLOAT3) {
      for (uint32_t i = singles; i + 3 <= block.count; i += 3) {
        float triple[3];
        std::memcpy(triple, data + 4 * i, 12);
        api_.array_element(ORV_FLOAT3, triple);
      }
    }
  }

  // An anonymous shader used as a value: `type { ... }`. It is captured by
  // the target, bracketed so that an outer capture continues afterwards.
  ShaderBuffer* anonymous_shader() {
    lex_.skip_blanks();
    // The writer puts one blank before a shader that continues a line; more
    // are the indentation it gave the shader's text.
    if (lex_.indentation() < 0 && lex_.blanks_behind() > 1) require(true, std::nullopt);
    std::string type = lex_.name();
    lex_.expect('{', "expected '{' to open the shader");
    open(Block::kAnonymousShader);
    api_.push_shader();
    api_.begin_shader(nullptr, type.c_str());
    const bool in_element_array = std::exchange(in_element_array_, false);
    while (true) {
      lex_.skip_space();
      if (lex_.at_end()) lex_.fail("the text ends inside a shader");
      if (statement()) break;
    }
    in_element_array_ = in_element_array;
    ShaderBuffer* shader = api_.current_shader();
    api_.pop_shader();
    return shader;
  }

  SceneTextLexer lex_;
  orvScene_api& api_;
  std::vector<Block> stack_;
  std::optional<bool> indent_;
  std::optional<bool> raw_;
  bool pending_unknown_kind_ = false;
  bool in_element_array_ = false;
  bool keyword_style_ = false;
  std::vector<bool> styles_;
  Top top_ = Top::kNone;
  std::vector<Top> outer_tops_;
};

}  // namespace

bool read_scene_text(std::string_view text, orvScene_api& target, ReadError* error) {
  StatementParser parser(text, target);
  try {
    parser.run();
  } catch (ReadError& failure) {
    if (error) *error = std::move(failure);
    return false;
  }
  return true;
}

std::string describe(const ReadError& error) {
  return "line " + std::to_string(error.line) + ": " + error.message;
}

}  // namespace livelink
