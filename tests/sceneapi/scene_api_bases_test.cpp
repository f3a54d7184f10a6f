// ForwardingSceneApi and NullSceneApi, checked for every operation: the calls
// are made from the same list the classes are built from, so an operation
// added to the interface and the list is checked without touching this file.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sceneapi/ForwardingSceneApi.h"
#include "sceneapi/NullSceneApi.h"

namespace {

// Distinct argument values of each parameter type, so a forwarded call that
// drops, swaps or replaces an argument shows in its description.
double gDoubles[3] = {2.5, -3.25, 7.0};
double gMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
unsigned char gBytes[3] = {1, 2, 3};
int gInt = 11;
ShaderBuffer* const kShader = reinterpret_cast<ShaderBuffer*>(&gInt);

template <class T>
T sample(int position) {
  using Bare = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<Bare, const char*>) {
    static const char* const kTexts[] = {"first", "second", "third"};
    return kTexts[position];
  } else if constexpr (std::is_same_v<Bare, bool>) {
    return position == 0;
  } else if constexpr (std::is_same_v<Bare, double>) {
    return gDoubles[position];  // bound to the const double& parameters
  } else if constexpr (std::is_same_v<Bare, const double*>) {
    return gMatrix;
  } else if constexpr (std::is_same_v<Bare, const void*>) {
    return &gInt;
  } else if constexpr (std::is_same_v<Bare, const unsigned char*>) {
    return gBytes;
  } else if constexpr (std::is_same_v<Bare, ShaderBuffer*>) {
    return kShader;
  } else {
    static_assert(std::is_arithmetic_v<Bare>, "a parameter type without a sample");
    return static_cast<Bare>(40 + 3 * position + 0.5);
  }
}

template <class T>
void describeOne(std::ostringstream& out, const T& value) {
  if constexpr (std::is_same_v<T, const char*>) {
    out << (value ? value : "(null)");
  } else if constexpr (std::is_pointer_v<T>) {
    out << static_cast<const void*>(value);
  } else {
    out << value;
  }
  out << ';';
}

template <class... Args>
std::string describeArguments(const Args&... args) {
  std::ostringstream out;
  out << '(';
  (describeOne(out, args), ...);
  out << ')';
  return out.str();
}

// What the recording target returns, so that forwarding of results shows:
// none of these is what NullSceneApi returns.
template <class T>
T marked() {
  if constexpr (std::is_same_v<T, bool>)
    return true;
  else if constexpr (std::is_same_v<T, int>)
    return 77;
  else if constexpr (std::is_same_v<T, ShaderBuffer*>)
    return kShader;
  else
    static_assert(std::is_void_v<T>, "a result type without a marked value");
}

class RecordingTarget : public orvScene_api {
 public:
  std::vector<std::string> calls;

#define RECORD(ret, name, params, args)              \
  ret name params override {                         \
    calls.push_back(#name + describeArguments args); \
    return marked<ret>();                            \
  }
  ORV_SCENE_OPERATIONS(RECORD)
#undef RECORD
};

// The result of one call; nothing for operations without one.
template <class R>
struct Result {
  std::remove_cv_t<R> value{};
};
template <>
struct Result<void> {};

// Calls one operation through the interface with the samples, returning the
// description the call should leave in a recording target.
template <class R, class... Args, std::size_t... I>
std::string callWithSamples(orvScene_api& api, const char* name,
                            R (orvScene_api::*operation)(Args...), Result<R>& result,
                            std::index_sequence<I...>) {
  std::tuple<std::remove_cvref_t<Args>...> values{sample<Args>(static_cast<int>(I))...};
  if constexpr (std::is_void_v<R>) {
    (api.*operation)(std::get<I>(values)...);
  } else {
    result.value = (api.*operation)(std::get<I>(values)...);
  }
  return name + describeArguments(std::get<I>(values)...);
}

template <class R, class... Args>
std::string callWithSamples(orvScene_api& api, const char* name,
                            R (orvScene_api::*operation)(Args...), Result<R>& result) {
  return callWithSamples(api, name, operation, result, std::index_sequence_for<Args...>{});
}

template <class R>
bool returnedMarked(const Result<R>& result) {
  if constexpr (std::is_void_v<R>)
    return true;
  else
    return result.value == marked<R>();
}

template <class R>
bool returnedNothing(const Result<R>& result) {
  if constexpr (std::is_void_v<R>)
    return true;
  else
    return result.value == std::remove_cv_t<R>{};
}

// The names of a parenthesised parameter list, in order: the last word of
// each parameter ("const double& x" -> "x").
std::vector<std::string> parameterNames(const std::string& list) {
  std::vector<std::string> names;
  std::string word, last;
  for (char c : list) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    if (!word.empty()) last = std::move(word);
    word.clear();
    if ((c == ',' || c == ')') && !last.empty()) {
      names.push_back(std::move(last));
      last.clear();
    }
  }
  return names;
}

TEST(SceneOperations, EachOperationPassesItsParametersInTheirOrder) {
  // Forwarding and the checks below are built from the list, so a list that
  // swapped or dropped an argument would pass them; this reads the list itself.
#define CHECK_ARGUMENTS(ret, name, params, args) \
  EXPECT_EQ(parameterNames(#params), parameterNames(#args)) << #name;
  ORV_SCENE_OPERATIONS(CHECK_ARGUMENTS)
#undef CHECK_ARGUMENTS
  EXPECT_EQ(parameterNames("(const char* a, const double& b, int c)"),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ForwardingSceneApi, HandsEveryOperationWithItsArgumentsToTheTargetAndReturnsItsResult) {
  RecordingTarget target;
  ForwardingSceneApi forwarding(target);
  std::size_t checked = 0;
#define CHECK_FORWARDED(ret, name, params, args)                                               \
  {                                                                                            \
    SCOPED_TRACE(#name);                                                                       \
    target.calls.clear();                                                                      \
    Result<ret> got;                                                                           \
    const std::string expected = callWithSamples(forwarding, #name, &orvScene_api::name, got); \
    EXPECT_TRUE(returnedMarked(got));                                                          \
    EXPECT_EQ(target.calls, std::vector<std::string>{expected});                               \
    ++checked;                                                                                 \
  }
  ORV_SCENE_OPERATIONS(CHECK_FORWARDED)
#undef CHECK_FORWARDED
  EXPECT_EQ(checked, sceneops::kOperationCount);
}

TEST(ForwardingSceneApi, AnOverrideReplacesForwardingForItsOperationOnly) {
  struct CountingGroups : ForwardingSceneApi {
    using ForwardingSceneApi::ForwardingSceneApi;
    int groups = 0;
    bool begin_group(const char*, bool) override {
      ++groups;
      return false;
    }
  };
  RecordingTarget target;
  CountingGroups api(target);
  EXPECT_FALSE(api.begin_group("Box", true));
  api.end_group();
  EXPECT_EQ(api.groups, 1);
  EXPECT_EQ(target.calls, std::vector<std::string>{"end_group()"});

  RecordingTarget other;
  api.setTarget(other);
  api.end_group();
  EXPECT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(other.calls, std::vector<std::string>{"end_group()"});
}

TEST(NullSceneApi, EveryOperationReturnsNothingForSamplesAndForNullPointers) {
  NullSceneApi null;
  orvScene_api& api = null;
  std::size_t checked = 0;
#define CHECK_NOTHING(ret, name, params, args)             \
  {                                                        \
    SCOPED_TRACE(#name);                                   \
    Result<ret> got;                                       \
    callWithSamples(api, #name, &orvScene_api::name, got); \
    EXPECT_TRUE(returnedNothing(got));                     \
    ++checked;                                             \
  }
  ORV_SCENE_OPERATIONS(CHECK_NOTHING)
#undef CHECK_NOTHING
  EXPECT_EQ(checked, sceneops::kOperationCount);

  // Null texts and buffers are ignored, not read.
  EXPECT_FALSE(api.begin_group(nullptr, false));
  EXPECT_FALSE(api.parameter(nullptr, ORV_FLOAT3, nullptr));
  api.transform(nullptr);
  api.data_parameter(nullptr, nullptr, 5);
}

}  // namespace
