/*
 * Times two JSON operations on fixed input built before the timed loop, decoding one large answer
 * and quoting one long label, and reports throughput in input bytes.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace {

struct Answer {
  std::string DesiredState;
  std::uint64_t Height = 0;
};

}  // namespace

template <>
struct korva::json::Schema<Answer> {
  static constexpr auto fields =
      std::tuple{field("desiredState", &Answer::DesiredState), field("height", &Answer::Height)};
};

namespace {

// A 64 KiB answer: the largest the request client accepts.
std::string largestAnswer() {
  std::string body = R"({"desiredState":"running","height":42,"padding":")";
  // The 2 leaves room for the closing quote and brace: 49 bytes of opening, 65485 of padding and 2
  // of ending make exactly 65536.
  body.append(65536 - body.size() - 2, 'x');
  return body + "\"}";
}

void BM_DecodeLargestAnswer(benchmark::State& state) {
  const std::string body = largestAnswer();
  for (auto _ : state) {
    auto answer = korva::json::decode<Answer>(body);
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeLargestAnswer);

void BM_QuoteLabelWithEscapes(benchmark::State& state) {
  std::string label;
  // The space after \xa8 ends the hex escape; without it the letters of "caf" would be read as
  // more hex digits.
  for (int i = 0; i < 1000; ++i) label += "node <&> \xe2\x80\xa8 caf\xc3\xa9 ";
  for (auto _ : state) {
    std::string out;
    korva::json::appendQuoted(out, label);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * label.size()));
}
BENCHMARK(BM_QuoteLabelWithEscapes);

}  // namespace
