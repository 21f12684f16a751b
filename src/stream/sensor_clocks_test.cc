#include "stream/sensor_clocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sigprep {
namespace {


// One sensor's samples: times in seconds, three values each.
struct Track {
  double rate;  // its source rate (chooses the filter)
  std::vector<double> t;
  std::vector<double> x;
};

// A sensor on its own clock: `n` samples from `t0` at about `rate` Hz with
// jitter, a duplicate time now and then, values a few sines.
Track make_track(double rate, double t0, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  Track track{rate, {}, {}};
  double t = t0;
  for (int i = 0; i < n; ++i) {
    track.t.push_back(t);
    for (int c = 0; c < 3; ++c)
      track.x.push_back(std::sin(t * (3.0 + c) + seed) + 0.25 * std::cos(t * 37.0 * (c + 1)));
    if (i % 97 != 40) t += (1.0 + jitter(rng)) / rate;  // a repeated time: dropped
  }
  return track;
}

struct Rows {
  int width;
  std::vector<double> values;
};

void collect(void* user, double, const double* row) {
  auto* rows = static_cast<Rows*>(user);
  rows->values.insert(rows->values.end(), row, row + rows->width);
}

// What the import makes of the recording: every sensor resampled on its own
// onto the grid from the latest first sample, fed its samples up to the
// earliest last one (+ 1e-9 s), rows cut to the fewest.
std::vector<double> offline(double rate, const std::vector<Track>& tracks) {
  double start = -std::numeric_limits<double>::infinity();
  double end = std::numeric_limits<double>::infinity();
  for (const Track& s : tracks) {
    start = std::max(start, s.t.front());
    end = std::min(end, s.t.back());
  }
  std::vector<Rows> each;
  std::string error;
  for (const Track& s : tracks) {
    auto r = Resampler::make(rate, 3, s.rate, start, &error);
    EXPECT_TRUE(r) << error;
    Rows rows{3, {}};
    for (std::size_t i = 0; i < s.t.size(); ++i)
      if (s.t[i] <= end + 1e-9) r->push_one(s.t[i], &s.x[3 * i], collect, &rows);
    r->flush(collect, &rows);
    each.push_back(rows);
  }
  std::size_t n = each[0].values.size() / 3;
  for (const Rows& r : each) n = std::min(n, r.values.size() / 3);
  std::vector<double> out;
  for (std::size_t k = 0; k < n; ++k)
    for (const Rows& r : each) out.insert(out.end(), &r.values[3 * k], &r.values[3 * k + 3]);
  return out;
}

// The sensors pushed as a device delivers them: batches of random sizes
// (up to `largest`), the sensor whose next sample is oldest first, then
// the end.
std::vector<double> live(double rate, const std::vector<Track>& tracks, std::mt19937* rng,
                         std::size_t largest, SensorPush* worst) {
  std::string error;
  double rates[kMaxSensors];
  for (std::size_t s = 0; s < tracks.size(); ++s) rates[s] = tracks[s].rate;
  auto clocks = SensorClocks::make(rate, static_cast<int>(tracks.size()), rates, &error);
  EXPECT_TRUE(clocks) << error;
  Rows rows{3 * static_cast<int>(tracks.size()), {}};
  std::vector<std::size_t> at(tracks.size(), 0);
  *worst = SensorPush::kOk;
  for (;;) {
    int next = -1;
    for (std::size_t s = 0; s < tracks.size(); ++s)
      if (at[s] < tracks[s].t.size() && (next < 0 || tracks[s].t[at[s]] < tracks[next].t[at[next]]))
        next = static_cast<int>(s);
    if (next < 0) break;
    const Track& s = tracks[next];
    const std::size_t n = std::min<std::size_t>(1 + (*rng)() % largest, s.t.size() - at[next]);
    const SensorPush pushed =
        clocks->push(next, &s.x[3 * at[next]], &s.t[at[next]], n, collect, &rows);
    if (pushed != SensorPush::kOk) *worst = pushed;
    at[next] += n;
  }
  clocks->end(collect, &rows);
  return rows.values;
}

// Whatever the batches and whichever sensor starts or ends first, the rows
// are the import's, bit for bit: both filters (90 Hz and 200 Hz sources to
// 50 Hz), a sensor already at the rate, and one sensor alone.
TEST(SensorClocks, RowsAreTheImportsWhateverTheBatches) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
  };
  const std::vector<Case> cases = {
      {"gyro starts later, acc ends first",
       {make_track(90, 0.0, 900, 1), make_track(200, 0.137, 2100, 2)}},
      {"acc starts later, gyro ends first",
       {make_track(90, 0.5, 1000, 3), make_track(200, 0.01, 1500, 4)}},
      {"acc at the dataset's rate", {make_track(50, 0.0, 400, 5), make_track(200, 0.02, 1700, 6)}},
      {"accelerometer alone", {make_track(90, 1.5, 700, 7)}},
  };
  for (const Case& c : cases) {
    const std::vector<double> want = offline(50, c.tracks);
    ASSERT_GT(want.size(), 100u) << c.name;
    for (std::size_t largest : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{3000}}) {
      std::mt19937 rng(static_cast<unsigned>(largest));
      SensorPush worst;
      EXPECT_EQ(live(50, c.tracks, &rng, largest, &worst), want) << c.name << ", batches up to " << largest;
      EXPECT_EQ(worst, SensorPush::kOk) << c.name;
    }
  }
}

// A sensor that runs too far ahead (the other silent) is told, takes no
// more samples, and a reset starts a clean recording.
TEST(SensorClocks, ASensorTooFarAheadIsToldUntilReset) {
  const Track acc = make_track(90, 0.0, 6000, 8);
  const Track gyro = make_track(200, 0.0, 100, 9);
  const double rates[] = {90, 200};
  std::string error;
  auto clocks = SensorClocks::make(50, 2, rates, &error);
  ASSERT_TRUE(clocks) << error;
  Rows rows{6, {}};
  EXPECT_EQ(clocks->push(kSensorAcc, acc.x.data(), acc.t.data(), kSensorLagSamples, collect, &rows),
            SensorPush::kOk);
  EXPECT_EQ(clocks->push(kSensorAcc, &acc.x[3 * kSensorLagSamples], &acc.t[kSensorLagSamples], 1,
                         collect, &rows),
            SensorPush::kTooFarAhead);
  EXPECT_EQ(clocks->push(kSensorGyro, gyro.x.data(), gyro.t.data(), 1, collect, &rows),
            SensorPush::kTooFarAhead);
  EXPECT_EQ(clocks->push(2, gyro.x.data(), gyro.t.data(), 1, collect, &rows),
            SensorPush::kNoSuchSensor);
  clocks->end(collect, &rows);
  EXPECT_TRUE(rows.values.empty());

  clocks->reset();
  const std::vector<Track> short_pair = {make_track(90, 0.0, 200, 8), gyro};
  std::mt19937 rng(3);
  SensorPush worst;
  EXPECT_EQ(live(50, short_pair, &rng, 16, &worst), offline(50, short_pair));
  for (const Track* s : {&short_pair[0], &gyro})
    EXPECT_EQ(clocks->push(s == &gyro ? kSensorGyro : kSensorAcc, s->x.data(), s->t.data(),
                           s->t.size(), collect, &rows),
              SensorPush::kOk);
  clocks->end(collect, &rows);
  EXPECT_EQ(rows.values, offline(50, short_pair));
}

}  // namespace
}  // namespace sigprep
