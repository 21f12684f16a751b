// Where a stream's settings come from: the description of the dataset a
// model was trained on, a preprocessing file exported from it, or the
// settings file a build reads ("sigprep.cnf").
//
// A settings file gives what a build of it in its folder would take: the
// defaults, then each of its lines as the build applies them (the file
// beside the executable is not read), with nothing printed; what a build
// would warn about its lines is handed back as warnings.  Under LABELS
// class it must set CLASSES: without it a build numbers the classes by the
// names of all its span files, which a stream does not see.
//
// A preprocessing file ("model.prep.json", written by `sigprep-dataset
// export`) is JSON of format "sigprep-prep", version 2: the window, the file
// type (under FILE_TYPE 3 its column map: "column_map": {"columns", "acc_unit",
// "gyro_unit"}, null otherwise) and scale factors, the label settings,
// FALL_TRIAL_REST ("none", "drop", "class NAME") and class names, the rate
// change, the training rows' normalisation statistics, the digests of the
// dataset files it came from, and last its own digest, "digest": "sha256:<64 hex digits>", the
// SHA-256 of the file's bytes with those 64 digits written as zeros.  A file
// of another format or version, or whose bytes do not give its digest (it
// was edited), is refused, and so are settings a build would refuse to
// start under (a column map FILE_TYPE 3 cannot read by).  A file without
// "column_map" or "fall_trial_rest" reads as one of another file type and
// FALL_TRIAL_REST none.
#pragma once

#include <string>
#include <vector>

#include "stream/window_stream.h"

namespace sigprep {

inline constexpr char kPrepFormat[] = "sigprep-prep";
inline constexpr int kPrepFormatVersion = 2;

// Fills `settings` from `path`: a settings file (a name ending in ".cnf",
// any case), a preprocessing file or a dataset description (".json"), or
// any other name of a dataset (its ".json" is read).  A dataset's parts
// must agree on every setting the windows depend on.  Returns 0, or -1
// with *error saying why; a settings file's warnings go to `warnings`
// (when given), one message each.
int read_stream_settings(const std::string& path, StreamSettings* settings, std::string* error,
                         std::vector<std::string>* warnings = nullptr);

// Fills `settings` from the settings file `path`, whatever its name.
int read_settings_file(const std::string& path, StreamSettings* settings,
                       std::vector<std::string>* warnings, std::string* error);

// Whether `path` names a settings file by its name: ".cnf", any case.
bool is_settings_file_name(const std::string& path);

// Whether `text` (a preprocessing file's bytes) gives the digest it
// carries.  Sets *error when not.
bool prep_digest_holds(const std::string& text, std::string* error);

}  // namespace sigprep
