#include "stream/sensor_clocks.h"

#include <cmath>
#include <limits>
#include <new>

namespace sigprep {

namespace {

// The import feeds a stream's samples up to the other streams' end plus
// this much (seconds): a sample on the end itself despite rounding.
constexpr double kEndSlack = 1e-9;

}  // namespace

std::unique_ptr<SensorClocks> SensorClocks::make(double rate, int sensors,
                                                 const double* source_rates, std::string* error) {
  if (sensors < 1 || sensors > kMaxSensors) {
    *error = "a source of " + std::to_string(sensors) + " sensors (1 or 2 are streamed)";
    return nullptr;
  }
  std::unique_ptr<SensorClocks> clocks(new (std::nothrow) SensorClocks);
  if (!clocks) {
    *error = "no memory for the sensors' clocks";
    return nullptr;
  }
  clocks->sensors_ = sensors;
  for (int s = 0; s < sensors; ++s) {
    Lane& lane = clocks->lanes_[s];
    lane.resampler = Resampler::make(rate, kSensorChannels, source_rates[s],
                                     std::numeric_limits<double>::quiet_NaN(), error);
    if (!lane.resampler) return nullptr;
    lane.samples.items.reset(new (std::nothrow) Sample[kSensorLagSamples]);
    lane.rows.items.reset(new (std::nothrow) Row[kSensorLagSamples]);
    if (!lane.samples.items || !lane.rows.items) {
      *error = "no memory for the sensors' clocks";
      return nullptr;
    }
    lane.owner = clocks.get();
    clocks->source_rates_[s] = source_rates[s];
  }
  return clocks;
}

void SensorClocks::reset() {
  for (int s = 0; s < sensors_; ++s) {
    Lane& lane = lanes_[s];
    lane.samples.head = lane.samples.size = 0;
    lane.rows.head = lane.rows.size = 0;
    lane.seen = false;
    lane.first = lane.latest = 0;
  }
  started_ = false;
  failed_ = false;
  paired_ = 0;
}

bool SensorClocks::started() const {
  for (int s = 0; s < sensors_; ++s)
    if (!lanes_[s].seen) return false;
  return true;
}

// Every sensor has given its first sample: the grid starts at the latest of
// them, as the import starts it.
void SensorClocks::start() {
  double at = lanes_[0].first;
  for (int s = 1; s < sensors_; ++s)
    if (lanes_[s].first > at) at = lanes_[s].first;
  for (int s = 0; s < sensors_; ++s) lanes_[s].resampler->restart(at);
  started_ = true;
}

SensorPush SensorClocks::push(int sensor, const double* values, const double* times,
                              std::size_t rows, ResampledRowFn fn, void* user) {
  if (sensor < 0 || sensor >= sensors_) return SensorPush::kNoSuchSensor;
  fn_ = fn;
  user_ = user;
  Lane& lane = lanes_[sensor];
  for (std::size_t i = 0; i < rows && !failed_; ++i) {
    const double t = times[i];
    // The resampler drops a sample without a finite time, and the import
    // reads such a stream's first and last times from its finite ones.
    if (!std::isfinite(t)) continue;
    if (lane.samples.full()) {
      failed_ = true;
      break;
    }
    Sample& sample = lane.samples.push_back();
    sample.time = t;
    for (int c = 0; c < kSensorChannels; ++c) sample.value[c] = values[i * kSensorChannels + c];
    if (!lane.seen) {
      lane.seen = true;
      lane.first = lane.latest = t;
    } else if (t > lane.latest) {
      lane.latest = t;
    }
    if (!started_ && started()) start();
    if (started_) release();
  }
  return failed_ ? SensorPush::kTooFarAhead : SensorPush::kOk;
}

// Feeds each sensor's waiting samples that the import would feed whatever
// the other sensors still deliver: those not after their latest times.
void SensorClocks::release() {
  for (int s = 0; s < sensors_; ++s) {
    Lane& lane = lanes_[s];
    double until = std::numeric_limits<double>::infinity();
    for (int o = 0; o < sensors_; ++o)
      if (o != s && lanes_[o].latest < until) until = lanes_[o].latest;
    while (lane.samples.size > 0 && lane.samples.front().time <= until + kEndSlack) {
      feed(lane, lane.samples.front());
      lane.samples.pop();
    }
  }
}

void SensorClocks::feed(Lane& lane, const Sample& sample) {
  lane.resampler->push_one(sample.time, sample.value, take_row, &lane);
}

void SensorClocks::take_row(void* user, double, const double* row) {
  auto* lane = static_cast<Lane*>(user);
  SensorClocks* self = lane->owner;
  if (lane->rows.full()) {
    self->failed_ = true;
    return;
  }
  Row& waiting = lane->rows.push_back();
  for (int c = 0; c < kSensorChannels; ++c) waiting.value[c] = row[c];
  self->pair_rows();
}

// Hands on every grid row that all sensors have made.
void SensorClocks::pair_rows() {
  for (;;) {
    for (int s = 0; s < sensors_; ++s)
      if (lanes_[s].rows.size == 0) return;
    double row[kMaxSensors * kSensorChannels];
    for (int s = 0; s < sensors_; ++s) {
      const Row& r = lanes_[s].rows.front();
      for (int c = 0; c < kSensorChannels; ++c) row[s * kSensorChannels + c] = r.value[c];
      lanes_[s].rows.pop();
    }
    const Resampler& grid = *lanes_[0].resampler;
    const double time = grid.start() + static_cast<double>(paired_++) / grid.rate();
    if (fn_ != nullptr) fn_(user_, time, row);
  }
}

void SensorClocks::end(ResampledRowFn fn, void* user) {
  fn_ = fn;
  user_ = user;
  if (failed_ || !started()) return;
  // The grid ends at the earliest of the sensors' last samples.
  double until = lanes_[0].latest;
  for (int s = 1; s < sensors_; ++s)
    if (lanes_[s].latest < until) until = lanes_[s].latest;
  for (int s = 0; s < sensors_; ++s) {
    Lane& lane = lanes_[s];
    for (; lane.samples.size > 0; lane.samples.pop())
      if (lane.samples.front().time <= until + kEndSlack) feed(lane, lane.samples.front());
  }
  for (int s = 0; s < sensors_; ++s) lanes_[s].resampler->flush(take_row, &lanes_[s]);
  // Rows one sensor made beyond the others' last are not on the grid.
  for (int s = 0; s < sensors_; ++s) lanes_[s].rows.head = lanes_[s].rows.size = 0;
}

}  // namespace sigprep
