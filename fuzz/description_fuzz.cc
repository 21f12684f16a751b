// Dataset descriptions of any shape (the source's .json that -a reads): a
// text that is taken is written back as a description that reads the same,
// with every window number and count 0 or more, and window_size 1 or more
// unless no part holds a window (a build under a WINDOW_SIZE that holds none).
#include <string>

#include "dataset/format/dataset_description.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sigprep::DatasetDescription description;
  if (sigprep::description_from_json(text, &description) != 0) return 0;
  for (const sigprep::DatasetPart& part : description.parts) {
    FUZZ_CHECK(part.first_window >= 0 && part.window_count >= 0);
    FUZZ_CHECK(description.window_size >= 1 || part.window_count == 0);
    FUZZ_CHECK(part.label_mode == sigprep::LabelMode::kBoth ||
               part.label_mode == sigprep::LabelMode::kOnly0 ||
               part.label_mode == sigprep::LabelMode::kOnly1);
  }
  const std::string written = sigprep::description_to_json(description);
  sigprep::DatasetDescription again;
  FUZZ_CHECK(sigprep::description_from_json(written, &again) == 0);
  FUZZ_CHECK(sigprep::description_to_json(again) == written);
  return 0;
}
