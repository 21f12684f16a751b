/*
 * Turns a file into the StreamSettings a stream needs: the BuildConfig, plus, for a preprocessing
 * file, its rate change and per-channel normalisation. read_stream_settings picks the reader from
 * the path. A name ending in ".cnf" (any case) is read as a build configuration. A ".json" file is
 * a preprocessing file when its "format" matches kPrepFormat, and a dataset description otherwise.
 * Any other path names a dataset whose description is read. A description's parts must all agree
 * on their settings. A preprocessing file is taken only at kPrepFormatVersion and with a SHA-256
 * digest that matches its content.
 */
#include "stream/stream_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "config/build_config.h"
#include "config/column_map.h"
#include "dataset/format/dataset_description.h"
#include "platform/platform.h"
#include "util/file_handle.h"
#include "util/sha256.h"

namespace sigprep {

namespace {

using Json = nlohmann::json;

// Text just before a preprocessing file's digest; prep_digest_holds looks for its last occurrence,
// so the digest read is the one nearest the end of the text.
constexpr char kDigestKey[] = "\"digest\": \"sha256:";
// A SHA-256 digest written as hex: 32 bytes, two digits each.
constexpr std::size_t kDigestDigits = 64;

// Reads the whole file into *text, sized by file_size before opening; returns -1 with *error set
// when the size cannot be found, the file cannot be opened or fewer bytes than that size are read.
int read_text(const std::string& path, std::string* text, std::string* error) {
  std::int64_t size = 0;
  FileHandle fp;
  if (file_size(path, &size) == 0) fp = open_file(path, "rb");
  if (!fp) {
    *error = path + ": cannot be read";
    return -1;
  }
  // Filled to the file's size first so fread can write straight into the string's buffer.
  text->assign(static_cast<std::size_t>(size), '\0');
  if (std::fread(text->data(), 1, text->size(), fp.get()) != text->size()) {
    *error = path + ": cannot be read";
    return -1;
  }
  return 0;
}

// Sets *out to the value of Enum (one of `count`) whose name is `word`.
template <typename Enum>
bool word_is(const std::string& word, const char* (*name_of)(Enum), int count, Enum* out) {
  // Tries values 0 to count-1 in order, so Enum's first `count` values must be consecutive from
  // zero, each with a name from name_of.
  for (int v = 0; v < count; ++v) {
    const auto value = static_cast<Enum>(v);
    if (word == name_of(value)) {
      *out = value;
      return true;
    }
  }
  return false;
}

// FALL_TRIAL_REST ("none", "drop" or "class NAME") and FILE_TYPE 3's units,
// as descriptions and preprocessing files write them.  False when one is no
// value this version knows.
bool rest_and_units_of(const std::string& rest, const std::string& acc_unit,
                       const std::string& gyro_unit, BuildConfig* c) {
  // Only the first word names the rule; e.g. "class fall" splits into "class" and "fall", while
  // "drop" has no blank and gives npos.
  const std::size_t blank = rest.find(' ');
  // The && short-circuits: once a word is unknown, the later fields of c are left as they were, so
  // on false c may be partly written.
  const bool known = word_is(rest.substr(0, blank), fall_trial_rest_name, 3, &c->fall_trial_rest) &&
                     word_is(acc_unit, acc_unit_name, 2, &c->acc_unit) &&
                     word_is(gyro_unit, gyro_unit_name, 2, &c->gyro_unit);
  c->fall_trial_rest_class = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
  // A class name must be present exactly when the rule is kClass: "class fall" passes, but "class"
  // alone or "drop fall" returns false.
  return known && (c->fall_trial_rest == FallTrialRest::kClass) == (blank != std::string::npos);
}

// The settings of a description's parts, which must agree.
int settings_of_description(const DatasetDescription& d, const std::string& where,
                            StreamSettings* settings, std::string* error) {
  if (d.parts.empty()) {
    *error = where + ": the description has no part, so no settings";
    return -1;
  }
  // Every later part is compared field by field with this first part.
  const DatasetPart* first = nullptr;
  for (const DatasetPart& part : d.parts) {
    if (!part.known) {
      *error = where + ": a part of the dataset was built before descriptions were written; "
                       "its settings are unknown";
      return -1;
    }
    if (first == nullptr) {
      first = &part;
      continue;
    }
    // Each check below overwrites differs, so when several fields disagree the error names the
    // last one in this list.
    const char* differs = nullptr;
    if (part.file_type != first->file_type) differs = "file_type";
    // Floats are compared by bit pattern: two NaNs with the same bits agree, while 0.0 and -0.0
    // differ.
    if (std::memcmp(&part.acc_scale_factor, &first->acc_scale_factor, sizeof(float)) != 0)
      differs = "acc_scale_factor";
    if (std::memcmp(&part.gyro_scale_factor, &first->gyro_scale_factor, sizeof(float)) != 0)
      differs = "gyro_scale_factor";
    if (part.window_shift != first->window_shift) differs = "window_shift";
    if (part.ytrain_threshold != first->ytrain_threshold) differs = "ytrain_threshold";
    if (part.labels != first->labels) differs = "labels";
    if (part.label_rule != first->label_rule) differs = "label_rule";
    if (part.label_partial != first->label_partial) differs = "label_partial";
    if (part.fall_trial_rest != first->fall_trial_rest) differs = "fall_trial_rest";
    if (part.columns != first->columns) differs = "columns";
    if (part.acc_unit != first->acc_unit) differs = "acc_unit";
    if (part.gyro_unit != first->gyro_unit) differs = "gyro_unit";
    if (differs != nullptr) {
      *error = where + ": the dataset's parts were built with different " + differs +
               ", so no one stream gives its windows";
      return -1;
    }
  }
  BuildConfig& c = settings->config;
  // window_size and classes come from the description itself, the other fields from the first
  // part, which the loop showed equal to every other part.
  c.window_size = d.window_size;
  c.file_type = first->file_type;
  c.acc_scale_factor = first->acc_scale_factor;
  c.gyro_scale_factor = first->gyro_scale_factor;
  c.window_shift = first->window_shift;
  c.ytrain_threshold = first->ytrain_threshold;
  c.labels = first->labels;
  c.label_rule = first->label_rule;
  c.label_partial = first->label_partial;
  c.classes = d.classes;
  c.columns = first->columns;
  if (!rest_and_units_of(first->fall_trial_rest, first->acc_unit, first->gyro_unit, &c)) {
    *error = where + ": the description's fall_trial_rest, acc_unit or gyro_unit (\"" +
             first->fall_trial_rest + "\", \"" + first->acc_unit + "\", \"" + first->gyro_unit +
             "\") is no value this version knows";
    return -1;
  }
  return 0;
}

// The settings of a configuration file, read as a build reads its lines.
int settings_of_config_file(const std::string& path, StreamSettings* settings,
                            std::vector<std::string>* warnings, std::string* error) {
  // read_config_quietly collects line problems here instead of failing on them; only its nonzero
  // return is an error.
  std::vector<std::string> problems;
  if (read_config_quietly(path, &settings->config, &problems) != 0) {
    *error = path + ": cannot be read";
    return -1;
  }
  for (std::string& problem : problems) {
    // A problem names its line ("path:line: ..."); one that does not names
    // the file.
    if (problem.compare(0, path.size(), path) != 0) problem = path + ": " + problem;
    // With warnings null the problems are dropped and reading still succeeds.
    if (warnings != nullptr) warnings->push_back(std::move(problem));
  }
  if (settings->config.labels == LabelKind::kClass && settings->config.classes.empty()) {
    *error = path + ": LABELS class without CLASSES: a build numbers the classes by the sorted "
                    "names of all its span files, which a stream does not see; set CLASSES, or "
                    "make the stream from the built dataset's description";
    return -1;
  }
  return 0;
}

// Only a JSON integer that fits in int is accepted; e.g. 3000000000 or 2.0 returns false and
// leaves *out unchanged.
bool int_of(const Json& j, const char* key, int* out) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  const auto v = it->get<std::int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *out = static_cast<int>(v);
  return true;
}

// A float32 factor: a number, or "inf", "-inf", "nan", as descriptions write them.
bool factor_of(const Json& j, const char* key, float* out) {
  const auto it = j.find(key);
  if (it == j.end()) return false;
  if (it->is_number()) {
    *out = static_cast<float>(it->get<double>());
    return true;
  }
  if (!it->is_string()) return false;
  const std::string text = it->get<std::string>();
  if (text == "nan") {
    *out = std::numeric_limits<float>::quiet_NaN();
  } else if (text == "inf" || text == "-inf") {
    *out = (text[0] == '-' ? -1 : 1) * std::numeric_limits<float>::infinity();
  } else {
    return false;
  }
  return true;
}

template <typename Value>
bool word_of(const Json& j, const char* key, bool (*parse)(const std::string&, Value*), Value* out) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() && parse(it->get<std::string>(), out);
}

// A list of one number per channel.
bool channel_numbers(const Json& j, const char* key, int channels, double* out) {
  const auto it = j.find(key);
  // The array must have exactly `channels` entries, each a number; out needs room for that many
  // doubles, and on false it may already hold the first entries.
  if (it == j.end() || !it->is_array() || it->size() != static_cast<std::size_t>(channels))
    return false;
  for (int k = 0; k < channels; ++k) {
    if (!(*it)[k].is_number()) return false;
    out[k] = (*it)[k].get<double>();
  }
  return true;
}

// Checks run in order: JSON shape and format, version, digest, then the fields; the digest check
// works on the raw text, so the text is passed rather than the parsed value.
int settings_of_prep(const std::string& text, const std::string& path, StreamSettings* settings,
                     std::string* error) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.value("format", "") != kPrepFormat) {
    *error = path + ": not a preprocessing file";
    return -1;
  }
  int version = 0;
  // Any version other than kPrepFormatVersion is refused, older or newer; the message shows the
  // file's format_version as JSON, or "none".
  if (!int_of(j, "format_version", &version) || version != kPrepFormatVersion) {
    *error = path + ": a preprocessing file of another version (" +
             (j.contains("format_version") ? j["format_version"].dump() : std::string("none")) +
             "); this version reads version " + std::to_string(kPrepFormatVersion) +
             ": export it again with this version's sigprep-dataset export";
    return -1;
  }
  // prep_digest_holds sets *error without the path, so it is prefixed here.
  if (!prep_digest_holds(text, error)) {
    *error = path + ": " + *error;
    return -1;
  }
  BuildConfig& c = settings->config;
  // missing names the field to blame; each failed check overwrites it, so the last failing field
  // in this order is reported, and the error waits until every field has been tried.
  const char* missing = nullptr;
  if (!int_of(j, "window_size", &c.window_size)) missing = "window_size";
  if (!int_of(j, "window_shift", &c.window_shift)) missing = "window_shift";
  if (!int_of(j, "file_type", &c.file_type)) missing = "file_type";
  if (!int_of(j, "ytrain_threshold", &c.ytrain_threshold)) missing = "ytrain_threshold";
  if (!factor_of(j, "acc_scale_factor", &c.acc_scale_factor)) missing = "acc_scale_factor";
  if (!factor_of(j, "gyro_scale_factor", &c.gyro_scale_factor)) missing = "gyro_scale_factor";
  if (!word_of(j, "labels", label_kind_of, &c.labels)) missing = "labels";
  if (!word_of(j, "label_rule", label_rule_of, &c.label_rule)) missing = "label_rule";
  if (!word_of(j, "label_partial", label_partial_of, &c.label_partial)) missing = "label_partial";
  // Cleared so the classes come only from this file.
  c.classes.clear();
  if (const auto it = j.find("classes"); it != j.end() && it->is_array()) {
    for (const Json& name : *it) {
      if (!name.is_string()) missing = "classes";
      else c.classes.push_back(name.get<std::string>());
    }
  } else {
    missing = "classes";
  }
  // FILE_TYPE 3's column map and FALL_TRIAL_REST, as the description writes
  // them.  A file without them is one exported before they were carried:
  // another file type, and no rest rule.
  std::string rest = "none";
  // Defaults kept when the file carries no column map: units of g and degrees per second.
  std::string acc_unit = acc_unit_name(AccUnit::kG);
  std::string gyro_unit = gyro_unit_name(GyroUnit::kDegreesPerSecond);
  if (const auto it = j.find("fall_trial_rest"); it != j.end()) {
    if (it->is_string())
      rest = it->get<std::string>();
    else
      missing = "fall_trial_rest";
  }
  // A column map that is absent or null leaves no columns; only FILE_TYPE 3 then counts it
  // missing.
  c.columns.clear();
  if (const auto map = j.find("column_map"); map != j.end() && !map->is_null()) {
    const auto columns = map->is_object() ? map->find("columns") : map->end();
    bool valid = columns != map->end() && columns->is_array();
    if (valid) {
      for (const Json& name : *columns) {
        if (!name.is_string())
          valid = false;
        else
          c.columns.push_back(name.get<std::string>());
      }
    }
    // The map must be an object with a "columns" array of strings and string acc_unit and
    // gyro_unit; any other shape marks column_map missing, and the units keep their defaults.
    valid = valid && map->contains("acc_unit") && (*map)["acc_unit"].is_string() &&
            map->contains("gyro_unit") && (*map)["gyro_unit"].is_string();
    if (valid) {
      acc_unit = (*map)["acc_unit"].get<std::string>();
      gyro_unit = (*map)["gyro_unit"].get<std::string>();
    } else {
      missing = "column_map";
    }
  } else if (c.file_type == 3) {
    missing = "column_map";  // FILE_TYPE 3 reads no row without one
  }
  // Skipped once a field is missing, so that field is reported rather than an unknown word.
  if (missing == nullptr && !rest_and_units_of(rest, acc_unit, gyro_unit, &c)) {
    *error = path + ": the preprocessing file's fall_trial_rest, or its column map's acc_unit or "
                    "gyro_unit (\"" + rest + "\", \"" + acc_unit + "\", \"" + gyro_unit +
             "\"), is no value this version knows";
    return -1;
  }
  // Runs even when a field is missing, so an error from rate_change_of_prep is reported ahead of a
  // missing field.
  if (rate_change_of_prep(j, &settings->rate_change, error) != 0) {
    *error = path + ": " + *error;
    return -1;
  }
  const auto norm = j.find("normalisation");
  if (norm != j.end() && !norm->is_null()) {
    // channel_count depends on c, so normalisation is read only after file_type and columns are
    // set.
    const int channels = channel_count(c);
    if (!norm->is_object() || !channel_numbers(*norm, "mean", channels, settings->mean) ||
        !channel_numbers(*norm, "std", channels, settings->std))
      missing = "normalisation";
    // Set even when the numbers are invalid; that case still fails below through missing.
    settings->normalise = true;
  }
  if (missing != nullptr) {
    *error = path + ": the preprocessing file lacks a valid \"" + missing + "\"";
    return -1;
  }
  // What a build would refuse to start under (a column map FILE_TYPE 3
  // cannot read by, a rest class the labels cannot hold) no stream takes.
  if (const std::string refusal = settings_refusal(c); !refusal.empty()) {
    *error = path + ": the preprocessing file's settings are refused: " + refusal;
    return -1;
  }
  return 0;
}

}  // namespace

// The text with its 64 digits replaced by '0' is hashed, and the hash must equal the digits as
// written, character for character. E.g. for …"sha256:" followed by 64 hex digits, those digits
// become zeros, sha256_hex runs over the whole zeroed text, and a change anywhere else in the text
// alters that hash.
bool prep_digest_holds(const std::string& text, std::string* error) {
  const std::size_t at = text.rfind(kDigestKey);
  // Position of the first digit, just after the key; sizeof counts the key's terminating NUL,
  // hence the -1.
  const std::size_t digits = at + sizeof kDigestKey - 1;
  // The digits must fit within the text; a key closer than 64 characters to the end counts as "no
  // digest".
  if (at == std::string::npos || digits + kDigestDigits > text.size()) {
    *error = "no digest";
    return false;
  }
  // A copy, so text itself still holds the written digits for the comparison.
  std::string zeroed = text;
  zeroed.replace(digits, kDigestDigits, kDigestDigits, '0');
  if (sha256_hex(zeroed.data(), zeroed.size()) != text.substr(digits, kDigestDigits)) {
    *error = "its digest does not match its content (the file was changed after it was "
             "exported): export it again";
    return false;
  }
  return true;
}

// Starts from default settings so nothing from an earlier read is kept, then reads path as a
// configuration file.
int read_settings_file(const std::string& path, StreamSettings* settings,
                       std::vector<std::string>* warnings, std::string* error) {
  *settings = StreamSettings{};
  return settings_of_config_file(path, settings, warnings, error);
}

// Case-insensitive check for a ".cnf" ending: "RUN.CNF" and "a.Cnf" pass, "a.cnf.bak" and "cnf" do
// not.
bool is_settings_file_name(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".cnf";
}

int read_stream_settings(const std::string& path, StreamSettings* settings, std::string* error,
                         std::vector<std::string>* warnings) {
  if (is_settings_file_name(path)) return read_settings_file(path, settings, warnings, error);
  *settings = StreamSettings{};
  std::string text;
  // Unlike ".cnf", this ending is matched case-sensitively, so "d.JSON" is taken as a dataset name
  // below.
  const bool json_name = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
  if (json_name) {
    if (read_text(path, &text, error) != 0) return -1;
    const Json j = Json::parse(text, nullptr, false);
    // Parsed here only to choose the reader; settings_of_prep parses the text again and makes its
    // own checks.
    if (!j.is_discarded() && j.is_object() && j.value("format", "") == kPrepFormat)
      return settings_of_prep(text, path, settings, error);
    // Any other JSON is tried as a description; if that fails too, the error says it is neither.
    DatasetDescription d;
    if (description_from_json(text, &d) != 0) {
      *error = path + ": neither a preprocessing file nor a dataset description";
      return -1;
    }
    return settings_of_description(d, path, settings, error);
  }
  // A dataset by any of its names: its description.
  DatasetDescription d;
  // A positive return means no description was found and a negative one that the file is not a
  // description, as the messages below tell apart.
  const int read = read_description(path, &d);
  // Errors name the description's path rather than the name given.
  const std::string where = description_path(path);
  if (read != 0) {
    *error = where + (read > 0 ? ": no such description (the dataset was built before "
                                 "descriptions were written, or is not there)"
                               : ": not a dataset description");
    return -1;
  }
  return settings_of_description(d, where, settings, error);
}

}  // namespace sigprep
