// Rows per second of the two row parsers on realistic recording lines.
//
// A parser cuts its line in place, so every pass first copies a pristine
// block of lines into a work block and then parses each line of it; the copy
// (a single memcpy of the block) is part of the measured time, as reading
// the line is in a real build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dataset/recording/row_parser.h"

namespace sigprep {
namespace {

constexpr int kLinesPerBlock = 4096;

// Lines stored back to back, each NUL-terminated, with their offsets.
struct LineBlock {
  std::string pristine;
  std::vector<std::size_t> starts;
  void add(const std::string& line) {
    starts.push_back(pristine.size());
    pristine += line;
    pristine += '\0';
  }
};

// Decimal text of `value` with `digits` significant digits, as the KFall
// exports print their doubles (up to 17 digits, e.g. -35.122325399999994).
std::string decimal(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

void add_field(std::string& line, const std::string& value) {
  line += ',';
  line += value;
}

// KFall layout: time, frame, acc x/y/z in g, gyro x/y/z in deg/s, Euler x/y/z.
LineBlock kfall_lines() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> acc(-2.0, 2.0), gyro(-250.0, 250.0), euler(-180.0, 180.0);
  std::uniform_int_distribution<int> gyro_digits(6, 17), acc_digits(2, 4);
  LineBlock block;
  for (int i = 1; i <= kLinesPerBlock; ++i) {
    std::string line = decimal(i * 0.01, 6);
    add_field(line, std::to_string(i));
    for (int k = 0; k < 3; ++k) add_field(line, decimal(acc(rng), acc_digits(rng)));
    for (int k = 0; k < 3; ++k) add_field(line, decimal(gyro(rng), gyro_digits(rng)));
    for (int k = 0; k < 3; ++k) add_field(line, decimal(euler(rng), 10));
    line += '\n';
    block.add(line);
  }
  return block;
}

// Integer-count layout: a sample counter, three accelerometer and three
// gyroscope counts of a 16-bit sensor, and three further channels.
LineBlock count_lines() {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> acc(0.0, 3000.0), gyro(0.0, 4000.0);
  auto count = [&rng](std::normal_distribution<double>& d) {
    double v = d(rng);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return std::to_string(static_cast<int>(v));
  };
  LineBlock block;
  for (int i = 0; i < kLinesPerBlock; ++i) {
    std::string line = std::to_string(100000 + i);
    for (int k = 0; k < 3; ++k) add_field(line, count(acc));
    for (int k = 0; k < 3; ++k) add_field(line, count(gyro));
    for (int k = 0; k < 3; ++k) add_field(line, count(acc));
    line += '\n';
    block.add(line);
  }
  return block;
}

// The data lines of a real KFall recording, when the sample is at hand.
LineBlock real_kfall_lines() {
  LineBlock block;
#ifdef SIGPREP_SOURCE_DIR
  std::ifstream in(std::string(SIGPREP_SOURCE_DIR) +
                   "/../shared/realdata/kfall/sensor_data/SA06/S06T20R01.csv");
  std::string line;
  while (std::getline(in, line))
    if (is_data_line(line.c_str())) block.add(line += '\n');
#endif
  return block;
}

void run_parser(benchmark::State& state, const LineBlock& block, RowParser parser) {
  if (block.starts.empty()) {
    state.SkipWithError("no lines");
    return;
  }
  std::string work = block.pristine;
  SensorRow row{};
  RowFlaws flaws;
  for (auto _ : state) {
    std::memcpy(work.data(), block.pristine.data(), block.pristine.size());
    for (std::size_t start : block.starts) {
      int rc = parser(work.data() + start, &row, &flaws);
      benchmark::DoNotOptimize(rc);
      benchmark::DoNotOptimize(row);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.starts.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.pristine.size()));
}

void BM_ParseRowFloat_KfallLines(benchmark::State& state) {
  static const LineBlock block = kfall_lines();
  run_parser(state, block, parse_row_float);
}
BENCHMARK(BM_ParseRowFloat_KfallLines);

void BM_ParseRowFloat_RealKfallRecording(benchmark::State& state) {
  static const LineBlock block = real_kfall_lines();
  run_parser(state, block, parse_row_float);
}
BENCHMARK(BM_ParseRowFloat_RealKfallRecording);

void BM_ParseRowScaledInt_CountLines(benchmark::State& state) {
  static const LineBlock block = count_lines();
  run_parser(state, block, parse_row_scaled_int);
}
BENCHMARK(BM_ParseRowScaledInt_CountLines);

}  // namespace
}  // namespace sigprep
