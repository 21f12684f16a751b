#include "signal/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sigprep {
namespace {

constexpr double kNoStart = std::numeric_limits<double>::quiet_NaN();

struct Rows {
  int channels;
  std::vector<double> times;
  std::vector<double> values;
};

void collect(void* user, double time, const double* row) {
  auto* rows = static_cast<Rows*>(user);
  rows->times.push_back(time);
  rows->values.insert(rows->values.end(), row, row + rows->channels);
}

// The rows of the whole stream pushed in pieces of the sizes `rng` draws
// (0 to `largest` samples), then flushed.
Rows run(double rate, double source_rate, int channels, const std::vector<double>& t,
         const std::vector<double>& x, std::mt19937* rng, std::size_t largest) {
  std::string error;
  auto r = Resampler::make(rate, channels, source_rate, kNoStart, &error);
  EXPECT_TRUE(r) << error;
  Rows rows{channels, {}, {}};
  std::size_t at = 0;
  while (at < t.size()) {
    std::size_t n = rng != nullptr ? (*rng)() % (largest + 1) : t.size();
    if (n > t.size() - at) n = t.size() - at;
    r->push(t.data() + at, x.data() + at * channels, n, collect, &rows);
    at += n;
  }
  r->flush(collect, &rows);
  return rows;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A stream fed in any pieces gives the rows it gives fed whole, to the
// bit: clocks regular and irregular, with duplicates and steps back,
// decimating or not.
TEST(Resampler, AnyChunkingGivesTheSameRows) {
  struct Case {
    const char* name;
    double rate, source_rate;
    int samples;
    int clock;  // 0 regular, 1 jittered, 2 bursts with repeats and steps back
  } const cases[] = {
      {"200 to 50 Hz", 50, 200, 3000, 0},
      {"100 to 50 Hz, jitter", 50, 100, 1500, 1},
      {"bursts at about 49.4 to 50 Hz", 50, 49.4, 800, 2},
      {"bursts decimated by 3", 20, 49.4, 800, 2},
      {"one sample", 50, 200, 1, 0},
      {"same rate", 100, 100, 500, 1},
  };
  std::mt19937 rng(37);
  for (const Case& c : cases) {
    std::vector<double> t, x;
    std::normal_distribution<double> noise(0, 1);
    double now = 0;
    for (int i = 0; i < c.samples; ++i) {
      if (c.clock == 0) now = i / c.source_rate;
      if (c.clock == 1) now += (0.7 + 0.6 * (rng() % 1000) / 1000.0) / c.source_rate;
      if (c.clock == 2) now += i % 5 == 0 ? 5 / c.source_rate : (i % 7 == 3 ? -0.001 : 0.002) * (i % 11 != 4);
      t.push_back(now);
      for (int k = 0; k < 3; ++k) x.push_back(std::sin(now * (k + 1)) + 0.1 * noise(rng));
    }
    const Rows whole = run(c.rate, c.source_rate, 3, t, x, nullptr, 0);
    if (c.samples > 1) {
      EXPECT_GT(whole.times.size(), 1u) << c.name;
    }
    for (std::size_t largest : {std::size_t{1}, std::size_t{3}, std::size_t{64}, t.size()}) {
      const Rows pieces = run(c.rate, c.source_rate, 3, t, x, &rng, largest);
      EXPECT_TRUE(same_bits(pieces.values, whole.values)) << c.name << ", pieces up to " << largest;
      EXPECT_TRUE(same_bits(pieces.times, whole.times)) << c.name;
    }
  }
}

// A stream already at the rate passes unchanged; a still one stays still
// to its first and last row (the filter's gain is 1, its ends held); a
// tone above the new Nyquist frequency is all but gone.
TEST(Resampler, KeepsWhatItShouldAndFiltersTheRest) {
  std::vector<double> t, still, tone;
  for (int i = 0; i < 2000; ++i) {
    t.push_back(i / 200.0);
    still.push_back(1.0);
    tone.push_back(std::sin(2 * 3.141592653589793 * 40 * i / 200.0));
  }
  const Rows same = run(200, 200, 1, t, tone, nullptr, 0);
  EXPECT_TRUE(same_bits(same.values, tone));
  const Rows flat = run(50, 200, 1, t, still, nullptr, 0);
  ASSERT_EQ(flat.values.size(), 500u);
  for (double v : flat.values) EXPECT_NEAR(v, 1.0, 1e-12);
  const Rows gone = run(50, 200, 1, t, tone, nullptr, 0);
  double largest = 0;
  for (std::size_t i = 20; i + 20 < gone.values.size(); ++i)
    largest = std::max(largest, std::fabs(gone.values[i]));
  EXPECT_LT(largest, 0.02);
  EXPECT_DOUBLE_EQ(gone.times[3], 3 / 50.0);
}

TEST(Resampler, FilterAndFactor) {
  EXPECT_EQ(rate_factor(50, 200), 4);
  EXPECT_EQ(rate_factor(50, 199.9), 4);
  EXPECT_EQ(rate_factor(50, 50.00000000001), 1);  // a measured rate a hair above
  // A measured rate's jitter above a multiple keeps that multiple's filter;
  // beyond half a per cent of the rate, the next.
  EXPECT_EQ(rate_factor(50, 200.004), 4);
  EXPECT_EQ(rate_factor(50, 200.24), 4);
  EXPECT_EQ(rate_factor(50, 200.26), 5);
  EXPECT_EQ(rate_factor(50, 50.2), 1);
  EXPECT_EQ(rate_factor(50, 50.3), 2);
  EXPECT_EQ(rate_factor(50, 76.65), 2);
  EXPECT_EQ(rate_factor(50, 49.4), 1);
  EXPECT_EQ(rate_factor(50, 0), 1);
  EXPECT_EQ(rate_factor(50, std::nan("")), 1);
  std::vector<double> taps(65);
  lowpass_taps(4, taps.data());
  double total = 0;
  for (int i = 0; i < 65; ++i) {
    total += taps[i];
    EXPECT_NEAR(taps[i], taps[64 - i], 1e-15) << i;  // linear phase (to rounding)
  }
  EXPECT_NEAR(total, 1.0, 1e-15);
  EXPECT_EQ(*std::max_element(taps.begin(), taps.end()), taps[32]);
  std::string error;
  EXPECT_FALSE(Resampler::make(0, 6, 200, kNoStart, &error));
  EXPECT_FALSE(Resampler::make(50, 0, 200, kNoStart, &error));
  EXPECT_FALSE(Resampler::make(1, 6, 1e9, kNoStart, &error));
  EXPECT_NE(error.find("times the output rate"), std::string::npos);
}

// Samples not after the last one kept (repeats, steps back, times that are
// no number) are dropped and counted, and take no part in any row.
TEST(Resampler, DropsSamplesThatDoNotMoveOn) {
  const double nan = std::nan("");
  const std::vector<double> t = {0.0, 0.01, 0.01, 0.005, nan, 0.02, INFINITY, 0.03};
  const std::vector<double> x = {0, 1, 99, 99, 99, 2, 99, 3};
  std::string error;
  auto r = Resampler::make(100, 1, 100, kNoStart, &error);
  Rows rows{1, {}, {}};
  r->push(t.data(), x.data(), t.size(), collect, &rows);
  r->flush(collect, &rows);
  EXPECT_EQ(r->dropped(), 4);
  EXPECT_EQ(rows.values, (std::vector<double>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace sigprep
