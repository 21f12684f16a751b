// The rate change of a live source whose accelerometer and gyroscope each
// have their own clock (phones and watches: the accelerometer at ~90 Hz
// irregular, the gyroscope at 200 Hz, samples delivered in separate
// batches): each sensor's samples, with their own times, put on the
// dataset's grid exactly as `sigprep-dataset import` put such a recording's
// streams, so that the rows, and the windows cut from them, are bit for bit
// the imported recording's.
//
// The import resamples each sensor stream on its own (signal/resampler.h)
// onto one grid that starts at the later of the sensors' first samples and
// ends at the earlier of their last ones: a stream's samples after that end
// (plus 1e-9 s) are not fed to its filter, and a row exists once every
// sensor has one at that grid time.  Live, the same follows from holding
// back:
//
// * every sample until each sensor has given its first (the grid's start
//   is then known);
// * a sample later than the other sensor's latest time (+ 1e-9 s), which
//   the import would leave out if the other sensor ended there: it is fed
//   once the other sensor catches up, or dropped at the end;
// * a resampled row of one sensor until the other's row at that grid time
//   is made.
//
// Both waits are bounded: kSensorLagSamples samples and as many rows per
// sensor.  A sensor that runs further ahead (or a sensor that never
// delivers) ends the recording with an error: reset() starts a new one.
// Memory is fixed at creation; nothing is allocated per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "signal/resampler.h"

namespace sigprep {

inline constexpr int kSensorAcc = 0;
inline constexpr int kSensorGyro = 1;
inline constexpr int kMaxSensors = 2;
inline constexpr int kSensorChannels = 3;  // x, y, z of one sensor
// Samples (and rows) one sensor may be ahead of the other: 20 s at 200 Hz.
inline constexpr std::size_t kSensorLagSamples = 4096;

enum class SensorPush { kOk, kNoSuchSensor, kTooFarAhead };

class SensorClocks {
 public:
  // `sensors` (1: accelerometer only, 2: and gyroscope) resampled to `rate`
  // Hz, sensor s from source_rates[s] Hz.  nullptr with *error set when a
  // resampler cannot be made (see Resampler::make) or memory is lacking.
  static std::unique_ptr<SensorClocks> make(double rate, int sensors, const double* source_rates,
                                            std::string* error);

  SensorClocks(const SensorClocks&) = delete;
  SensorClocks& operator=(const SensorClocks&) = delete;

  // `rows` samples of sensor `sensor` (3 values each, g or deg/s) at
  // `times` (seconds, rising).  `fn` receives each grid row made, all the
  // sensors' values side by side (acc x, y, z, gyro x, y, z).
  // kTooFarAhead: the sensor ran ahead of the other by more than the stream
  // holds (the samples from there on are not taken, nor any after, until
  // reset()).
  SensorPush push(int sensor, const double* values, const double* times, std::size_t rows,
                  ResampledRowFn fn, void* user);
  // The source has ended: the rows up to the earlier of the sensors' last
  // samples.
  void end(ResampledRowFn fn, void* user);
  void reset();

  int sensors() const { return sensors_; }
  double source_rate(int sensor) const { return source_rates_[sensor]; }
  bool failed() const { return failed_; }

 private:
  struct Sample {
    double time;
    double value[kSensorChannels];
  };
  struct Row {
    double value[kSensorChannels];
  };
  // A fixed ring of waiting items.
  template <typename T>
  struct Queue {
    std::unique_ptr<T[]> items;
    std::size_t head = 0, size = 0;
    T& front() { return items[head]; }
    T& at(std::size_t i) { return items[(head + i) % kSensorLagSamples]; }
    bool full() const { return size == kSensorLagSamples; }
    void pop() { head = (head + 1) % kSensorLagSamples, --size; }
    T& push_back() { return items[(head + size++) % kSensorLagSamples]; }
  };
  struct Lane {
    std::unique_ptr<Resampler> resampler;
    Queue<Sample> samples;  // not yet fed to the resampler
    Queue<Row> rows;        // resampled, waiting for the other sensors' rows
    bool seen = false;      // a sample with a finite time arrived
    double first = 0;       // its time
    double latest = 0;      // the latest time that arrived
    SensorClocks* owner = nullptr;
  };

  SensorClocks() = default;
  bool started() const;
  void start();
  void release();
  void feed(Lane& lane, const Sample& sample);
  static void take_row(void* lane, double time, const double* row);
  void pair_rows();

  int sensors_ = 0;
  double source_rates_[kMaxSensors] = {0, 0};
  Lane lanes_[kMaxSensors];
  bool started_ = false;
  bool failed_ = false;
  std::int64_t paired_ = 0;  // grid rows handed on
  ResampledRowFn fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace sigprep
