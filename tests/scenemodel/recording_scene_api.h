// A scene API that writes nothing and records the calls the scene model
// makes: the operation, its name argument, the value type and, for arrays,
// the descriptor exactly as passed (so a test can see that no copy was made).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sceneapi/SceneOperations.h"
#include "sceneapi/orvScene_api.h"

struct RecordedCall {
  std::string op;
  std::string name;
  int type = 0;
  const void* arrayData = nullptr;
  int32_t arrayCount = -1;
  int32_t intValue = 0;
};

class RecordingSceneApi : public orvScene_api {
 public:
  std::vector<RecordedCall> calls;

#define RECORDING_OPERATION(ret, name, params, args) \
  ret name params override { return note<ret>(#name ORV_SCENE_ARGS_AFTER args); }
  ORV_SCENE_OPERATIONS(RECORDING_OPERATION)
#undef RECORDING_OPERATION

  // The operation names in call order, for sequence checks.
  std::vector<std::string> ops() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.op);
    return names;
  }

 private:
  // Records the call with its name argument (a shader's type, since its name
  // is null when it is anonymous) and answers as a writer would; the link's
  // own and the reserved operations are answered without a record.
  template <class Ret, class... Args>
  Ret note(std::string_view op, Args... args) {
    const bool reserved = op.starts_with("reserved_") && op != "reserved_1";
    if (reserved || op == "connect" || op == "disconnect") {
      if constexpr (std::is_same_v<Ret, int>) return op == "reserved_53" ? 0 : 10;
      return sceneops::nothing<Ret>();
    }
    RecordedCall call;
    call.op = std::string(op);
    std::vector<const char*> texts;
    (take_text(texts, args), ...);
    const size_t named = op == "begin_shader" ? 1 : 0;
    if (texts.size() > named && texts[named]) call.name = texts[named];
    if constexpr (sizeof...(Args) == 3) {
      if (op == "parameter") value(call, args...);
    }
    if constexpr (sizeof...(Args) == 1) {
      if (op == "version" || op == "id") (take_int(call, args), ...);
    }
    calls.push_back(call);
    if constexpr (std::is_same_v<Ret, bool>) return true;
    return sceneops::nothing<Ret>();
  }

  template <class T>
  static void take_text(std::vector<const char*>& texts, T argument) {
    if constexpr (std::is_same_v<T, const char*>) texts.push_back(argument);
  }

  template <class T>
  static void take_int(RecordedCall& call, T argument) {
    if constexpr (std::is_integral_v<T>) call.intValue = static_cast<int32_t>(argument);
  }

  // A parameter's type, and for arrays the descriptor exactly as passed.
  template <class Name, class Type, class Value>
  static void value(RecordedCall& call, Name, Type type, Value value) {
    if constexpr (std::is_same_v<Type, int> && std::is_same_v<Value, const void*>) {
      call.type = type;
      if (type > ORV_ARRAY && type < ORV_SHADER) {
        const auto* descriptor = static_cast<const orvArray*>(value);
        call.arrayData = descriptor->data;
        call.arrayCount = descriptor->count;
      } else if (type == ORV_INT || type == ORV_BOOL) {
        call.intValue = *static_cast<const int32_t*>(value);
      }
    }
  }
};
