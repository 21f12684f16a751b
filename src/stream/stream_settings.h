// Where a stream's settings come from: the description of the dataset a
// model was trained on, or a preprocessing file exported from it.
//
// A preprocessing file ("model.prep.json", written by `sigprep-dataset
// export`) is JSON of format "sigprep-prep", version 1: the window, the file
// type and scale factors, the label settings and class names, the training
// rows' normalisation statistics, the digests of the dataset files it came
// from, and last its own digest, "digest": "sha256:<64 hex digits>", the
// SHA-256 of the file's bytes with those 64 digits written as zeros.  A file
// of another format or version, or whose bytes do not give its digest (it
// was edited), is refused.
#pragma once

#include <string>

#include "stream/window_stream.h"

namespace sigprep {

inline constexpr char kPrepFormat[] = "sigprep-prep";
inline constexpr int kPrepFormatVersion = 2;

// Fills `settings` from `path`: a preprocessing file, a dataset description
// (".json"), or any name of a dataset (its ".json" is read).  A dataset's
// parts must agree on every setting the windows depend on.  Returns 0, or -1
// with *error saying why.
int read_stream_settings(const std::string& path, StreamSettings* settings, std::string* error);

// Whether `text` (a preprocessing file's bytes) gives the digest it
// carries.  Sets *error when not.
bool prep_digest_holds(const std::string& text, std::string* error);

}  // namespace sigprep
