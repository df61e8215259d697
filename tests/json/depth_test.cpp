// Reading at the nesting limit must be safe on the smallest stack a thread that reads JSON has
// (1 MiB: the Windows default); one level more is refused before any recursion goes deeper.
#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/decode.hpp"
#include "json/encode.hpp"
#include "json/parse.hpp"

namespace korva::json {
namespace {

struct Holder {
  Raw Value;
};

}  // namespace

template <>
struct Schema<Holder> {
  static constexpr auto fields = std::tuple{field("value", &Holder::Value)};
};

namespace {

constexpr std::size_t kSmallestStack = 1 << 20;

// Runs `body` on a thread of its own with exactly `stack` bytes of stack.
void onThreadWithStack(std::size_t stack, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(::pthread_attr_init(&attributes), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  ::pthread_join(thread, nullptr);
  ::pthread_attr_destroy(&attributes);
}

// `levels` nested containers, arrays and objects in turn, with a value at the bottom; the outermost
// is the object {"value": ...}.
std::string nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t level = 1; level < levels; ++level) {
    if (level % 2 == 0) {
      open += R"({"k":)";
      close.insert(0, "}");
    } else {
      open += "[";
      close.insert(0, "]");
    }
  }
  return R"({"value":)" + open + "1" + close + "}";
}

TEST(JsonDepth, TheLimitIsReadOnTheSmallestStackAndOneMoreIsRefused) {
  onThreadWithStack(kSmallestStack, [] {
    const std::string atLimit = nested(kMaxDepth);
    auto holder = decode<Holder>(atLimit);
    ASSERT_TRUE(holder) << holder.error().text();
    EXPECT_EQ(encode(*holder), atLimit) << "kept whole and written back";

    auto tooDeep = decode<Holder>(nested(kMaxDepth + 1));
    ASSERT_FALSE(tooDeep);
    EXPECT_EQ(tooDeep.error().text(), kMalformed);
    // The old limit of ten thousand levels: 20 KB of brackets that once overflowed such a stack.
    auto attack = parse(std::string(10000, '[') + std::string(10000, ']'));
    ASSERT_FALSE(attack);
    EXPECT_EQ(attack.error().text(), kMalformed);
  });
}

}  // namespace
}  // namespace korva::json
