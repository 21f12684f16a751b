// The three steps the resample commands apply to each file: thinning its
// lines into a new file, cutting its name into name and extension for the
// output name, and creating the folder the output goes into.  Nothing here
// prints anything.
#pragma once

#include <cstdint>
#include <string>

namespace sigprep {

// Copies the first line of `source` to `destination` (created, or emptied
// when it exists), then, numbering the remaining lines from 0, every line k
// with k % read_lines == resample_index.  Lines are whole, whatever their
// length, and are written exactly as read, line ends included (a last line
// without one stays without).  With `resample_index` outside 0 ..
// read_lines - 1, or `read_lines` below 1, only the first line is written.
// Returns 0, or -1 when the source cannot be opened (nothing is created),
// the destination cannot be created, or reading or writing fails part way.
// Why decimate_lines failed: which file, and the system's reason (0 when it
// gave none).
struct DecimateFailure {
  bool reading = false;  // the source could not be read (else: the output written)
  int error = 0;
};

int decimate_lines(const std::string& source, const std::string& destination,
                   std::int32_t read_lines, std::int32_t resample_index,
                   DecimateFailure* failure = nullptr);

// Cuts `file_name` at its last dot, wherever it stands: the text before it
// goes to `name`, the text after it to `extension` (either may be empty).
// Without a dot the whole name goes to `name` and `extension` is empty.
void split_file_name(const std::string& file_name, std::string* name, std::string* extension);

// Makes sure the destination folder itself exists before an output is
// written into it; its parents are not created.  A refusal (an existing
// folder included) is ignored: whether the folder exists shows when the
// output is opened.
void make_destination_folder(const std::string& folder);

// Makes sure `folder_path` and every folder above it exist before an output
// is written into it: every prefix of `folder_path` ending before a '/' is
// created in turn, then the whole path.  Empty pieces (doubled or trailing
// '/') are passed over, and a leading '/' is kept, so "/data/out/a" creates
// /data, /data/out and /data/out/a.  Refusals are ignored, as above.
void make_folder_chain(const std::string& folder_path);

}  // namespace sigprep
