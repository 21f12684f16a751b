/*
 * Reads a preprocessing file's rate settings into a RateChange and builds a RateStage that puts a
 * live source on the dataset's grid. rate_change_of_prep accepts only the filter this code makes
 * and collects the recorded source rates. RateStage::make picks the live source's rate and builds
 * one Resampler. push feeds it row by row, deriving times from a sample count when none are given.
 * end flushes the held rows, and reset rewinds both the resampler and the count for a new
 * recording.
 */
#include "stream/rate_stage.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace sigprep {

namespace {

using Json = nlohmann::json;

// Used for error text: %g gives 200 as "200 Hz" and 90.5 as "90.5 Hz".
std::string hz(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", rate);
  return text;
}

}  // namespace

int rate_change_of_prep(const Json& prep, RateChange* change, std::string* error) {
  *change = RateChange{};
  const auto rate = prep.find("sample_rate_hz");
  if (rate != prep.end() && !rate->is_null()) {
    // The test !(x > 0) also refuses NaN, not just zero and negative numbers.
    if (!rate->is_number() || !(rate->get<double>() > 0)) {
      *error = "the preprocessing file's \"sample_rate_hz\" is no rate above 0";
      return -1;
    }
    change->rate = rate->get<double>();
  }
  const auto it = prep.find("rate_change");
  if (it == prep.end() || it->is_null()) return 0;
  const Json& r = *it;
  // Looked up by type, so that a key of another type is a refusal, not a throw.
  auto text_is = [&r](const char* key, const char* want) {
    const auto k = r.find(key);
    return k != r.end() && k->is_string() && k->get<std::string>() == want;
  };
  auto number_is = [&r](const char* key, double want) {
    const auto k = r.find(key);
    return k != r.end() && k->is_number() && k->get<double>() == want;
  };
  // Every key must match exactly. A missing key or one of the wrong type is refused, and so is a
  // "rate_change" that is not an object.
  if (!r.is_object() || !text_is("method", kRateChangeMethod) || !text_is("window", "blackman") ||
      !number_is("cutoff", kRateCutoff) || !number_is("half_taps_per_factor", kHalfTapsPerFactor)) {
    *error = "the preprocessing file's \"rate_change\" names another filter than this version's "
             "(" + std::string(kRateChangeMethod) + ", Blackman window, cutoff 0.4 of the rate, 8 "
             "taps per factor each side): export it again with this version";
    return -1;
  }
  const auto to = r.find("rate_hz");
  const auto from = r.find("source_rates_hz");
  // rate_hz must equal the "sample_rate_hz" read above. When that key was missing, rate is 0 and
  // no positive rate_hz matches, so the file is refused.
  if (to == r.end() || !to->is_number() || !(to->get<double>() > 0) || from == r.end() ||
      !from->is_array() || from->empty() || change->rate != to->get<double>()) {
    *error = "the preprocessing file's \"rate_change\" lacks a valid \"rate_hz\" (the "
             "\"sample_rate_hz\") or \"source_rates_hz\"";
    return -1;
  }
  for (const Json& source : *from) {
    if (!source.is_number() || !(source.get<double>() > 0)) {
      *error = "the preprocessing file's \"source_rates_hz\" holds no rate above 0";
      return -1;
    }
    change->source_rates.push_back(source.get<double>());
  }
  // Set only after every check has passed.
  change->active = true;
  return 0;
}

std::unique_ptr<RateStage> RateStage::make(const RateChange& change, int channels,
                                           std::string* error) {
  double source = change.source_rate;
  // A given live rate wins. Otherwise the recordings' rate is used only when there was exactly
  // one: [90, 200] fails with "sources at 90 Hz and 200 Hz".
  if (!(source > 0)) {
    if (change.source_rates.size() != 1) {
      *error = "the dataset's recordings were imported from sources at";
      for (std::size_t i = 0; i < change.source_rates.size(); ++i)
        *error += (i == 0 ? " " : i + 1 == change.source_rates.size() ? " and " : ", ") +
                  hz(change.source_rates[i]);
      *error += ", so the live source's rate is not known: give it when the stream is made";
      return nullptr;
    }
    source = change.source_rates[0];
  }
  // nothrow, so lack of memory becomes an error return rather than an exception.
  std::unique_ptr<RateStage> stage(new (std::nothrow) RateStage);
  if (!stage) {
    *error = "no memory for the rate change";
    return nullptr;
  }
  stage->resampler_ = Resampler::make(change.rate, channels, source,
                                      std::numeric_limits<double>::quiet_NaN(), error);
  if (!stage->resampler_) return nullptr;
  stage->source_rate_ = source;
  stage->channels_ = channels;
  return stage;
}

void RateStage::push(const double* values, const double* times, std::size_t rows,
                     ResampledRowFn fn, void* user) {
  const std::size_t width = static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < rows; ++i, ++samples_) {
    // The import's clock of a source that counts rows: sample k at k / rate.
    const double t = times != nullptr ? times[i] : static_cast<double>(samples_) / source_rate_;
    resampler_->push_one(t, values + i * width, fn, user);
  }
}

void RateStage::end(ResampledRowFn fn, void* user) { resampler_->flush(fn, user); }

void RateStage::reset() {
  // Both are rewound together, so the next recording's implied times start again at 0.
  resampler_->reset();
  samples_ = 0;
}

}  // namespace sigprep
